#pragma once
// The player's one top-level window: title bar, display area, control bar and
// playlist panel, the window modes (normal, maximized, full screen with an
// auto-hiding control bar, lite mode, playlist hidden) and the keyboard.
// The application object reaches it through the AppWindow interface; the
// playback it shows is the Transport it is given.
#include "app/appwindow.h"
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
class Transport;

class MainWindow : public QMainWindow, public ResizeInterface, public AppWindow
{
    Q_OBJECT
public:
    // `transport`: the playback this window shows and drives; not owned.
    explicit MainWindow(Transport* transport, QWidget* parent = nullptr);
    ~MainWindow() override;

    // AppWindow: operations of the application object.
    QWidget* widget() override { return this; }
    void showFullScreenMode() override;
    void showMaximizedMode(bool fromFullScreen) override;
    void showNormalMode(bool fromFullScreen) override;
    void setPlayListShown(bool shown) override;
    void showMinimizedWindow() override { showMinimized(); }
    void showNormalWindow() override { showNormal(); }
    void closeWindow() override { close(); }
    // Starts bringing the library file into the playlist panel; the window
    // answers meanwhile (PlayListWidget::startLoadingLibrary).
    void loadLibrary() override;
    // Starts saving the library in the background (the end of an import):
    // the window keeps answering.
    void saveLibrary() override;
    // Saves the library when anything changed since the last good save,
    // after a save under way (every orderly way out).
    void flushLibrary() override;
    void openPaths(const QStringList& files, const QStringList& folders, bool playFirst) override;
    void openStreams(const QStringList& addresses, bool playFirst) override;
    void openSubtitleFiles(const QStringList& files, bool awaitStart) override;
    void bringToFront() override;

    PlayListWidget* playList() const;
    ControlWidget* controlBar() const;
    Transport* transport() const;

    // ResizeInterface: x and y are global coordinates.
    bool isTopEdge(int x, int y) override;
    bool isBottomEdge(int x, int y) override;
    bool isLeftEdge(int x, int y) override;
    bool isRightEdge(int x, int y) override;
    bool isMoveArea(int x, int y) override;

signals:
    void sig_importFilelistFinished();

public slots:
    void slot_StartPlayFile(QString file_path, int type) override;
    void slot_WaitPlayFile(bool wait) override;
    void slot_SwitchDisplayMode(int type) override;
    void slot_PlayPauseDisplayMode(int type, bool play) override;
    void slot_SwitchLiteMode(bool is_lite) override;
    void slot_SwitchPlayListHidden() override;
    void slot_Temp();
    void slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id) override;
    void slot_AddNewFileItem(FileItemInfo file_item) override;
    void slot_TreeWidgetUpdatOpen(bool open);
    void slot_next_or_previous(int index) override;
    void slot_randomPlayFile() override;
    void slot_StopPlayFile(QString uuid) override;
    void slot_upDatePreview() override;
    void slot_updateFileDuration(int64_t dur) override;
    void slot_setFileDurations(QVariantMap lengths) override;
    void slot_SwithClassify(int classify_id) override;
    void slot_SwithSortType(int sort_type) override;
    void slot_SwithCoverModel(bool is_cover) override;
    void slot_SetResumeKey(QString key) override;
    void slot_SetPlayTitle(QString title) override;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    // The keys of the window: whichever of its widgets has the focus, the
    // key table's keys act, except in a text field, which keeps its keys.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Carries out the key table's entry for a press; false when the key is
    // not one of them or does nothing now.
    bool handleKey(const QKeyEvent* e);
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
    QPointer<Transport> m_transport;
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
