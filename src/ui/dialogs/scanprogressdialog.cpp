/*
 * The import progress window: beginImport resets the state and puts the button into cancel mode.
 * Counts arrive while the import runs, and slot_ImportFinished switches the button to finish mode.
 * The finished flag decides what the button and reject do. It starts true, so a dialog that never
 * began an import closes normally.
 */
#include "ui/dialogs/scanprogressdialog.h"

#include "ui_scanprogressdialog.h"

#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/shadowproxy.h"

ScanProgressDialog::ScanProgressDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ScanProgressDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/scan-progress-dialog.css"));
    // The title strip gets a fixed, scaled height because isMoveArea measures against it.
    ui->widget_title->setFixedHeight(int(40 * QssManager::scaleFactor()));
    ui->progressBar->hide();
    ui->label_dir_num->hide();
    ui->label_file_num->hide();
    // Paths come from the file system and the user: never read as rich text.
    ui->label_dirpath_note->setTextFormat(Qt::PlainText);
    ui->label_dirpath_note->setWordWrap(true);
    ui->label_note->setWordWrap(true);
    auto* frameless = new FramelessHelper(this, this);
    frameless->shadow()->setShadowVisible(false);
}

ScanProgressDialog::~ScanProgressDialog() { delete ui; }

bool ScanProgressDialog::isMoveArea(int x, int y)
{
    const QPoint p = mapFromGlobal(QPoint(x, y));
    // Only points inside the dialog whose local y lies above the title strip's height move it; at
    // scale 1 that is y 0 to 39.
    return rect().contains(p) && p.y() < ui->widget_title->height();
}

void ScanProgressDialog::beginImport(const QString& source, const QString& kind)
{
    // From here on, reject ignores Escape and close requests until slot_ImportFinished sets the
    // flag again.
    finished = false;
    skipped = 0;
    notImported = 0;
    ui->pushButton_ok->setText(tr("取消导入"));
    ui->label_dirpath_note->setText(tr("正在从 %1 中导入文件").arg(source));
    ui->label_title->setText(tr("导入%1").arg(kind));
    ui->label_note->setText(tr("请稍后..."));
    ui->label_dir_num->hide();
    ui->label_file_num->hide();
    ui->pushButton_ok->setEnabled(true);
}

void ScanProgressDialog::setCounts(int folders, int files)
{
    ui->label_dir_num->setText(tr("扫描到目录：%1").arg(folders));
    ui->label_file_num->setText(tr("扫描到文件：%1").arg(files));
    ui->label_dir_num->show();
    ui->label_file_num->show();
}

// The counts are only stored here; slot_ImportFinished reads them to choose between closing and
// explaining.
void ScanProgressDialog::setSkippedCount(int count) { skipped = count; }

void ScanProgressDialog::setNotImportedCount(int count) { notImported = count; }

void ScanProgressDialog::slot_ImportFinished()
{
    finished = true;
    ui->pushButton_ok->setText(tr("完成"));
    ui->pushButton_ok->setEnabled(true);
    // When nothing was left out, the dialog closes at once. Otherwise it stays open with one line
    // per kind of loss.
    if (skipped > 0 || notImported > 0) {
        // The user reads why some files are missing, then closes with "完成".
        QStringList notes;
        if (skipped > 0) notes << tr("%1 个文件的路径含有无法保存的字符，未导入").arg(skipped);
        if (notImported > 0) notes << tr("%1 个条目未导入：文件不存在、无法读取或不是媒体文件").arg(notImported);
        ui->label_note->setText(notes.join(QLatin1Char('\n')));
        return;
    }
    accept();
}

void ScanProgressDialog::on_pushButton_ok_clicked()
{
    if (!finished) {
        // One request is enough; the dialog closes once the import has ended.
        ui->pushButton_ok->setEnabled(false);
        ui->label_note->setText(tr("正在取消..."));
        emit sig_StopScanManual();
        return;
    }
    // The isVisible test keeps a dialog that is already closed from being accepted again.
    if (isVisible()) accept();
}

void ScanProgressDialog::reject()
{
    if (!finished) return;
    QDialog::reject();
}
