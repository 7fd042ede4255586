/*
 * Row widget for one classification: the name is edited in place, capped at 50 characters, and
 * reported through sig_rename with the fixed id whenever editing finishes. The delete button emits
 * sig_delete with the widget itself, leaving removal to the receiver.
 */
#include "ui/playlist/listclassifyitem.h"

#include "ui_listclassifyitem.h"

#include "ui/chrome/qssmanager.h"

namespace {
constexpr int kMaxNameLength = 50;
}

ListClassifyItem::ListClassifyItem(const QString& name, int id, QWidget* parent)
    : QWidget(parent), ui(new Ui::ListClassifyItem), m_name(name), m_id(id)
{
    ui->setupUi(this);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/list-classify-item.css"));
    connect(ui->lineEdit_name, &QLineEdit::editingFinished, this, &ListClassifyItem::slot_renameFinished);
    // setText does not raise editingFinished, so the initial name is not reported as a rename.
    ui->lineEdit_name->setText(name);
    ui->lineEdit_name->setMaxLength(kMaxNameLength);
}

ListClassifyItem::~ListClassifyItem() { delete ui; }

void ListClassifyItem::slot_renameFinished()
{
    // Taken on every finished edit, even unchanged, so the same name can be reported more than
    // once.
    m_name = ui->lineEdit_name->text();
    emit sig_rename(m_name, m_id);
}

void ListClassifyItem::on_toolButton_delete_clicked() { emit sig_delete(this); }
