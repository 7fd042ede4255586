/*
 * Drives the main window end to end, building a fresh Transport and MainWindow for each test and
 * pointing the application object at that window, so the mode toggles for full screen, lite mode,
 * maximizing and the playlist panel act on it. Small helpers find the window's parts by object
 * name or type, and the tests measure them in window coordinates, scaled by QssManager's factor.
 * The full-screen control bar's auto-hide is driven without waiting: the helper finds the window's
 * 2000 ms timer and sends it a timer event, and hover events go straight to the window. cleanup
 * switches off every mode flag still set before deleting the window and then the transport. The
 * playback tests generate media in temporary directories and allow the player up to 20 s to start.
 */
#include "app/qmpapp.h"
#include "playback/transport.h"
#include "player/mediaplayer.h"
#include "qmptest.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/titlewidget.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "library/treemodel.h"
#include "library/treeitemdataimpl.h"
#include "library/usermessage.h"
#include "records.h"
#include "ui/dialogs/renamewidget.h"
#include "ui/playlist/messageboxsink.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QHoverEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QPointer<MainWindow> win;
    // The playback the window shows (one per test, as the window may close it).
    Transport* transport = nullptr;
    // QssManager's scale factor; expected sizes are design pixels times s, truncated by int(), so
    // at s = 1.25 the width 1028 becomes 1285.
    double s = 1.0;
    // Closes the player's error boxes (a start with a bad path shows one).
    QTimer boxCloser;

    QMPApp* app() const { return QMPApp::instance(); }
    // Finds a widget anywhere under the window by object name; findChild gives null when nothing
    // matches, and the tests use the result without checking it.
    QWidget* child(const char* name) const { return win->findChild<QWidget*>(QString::fromLatin1(name)); }
    QWidget* playlist() const { return child("PlayListWidget"); }
    QWidget* floatCtrl() const { return child("widget_float_ctrl"); }
    QWidget* floatTitle() const { return child("widget_float_title"); }
    QWidget* fixedCtrl() const { return child("widget_fixed_ctrl"); }
    QWidget* fixedTitle() const { return child("widget_fixed_title"); }
    TitleWidget* title() const { return win->findChild<TitleWidget*>(); }
    ControlWidget* ctrl() const { return win->findChild<ControlWidget*>(); }
    DisplayWidget* display() const { return win->findChild<DisplayWidget*>(); }
    QWidget* listButton() const { return child("pushButton_list_btn"); }

    // The window's running 2 s hide timer, or 0.
    int hideTimer() const
    {
        // Scans the Qt timers registered on the window for one with a 2000 ms interval and returns
        // its id; any other window timer with that interval would be taken for it.
        for (const auto& t : QAbstractEventDispatcher::instance()->registeredTimers(win))
            if (t.interval == 2000) return t.timerId;
        return 0;
    }
    // One tick of the hide timer, without waiting for it.
    void tick()
    {
        // QVERIFY only returns from this helper, so a missing timer is recorded as a failure while
        // the calling test keeps going.
        const int id = hideTimer();
        QVERIFY(id != 0);
        QTimerEvent ev(id);
        // Delivered synchronously, so the window's timer handling has run before the next line
        // rather than 2 s later.
        QCoreApplication::sendEvent(win, &ev);
    }
    void hover(const QPoint& pos)
    {
        // The old and new positions are the same point, in window coordinates, sent to the window
        // directly rather than through a real mouse.
        QHoverEvent ev(QEvent::HoverMove, pos, pos);
        QCoreApplication::sendEvent(win, &ev);
    }
    QPoint global(QWidget* w, QPoint p) const { return w->mapToGlobal(p); }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        // Read once; every geometry check below scales by it.
        s = QssManager::scaleFactor();
        qmptest::acceptMessageBoxes(boxCloser, 50);
    }

    // Each test gets its own Transport and window; setWindowTargetForTesting makes the
    // application's mode calls act on this window, and waiting for exposure lets the geometry
    // settle before the tests measure it.
    void init()
    {
        transport = new Transport;
        transport->setHost(app());
        win = new MainWindow(transport);
        app()->setWindowTargetForTesting(win);
        win->move(20, 10);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    // Each mode call is a toggle, so it is made only while its flag is set. The window is deleted
    // before the Transport it was built with; win is a QPointer, so if the window is already gone
    // the delete acts on null and does nothing.
    void cleanup()
    {
        // Put the application's mode flags back for the next test.
        if (app()->isFullScreenMode()) app()->toggleFullScreen();
        if (app()->isLiteMode()) app()->toggleLiteMode();
        if (app()->isMaximizedMode()) app()->toggleMaximized();
        app()->setWindowTargetForTesting(nullptr);
        delete win;
        delete transport;
        transport = nullptr;
    }

    // Checks the scaled default sizes, that the title and control bar start in their fixed holders
    // with matching heights, and that the floating holders are hidden SubWindow children. QRect's
    // bottom() and right() are the last pixel, hence the +1 and -1 where parts must touch or reach
    // the window's edge.
    void construction()
    {
        QCOMPARE(win->objectName(), QString("MainWindow"));
        QCOMPARE(win->windowTitle(), QString("Quillzarar"));
        QVERIFY(win->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(win->size(), QSize(int(1028 * s), int(589 * s)));
        QCOMPARE(title()->height(), int(36 * s));
        QCOMPARE(ctrl()->height(), int(80 * s));
        QCOMPARE(fixedTitle()->height(), title()->height());
        QCOMPARE(fixedCtrl()->height(), ctrl()->height());
        QCOMPARE(title()->parentWidget(), fixedTitle());
        QCOMPARE(ctrl()->parentWidget(), fixedCtrl());
        for (QWidget* w : {floatCtrl(), floatTitle()}) {
            QCOMPARE(w->parentWidget(), static_cast<QWidget*>(win.data()));
            QCOMPARE(w->windowType(), Qt::SubWindow);
            QVERIFY(w->isHidden());
        }
        // Title on top, then the display above the control bar on the left and
        // the playlist on the right.
        QCOMPARE(fixedTitle()->mapTo(win, QPoint(0, 0)), QPoint(0, 0));
        const QRect disp(display()->mapTo(win, QPoint(0, 0)), display()->size());
        const QRect ctl(fixedCtrl()->mapTo(win, QPoint(0, 0)), fixedCtrl()->size());
        const QRect list(playlist()->mapTo(win, QPoint(0, 0)), playlist()->size());
        QCOMPARE(disp.top(), title()->height());
        QCOMPARE(ctl.top(), disp.bottom() + 1);
        QCOMPARE(ctl.bottom(), win->height() - 1);
        QCOMPARE(list.right(), win->width() - 1);
        QCOMPARE(list.top(), title()->height());
        QVERIFY(list.left() > disp.right());

        auto* splitter = win->findChild<QSplitter*>();
        QVERIFY(splitter);
        QCOMPARE(splitter->handleWidth(), 1);
        QVERIFY(!splitter->childrenCollapsible());
        // The splitter's two sides share extra width 7 to 3.
        QCOMPARE(splitter->widget(0)->sizePolicy().horizontalStretch(), 7);
        QCOMPARE(splitter->widget(1)->sizePolicy().horizontalStretch(), 3);
        QCOMPARE(splitter->styleSheet(), QString("QSplitter::handle { background-color: #262626 }"));
    }

    // A batch of new thumbnails repaints the list on screen at once: the
    // pictures show without waiting for the mouse to pass over the rows.
    void previewNoticeRepaintsTheShownList()
    {
        // Several TreeViews can exist; the last visible one found is taken as the list on screen.
        TreeView* view = nullptr;
        for (TreeView* v : win->findChildren<TreeView*>())
            if (v->isVisible()) view = v;
        QVERIFY(view);
        struct PaintCounter : QObject
        {
            int paints = 0;
            // Counts the viewport's paints and returns false so that every paint still happens.
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        view->viewport()->installEventFilter(&counter);
        // Until the paints of showing the window are over.
        for (int i = 0; i < 50; ++i) {
            counter.paints = 0;
            QTest::qWait(200);
            if (counter.paints == 0) break;
        }
        QCOMPARE(counter.paints, 0);
        // Called by name; QTRY_VERIFY polls until at least one paint arrives or its default
        // timeout runs out.
        QVERIFY(QMetaObject::invokeMethod(win, "slot_upDatePreview"));
        QTRY_VERIFY(counter.paints > 0);
        view->viewport()->removeEventFilter(&counter);
    }

    // Every slot of the window exists with its argument types (they are
    // reachable by name), and the operations the application object calls;
    // with their targets gone each does nothing.
    void slotsByName()
    {
        // invokeMethod returns false when no slot matches both the name and the argument type
        // names, so each QVERIFY fails if a slot is renamed or its signature changes. The two
        // queued calls run in the processEvents at the end, and slot_SwitchPlayListHidden is
        // called twice so the panel ends as it began.
        auto invokeAll = [this] {
            FileItemInfo item;
            QVERIFY(QMetaObject::invokeMethod(win, "slot_WaitPlayFile", Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwitchDisplayMode", Q_ARG(int, 2)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_PlayPauseDisplayMode", Q_ARG(int, 2), Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_PlayPauseDisplayMode", Q_ARG(int, 2), Q_ARG(bool, false)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwitchPlayListHidden"));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwitchPlayListHidden"));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_Temp"));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_AddNewFileList", Q_ARG(QList<FileItemInfo>, {item}), Q_ARG(int, 0)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_AddNewFileItem", Qt::QueuedConnection, Q_ARG(FileItemInfo, item)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_TreeWidgetUpdatOpen", Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_next_or_previous", Q_ARG(int, 1)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_randomPlayFile"));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_StopPlayFile", Q_ARG(QString, item.uuid)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_upDatePreview", Qt::QueuedConnection));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_updateFileDuration", Q_ARG(int64_t, 12)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwithClassify", Q_ARG(int, 0)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwithSortType", Q_ARG(int, 2)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwithCoverModel", Q_ARG(bool, true)));
            QVERIFY(QMetaObject::invokeMethod(win, "slot_SwitchLiteMode", Q_ARG(bool, false)));
            win->loadLibrary();
            win->saveLibrary();
            win->setPlayListShown(true);
            QVERIFY(QMetaObject::invokeMethod(win, "slot_StartPlayFile", Q_ARG(QString, QString()), Q_ARG(int, 0)));
            QCoreApplication::processEvents();
        };
        invokeAll();
        // A QVERIFY inside the lambda leaves only the lambda, so failures are checked for here
        // before the second round.
        if (QTest::currentTestFailed()) return;

        // The targets go away: nothing happens and nothing breaks.
        delete ctrl();
        delete display();
        delete playlist();
        delete title();
        invokeAll();
        QVERIFY(!win->isMoveArea(win->mapToGlobal(QPoint(100, 10)).x(), win->mapToGlobal(QPoint(100, 10)).y()));
        QTest::keyClick(win, Qt::Key_Space);
        QTest::keyClick(win, Qt::Key_Right);
    }

    // The play/pause button is enabled when slot_WaitPlayFile gets false and disabled when it gets
    // true. Display modes 0 to 2 select the stack page with the same index, while 3 and -1 leave
    // page 1 in place. The label_audio movie runs only for mode 2 while playing.
    void displayAndControlSlots()
    {
        auto* playPause = ctrl()->findChild<QPushButton*>("pushButton_play_pause");
        auto* stack = display()->findChild<QStackedWidget*>("stackedWidget");
        QMovie* movie = display()->findChild<QLabel*>("label_audio")->movie();
        QVERIFY(movie);

        win->slot_WaitPlayFile(false);
        QVERIFY(playPause->isEnabled());
        win->slot_WaitPlayFile(true);
        QVERIFY(!playPause->isEnabled());

        // Called through the application object, which the test expects to reach this window
        // through the target set in init.
        app()->switchDisplayMode(1);
        QCOMPARE(stack->currentIndex(), 1);
        app()->switchDisplayMode(3);
        app()->switchDisplayMode(-1);
        QCOMPARE(stack->currentIndex(), 1);
        app()->switchDisplayMode(2);
        QCOMPARE(stack->currentIndex(), 2);

        app()->playPauseDisplayMode(1, true);
        QCOMPARE(movie->state(), QMovie::NotRunning);
        app()->playPauseDisplayMode(2, true);
        QCOMPARE(movie->state(), QMovie::Running);
        app()->playPauseDisplayMode(2, false);
        QCOMPARE(movie->state(), QMovie::NotRunning);
        app()->switchDisplayMode(0);
        QCOMPARE(stack->currentIndex(), 0);
    }

    // Hit areas: 5·s borders, the title band as move area minus the title
    // buttons, nothing in full screen.
    void hitAreas_data()
    {
        // A position is "x,y" in window pixels, and a negative number counts back from the right
        // or bottom: -1 is the last column or row, -3 gives height - 3. A y of "title" means the
        // first row below the title band. At s = 1 the 5-pixel border takes y = 4 but not y = 7,
        // which is still inside the title band, hence "tm" and "m".
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected"); // letters of the true answers: t b l r m
        QTest::newRow("top-left corner") << "0,0" << "tlm";
        QTest::newRow("top border") << "500,4" << "tm";
        QTest::newRow("just below top border") << "500,7" << "m";
        QTest::newRow("bottom border") << "500,-3" << "b";
        QTest::newRow("left border, middle") << "2,300" << "l";
        QTest::newRow("right border, middle") << "-1,300" << "r";
        QTest::newRow("bottom-right corner") << "-1,-1" << "br";
        QTest::newRow("centre") << "500,300" << "";
        QTest::newRow("below the title band") << "500,title" << "";
        QTest::newRow("icon at the left of the title") << "icon" << "m";
        QTest::newRow("close button") << "close" << "";
        QTest::newRow("minimize button") << "min" << "";
    }
    void hitAreas()
    {
        QFETCH(QString, where);
        QFETCH(QString, expected);
        QPoint p;
        auto centreOf = [this](const char* name) {
            QWidget* w = title()->findChild<QWidget*>(QString::fromLatin1(name));
            return w->mapTo(win, w->rect().center());
        };
        if (where == "icon")
            p = centreOf("label_icon");
        else if (where == "close")
            p = centreOf("pushButton_close");
        else if (where == "min")
            p = centreOf("pushButton_min");
        else {
            const QStringList xy = where.split(',');
            int x = xy[0].toInt(), y = xy[1] == "title" ? title()->height() : xy[1].toInt();
            if (x < 0) x += win->width();
            if (y < 0) y += win->height();
            p = QPoint(x, y);
        }
        // The edge and move-area checks take global screen coordinates, so the window point is
        // mapped first.
        const QPoint g = win->mapToGlobal(p);
        QString got;
        // Letters are added in the same t b l r m order in which the expected strings are written.
        if (win->isTopEdge(g.x(), g.y())) got += 't';
        if (win->isBottomEdge(g.x(), g.y())) got += 'b';
        if (win->isLeftEdge(g.x(), g.y())) got += 'l';
        if (win->isRightEdge(g.x(), g.y())) got += 'r';
        if (win->isMoveArea(g.x(), g.y())) got += 'm';
        QCOMPARE(got, expected);
    }

    // In a normal window lite mode keeps the top-left and the width and takes the fixed title and
    // control heights off the height. The title and control bar move into the floating holders,
    // which stay hidden. Toggling back restores the exact geometry and the original parents.
    void liteModeInNormalWindow()
    {
        const QRect before = win->geometry();
        const int folded = fixedTitle()->height() + fixedCtrl()->height();
        app()->toggleLiteMode();
        QCOMPARE(win->geometry(), QRect(before.topLeft(), QSize(before.width(), before.height() - folded)));
        QVERIFY(fixedTitle()->isHidden());
        QVERIFY(fixedCtrl()->isHidden());
        QCOMPARE(title()->parentWidget(), floatTitle());
        QCOMPARE(ctrl()->parentWidget(), floatCtrl());
        // Only the picture and the playlist are left.
        QVERIFY(!floatTitle()->isVisible());
        QVERIFY(!floatCtrl()->isVisible());
        QCOMPARE(display()->mapTo(win, QPoint(0, 0)), QPoint(0, 0));

        app()->toggleLiteMode();
        QCOMPARE(win->geometry(), before);
        QCOMPARE(title()->parentWidget(), fixedTitle());
        QCOMPARE(ctrl()->parentWidget(), fixedCtrl());
        QVERIFY(fixedTitle()->isVisible() && fixedCtrl()->isVisible() && title()->isVisible() && ctrl()->isVisible());
        QVERIFY(!floatTitle()->isVisible() && !floatCtrl()->isVisible());
    }

    // In a maximized window lite mode keeps the size and shows the title and control bar as
    // overlays over the display only. Their width is the window's width minus the playlist's, and
    // the control bar's right edge + 1 meets the panel's left edge. Hiding the panel widens both
    // overlays to the full width.
    void liteModeInMaximizedWindow()
    {
        app()->toggleMaximized();
        QTRY_VERIFY(win->isMaximized());
        // QTRY, because the window system applies maximizing after the call returns.
        QTRY_COMPARE(win->size(), win->screen()->availableGeometry().size());
        const QSize size = win->size();
        app()->toggleLiteMode();
        QCOMPARE(win->size(), size);
        const int panelLeft = playlist()->mapTo(win, QPoint(0, 0)).x();
        const int w = size.width() - playlist()->width();
        QVERIFY(floatTitle()->isVisible() && floatCtrl()->isVisible());
        QCOMPARE(floatTitle()->geometry(), QRect(0, 0, w, title()->height()));
        QCOMPARE(floatCtrl()->geometry(), QRect(0, size.height() - ctrl()->height(), w, ctrl()->height()));
        QCOMPARE(floatCtrl()->geometry().right() + 1, panelLeft);
        QVERIFY(title()->isVisible() && ctrl()->isVisible());

        // Without the panel the overlays span the whole width.
        app()->switchPlayListHidden();
        QVERIFY(playlist()->isHidden());
        QCOMPARE(floatTitle()->geometry(), QRect(0, 0, size.width(), title()->height()));
        QCOMPARE(floatCtrl()->width(), size.width());
        app()->switchPlayListHidden();
        QCOMPARE(floatCtrl()->width(), w);

        app()->toggleLiteMode();
        QCOMPARE(win->size(), size);
        QVERIFY(!floatTitle()->isVisible() && !floatCtrl()->isVisible());
        QVERIFY(fixedTitle()->isVisible() && fixedCtrl()->isVisible());
        QCOMPARE(title()->parentWidget(), fixedTitle());
        QCOMPARE(ctrl()->parentWidget(), fixedCtrl());
    }

    // Hiding the panel keeps the window's geometry and gives its width to the display; the layout
    // catches up in the event loop, hence QTRY. Once the panel is shown again, display width <=
    // window width - panel width, written as < ... + 1.
    void playListHiddenInNormalWindow()
    {
        const QRect before = win->geometry();
        app()->switchPlayListHidden();
        QVERIFY(playlist()->isHidden());
        QCOMPARE(win->geometry(), before);
        QTRY_COMPARE(display()->width(), win->width());
        app()->switchPlayListHidden();
        QVERIFY(playlist()->isVisible());
        QTRY_VERIFY(display()->width() < win->width() - playlist()->width() + 1);
    }

    // Entering full screen hides the playlist and the fixed title and moves the whole fixed
    // control holder, control bar inside, into the floating holder laid along the bottom at full
    // width. Edge resizing and window moving are off.
    void fullScreenSequence()
    {
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        QTRY_COMPARE(win->size(), win->screen()->geometry().size());
        QVERIFY(playlist()->isHidden());
        QVERIFY(fixedTitle()->isHidden());
        QCOMPARE(fixedCtrl()->parentWidget(), floatCtrl());
        QCOMPARE(ctrl()->parentWidget(), fixedCtrl());
        QVERIFY(floatCtrl()->isVisible());
        QCOMPARE(floatCtrl()->geometry(),
                 QRect(0, win->height() - ctrl()->height(), win->width(), ctrl()->height()));
        QVERIFY(listButton()->isHidden());
        // Nothing moves or resizes the window in full screen.
        const QPoint corner = win->mapToGlobal(QPoint(0, 0));
        QVERIFY(!win->isTopEdge(corner.x(), corner.y()) && !win->isLeftEdge(corner.x(), corner.y()));
        QVERIFY(!win->isMoveArea(corner.x() + 100, corner.y() + 5));

        // The first tick hides the bar.
        QVERIFY(hideTimer() != 0);
        tick();
        QVERIFY(!floatCtrl()->isVisible());
        // The timer keeps running; a hover above the bottom band changes nothing.
        QVERIFY(hideTimer() != 0);
        hover(QPoint(100, win->height() - ctrl()->height() - 1));
        QVERIFY(!floatCtrl()->isVisible());
        // A hover in the bottom band shows the bar and stops the timer.
        hover(QPoint(100, win->height() - ctrl()->height() + 1));
        QVERIFY(floatCtrl()->isVisible());
        QCOMPARE(hideTimer(), 0);
        // The next hover over the shown bar starts it again.
        hover(QPoint(100, 100));
        QVERIFY(hideTimer() != 0);

        // While the speed list is open the bar stays.
        auto* speed = ctrl()->findChild<QComboBox*>("comboBox_speed");
        // The flag is polled for before each tick, so a tick is only sent once the control bar
        // reports the popup's open or closed state.
        speed->showPopup();
        QTRY_VERIFY(ctrl()->speedPopupShown);
        tick();
        QVERIFY(floatCtrl()->isVisible());
        speed->hidePopup();
        QTRY_VERIFY(!ctrl()->speedPopupShown);
        tick();
        QVERIFY(!floatCtrl()->isVisible());

        // The playlist button shows in the right 50·s band of the display.
        const QRect disp(display()->mapTo(win, QPoint(0, 0)), display()->size());
        // With 50·s = 50 at s = 1, x = right - 48 lies inside the band and right - 52 lies outside
        // it.
        hover(QPoint(disp.right() - int(50 * s) + 2, disp.center().y()));
        QVERIFY(listButton()->isVisible());
        hover(QPoint(disp.right() - int(50 * s) - 2, disp.center().y()));
        QVERIFY(listButton()->isHidden());

        // Escape leaves full screen through the control bar's button.
        auto* full = ctrl()->findChild<QPushButton*>("pushButton_full");
        // Checked first so the test can see Escape uncheck it.
        full->setChecked(true);
        QTest::keyClick(win, Qt::Key_Escape);
        QVERIFY(!app()->isFullScreenMode());
        QVERIFY(!full->isChecked());
        QTRY_VERIFY(!win->isFullScreen());
        QCOMPARE(hideTimer(), 0);
        QVERIFY(!floatCtrl()->isVisible());
        QCOMPARE(fixedCtrl()->parentWidget(), display()->parentWidget());
        QVERIFY(fixedCtrl()->isVisible() && fixedTitle()->isVisible() && playlist()->isVisible());
        QVERIFY(listButton()->isVisible());
        // The point one row below the holder, mapped into the window, must equal the window
        // height: once the layout settles, the bar ends flush with the window's bottom.
        QTRY_COMPARE(fixedCtrl()->mapTo(win, QPoint(0, fixedCtrl()->height())).y(), win->height());
    }

    // Opening the playlist in full screen stops the hide timer, and the list
    // button stays while the panel is open.
    void playListInFullScreen()
    {
        // listButton is shown by hand so the test can see that a hover at (10,10), far from the
        // right-hand band, leaves it shown while the panel is open. Once the panel closes and the
        // display has the full width again, the same hover hides it.
        app()->toggleFullScreen();
        QTRY_COMPARE(win->size(), win->screen()->geometry().size());
        QVERIFY(hideTimer() != 0);
        app()->switchPlayListHidden();
        QVERIFY(!playlist()->isHidden());
        QCOMPARE(hideTimer(), 0);
        listButton()->show();
        hover(QPoint(10, 10));
        QVERIFY(!listButton()->isHidden());
        app()->switchPlayListHidden();
        QVERIFY(playlist()->isHidden());
        QTRY_COMPARE(display()->width(), win->width());
        hover(QPoint(10, 10));
        QVERIFY(listButton()->isHidden());
    }

    // A window that already covers the screen gets no resize on its way to
    // full screen; the bar is laid along the bottom all the same.
    void fullScreenBarWhenTheSizeStays()
    {
        // The window first gets the screen's geometry, so the switch to full screen brings no
        // resize; QTRY waits for the window system to apply it.
        win->setGeometry(win->screen()->geometry());
        QTRY_COMPARE(win->geometry(), win->screen()->geometry());
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        QCOMPARE(win->size(), win->screen()->geometry().size());
        QCOMPARE(floatCtrl()->geometry(),
                 QRect(0, win->height() - ctrl()->height(), win->width(), ctrl()->height()));
        QVERIFY(floatCtrl()->isVisible());
    }

    // The panel is hidden before maximizing. Leaving full screen must bring back the maximized
    // state rather than the normal one, and must show the panel even so.
    void leavingFullScreenShowsPlaylistAndRestoresMaximized()
    {
        app()->switchPlayListHidden();
        QVERIFY(playlist()->isHidden());
        app()->toggleMaximized();
        QTRY_VERIFY(win->isMaximized());
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isMaximized());
        QVERIFY(!win->isFullScreen());
        QVERIFY(playlist()->isVisible());
    }

    void escapeOutsideFullScreenDoesNothing()
    {
        const QRect before = win->geometry();
        QTest::keyClick(win, Qt::Key_Escape);
        QVERIFY(!app()->isFullScreenMode());
        QCOMPARE(win->windowState(), Qt::WindowNoState);
        QCOMPARE(win->geometry(), before);
    }

    // In a fresh window nothing is loaded, so the first Space meets a disabled button and changes
    // nothing. Once a generated clip is playing (within 20 s), each Space flips the Transport
    // state, the player's pause flag and the button's checked state at once, with no event loop in
    // between.
    void spaceTogglesPlayPause()
    {
        auto* playPause = ctrl()->findChild<QPushButton*>("pushButton_play_pause");
        // Nothing to toggle while the controls are disabled.
        QTest::keyClick(win, Qt::Key_Space);
        QVERIFY(!playPause->isChecked());
        QVERIFY(!playPause->isEnabled());

        QTemporaryDir dir;
        const QString clip = dir.path() + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 20));
        win->slot_WaitPlayFile(true);
        win->slot_StartPlayFile(clip, 1);
        QTRY_VERIFY_WITH_TIMEOUT(transport->state() == Transport::State::Playing, 20000);
        QVERIFY(playPause->isChecked());
        QTest::keyClick(win, Qt::Key_Space);
        QCOMPARE(transport->state(), Transport::State::Paused);
        QVERIFY(transport->mediaPlayer()->isPaused());
        QVERIFY(!playPause->isChecked());
        QTest::keyClick(win, Qt::Key_Space);
        QCOMPARE(transport->state(), Transport::State::Playing);
        QVERIFY(!transport->mediaPlayer()->isPaused());
        QVERIFY(playPause->isChecked());
        // Playback is stopped before cleanup deletes the window and the transport.
        ctrl()->stopPlay();
    }

    // The file being played is not renamed, whichever row names it: the row
    // that plays, the same file inside its folder (added alone and again
    // with its folder), or the file in another classification. The busy
    // message is shown and the file and every row keep their names.
    void playingFileIsNotRenamedFromAnyRow_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("the row playing") << "alone";
        QTest::newRow("the file inside its folder") << "in folder";
        QTest::newRow("another classification") << "other list";
        QTest::newRow("the folder holding it") << "folder";
    }
    // Puts one audio file in three places: a row of its own, a row under its folder's row in the
    // same list, and a row in a second classification created as "A". The row of its own is
    // played, then a rename is requested from the row chosen by the data.
    void playingFileIsNotRenamedFromAnyRow()
    {
        QFETCH(QString, from);
        // A local sink, so only this test's messages are kept; it is unhooked right after the
        // rename, before it goes out of scope.
        struct Messages : UserMessageSink
        {
            QStringList seen;
            void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
        } messages;
        QTemporaryDir dir;
        const QString folder = dir.path() + "/music";
        const QString file = folder + "/song1.mp3";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(qmptest::makeMedia(file, "audio", 30));

        PlayListWidget* panel = win->playList();
        FileItemInfo alone = qmptest::rec("song1.mp3", folder);
        // With folder_path cleared the record is a row of its own rather than a child of the
        // folder row.
        alone.folder_path.clear();
        alone.is_video = false;
        alone.is_audio = true;
        panel->appendFileItem(alone);
        const FileItemInfo folderRow = qmptest::folderRec(folder);
        FileItemInfo inFolder = qmptest::rec("song1.mp3", folder);
        panel->appendFileItem(folderRow);
        panel->appendFileItem(inFolder);
        panel->slot_CreateNewClassify("A");
        FileItemInfo other = qmptest::rec("song1.mp3", folder);
        other.folder_path.clear();
        panel->manager(1)->addItem(other);
        PlayListTreeManager* m0 = panel->manager(0);
        // Three appends give two top-level rows: the record that keeps its folder_path is expected
        // to sit under the folder row.
        QCOMPARE(m0->model()->rowCount(), 2);

        m0->slot_play(m0->findByUuid(alone.uuid));
        // The rename only counts as refused while this file plays, so the test waits up to 20 s
        // for the controls and then checks that the player is not stopped.
        QTRY_VERIFY_WITH_TIMEOUT(transport->controlsEnabled(), 20000);
        QVERIFY(!ctrl()->mediaPlayer()->isStoped());

        PlayListTreeManager* m = from == "other list" ? panel->manager(1) : m0;
        const QString uuid = from == "alone"       ? alone.uuid
                             : from == "in folder" ? inFolder.uuid
                             : from == "folder"    ? folderRow.uuid
                                                   : other.uuid;
        setUserMessageSink(&messages);
        m->slot_newname("renamed", m->findByUuid(uuid));
        setUserMessageSink(nullptr);
        MessageBoxSink::installIfNone();
        // A rename from the folder's row gets the folder message; every other row gets the file
        // message.
        const QString busy = from == "folder" ? "重命名失败|该文件夹已被占用或正在播放文件夹内视频，不允许重命名"
                                              : "重命名失败|该文件已被占用或正在播放中，不允许重命名";
        QCOMPARE(messages.seen, QStringList{busy});
        // Nothing changed on disk: the folder and the file keep their names, and no other
        // directory or file appeared.
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"music"});
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"song1.mp3"});
        // Each file row must still point at the original path, looked up in the list that holds
        // it.
        for (const FileItemInfo& r : {alone, inFolder, other}) {
            PlayListTreeManager* list = r.uuid == other.uuid ? panel->manager(1) : m0;
            QCOMPARE(list->model()->dataObject(list->findByUuid(r.uuid))->path(), file);
        }
        ctrl()->stopPlay();
    }
};

QMP_APP_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
