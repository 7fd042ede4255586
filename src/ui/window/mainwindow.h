#pragma once
// The player's one top-level window: title bar, display area, control bar and
// playlist panel, the window modes (normal, maximized, full screen with an
// auto-hiding control bar, lite mode, playlist hidden) and the keyboard.
// The application object reaches every slot here by name.
#include "library/fileiteminfo.h"
#include "ui/chrome/resizeinterface.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>

namespace Ui {
class MainWindow;
}

class ControlWidget;
class DisplayWidget;
class FramelessHelper;
class PlayListWidget;
class ShadowProxy;
class TitleWidget;

class MainWindow : public QMainWindow, public ResizeInterface
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Called by the application object by name, hence invokable.
    Q_INVOKABLE void showFullScreenMode();
    Q_INVOKABLE void showMaximizedMode(bool fromFullScreen);
    Q_INVOKABLE void showNormalMode(bool fromFullScreen);
    Q_INVOKABLE void setPlayListShown(bool shown);
    // Starts bringing the library file into the playlist panel; the window
    // answers meanwhile (PlayListWidget::startLoadingLibrary).
    Q_INVOKABLE void loadLibrary();
    // Starts saving the library in the background (the end of an import):
    // the window keeps answering.
    Q_INVOKABLE void saveLibrary();
    // Saves the library when anything changed since the last good save,
    // after a save under way (every orderly way out).
    Q_INVOKABLE void flushLibrary();

    PlayListWidget* playList() const;

    // Files and folders from outside (command line, another start, the
    // desktop's controls); the paths have been checked.
    Q_INVOKABLE void openPaths(const QStringList& files, const QStringList& folders, bool playFirst);
    // Subtitle files from outside: loaded for the video playing and shown;
    // with awaitStart, for the file being started once it plays.
    Q_INVOKABLE void openSubtitleFiles(const QStringList& files, bool awaitStart);
    // Brings the window to the front.
    Q_INVOKABLE void bringToFront();

    ControlWidget* controlBar() const;

    // ResizeInterface: x and y are global coordinates.
    bool isTopEdge(int x, int y) override;
    bool isBottomEdge(int x, int y) override;
    bool isLeftEdge(int x, int y) override;
    bool isRightEdge(int x, int y) override;
    bool isMoveArea(int x, int y) override;

signals:
    void sig_importFilelistFinished();

public slots:
    void slot_StartPlayFile(QString file_path, int type);
    void slot_WaitPlayFile(bool wait);
    void slot_SwitchDisplayMode(int type);
    void slot_PlayPauseDisplayMode(int type, bool play);
    void slot_SwitchLiteMode(bool is_lite);
    void slot_SwitchPlayListHidden();
    void slot_Temp();
    void slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id);
    void slot_AddNewFileItem(FileItemInfo file_item);
    void slot_TreeWidgetUpdatOpen(bool open);
    void slot_next_or_previous(int index);
    void slot_randomPlayFile();
    void slot_StopPlayFile(QString uuid);
    void slot_upDatePreview();
    void slot_updateFileDuration(int64_t dur);
    // Lengths read from local files at import (path -> seconds).
    void slot_setFileDurations(QVariantMap lengths);
    void slot_SwithClassify(int classify_id);
    void slot_SwithSortType(int sort_type);
    void slot_SwithCoverModel(bool is_cover);
    // Key under which the next slot_StartPlayFile keeps the file's place when
    // it stops before its end (a cloud file: ResumeStore::cloudKey of its link
    // and file id). Used by the next start only, so it is given right before
    // that start (in the stream address's answer), never ahead of a wait.
    void slot_SetResumeKey(QString key);
    // Name the desktop is told for the next slot_StartPlayFile (a cloud file's row).
    void slot_SetPlayTitle(QString title);

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Lays the lite-mode overlays over the picture (maximized or full screen).
    void placeFloatBars();
    // Lays the full-screen control bar along the bottom edge.
    void placeFullScreenBar();
    void hoverInFullScreen(const QPoint& pos);
    void startHideTimer();
    void killHideTimer();
    // Sets the window to its own geometry again; only a normal window, a
    // maximized or full-screen one keeps the size the system gave it.
    void reapplyGeometry();

    // Window mode flags live in the application object.
    bool liteFlag() const;
    bool maximizedFlag() const;
    bool fullScreenFlag() const;

    Ui::MainWindow* ui;
    ShadowProxy* shadow = nullptr;
    FramelessHelper* frameless = nullptr;
    QPointer<ControlWidget> controlWidget;
    QPointer<DisplayWidget> displayWidget;
    QPointer<PlayListWidget> playListWidget;
    QPointer<TitleWidget> titleWidget;
    QPointer<QWidget> widget_fixed_ctrl;
    QPointer<QWidget> widget_fixed_title;
    QPointer<QWidget> widget_float_ctrl;
    QPointer<QWidget> widget_float_title;
    QPointer<QWidget> videoContainer;
    QList<QWidget*> dragExcludedWidgets;
    int hideTimerId = 0;
};
