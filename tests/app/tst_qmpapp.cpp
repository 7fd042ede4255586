/*
 * Tests the application object that relays requests to the main window: calls made before any
 * window exists are dropped, calls from pool threads reach the window queued on the GUI thread,
 * the full-screen and maximize toggles keep their own state, reveal-in-file-manager goes over a
 * private D-Bus session bus and falls back to opening the folder, initialization builds one real
 * window, and quitting saves before closing. WindowRecorder logs each call it receives as text and
 * checks the thread it arrived on. Each test attaches it with setWindowTargetForTesting and
 * detaches it at the end. Qt runs the slots in declaration order, and that order matters here: the
 * first test needs the window not yet built, and the quit test ends the event loop.
 */
#include "app/qmpapp.h"
#include "playback/transport.h"
#include "ui/window/widgetviews.h"
#include "platform/reveal.h"
#include "qmptest.h"
#include "ui/window/mainwindow.h"
#include "windowstub.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMetaMethod>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>

namespace {

// Stands in for the main window: every operation the application object
// hands to it, recorded as "name(args)", with the thread it arrived on.
class WindowRecorder : public WindowStub
{
public:
    // Calls in arrival order, each formatted exactly as the expected lists spell it.
    QStringList calls;
    // Latches false as soon as any call runs off the GUI thread; nothing resets it, so one stray
    // call fails the check.
    bool allOnGuiThread = true;

    // Drains the log, so each comparison sees only the calls made since the last take().
    QStringList take()
    {
        QStringList c = calls;
        calls.clear();
        return c;
    }

    void showFullScreenMode() override { note("showFullScreenMode()"); }
    void showMaximizedMode(bool fromFullScreen) override { note(QString("showMaximizedMode(%1)").arg(b(fromFullScreen))); }
    void showNormalMode(bool fromFullScreen) override { note(QString("showNormalMode(%1)").arg(b(fromFullScreen))); }
    void setPlayListShown(bool shown) override { note(QString("setPlayListShown(%1)").arg(b(shown))); }
    void loadLibrary() override { note("loadLibrary()"); }
    void saveLibrary() override { note("saveLibrary()"); }
    void flushLibrary() override { note("flushLibrary()"); }
    void showMinimizedWindow() override { note("showMinimized()"); }
    void showNormalWindow() override { note("showNormal()"); }
    void closeWindow() override { note("close()"); }
    void slot_StartPlayFile(QString file_path, int type) override { note(QString("slot_StartPlayFile(%1,%2)").arg(file_path).arg(type)); }
    void slot_WaitPlayFile(bool wait) override { note(QString("slot_WaitPlayFile(%1)").arg(b(wait))); }
    void slot_SwitchDisplayMode(int type) override { note(QString("slot_SwitchDisplayMode(%1)").arg(type)); }
    void slot_PlayPauseDisplayMode(int type, bool play) override { note(QString("slot_PlayPauseDisplayMode(%1,%2)").arg(type).arg(b(play))); }
    void slot_SwitchLiteMode(bool is_lite) override { note(QString("slot_SwitchLiteMode(%1)").arg(b(is_lite))); }
    void slot_SwitchPlayListHidden() override { note("slot_SwitchPlayListHidden()"); }
    void slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id) override
    {
        QStringList names;
        for (const FileItemInfo& i : add_list) names << i.nick_name;
        note(QString("slot_AddNewFileList(%1,%2)").arg(names.join('|')).arg(cur_id));
    }
    void slot_next_or_previous(int index) override { note(QString("slot_next_or_previous(%1)").arg(index)); }
    void slot_randomPlayFile() override { note("slot_randomPlayFile()"); }
    void slot_StopPlayFile(QString uuid) override { note(QString("slot_StopPlayFile(%1)").arg(uuid)); }
    void slot_updateFileDuration(int64_t dur) override { note(QString("slot_updateFileDuration(%1)").arg(qint64(dur))); }
    void slot_SwithClassify(int classify_id) override { note(QString("slot_SwithClassify(%1)").arg(classify_id)); }
    void slot_SwithSortType(int sort_type) override { note(QString("slot_SwithSortType(%1)").arg(sort_type)); }
    void slot_SwithCoverModel(bool is_cover) override { note(QString("slot_SwithCoverModel(%1)").arg(b(is_cover))); }

private:
    // Prints bools as "true"/"false" so the recorded text matches the literal expected strings.
    static QString b(bool v) { return v ? "true" : "false"; }
    void note(const QString& c)
    {
        calls << c;
        if (QThread::currentThread() != qApp->thread()) allOnGuiThread = false;
    }
};

// org.freedesktop.FileManager1 as a file manager offers it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The URI list of each ShowItems call that arrived over the bus, in order.
    QList<QStringList> shown;
public slots:
    // Q_SCRIPTABLE together with ExportScriptableSlots at registration is what makes this slot
    // callable over the bus.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId)
        shown << uris;
    }
};

// A record from newFileItem with only the nick name set, since the recorder prints nothing but
// names.
FileItemInfo named(const QString& name)
{
    FileItemInfo i;
    newFileItem(i);
    i.nick_name = name;
    return i;
}

// Every operation that goes to the main window, with what the window gets.
void callEveryForwardingOperation(QMPApp* app)
{
    // The expected list shows two calls from this one: slot_WaitPlayFile(true) and then
    // slot_StartPlayFile.
    app->playLocalFile("/media/a b.mp4", 1);
    app->stopPlayFile("{0000}");
    app->playNext();
    app->playPrevious();
    app->playRandom();
    app->switchDisplayMode(2);
    app->playPauseDisplayMode(2, true);
    app->toggleLiteMode();
    app->minimizeWindow();
    app->switchPlayListHidden();
    app->switchClassify(3);
    app->switchCoverModel(true);
    app->switchSortType(2);
    app->addNewFileList({named("一"), named("two")}, 5);
    // 3 << 33 = 25769803776, more than 32 bits hold, so a narrowing step anywhere on the way would
    // change the printed number.
    app->updateFileDuration(int64_t(3) << 33);
    // The second toggle must print false after the first printed true, so lite mode is tracked
    // between calls.
    app->toggleLiteMode();
}
// One entry per forwarded call in calling order; playNext maps to index 1 and playPrevious to -1.
const QStringList kForwarded = {
    "slot_WaitPlayFile(true)",
    "slot_StartPlayFile(/media/a b.mp4,1)",
    "slot_StopPlayFile({0000})",
    "slot_next_or_previous(1)",
    "slot_next_or_previous(-1)",
    "slot_randomPlayFile()",
    "slot_SwitchDisplayMode(2)",
    "slot_PlayPauseDisplayMode(2,true)",
    "slot_SwitchLiteMode(true)",
    "showMinimized()",
    "slot_SwitchPlayListHidden()",
    "slot_SwithClassify(3)",
    "slot_SwithCoverModel(true)",
    "slot_SwithSortType(2)",
    "slot_AddNewFileList(一|two,5)",
    "slot_updateFileDuration(25769803776)",
    "slot_SwitchLiteMode(false)",
};

} // namespace

class TestQMPApp : public QObject
{
    Q_OBJECT
    QProcess busDaemon;
    // The first line dbus-daemon prints on stdout because of --print-address=1.
    QString busAddress;
    // Folders handed to the replacement opener, so the fallback can be checked without opening
    // anything.
    QList<QUrl> openedFolders;

private slots:
    void initTestCase()
    {
        // A private session bus for this process, with no services to start.
        const QString dir = qmptest::sandboxRoot() + "/dbus";
        QVERIFY(QDir().mkpath(dir));
        // The policy lets any client own any name and send anywhere, so the test connection can
        // register the file-manager service.
        QFile conf(dir + "/bus.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(dir)
                       .toUtf8());
        conf.close();
        // --nofork keeps the daemon as this child process, so terminate() in cleanupTestCase stops
        // it.
        busDaemon.start("dbus-daemon", {"--config-file=" + conf.fileName(), "--nofork", "--print-address=1"});
        QVERIFY2(busDaemon.waitForStarted(), "dbus-daemon missing (Debian package dbus-daemon)");
        while (!busDaemon.canReadLine()) QVERIFY(busDaemon.waitForReadyRead(10000));
        busAddress = QString::fromUtf8(busDaemon.readLine()).trimmed();
        QVERIFY(busAddress.startsWith("unix:"));
        // Must be set before the first use of the session bus, or Qt connects to the real session
        // bus instead.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());

        // Records the folder and reports success instead of opening it.
        platform::setFolderOpener([this](const QUrl& folder) {
            openedFolders << folder;
            return true;
        });
    }

    void cleanupTestCase()
    {
        platform::setFolderOpener(nullptr);
        // Drops the named test connection before the daemon goes away.
        QDBusConnection::disconnectFromBus("fake-file-manager");
        busDaemon.terminate();
        busDaemon.waitForFinished();
    }

    void forwardingBeforeTheWindowExistsDoesNothing()
    {
        QMPApp* app = QMPApp::instance();
        QVERIFY(app);
        QVERIFY(!app->getMainWindow());
        // Not attached yet, so none of the calls below may reach it, not even later.
        WindowRecorder rec; // exists, but is not the window yet
        callEveryForwardingOperation(app);
        app->toggleFullScreen();
        app->toggleMaximized();
        // The worker-thread path is also covered before a window exists.
        QThreadPool::globalInstance()->start([app] { app->playNext(); });
        QThreadPool::globalInstance()->waitForDone();
        // Delivers anything that was queued; a kept call would show up in rec.calls below.
        QCoreApplication::processEvents();
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(!app->isFullScreenMode());
        QVERIFY(!app->isMaximizedMode());
        QVERIFY(!app->isLiteMode());

        // With a window the same calls arrive; nothing was kept for it before.
        app->setWindowTargetForTesting(&rec);
        // Attaching delivers nothing from earlier: the calls before the window were dropped, not
        // buffered.
        QVERIFY(rec.calls.isEmpty());
        callEveryForwardingOperation(app);
        // Detaching before take() is fine: calls from the GUI thread were recorded synchronously.
        app->setWindowTargetForTesting(nullptr);
        QCOMPARE(rec.take(), kForwarded);
        QVERIFY(rec.allOnGuiThread);
    }

    void callsFromPoolThreadsArriveQueued()
    {
        QMPApp* app = QMPApp::instance();
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        QThreadPool::globalInstance()->start([app] {
            FileItemInfo i;
            newFileItem(i);
            i.nick_name = "from a worker";
            app->addNewFileList({i}, 7);
            app->playNext();
        });
        QThreadPool::globalInstance()->waitForDone();
        // The worker has finished but its calls are still queued events; QTRY_COMPARE processes
        // events until they arrive.
        QVERIFY(rec.calls.isEmpty()); // nothing ran on the worker thread
        QTRY_COMPARE(rec.calls, QStringList({"slot_AddNewFileList(from a worker,7)", "slot_next_or_previous(1)"}));
        QVERIFY(rec.allOnGuiThread);
        app->setWindowTargetForTesting(nullptr);
    }

    void toggleFullScreen_data()
    {
        QTest::addColumn<bool>("maximized");
        // The call expected on leaving full screen, which depends on the mode it was entered from.
        QTest::addColumn<QString>("back");
        QTest::newRow("normal window") << false << "showNormalMode(true)";
        QTest::newRow("maximized window") << true << "showMaximizedMode(true)";
    }
    void toggleFullScreen()
    {
        QFETCH(bool, maximized);
        QFETCH(QString, back);
        QMPApp* app = QMPApp::instance();
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        if (maximized) app->toggleMaximized();
        // Drops the maximize call so only the full-screen calls are compared.
        rec.take();
        QCOMPARE(app->isMaximizedMode(), maximized);

        QVERIFY(!app->isFullScreenMode());
        app->toggleFullScreen();
        QVERIFY(app->isFullScreenMode());
        QCOMPARE(rec.take(), QStringList{"showFullScreenMode()"});
        app->toggleFullScreen();
        QVERIFY(!app->isFullScreenMode());
        // Leaving full screen shows the playlist again, then restores the earlier mode with
        // fromFullScreen true.
        QCOMPARE(rec.take(), QStringList({"setPlayListShown(true)", back}));
        QCOMPARE(app->isMaximizedMode(), maximized);

        // Undoes the maximize, because toggleMaximized below starts by asserting it is off.
        if (maximized) app->toggleMaximized();
        app->setWindowTargetForTesting(nullptr);
    }

    void toggleMaximized()
    {
        QMPApp* app = QMPApp::instance();
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        QVERIFY(!app->isMaximizedMode());
        app->toggleMaximized();
        QVERIFY(app->isMaximizedMode());
        app->toggleMaximized();
        QVERIFY(!app->isMaximizedMode());
        // Leaving maximized goes to showNormal(), not showNormalMode(false).
        QCOMPARE(rec.take(), QStringList({"showMaximizedMode(false)", "showNormal()"}));
        app->setWindowTargetForTesting(nullptr);
    }

    // The main window is what the hub talks to: every operation it hands
    // over is a typed call that the window implements (a missing one does
    // not compile), and the program's windows are the ones it gets.
    void mainWindowIsTheHubsWindow()
    {
        // Checked at compile time: the main window derives from the interface the hub calls.
        static_assert(std::is_base_of<AppWindow, MainWindow>::value, "the main window takes the hub's calls");
        Transport transport;
        // The factory builds the real widget window around the given transport; unique_ptr owns it
        // for this test.
        std::unique_ptr<AppWindow> w(WidgetViews::instance()->createMainWindow(&transport));
        QVERIFY(qobject_cast<MainWindow*>(w->widget()));
        QCOMPARE(qobject_cast<MainWindow*>(w->widget())->transport(), &transport);
    }

    void revealInExplorer()
    {
        QMPApp* app = QMPApp::instance();
        // The application's bus is the private one.
        QDBusConnection fakeBus = QDBusConnection::connectToBus(busAddress, "fake-file-manager");
        QVERIFY(fakeBus.isConnected());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // The app's own connection is listed on this daemon, which shows it uses the private bus.
        QVERIFY(fakeBus.interface()->isServiceRegistered(QDBusConnection::sessionBus().baseService()));

        FakeFileManager fm;
        QVERIFY(fakeBus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportScriptableSlots));
        QVERIFY(fakeBus.registerService("org.freedesktop.FileManager1"));

        // An empty path sends nothing: the next call is the first to arrive.
        app->revealInExplorer(QString());
        // The path must arrive as a file URL with the non-ASCII characters, the space and '#'
        // percent-encoded, so '#' is not taken as a fragment.
        app->revealInExplorer("/home/u/视频 1/a#b.mp4");
        QTRY_COMPARE(fm.shown.size(), 1);
        QCOMPARE(fm.shown.first(), QStringList{"file:///home/u/%E8%A7%86%E9%A2%91%201/a%23b.mp4"});
        // Gives the reply time to return; a successful reply must not trigger the folder fallback.
        QTest::qWait(100); // the answer comes back: no folder opened
        QVERIFY(openedFolders.isEmpty());

        // No file manager on the bus: its folder is opened instead.
        QVERIFY(fakeBus.unregisterService("org.freedesktop.FileManager1"));
        // With the service gone the call fails, and the parent folder is opened instead.
        app->revealInExplorer("/srv/media/clip.mkv");
        QTRY_COMPARE(openedFolders, QList<QUrl>{QUrl::fromLocalFile("/srv/media")});
        QCOMPARE(fm.shown.size(), 1);
        openedFolders.clear();
        fakeBus.unregisterObject("/org/freedesktop/FileManager1");
    }

    void explorerParameters()
    {
        // Slashes become backslashes and the path is quoted, so the comma in the file name is not
        // taken as a separator.
        QCOMPARE(platform::explorerSelectParameters("C:/Users/me/视频/a,b.mp4"),
                 QString("/n,/select, \"C:\\Users\\me\\视频\\a,b.mp4\""));
    }

    void initializeBuildsTheWindowOnce()
    {
        QMPApp* app = QMPApp::instance();
        // invokeMethod finds the slot by name; a false return would mean no such slot.
        QVERIFY(QMetaObject::invokeMethod(app, "slot_Initialize"));
        MainWindow* w = qmptest::mainWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        // It shows the hub's playback.
        QCOMPARE(w->transport(), app->transport());
        // A second initialization returns with the same window and builds no other.
        QVERIFY(QMetaObject::invokeMethod(app, "slot_Initialize"));
        QCOMPARE(qmptest::mainWindow(), w);
        // The hub now reaches the real window.
        app->toggleMaximized();
        QTRY_VERIFY(w->isMaximized());
        app->toggleMaximized();
        QTRY_VERIFY(!w->isMaximized());
    }

    // Last: the application quits.
    void quitAppSavesClosesAndEndsTheLoop()
    {
        QMPApp* app = QMPApp::instance();
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        QVERIFY(!app->isQuitting());
        // Queued with a zero delay so quitApp runs only once exec() below has started the loop.
        QTimer::singleShot(0, app, [app] { app->quitApp(); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // A quit that hangs ends the loop with 99, which fails the comparison instead of stalling
        // the run.
        connect(&watchdog, &QTimer::timeout, app, [] { QCoreApplication::exit(99); });
        watchdog.start(60000);
        QCOMPARE(app->exec(), 0);
        QVERIFY(app->isQuitting());
        // What changed is saved before the window closes; the end of the event
        // loop asks once more (a save only when something changed since).
        QCOMPARE(rec.take(), QStringList({"flushLibrary()", "close()", "flushLibrary()"}));
        // Leaves the application without a window target once the loop is over.
        app->setWindowTargetForTesting(nullptr);
    }
};

QMP_APP_TEST_MAIN(TestQMPApp)
#include "tst_qmpapp.moc"
