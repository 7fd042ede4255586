/*
 * Builds the frameless title bar from its form and styles it. It turns each window button's click
 * into one call on the application object; the click slots are reached through their
 * on_<object>_<signal> names. When there is no application object, a click does nothing.
 */
#include "ui/chrome/titlewidget.h"

#include "app/qmpapp.h"
#include "ui/chrome/qssmanager.h"
#include "ui_titlewidget.h"

TitleWidget::TitleWidget(QWidget* parent) : QWidget(parent), ui(new Ui::TitleWidget)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/title-widget.css"));
    ui->pushButton_lite_mode->setCheckable(true);
    // The maximize button is checkable, but its slot ignores the checked state and leaves the
    // choice to the application.
    ui->pushButton_max->setCheckable(true);
    ui->label_version->setText(QStringLiteral("v1.0.0"));
    // These start hidden, yet titleButtons still lists the two hidden buttons.
    ui->pushButton_lite_mode->hide();
    ui->pushButton_top_show->hide();
    ui->label_play_file->hide();
}

TitleWidget::~TitleWidget() { delete ui; }

QList<QWidget*> TitleWidget::titleButtons() const
{
    return {ui->pushButton_close, ui->pushButton_lite_mode, ui->pushButton_max, ui->pushButton_min,
            ui->pushButton_top_show};
}

void TitleWidget::on_pushButton_close_clicked()
{
    if (QMPApp* app = QMPApp::instance()) app->quitApp();
}

void TitleWidget::on_pushButton_max_clicked(bool checked)
{
    Q_UNUSED(checked)
    if (QMPApp* app = QMPApp::instance()) app->toggleMaximized();
}

void TitleWidget::on_pushButton_min_clicked()
{
    if (QMPApp* app = QMPApp::instance()) app->minimizeWindow();
}

void TitleWidget::on_pushButton_lite_mode_clicked()
{
    if (QMPApp* app = QMPApp::instance()) app->toggleLiteMode();
}

void TitleWidget::on_pushButton_top_show_clicked() {}
