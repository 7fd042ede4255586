#pragma once
// ScanProgressDialog: the modal window shown while a folder or a cloud link is
// imported. It tells where the import reads from, shows the running counts,
// offers to cancel and says "完成" when the import has ended. It is dragged by
// its title strip.
#include "app/importprogress.h"
#include "ui/chrome/resizeinterface.h"

#include <QDialog>

namespace Ui {
class ScanProgressDialog;
}

class ScanProgressDialog : public QDialog, public ResizeInterface, public ImportProgress
{
    Q_OBJECT
public:
    explicit ScanProgressDialog(QWidget* parent = nullptr);
    ~ScanProgressDialog() override;

    // ImportProgress
    QWidget* widget() override { return this; }
    // A new import from source ("目录" or "云加密链接" as kind).
    void beginImport(const QString& source, const QString& kind) override;
    // Running counts of the import, shown while it runs.
    void setCounts(int folders, int files) override;
    // Files left out because the library file could not keep their paths;
    // when there are any, the dialog stays open at the end to say so.
    void setSkippedCount(int skipped) override;
    // Playlist entries left out (missing, unreadable, not media); said at
    // the end the same way.
    void setNotImportedCount(int count) override;
    void runModal() override { exec(); }
    bool isFinished() const { return finished; }

    // No border resizes; the title strip moves the dialog (global x, y).
    bool isMoveArea(int x, int y) override;

signals:
    void sig_StopScanManual();

public slots:
    void slot_ImportFinished() override;
    void on_pushButton_ok_clicked();
    // Escape and the window system's close request end the dialog only once
    // the import has ended: closing it earlier would leave the import
    // running behind a window that is gone.
    void reject() override;

private:
    Ui::ScanProgressDialog* ui;
    bool finished = true;
    int skipped = 0;
    int notImported = 0;
};
