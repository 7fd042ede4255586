#include "ui/playlist/listhistoryitem.h"

#include "bridge/logcategories.h"
#include "ui_listhistoryitem.h"

#include "library/playhistory.h"
#include "ui/chrome/qssmanager.h"

#include <QDebug>
#include <QEvent>

ListHistoryItem::ListHistoryItem(const QString& name, QTreeWidgetItem* item, QWidget* parent)
    : QWidget(parent), ui(new Ui::ListHistoryItem), m_item(item), m_name(name)
{
    ui->setupUi(this);
    // File names are outside text: never read as rich text.
    ui->label_name->setTextFormat(Qt::PlainText);
    ui->label_date->setTextFormat(Qt::PlainText);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/list-history-item.css"));
    ui->label_name->setToolTip(name);
    // The label is laid out after the row: its own size changes re-cut the name.
    ui->label_name->installEventFilter(this);
    refreshDate();
    elideName();
}

ListHistoryItem::~ListHistoryItem() { delete ui; }

void ListHistoryItem::setDate(const QString& date)
{
    m_date = date;
    ui->label_date->setText(m_date);
}

void ListHistoryItem::refreshDate() { setDate(PlayHistory::nowText()); }

void ListHistoryItem::on_toolButton_delete_clicked()
{
    qCDebug(lcUi) << "on_toolButton_delete_clicked";
    emit sig_delete(m_item);
}

void ListHistoryItem::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    elideName();
}

bool ListHistoryItem::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->label_name && e->type() == QEvent::Resize) elideName();
    return QWidget::eventFilter(watched, e);
}

// The name is cut at the right to the width its label has now, and again
// whenever the row changes width, so it always uses the room it gets.
void ListHistoryItem::elideName()
{
    const int width = ui->label_name->contentsRect().width() - 2 * ui->label_name->margin();
    ui->label_name->setText(ui->label_name->fontMetrics().elidedText(m_name, Qt::ElideRight, width));
}
