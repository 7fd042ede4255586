/*
 * Builds a frameless player window: a title bar above a splitter that holds the picture and its
 * control bar on the left and the playlist on the right. Normal, maximized, full-screen and lite
 * modes move the title and control widgets between holders fixed in the layout and floating
 * holders laid over the window, reparenting them through moveInto into grids made by gridOf. In
 * full screen a repeating two-second timer hides the floating control bar, and hover moves near
 * the bottom bring it back. Keys anywhere in the window pass an application-wide event filter that
 * hands them to Shortcuts unless a text field has them; most slots forward a request to one child,
 * guarded against its absence.
 */
#include "ui/window/mainwindow.h"

#include "app/qmpapp.h"
#include "playback/shortcuts.h"
#include "playback/transport.h"
#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/shadowproxy.h"
#include "ui/chrome/titlewidget.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui_mainwindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHoverEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLoggingCategory>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

// Window traces; off unless enabled with QT_LOGGING_RULES="qmp.window.debug=true".
Q_LOGGING_CATEGORY(lcWindow, "qmp.window", QtWarningMsg)

namespace {

// Returns the container's grid, making one when it has none; it has zero margins and spacing, so
// the bar it holds fills the holder exactly.
QGridLayout* gridOf(QWidget* container)
{
    if (auto* grid = qobject_cast<QGridLayout*>(container->layout())) return grid;
    // A widget holds one layout and will not take a new one while another is set, so a layout of
    // another kind is deleted first; with no layout this deletes nothing.
    delete container->layout();
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

// Moves a widget into another container's layout. A widget that was hidden
// on purpose stays hidden; any other is shown in its new place.
void moveInto(QWidget* w, QWidget* container, QLayout* layout)
{
    if (!w || !container || !layout) return;
    // The explicit show/hide flag tells a widget hidden on purpose from one that is merely not
    // shown yet: only the first keeps hidden after the move.
    const bool keepHidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // Reparenting hides the widget, which is why it is shown again below; addWidget then gives it
    // the layout's widget as parent.
    w->setParent(nullptr);
    layout->addWidget(w);
    if (!keepHidden) w->show();
}

// A widget the user types text into: it keeps every key.
bool isTextField(const QWidget* w)
{
    if (!w) return false;
    // Spin boxes count because their digits and arrow keys would otherwise be taken as shortcuts.
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    // An editable combo takes typed text; a plain one only picks from a list, so it leaves keys to
    // the window.
    return combo && combo->isEditable();
}

} // namespace

// The display widget is made before the control bar because the control bar is given the display's
// surface.
MainWindow::MainWindow(Transport* transport, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_transport(transport)
{
    ui->setupUi(this);
    setWindowTitle(tr("Quillzarar"));
    setWindowIcon(QIcon(QStringLiteral(":/image/title/main_icon.png")));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    ui->centralWidget->setMouseTracking(true);
    // Hover moves reach the window wherever the mouse is over it; full screen
    // uses them to bring back the control bar.
    setAttribute(Qt::WA_Hover);

    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/main-window.css"));

    // Sizes scale with the screen factor: at 1.5 the window starts at 1542×883, the half pixel
    // dropped by the int cast.
    const double s = QssManager::scaleFactor();
    resize(int(1028 * s), int(589 * s));

    titleWidget = new TitleWidget;
    playListWidget = new PlayListWidget(this);
    displayWidget = new DisplayWidget(this);
    // The title and control widgets get no parent here: they are placed by the grids of their
    // fixed holders below.
    controlWidget = new ControlWidget(transport, displayWidget->surface());
    // The display offers to continue a file and lists its tracks.
    displayWidget->setMediaPlayer(transport ? transport->mediaPlayer() : nullptr);
    // A music file shows its picture and tags on the audio page.
    if (transport)
        connect(transport, &Transport::mediaChanged, displayWidget, [this] {
            // The transport is checked again at each change because the call may come late; only a
            // local file of kind 2 passes its path, any other media passes an empty string.
            if (m_transport && displayWidget)
                displayWidget->setAudioFile(m_transport->mediaKind() == 2 && m_transport->isLocalFile()
                                                ? m_transport->path()
                                                : QString());
        });
    // Its menu drives the picture, the chapters, the loop and the sync.
    displayWidget->setTransport(transport);

    // Heights are fixed before the holders copy them, so each holder is exactly as high as its
    // bar; the overlay placing code reads the same heights later.
    titleWidget->setFixedHeight(int(36 * s));
    controlWidget->setFixedHeight(int(80 * s));

    widget_fixed_title = new QWidget;
    widget_fixed_title->setObjectName(QStringLiteral("widget_fixed_title"));
    widget_fixed_ctrl = new QWidget;
    widget_fixed_ctrl->setObjectName(QStringLiteral("widget_fixed_ctrl"));
    // The floating holders are children of the window but in no layout: they are placed by
    // setGeometry over the picture and stay hidden until a mode shows them.
    widget_float_title = new QWidget(this, Qt::SubWindow | Qt::FramelessWindowHint);
    widget_float_title->setObjectName(QStringLiteral("widget_float_title"));
    widget_float_title->hide();
    widget_float_ctrl = new QWidget(this, Qt::SubWindow | Qt::FramelessWindowHint);
    widget_float_ctrl->setObjectName(QStringLiteral("widget_float_ctrl"));
    widget_float_ctrl->hide();
    gridOf(widget_float_ctrl);

    gridOf(widget_fixed_title)->addWidget(titleWidget);
    widget_fixed_title->setFixedHeight(titleWidget->height());
    gridOf(widget_fixed_ctrl)->addWidget(controlWidget);
    widget_fixed_ctrl->setFixedHeight(controlWidget->height());

    videoContainer = new QWidget(this);
    videoContainer->setObjectName(QStringLiteral("widget_video"));
    auto* videoLayout = new QVBoxLayout(videoContainer);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    videoLayout->setSpacing(0);
    videoLayout->addWidget(displayWidget);
    videoLayout->addWidget(widget_fixed_ctrl);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(videoContainer);
    splitter->addWidget(playListWidget);
    splitter->setHandleWidth(1);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);
    splitter->setContentsMargins(0, 0, 0, 0);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background-color: #262626 }"));
    // Start at 7:3 whatever the panes' own size hints; the stretch factors keep
    // that share as the window grows or shrinks.
    splitter->setSizes({width() * 7 / 10, width() * 3 / 10});

    auto* central = new QVBoxLayout(ui->centralWidget);
    central->setContentsMargins(0, 0, 0, 0);
    central->setSpacing(0);
    central->addWidget(widget_fixed_title);
    central->addWidget(splitter);

    frameless = new FramelessHelper(this, this);
    shadow = frameless->shadow();
    // The shadow starts hidden; every mode change below keeps it hidden.
    if (shadow) shadow->setShadowVisible(false);

    // The title bar's buttons are cut out of the move area, so pressing one is never taken as the
    // start of a drag.
    dragExcludedWidgets.append(titleWidget->titleButtons());

    // The picture: a double click toggles full screen, the wheel sets the volume.
    connect(displayWidget, &DisplayWidget::sig_doubleClicked, this, [this] {
        if (controlWidget) controlWidget->toggleFullScreen();
    });
    connect(displayWidget, &DisplayWidget::sig_wheelTurned, this, [this](int notches) {
        if (m_transport) m_transport->stepVolume(notches * Shortcuts::kVolumeStepPercent);
    });
    // Keys reach the window's focus widget first: they are looked at on the way.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The hide timer is stopped before the form is freed so no tick reaches a half-destroyed
    // window.
    killHideTimer();
    delete ui;
}

bool MainWindow::liteFlag() const
{
    // Without an application object there is no lite mode.
    QMPApp* app = QMPApp::instance();
    return app && app->isLiteMode();
}

bool MainWindow::maximizedFlag() const
{
    QMPApp* app = QMPApp::instance();
    // The application's record of the mode is preferred; the window's own state is used only when
    // there is no application object.
    return app ? app->isMaximizedMode() : isMaximized();
}

bool MainWindow::fullScreenFlag() const
{
    QMPApp* app = QMPApp::instance();
    return app ? app->isFullScreenMode() : isFullScreen();
}

void MainWindow::reapplyGeometry()
{
    // Only a normal window is set again; maximized and full-screen sizes are left to the window
    // state.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // Setting the same geometry again makes the layout fit anew after a pane was shown or hidden.
    setGeometry(geometry());
}

void MainWindow::startHideTimer()
{
    // The timer repeats every two seconds until killed; a call while one runs leaves it unchanged
    // rather than restarting it.
    if (hideTimerId == 0) hideTimerId = startTimer(2000, Qt::CoarseTimer);
}

void MainWindow::killHideTimer()
{
    if (hideTimerId != 0) killTimer(hideTimerId);
    // Zero marks that no hide timer runs, which startHideTimer and timerEvent rely on.
    hideTimerId = 0;
}

// ---- hit areas -------------------------------------------------------------

bool MainWindow::isTopEdge(int x, int y)
{
    // A full-screen window has no edges to resize by.
    if (fullScreenFlag()) return false;
    // The edge is a five-pixel band scaled with the screen: at 1.5 a point up to 7.5 pixels below
    // the top counts.
    return mapFromGlobal(QPoint(x, y)).y() <= 5 * QssManager::scaleFactor();
}

bool MainWindow::isBottomEdge(int x, int y)
{
    if (fullScreenFlag()) return false;
    return mapFromGlobal(QPoint(x, y)).y() >= height() - 5 * QssManager::scaleFactor();
}

bool MainWindow::isLeftEdge(int x, int y)
{
    if (fullScreenFlag()) return false;
    return mapFromGlobal(QPoint(x, y)).x() <= 5 * QssManager::scaleFactor();
}

bool MainWindow::isRightEdge(int x, int y)
{
    if (fullScreenFlag()) return false;
    return mapFromGlobal(QPoint(x, y)).x() >= width() - 5 * QssManager::scaleFactor();
}

bool MainWindow::isMoveArea(int x, int y)
{
    if (fullScreenFlag() || !titleWidget) return false;
    const QPoint global(x, y);
    // Points at or below the title bar's height never move the window.
    if (mapFromGlobal(global).y() >= titleWidget->height()) return false;
    for (QWidget* w : dragExcludedWidgets) {
        // A hidden button cannot be pressed; its stale rectangle must not cut
        // a hole into the move area.
        if (!w || !w->isVisible()) continue;
        if (w->rect().contains(w->mapFromGlobal(global))) return false;
    }
    return true;
}

// ---- full screen, maximized, normal ----------------------------------------

void MainWindow::showFullScreenMode()
{
    // The window goes back to normal first and is made full screen last, after the playlist, the
    // title holder and the control bar have been rearranged.
    showNormal();
    if (shadow) shadow->setShadowVisible(false);
    if (playListWidget) playListWidget->hide();
    reapplyGeometry();
    if (widget_fixed_title) widget_fixed_title->hide();
    // The fixed holder, with the control bar inside it, is moved into the floating holder so it
    // can hide and reappear over the picture.
    if (widget_float_ctrl) moveInto(widget_fixed_ctrl, widget_float_ctrl, gridOf(widget_float_ctrl));
    if (widget_float_ctrl) {
        // Laid at once: a window that already has the screen's size gets no
        // resize event on the way to full screen.
        placeFullScreenBar();
        widget_float_ctrl->raise();
        widget_float_ctrl->show();
    }
    if (displayWidget) displayWidget->setListButtonHidden(true);
    killHideTimer();
    // Killed and started again so the bar stays a full two seconds before the first hide.
    startHideTimer();
    // The playlist hidden above is not shown again by the maximized or normal modes:
    // setPlayListShown or the playlist toggle does that.
    showFullScreen();
}

void MainWindow::showMaximizedMode(bool fromFullScreen)
{
    if (shadow) shadow->setShadowVisible(false);
    // In lite mode the title bar lives in its overlay; its fixed place stays
    // folded away.
    if (widget_fixed_title && !liteFlag()) widget_fixed_title->show();
    showMaximized();
    if (!fromFullScreen) return;
    killHideTimer();
    // The fixed control holder goes back to the end of the video layout, below the picture, where
    // the constructor put it.
    if (videoContainer) moveInto(widget_fixed_ctrl, videoContainer, videoContainer->layout());
    // In lite mode the floating holder holds the control bar itself, so it is left to
    // placeFloatBars.
    if (widget_float_ctrl && !liteFlag()) widget_float_ctrl->hide();
    if (displayWidget) displayWidget->setListButtonHidden(false);
}

void MainWindow::showNormalMode(bool fromFullScreen)
{
    if (shadow) shadow->setShadowVisible(false);
    if (widget_fixed_title && !liteFlag()) widget_fixed_title->show();
    showNormal();
    if (!fromFullScreen) return;
    killHideTimer();
    if (videoContainer) moveInto(widget_fixed_ctrl, videoContainer, videoContainer->layout());
    // Unlike the maximized mode, a normal window hides the floating control holder in lite mode
    // too; resizeEvent hides it there anyway.
    if (widget_float_ctrl) widget_float_ctrl->hide();
    if (displayWidget) displayWidget->setListButtonHidden(false);
}

void MainWindow::setPlayListShown(bool shown)
{
    if (playListWidget) playListWidget->setVisible(shown);
    reapplyGeometry();
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // In lite mode the overlays are placed on every resize; otherwise only the full-screen bar
    // follows the window.
    if (liteFlag()) {
        // The overlays follow the window while it is maximized or full screen
        // and are folded away in a normal window.
        if (maximizedFlag() || fullScreenFlag()) {
            placeFloatBars();
        } else {
            if (widget_float_title) widget_float_title->hide();
            if (widget_float_ctrl) widget_float_ctrl->hide();
        }
        return;
    }
    if (fullScreenFlag()) placeFullScreenBar();
}

void MainWindow::placeFullScreenBar()
{
    if (!widget_float_ctrl || !controlWidget) return;
    const int h = controlWidget->height();
    // The bar spans the whole width at the bottom: a 1920×1080 window with an 80-pixel bar puts it
    // at y 1000.
    widget_float_ctrl->setGeometry(0, height() - h, width(), h);
}

// ---- auto-hiding control bar -----------------------------------------------

bool MainWindow::event(QEvent* e)
{
    // Hover moves reach here because WA_Hover is set; in full screen they are taken and not passed
    // to the base class.
    if (e->type() == QEvent::HoverMove && fullScreenFlag()) {
        hoverInFullScreen(static_cast<QHoverEvent*>(e)->pos());
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindow::hoverInFullScreen(const QPoint& pos)
{
    if (widget_float_ctrl) {
        if (widget_float_ctrl->isVisible()) {
            // While the bar is shown the hover only makes sure a hide timer runs; it does not
            // delay a hide already due.
            startHideTimer();
        } else if (pos.y() > height() - widget_float_ctrl->height()) {
            // The pointer entered the bottom band as high as the bar: the bar is shown and stays
            // until a later hover move starts the timer again.
            killHideTimer();
            widget_float_ctrl->raise();
            widget_float_ctrl->show();
        }
    }
    if (!displayWidget) return;
    const QPoint p = displayWidget->mapFrom(this, pos);
    const QRect area = displayWidget->rect();
    if (!area.contains(p)) return;
    QRect zone = area;
    // The zone is the rightmost 50 scaled pixels of the picture: with a 1920-wide display its left
    // is 1919 + 1 - 50 = 1870.
    zone.setLeft(area.right() + 1 - int(50 * QssManager::scaleFactor()));
    // The list button shows when the pointer is near the right side and hides elsewhere, unless
    // the playlist is open.
    if (zone.contains(p))
        displayWidget->setListButtonHidden(false);
    else if (!playListWidget || playListWidget->isHidden())
        displayWidget->setListButtonHidden(true);
}

void MainWindow::timerEvent(QTimerEvent* e)
{
    // Any other timer belongs to the base class.
    if (e->timerId() != hideTimerId || hideTimerId == 0) {
        QMainWindow::timerEvent(e);
        return;
    }
    if (!fullScreenFlag() || !widget_float_ctrl) return;
    // While the speed popup is open the bar stays; the repeating timer tries again at its next
    // tick.
    if (controlWidget && controlWidget->speedPopupShown) return;
    widget_float_ctrl->hide();
}

void MainWindow::mouseMoveEvent(QMouseEvent* e)
{
    qCDebug(lcWindow) << "event pos: " << e->pos();
    QMainWindow::mouseMoveEvent(e);
}

// ---- lite mode and the playlist --------------------------------------------

void MainWindow::slot_SwitchLiteMode(bool is_lite)
{
    // All four holders must exist, since both branches move widgets between them.
    if (!widget_fixed_title || !widget_fixed_ctrl || !widget_float_title || !widget_float_ctrl) return;
    const bool large = maximizedFlag() || fullScreenFlag();
    if (is_lite) {
        widget_fixed_title->hide();
        widget_fixed_ctrl->hide();
        if (large) {
            placeFloatBars();
        } else {
            const QRect g = geometry();
            // In a normal window the height shrinks by both fixed bars so the picture keeps its
            // size: at scale 1 a 589 window becomes 589 - 80 - 36 = 473.
            setGeometry(g.x(), g.y(), g.width(),
                        g.height() - widget_fixed_ctrl->height() - widget_fixed_title->height());
        }
        // Moved after the resize; moveInto shows each widget in its overlay unless it was hidden
        // on purpose.
        moveInto(titleWidget, widget_float_title, gridOf(widget_float_title));
        moveInto(controlWidget, widget_float_ctrl, gridOf(widget_float_ctrl));
    } else {
        widget_float_title->hide();
        widget_float_ctrl->hide();
        moveInto(titleWidget, widget_fixed_title, gridOf(widget_fixed_title));
        moveInto(controlWidget, widget_fixed_ctrl, gridOf(widget_fixed_ctrl));
        widget_fixed_title->show();
        widget_fixed_ctrl->show();
        if (large) {
            placeFloatBars();
        } else {
            const QRect g = geometry();
            // Leaving lite mode gives the fixed bars' heights back to the window.
            setGeometry(g.x(), g.y(), g.width(),
                        g.height() + widget_fixed_title->height() + widget_fixed_ctrl->height());
        }
    }
}

void MainWindow::placeFloatBars()
{
    // Only lite mode has floating bars to place.
    if (!liteFlag() || !widget_float_title || !widget_float_ctrl) return;
    QSize area = displayWidget ? displayWidget->size() : size();
    if (maximizedFlag() || fullScreenFlag()) {
        area = size();
        // Maximized or full screen, the bars span the window minus an open playlist; in a normal
        // window they span the picture.
        if (playListWidget && playListWidget->isVisibleTo(this)) area.rwidth() -= playListWidget->width();
    }
    const int titleH = titleWidget ? titleWidget->height() : 0;
    const int ctrlH = controlWidget ? controlWidget->height() : 0;
    widget_float_title->setGeometry(0, 0, area.width(), titleH);
    widget_float_title->raise();
    widget_float_title->show();
    widget_float_ctrl->setGeometry(0, area.height() - ctrlH, area.width(), ctrlH);
    widget_float_ctrl->raise();
    widget_float_ctrl->show();
}

void MainWindow::slot_SwitchPlayListHidden()
{
    if (!playListWidget) return;
    // Visibility relative to the window, so the toggle works the same while the window itself is
    // hidden.
    if (playListWidget->isVisibleTo(this)) {
        playListWidget->hide();
    } else {
        // Opening the list in full screen stops the hide timer, so the control bar stays until the
        // next hover move restarts it.
        if (fullScreenFlag()) killHideTimer();
        playListWidget->show();
    }
    if (maximizedFlag() || fullScreenFlag())
        placeFloatBars();
    else
        reapplyGeometry();
}

// ---- keyboard and close ----------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    // A press goes first to the focus widget, then up to its parents; it is
    // looked at once, where it comes in, and kept when it was one of ours.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Only presses in this window are handled, and never when the receiving or the focus
        // widget takes typed text.
        if (w->window() == this && !isTextField(w) && !isTextField(QApplication::focusWidget()) &&
            handleKey(static_cast<QKeyEvent*>(e)))
            return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool MainWindow::handleKey(const QKeyEvent* e)
{
    // An entry is looked up for the key as pressed, repeats included, so a key meant to act once
    // finds none when held.
    const Shortcuts::Entry* entry = Shortcuts::find(e->key(), e->modifiers(), e->isAutoRepeat());
    if (!entry) {
        // A held key that acts once: its repeats do nothing else either.
        return e->isAutoRepeat() && Shortcuts::find(e->key(), e->modifiers()) != nullptr;
    }
    // Actions on the player go to Shortcuts first; the window-level ones below are reached only
    // when it declines.
    if (m_transport && Shortcuts::apply(entry->action, *m_transport)) return true;
    switch (entry->action) {
    case Shortcuts::Action::ToggleFullScreen:
        if (controlWidget) controlWidget->toggleFullScreen();
        return true;
    case Shortcuts::Action::LeaveFullScreen:
        // Outside full screen the key is not taken, so other widgets still get it.
        if (!fullScreenFlag() || !controlWidget) return false;
        controlWidget->leaveFullScreen();
        return true;
    case Shortcuts::Action::AddFiles:
        // After the key has been handled: the file dialog is modal.
        QTimer::singleShot(0, this, [this] {
            if (playListWidget) playListWidget->addFilesFromDialog();
        });
        return true;
    case Shortcuts::Action::OpenLink:
        if (playListWidget) playListWidget->showLinkDialog();
        return true;
    default:
        return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Closed by the window manager or the session: what changed is kept.
    flushLibrary();
    // The library is flushed before the player closes; the player closes through the control bar
    // when there is one, else through the transport directly.
    if (controlWidget)
        controlWidget->closePlayer();
    else if (m_transport)
        m_transport->closePlayer();
    QMainWindow::closeEvent(e);
}

// ---- requests forwarded by the application object --------------------------

void MainWindow::slot_StartPlayFile(QString file_path, int type)
{
    if (controlWidget) controlWidget->startPlay(file_path, type);
}

void MainWindow::slot_SetResumeKey(QString key)
{
    if (m_transport) m_transport->setNextResumeKey(key);
}

void MainWindow::slot_SetPlayTitle(QString title)
{
    if (m_transport) m_transport->setNextTitle(title);
}

void MainWindow::slot_WaitPlayFile(bool wait)
{
    if (controlWidget) controlWidget->setWaiting(wait);
}

void MainWindow::slot_SwitchDisplayMode(int type)
{
    // Only pages 0 to 2 exist; any other number is ignored.
    if (!displayWidget || type < 0 || type > 2) return;
    displayWidget->switchPage(type);
}

void MainWindow::slot_PlayPauseDisplayMode(int type, bool play)
{
    // Only page 2 has an animation to start or stop.
    if (!displayWidget || type != 2) return;
    if (play)
        displayWidget->startAudioAnimation();
    else
        displayWidget->stopAudioAnimation();
}

void MainWindow::slot_Temp() { qCDebug(lcWindow) << "[emit(sig_importFilelistFinished())]"; }

PlayListWidget* MainWindow::playList() const { return playListWidget.data(); }

// The requests below go to the playlist panel.
void MainWindow::slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id)
{
    if (playListWidget) playListWidget->appendFileList(add_list, cur_id);
}

void MainWindow::slot_AddNewFileItem(FileItemInfo file_item)
{
    if (playListWidget) playListWidget->appendFileItem(file_item);
}

void MainWindow::slot_TreeWidgetUpdatOpen(bool open) { Q_UNUSED(open) }

void MainWindow::slot_next_or_previous(int index)
{
    if (playListWidget) playListWidget->stepPlayFile(index);
}

void MainWindow::slot_randomPlayFile()
{
    if (playListWidget) playListWidget->playRandomFile();
}

void MainWindow::slot_StopPlayFile(QString uuid)
{
    if (!playListWidget || !controlWidget) return;
    // A stop for any other row than the one playing is ignored.
    if (uuid == playListWidget->play_uuid()) controlWidget->stopPlay();
}

void MainWindow::slot_upDatePreview()
{
    // New thumbnails show at the next paint: repaint the lists on screen now.
    for (TreeView* view : findChildren<TreeView*>()) {
        if (view->isVisible()) view->viewport()->update();
    }
}

void MainWindow::slot_updateFileDuration(int64_t dur)
{
    if (playListWidget) playListWidget->setFileDuration(dur);
}

void MainWindow::slot_setFileDurations(QVariantMap lengths)
{
    if (playListWidget) playListWidget->setReadLengths(lengths);
}

void MainWindow::slot_SwithClassify(int classify_id)
{
    if (playListWidget) playListWidget->selectClassify(classify_id);
}

void MainWindow::slot_SwithSortType(int sort_type)
{
    if (playListWidget) playListWidget->checkSortType(sort_type);
}

void MainWindow::slot_SwithCoverModel(bool is_cover)
{
    if (playListWidget) playListWidget->applyCoverModel(is_cover);
}

void MainWindow::loadLibrary()
{
    if (playListWidget) playListWidget->startLoadingLibrary();
}

void MainWindow::saveLibrary()
{
    if (playListWidget) playListWidget->saveLibrarySoon();
}

void MainWindow::flushLibrary()
{
    if (playListWidget) playListWidget->flushLibrary();
}

void MainWindow::openPaths(const QStringList& files, const QStringList& folders, bool playFirst)
{
    if (playListWidget) playListWidget->openPaths(files, folders, playFirst);
}

void MainWindow::openStreams(const QStringList& addresses, bool playFirst)
{
    if (playListWidget) playListWidget->openStreams(addresses, playFirst);
}

void MainWindow::openSubtitleFiles(const QStringList& files, bool awaitStart)
{
    if (displayWidget) displayWidget->addSubtitleFiles(files, awaitStart);
}

void MainWindow::bringToFront()
{
    // A minimized window is restored first, since raising it alone would not bring it back.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // A box or dialog waiting for an answer (an import's progress, a
    // question) stays above the window it belongs to: hidden under it, it
    // would leave a window that takes no click.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

ControlWidget* MainWindow::controlBar() const { return controlWidget.data(); }
Transport* MainWindow::transport() const { return m_transport.data(); }
