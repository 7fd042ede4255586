#pragma once
// What the application object asks of the main window. QMPApp reaches the
// window only through this interface (the window's class lives above this
// layer); the window hands each request to its control bar, display area or
// playlist panel. Calls come on the GUI thread.
#include "library/fileiteminfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class QWidget;

class AppWindow
{
public:
    virtual ~AppWindow() = default;

    // The window itself (null for stand-ins without one).
    virtual QWidget* widget() = 0;

    // Playback.
    virtual void slot_StartPlayFile(QString file_path, int type) = 0;
    virtual void slot_WaitPlayFile(bool wait) = 0;
    // Key under which the next slot_StartPlayFile keeps the file's place when
    // it stops before its end (a cloud file: ResumeStore::cloudKey of its link
    // and file id). Used by the next start only, so it is given right before
    // that start (in the stream address's answer), never ahead of a wait.
    virtual void slot_SetResumeKey(QString key) = 0;
    // Name the desktop is told for the next slot_StartPlayFile (a cloud file's row).
    virtual void slot_SetPlayTitle(QString title) = 0;
    virtual void slot_StopPlayFile(QString uuid) = 0;
    virtual void slot_SwitchDisplayMode(int type) = 0;
    virtual void slot_PlayPauseDisplayMode(int type, bool play) = 0;

    // Window modes.
    virtual void slot_SwitchLiteMode(bool is_lite) = 0;
    virtual void slot_SwitchPlayListHidden() = 0;
    virtual void showFullScreenMode() = 0;
    virtual void showMaximizedMode(bool fromFullScreen) = 0;
    virtual void showNormalMode(bool fromFullScreen) = 0;
    virtual void setPlayListShown(bool shown) = 0;
    virtual void showMinimizedWindow() = 0;
    virtual void showNormalWindow() = 0;
    virtual void closeWindow() = 0;
    virtual void bringToFront() = 0;

    // The playlist panel.
    virtual void slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id) = 0;
    virtual void slot_AddNewFileItem(FileItemInfo file_item) = 0;
    virtual void slot_next_or_previous(int index) = 0;
    virtual void slot_randomPlayFile() = 0;
    virtual void slot_upDatePreview() = 0;
    virtual void slot_updateFileDuration(int64_t dur) = 0;
    // Lengths read from local files at import (path -> seconds).
    virtual void slot_setFileDurations(QVariantMap lengths) = 0;
    virtual void slot_SwithClassify(int classify_id) = 0;
    virtual void slot_SwithSortType(int sort_type) = 0;
    virtual void slot_SwithCoverModel(bool is_cover) = 0;
    // Files and folders from outside (command line, another start, the
    // desktop's controls); the paths have been checked. `folders` may hold
    // playlist files too: each imports like a folder (QMPApp::importFolder).
    virtual void openPaths(const QStringList& files, const QStringList& folders, bool playFirst) = 0;
    // http(s) stream addresses from outside or from the address dialog: each
    // becomes a row of the classification shown (an address that already is
    // one keeps that row); with playFirst the first one plays.
    virtual void openStreams(const QStringList& addresses, bool playFirst)
    {
        Q_UNUSED(addresses)
        Q_UNUSED(playFirst)
    }
    // Subtitle files from outside: loaded for the video playing and shown;
    // with awaitStart, for the file being started once it plays.
    virtual void openSubtitleFiles(const QStringList& files, bool awaitStart) = 0;

    // The library file.
    virtual void loadLibrary() = 0;
    // Starts saving the library in the background (the end of an import).
    virtual void saveLibrary() = 0;
    // Saves the library when anything changed since the last good save,
    // after a save under way (every orderly way out).
    virtual void flushLibrary() = 0;
};
