/*
 * The rename dialog for a library row. slot_getNewName fills it in for one row and shows it. OK
 * emits sig_newname with the typed text and the row's persistent index and leaves the dialog open;
 * closing on success is up to the receiver. Watches on the row's model close the dialog once that
 * row is gone.
 */
#include "ui/dialogs/renamewidget.h"

#include "ui_renamewidget.h"

#include "bridge/bg.h"
#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/shadowproxy.h"

#include <QShortcut>

ReNameWidget::ReNameWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ReNameWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/rename-widget.css"));
    // The address is outside text: never read as rich text.
    ui->label_link_url->setTextFormat(Qt::PlainText);
    // Enter confirms and Escape cancels, as in any dialog.
    connect(ui->lineEdit_name, &QLineEdit::returnPressed, this, &ReNameWidget::on_pushButton_ok_clicked);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ReNameWidget::on_pushButton_cancel_clicked);
    // Dragged by its whole surface except the fields and buttons.
    auto* frameless = new FramelessHelper(this, this);
    frameless->shadow()->setShadowVisible(false);
}

ReNameWidget::~ReNameWidget() { delete ui; }

QList<QWidget*> ReNameWidget::dragExcludedWidgets() const
{
    return {ui->lineEdit_name, ui->pushButton_cancel, ui->pushButton_ok, ui->label_link_url};
}

bool ReNameWidget::isMoveArea(int x, int y)
{
    const QPoint global(x, y);
    for (QWidget* w : dragExcludedWidgets()) {
        if (w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global))) return false;
    }
    return true;
}

QString ReNameWidget::linkPageAddress(const QString& link)
{
    // The host is read from the setting kWebHost on every call, and the link is appended as given.
    const QString host = QString::fromStdString(bg::bridge()->settings().get(bg::keys::kWebHost).toStdString());
    return QStringLiteral("https://") + host + QStringLiteral("/?uuid=") + link;
}

void ReNameWidget::slot_getNewName(QString link_url, QString name, QModelIndex index)
{
    m_index = index;
    // Connections to the previous row's model are dropped first, so reopening for another row
    // never leaves stale watches.
    for (const QMetaObject::Connection& c : m_modelWatch) disconnect(c);
    m_modelWatch.clear();
    // An invalid index has no model; nothing is watched then, and OK only closes.
    if (const QAbstractItemModel* model = index.model()) {
        m_modelWatch << connect(model, &QAbstractItemModel::rowsRemoved, this, &ReNameWidget::closeIfRowGone)
                     << connect(model, &QAbstractItemModel::modelReset, this, &ReNameWidget::closeIfRowGone)
                     << connect(model, &QObject::destroyed, this, &ReNameWidget::closeIfRowGone);
    }
    double height = 0;
    if (!link_url.isEmpty()) {
        ui->label_link->setText(tr("链接"));
        ui->label_name->setText(tr("链接名称"));
        ui->label_link_url->setText(linkPageAddress(link_url));
        ui->label_link->show();
        ui->label_link_url->show();
        // The height scales with the style factor: 180 with the link rows and 150 without, e.g.
        // 270 and 225 at 1.5.
        height = 180 * QssManager::scaleFactor();
    } else {
        ui->label_name->setText(tr("文件名称"));
        ui->label_link->hide();
        ui->label_link_url->hide();
        height = 150 * QssManager::scaleFactor();
    }
    setFixedHeight(int(height));
    ui->lineEdit_name->setText(name);
    show();
    activateWindow();
    ui->lineEdit_name->setFocus();
    ui->lineEdit_name->selectAll();
}

void ReNameWidget::on_pushButton_ok_clicked()
{
    if (!m_index.isValid()) {
        close();
        return;
    }
    // The dialog stays open here; whoever handles the signal closes it when it accepts the name.
    emit sig_newname(ui->lineEdit_name->text(), m_index);
}

void ReNameWidget::closeIfRowGone()
{
    // When other rows are removed, m_index stays valid and the dialog stays open; a dialog that is
    // already hidden is not closed again.
    if (!m_index.isValid() && isVisible()) close();
}

void ReNameWidget::on_pushButton_cancel_clicked() { close(); }
