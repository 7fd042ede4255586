/*
 * Builds the frameless, application-modal classification editor and keeps one tree row per
 * classification, each showing a ListClassifyItem in column 0. slot_newClassify adds a row and
 * wires its signals; renames go straight on as sig_classifyRename, while a delete first asks the
 * user, then emits sig_classifyDelete, and only then removes the tree row. The ok button and
 * Escape both just close the window.
 */
#include "ui/playlist/classifywidget.h"

#include "bridge/logcategories.h"
#include "ui_classifywidget.h"

#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/confirmbox.h"
#include "ui/dialogs/windowplacement.h"
#include "ui/playlist/listclassifyitem.h"

#include <QDebug>
#include <QPointer>
#include <QShortcut>
#include <QTreeWidgetItem>

namespace {
constexpr int kRowHeight = 40;
}

ClassifyWidget::ClassifyWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ClassifyWidget)
{
    ui->setupUi(this);
    ui->pushButton_cancel->hide();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // The sheet paints the window's own ground.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/classify-widget.css"));
    // The indent follows the style scale, e.g. 13 px at factor 1.5 becomes 19 px after truncation.
    ui->treeWidget->setIndentation(int(13 * QssManager::scaleFactor()));
    // Escape closes the window like its button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ClassifyWidget::on_pushButton_ok_clicked);
}

ClassifyWidget::~ClassifyWidget() { delete ui; }

void ClassifyWidget::showOver(const QWidget* window)
{
    WindowPlacement::showCentred(this, window);
}

int ClassifyWidget::classifyCount() const { return ui->treeWidget->topLevelItemCount(); }

ListClassifyItem* ClassifyWidget::classifyItem(int row) const
{
    QTreeWidgetItem* item = ui->treeWidget->topLevelItem(row);
    // Null for a row past the end, or when the row's widget is not a ListClassifyItem.
    return item ? qobject_cast<ListClassifyItem*>(ui->treeWidget->itemWidget(item, 0)) : nullptr;
}

void ClassifyWidget::slot_newClassify(QString name, int id)
{
    auto* item = new QTreeWidgetItem;
    // Width 0 leaves the width to the view; only the height is fixed.
    item->setSizeHint(0, QSize(0, kRowHeight));
    ui->treeWidget->addTopLevelItem(item);
    auto* row = new ListClassifyItem(name, id);
    ui->treeWidget->setItemWidget(item, 0, row);
    connect(row, &ListClassifyItem::sig_rename, this, &ClassifyWidget::slot_rename);
    connect(row, &ListClassifyItem::sig_delete, this, &ClassifyWidget::slot_delete);
    qCDebug(lcUi) << "slot_newClassity" << name << id;
}

void ClassifyWidget::slot_rename(QString name, int id) { emit sig_classifyRename(name, id); }

void ClassifyWidget::slot_delete(ListClassifyItem* row)
{
    QTreeWidget* tree = ui->treeWidget;
    int index = -1;
    // The row is found by its widget; a widget not in this tree leaves index at -1 and nothing
    // happens.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->itemWidget(tree->topLevelItem(i), 0) == row) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    // The guard turns null if the row widget is destroyed during the question or while the
    // receivers of sig_classifyDelete run, so row is not used after that.
    const QPointer<ListClassifyItem> guard(row);
    const int id = row->id();
    QString text = tr("确定要删除分类“%1”吗?").arg(row->name());
    // Without a provider the question names only the classification; with one returning 3, a
    // second line names those 3 items.
    if (m_rowCount) text += QLatin1Char('\n') + tr("其中的 %1 项将从播放列表中移除（磁盘上的文件不受影响）。").arg(m_rowCount(id));
    if (!ConfirmBox::ask(tr("提示"), text, this)) return;
    emit sig_classifyDelete(id);
    // The row may have been removed while the question was open.
    if (!guard) return;
    // The row is looked up again because the receivers may have removed or moved rows since the
    // first search.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->itemWidget(tree->topLevelItem(i), 0) == row) {
            // The view disposes of the row widget once control is back in the event loop.
            delete tree->takeTopLevelItem(i);
            break;
        }
    }
}

void ClassifyWidget::on_pushButton_ok_clicked() { close(); }

void ClassifyWidget::on_pushButton_cancel_clicked() { close(); }
