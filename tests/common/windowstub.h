/*
 * A window target whose every listed override does nothing, so a QMPApp under test can call into
 * its window without a real MainWindow; a test subclass overrides only the calls it records or
 * acts on and passes the object to setWindowTargetForTesting().
 */
#pragma once
// A stand-in for the main window that does nothing: tests derive from it,
// override what they record or act on, and hand it to
// QMPApp::setWindowTargetForTesting().
#include "app/appwindow.h"

class WindowStub : public AppWindow
{
public:
    // Returns no widget, so any caller asking the stub for its widget gets null.
    QWidget* widget() override { return nullptr; }
    void slot_StartPlayFile(QString, int) override {}
    void slot_WaitPlayFile(bool) override {}
    void slot_SetResumeKey(QString) override {}
    void slot_SetPlayTitle(QString) override {}
    void slot_StopPlayFile(QString) override {}
    void slot_SwitchDisplayMode(int) override {}
    void slot_PlayPauseDisplayMode(int, bool) override {}
    void slot_SwitchLiteMode(bool) override {}
    void slot_SwitchPlayListHidden() override {}
    void showFullScreenMode() override {}
    void showMaximizedMode(bool) override {}
    void showNormalMode(bool) override {}
    void setPlayListShown(bool) override {}
    void showMinimizedWindow() override {}
    void showNormalWindow() override {}
    void closeWindow() override {}
    void bringToFront() override {}
    // Files and items handed to the window are dropped here; a test that checks them overrides
    // these.
    void slot_AddNewFileList(QList<FileItemInfo>, int) override {}
    void slot_AddNewFileItem(FileItemInfo) override {}
    void slot_next_or_previous(int) override {}
    void slot_randomPlayFile() override {}
    void slot_upDatePreview() override {}
    void slot_updateFileDuration(int64_t) override {}
    void slot_setFileDurations(QVariantMap) override {}
    void slot_SwithClassify(int) override {}
    void slot_SwithSortType(int) override {}
    void slot_SwithCoverModel(bool) override {}
    void openPaths(const QStringList&, const QStringList&, bool) override {}
    void openSubtitleFiles(const QStringList&, bool) override {}
    // Loading, saving and flushing the library do nothing in the stub.
    void loadLibrary() override {}
    void saveLibrary() override {}
    void flushLibrary() override {}
};
