/*
 * A frameless, application-modal dialog that asks for a classification name. OK, Enter in the
 * field, cancel and Escape all go through the two slots, and OK emits the field's text before
 * closing. isMoveArea answers no over the field and the buttons and yes everywhere else. showOver
 * places the dialog over the main window before it focuses the field.
 */
#include "ui/dialogs/createclassifywidget.h"

#include "ui_createclassifywidget.h"

#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/shadowproxy.h"
#include "ui/dialogs/windowplacement.h"

#include <QShortcut>

CreateClassifyWidget::CreateClassifyWidget(QWidget* parent) : QWidget(parent), ui(new Ui::CreateClassifyWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/create-classify-widget.css"));
    // Enter confirms and Escape cancels, as in any dialog.
    connect(ui->lineEdit_name, &QLineEdit::returnPressed, this, &CreateClassifyWidget::on_pushButton_ok_clicked);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &CreateClassifyWidget::on_pushButton_cancel_clicked);
    auto* frameless = new FramelessHelper(this, this);
    // With the shadow off, the band width and the contents margins are 0, so the form fills the
    // whole window.
    frameless->shadow()->setShadowVisible(false);
}

CreateClassifyWidget::~CreateClassifyWidget() { delete ui; }

QList<QWidget*> CreateClassifyWidget::dragExcludedWidgets() const
{
    return {ui->lineEdit_name, ui->pushButton_cancel, ui->pushButton_ok};
}

bool CreateClassifyWidget::isMoveArea(int x, int y)
{
    const QPoint global(x, y);
    for (QWidget* w : dragExcludedWidgets()) {
        // Each excluded widget maps the global point into its own coordinates. A null entry is
        // skipped, and a hidden widget never blocks the drag.
        if (w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global))) return false;
    }
    return true;
}

void CreateClassifyWidget::showOver(const QWidget* window)
{
    WindowPlacement::showCentred(this, window);
    // Focus and selection come after showing, so typing replaces the name kept from the previous
    // opening.
    ui->lineEdit_name->setFocus();
    ui->lineEdit_name->selectAll();
}

void CreateClassifyWidget::on_pushButton_ok_clicked()
{
    // An empty or blank name is sent as it is; nothing here checks it.
    emit sig_CreateNewClassify(ui->lineEdit_name->text());
    close();
}

void CreateClassifyWidget::on_pushButton_cancel_clicked() { close(); }
