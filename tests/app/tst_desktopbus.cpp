// The player on a private session bus, in this process: the screen saver
// inhibit against a small stand-in for the desktop's service, and the MPRIS
// interfaces driven from a second bus connection, checked against what the
// control bar shows.
#include "app/desktopintegration.h"
#include "app/qmpapp.h"
#include "library/usermessage.h"
#include "platform/mprisservice.h"
#include "platform/screensaverinhibitor.h"
#include "player/mediaplayer.h"
#include "privatebus.h"
#include "qmptest.h"
#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playback/playprogressslider.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/window/mainwindow.h"
#include "playback/transport.h"
#include "windowstub.h"

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSortFilterProxyModel>
#include <QUrl>
#include <QtTest>

#include <cmath>

// Exported on the bus in inhibitAndRelease with ExportAllSlots under the interface named in
// Q_CLASSINFO, so its two public slots become the Inhibit and UnInhibit methods the inhibitor
// calls; its fields record what was asked so the tests can read it directly.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Filled by Inhibit and emptied by UnInhibit, so its size says how many holds are open right
    // now; the later player tests read it to see whether a playing file keeps the screen on.
    QMap<uint, QString> held; // cookie -> application
    // Every cookie passed to UnInhibit, in call order, including one that was never in held;
    // inhibitAndRelease counts on this when a late cookie is handed back.
    QList<uint> released;
    // Pre-incremented in Inhibit, so the first cookie given out is 41, the next 42, and no cookie
    // is handed out twice in one run.
    uint lastCookie = 40;
public slots:
    // The reason is ignored; only the application name is kept, and the new cookie is both the map
    // key and the reply.
    uint Inhibit(const QString& application, const QString& reason)
    {
        Q_UNUSED(reason)
        held.insert(++lastCookie, application);
        return lastCookie;
    }
    // Recorded before the removal, so an unknown cookie still shows up in released while held
    // stays unchanged.
    void UnInhibit(uint cookie)
    {
        released << cookie;
        held.remove(cookie);
    }
};

// Connected in startPlayer to the player's PropertiesChanged and Seeked signals on the client
// connection; it keeps every announcement so tests can QTRY on the newest one.
class BusRecorder : public QObject
{
    Q_OBJECT
public:
    // One map per PropertiesChanged signal for the Player interface, oldest first; tests clear it
    // to ignore what earlier tests announced.
    QList<QVariantMap> changes;
    // Positions carried by Seeked signals, in microseconds as MPRIS sends them.
    QList<qlonglong> seeks;
    // The last announced value of a player property.
    QVariant lastChange(const QString& name) const
    {
        // Walks backwards so the newest announcement of the name wins; a name never announced
        // gives an invalid QVariant, whose toString() is empty, so a QTRY_COMPARE on it keeps
        // waiting rather than passing.
        for (int i = changes.size() - 1; i >= 0; --i)
            if (changes.at(i).contains(name)) return changes.at(i).value(name);
        return {};
    }
public slots:
    // The invalidated-names list is ignored, and signals for any other interface, such as the root
    // one, are dropped.
    void onChanged(const QString& iface, const QVariantMap& changed, const QStringList&)
    {
        if (iface == "org.mpris.MediaPlayer2.Player") changes << changed;
    }
    void onSeeked(qlonglong pos) { seeks << pos; }
};

// Put in place with setWindowTargetForTesting, it records the step asked for instead of changing
// tracks.
class WindowRecorder : public WindowStub
{
public:
    QStringList calls;
    void slot_next_or_previous(int index) override { calls << QString("step(%1)").arg(index); }
};

// Installed with setUserMessageSink in initTestCase; each message is stored as "title|text", so
// tests can check the title by prefix and the text by contains.
class MessageRecorder : public UserMessageSink
{
public:
    QStringList texts;
    void information(const QString& title, const QString& text) override { texts << title + "|" + text; }
};

namespace {
// The well-known name the player must own; every call goes to it at kPath.
const QString kMpris = "org.mpris.MediaPlayer2.quillmediaplayer";
const QString kPath = "/org/mpris/MediaPlayer2";
const QString kPlayer = "org.mpris.MediaPlayer2.Player";
} // namespace

// The private slots run in declaration order and share one player:
// pauseAndPlayAgreeWithTheControlBar needs the video that openUriPlaysVideoAndKeepsScreenOn
// started, seeking needs that clip still playing, and the screen saver object registered in
// inhibitAndRelease stays on the bus for all later tests.
class TestDesktopBus : public QObject
{
    Q_OBJECT
    QString address;
    // Stays registered after inhibitAndRelease, so later tests can read from held whether the
    // player holds the screen on.
    FakeScreenSaver fake;
    BusRecorder recorder;
    MessageRecorder messages;
    // Made once in initTestCase; longGop's name holds a space, so its file URL must be encoded for
    // OpenUri to find it.
    QString video, audio, second, longGop;

    static PlayListWidget* panel() { return window()->findChild<PlayListWidget*>(); }
    // The top-level rows of the shown classification: path -> uuid.
    static QMap<QString, QString> shownRows()
    {
        QMap<QString, QString> rows;
        // Reads the model of the manager for the current class id; only top-level rows are read,
        // so files inside an imported folder are not listed, but the folder itself is, by its
        // path.
        TreeModel* model = panel()->manager(panel()->curClassId())->core()->model();
        // Rows without a data object are skipped; QMap::insert replaces, so of two rows with the
        // same path the later row's uuid is kept.
        for (int r = 0; r < model->rowCount(); ++r)
            if (const TreeItemDataImpl* item = model->dataObject(model->index(r, 0)))
                rows.insert(item->path(), item->uuid());
        return rows;
    }
    // Drags `mime` over `target` and drops it; returns whether the drag was taken.
    static bool drop(QWidget* target, QMimeData* mime)
    {
        // Both events are sent synchronously; (5, 5) is just a point inside the target, and the
        // copy action is what a file manager drag offers.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A refused enter ends the drag here, as in a real drag, so the drop handler never sees
        // mime data it turned away.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // A second, named connection opened in initTestCase to the same private bus, so calls and
    // signals really pass through the bus daemon instead of staying inside the player's own
    // connection.
    QDBusConnection client() const { return QDBusConnection(QStringLiteral("client")); }

    QDBusMessage callOn(const QString& iface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kMpris, kPath, iface, method);
        m.setArguments(args);
        // The player answers from objects in this same thread, so BlockWithGui keeps the event
        // loop running while waiting; after 10 s an error reply comes back, which the callers turn
        // into false or an empty value.
        return client().call(m, QDBus::BlockWithGui, 10000);
    }
    QVariant get(const QString& iface, const QString& name)
    {
        // Properties.Get takes (interface, name) and replies with one variant wrapped in
        // QDBusVariant.
        const QDBusMessage r = callOn("org.freedesktop.DBus.Properties", "Get", {iface, name});
        // An error reply, such as for an unknown property, yields an invalid QVariant, so the
        // comparison fails instead of reading a missing argument.
        if (r.type() != QDBusMessage::ReplyMessage) return {};
        return r.arguments().value(0).value<QDBusVariant>().variant();
    }
    QVariant player(const QString& name) { return get(kPlayer, name); }
    // Properties.Set needs the value wrapped in QDBusVariant; the result only says a reply came,
    // not that the value was taken, which is why setting Rate to 0.0 still returns true.
    bool set(const QString& name, const QVariant& value)
    {
        return callOn("org.freedesktop.DBus.Properties", "Set", {kPlayer, name, QVariant::fromValue(QDBusVariant(value))})
                   .type() == QDBusMessage::ReplyMessage;
    }
    QVariantMap metadata()
    {
        const QVariant v = player("Metadata");
        // An a{sv} inside a variant is demarshalled as a QDBusArgument and needs qdbus_cast to
        // become a map; otherwise the value is already a map.
        return v.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(v.value<QDBusArgument>()) : v.toMap();
    }
    // True for a normal reply, false for an error reply or a timeout.
    bool method(const QString& name, const QVariantList& args = {})
    {
        return callOn(kPlayer, name, args).type() == QDBusMessage::ReplyMessage;
    }

    static MainWindow* window() { return qmptest::mainWindow(); }
    static ControlWidget* bar() { return window()->controlBar(); }
    static Transport* transport() { return QMPApp::instance()->transport(); }

private slots:
    void initTestCase()
    {
        // Set by startPrivateSessionBus in main before the application existed, so the player and
        // this test share that bus.
        address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!address.isEmpty(), "no private bus");
        video = qmptest::sandboxRoot() + "/clip.mp4";
        audio = qmptest::sandboxRoot() + "/tone.mp3";
        // 30 s of video: openUriPlaysVideoAndKeepsScreenOn expects mpris:length near 30 000 000
        // µs.
        QVERIFY(qmptest::makeMedia(video, "video", 30));
        QVERIFY(qmptest::makeMedia(audio, "audio", 6));
        second = qmptest::sandboxRoot() + "/second.mkv";
        QVERIFY(qmptest::makeMedia(second, "video", 20));
        longGop = qmptest::sandboxRoot() + "/long gop.mp4";
        // A 90 s clip; seeksLandWhereAsked requires more than 85 s so that targets up to 77 s fit.
        QVERIFY(qmptest::makeLongGopVideo(longGop, 90));
        // The client connection must exist before any helper calls client().
        QVERIFY(QDBusConnection::connectToBus(address, "client").isConnected());
        // Messages go to the recorder from here on, so openUriRefusals can count them.
        setUserMessageSink(&messages);
    }

    // No screen saver service on the bus: nothing is held, nothing fails,
    // and the wish is kept for nothing.
    void inhibitWithoutService()
    {
        // Runs before inhibitAndRelease registers the screen saver service, so nobody owns that
        // name yet.
        platform::ScreenSaverInhibitor inhibitor("test");
        inhibitor.setInhibited(true);
        // Gives the asynchronous Inhibit call time to fail before checking that nothing is held.
        QTest::qWait(300);
        QVERIFY(!inhibitor.isInhibited());
        inhibitor.setInhibited(false);
        QVERIFY(!inhibitor.isInhibited());
    }

    void inhibitAndRelease()
    {
        // Its own named connection, so the service is owned by a different bus name than the
        // player's.
        QDBusConnection fakeBus = QDBusConnection::connectToBus(address, "fake-screensaver");
        // ExportAllSlots exposes Inhibit and UnInhibit as bus methods at this path.
        QVERIFY(fakeBus.registerObject("/org/freedesktop/ScreenSaver", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(fakeBus.registerService("org.freedesktop.ScreenSaver"));

        {
            platform::ScreenSaverInhibitor inhibitor("test");
            inhibitor.setInhibited(true);
            // Inhibit is answered asynchronously, hence QTRY.
            QTRY_VERIFY(inhibitor.isInhibited());
            QCOMPARE(fake.held.size(), 1);
            // The name sent is the player's, not the "test" passed to the constructor.
            QCOMPARE(fake.held.first(), QString("QuillMediaPlayer"));
            const uint cookie = fake.held.firstKey();
            inhibitor.setInhibited(false);
            QTRY_VERIFY(fake.held.isEmpty());
            // The same cookie Inhibit returned is handed back.
            QCOMPARE(fake.released.last(), cookie);

            // Let go before the service has answered: the cookie that comes
            // back later is given back at once.
            inhibitor.setInhibited(true);
            // Released before the reply has come in, so the cookie must be returned when it
            // arrives; released then holds the first cookie and this one, 2 in all.
            inhibitor.setInhibited(false);
            QTRY_COMPARE(fake.released.size(), 2);
            QVERIFY(fake.held.isEmpty());
            QVERIFY(!inhibitor.isInhibited());

            // Holds one when the scope ends, so the destructor must give it back.
            inhibitor.setInhibited(true);
            QTRY_COMPARE(fake.held.size(), 1);
        }
        // Destroyed while holding one: given back.
        QTRY_VERIFY(fake.held.isEmpty());
    }

    void startPlayer()
    {
        // main turned automatic start-up off; a same-thread invoke runs directly, so the window
        // and desktop integration exist once this returns.
        QMetaObject::invokeMethod(QMPApp::instance(), "slot_Initialize");
        QVERIFY(window());
        QVERIFY(QMPApp::instance()->desktopIntegration());
        // Checked on the player's own session bus connection, which is the private bus.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kMpris));
        // Subscribed through the client connection with kMpris as sender, so only signals that
        // went through the bus are recorded.
        QVERIFY(client().connect(kMpris, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged", &recorder,
                                 SLOT(onChanged(QString, QVariantMap, QStringList))));
        QVERIFY(client().connect(kMpris, kPath, kPlayer, "Seeked", &recorder, SLOT(onSeeked(qlonglong))));
    }

    void rootInterface()
    {
        const QString root = "org.mpris.MediaPlayer2";
        QCOMPARE(get(root, "Identity").toString(), QString("QuillMediaPlayer"));
        QCOMPARE(get(root, "DesktopEntry").toString(), QString("quillmediaplayer"));
        QCOMPARE(get(root, "CanQuit").toBool(), true);
        QCOMPARE(get(root, "CanRaise").toBool(), true);
        QCOMPARE(get(root, "SupportedUriSchemes").toStringList(), QStringList{"file"});
        const QStringList mimes = get(root, "SupportedMimeTypes").toStringList();
        QVERIFY(mimes.contains("video/mp4") && mimes.contains("audio/mpeg") && mimes.contains("video/x-matroska"));
        // Raise must reply without error; the window itself is not checked.
        QVERIFY(callOn(root, "Raise").type() == QDBusMessage::ReplyMessage);
    }

    void idlePlayer()
    {
        QCOMPARE(player("PlaybackStatus").toString(), QString("Stopped"));
        // Nothing is loaded yet, so there is nothing to play.
        QCOMPARE(player("CanPlay").toBool(), false);
        QCOMPARE(player("CanControl").toBool(), true);
        QCOMPARE(player("MinimumRate").toDouble(), 0.5);
        QCOMPARE(player("MaximumRate").toDouble(), 3.0);
        // MPRIS requires this NoTrack object path when no track is loaded.
        QCOMPARE(metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QString("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
        QVERIFY(method("Play"));
        // Gives any asynchronous start time to show before checking that Play with nothing loaded
        // does nothing.
        QTest::qWait(100);
        QCOMPARE(player("PlaybackStatus").toString(), QString("Stopped"));
    }

    void openUriPlaysVideoAndKeepsScreenOn()
    {
        QVERIFY(method("OpenUri", {QUrl::fromLocalFile(video).toString()}));
        // Up to 20 s for the decoder to open and start the file.
        QTRY_VERIFY_WITH_TIMEOUT(player("PlaybackStatus").toString() == "Playing", 20000);
        QTRY_VERIFY_WITH_TIMEOUT(metadata().contains("mpris:length"), 5000);
        const QVariantMap meta = metadata();
        QCOMPARE(meta.value("xesam:url").toString(), QUrl::fromLocalFile(video).toString());
        QCOMPARE(meta.value("xesam:title").toString(), QString("clip.mp4"));
        // 30 s is 30 000 000 µs; up to 0.5 s either way is accepted.
        QVERIFY(qAbs(meta.value("mpris:length").toLongLong() - 30000000) < 500000);
        QVERIFY(meta.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith("/org/quillmediaplayer/track/"));
        QVERIFY(player("CanSeek").toBool());
        QCOMPARE(transport()->path(), video);
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Playing"));
        // A playing video holds exactly one cookie on the screen saver object.
        QTRY_COMPARE(fake.held.size(), 1);
        // It went into the shown classification's list and is its playing row.
        QVERIFY(shownRows().contains(video));
        QCOMPARE(panel()->play_uuid(), shownRows().value(video));
        // ... and the selected one, as after a double click.
        PlayListTreeManager* m = panel()->manager(panel()->curClassId());
        // The view's current index belongs to the sort/filter proxy, so it is mapped to the source
        // model before reading the row.
        const QModelIndex current = m->core()->proxy()->mapToSource(m->view()->currentIndex());
        QCOMPARE(m->core()->model()->dataObject(current)->path(), video);
    }

    // Pause and play from the desktop show on the control bar, and the
    // bar's own button reaches the desktop.
    void pauseAndPlayAgreeWithTheControlBar()
    {
        auto* play = bar()->findChild<QPushButton*>("pushButton_play_pause");
        QVERIFY(play && play->isChecked());
        QVERIFY(method("Pause"));
        // A method reply comes back only after the player has handled the call, so the new state
        // is checked at once without QTRY.
        QVERIFY(!transport()->isPlayRequested());
        QVERIFY(!play->isChecked());
        QCOMPARE(play->toolTip(), QString("播放"));
        QCOMPARE(player("PlaybackStatus").toString(), QString("Paused"));
        // Pausing gives the screen back.
        QTRY_VERIFY(fake.held.isEmpty());
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Paused"));

        QVERIFY(method("PlayPause"));
        QVERIFY(transport()->isPlayRequested());
        QVERIFY(play->isChecked());
        QCOMPARE(play->toolTip(), QString("停止"));
        QCOMPARE(player("PlaybackStatus").toString(), QString("Playing"));
        // Playing again takes a new hold.
        QTRY_COMPARE(fake.held.size(), 1);

        QVERIFY(method("Play")); // already playing: stays so
        QCOMPARE(player("PlaybackStatus").toString(), QString("Playing"));

        // The bar's button pauses for the desktop too, and plays again.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(player("PlaybackStatus").toString(), QString("Paused"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Paused"));
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(player("PlaybackStatus").toString(), QString("Playing"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Playing"));
    }

    // Changes made with the window's own controls reach the bus.
    void controlBarChangesAreAnnounced()
    {
        // Cleared so lastChange only sees what this test announces.
        recorder.changes.clear();
        auto* loop = bar()->findChild<QPushButton*>("pushButton_loop");
        QVERIFY(loop);
        QTest::mouseClick(loop, Qt::LeftButton);
        // From the mode the earlier tests left, one click turns the loop button to repeat one,
        // which reads as Track.
        QTRY_COMPARE(recorder.lastChange("LoopStatus").toString(), QString("Track"));
        QCOMPARE(player("LoopStatus").toString(), QString("Track"));

        // The slider runs to 128 for full volume, so 64 reads as 0.5
        // (settersActThroughTheControlBar maps 0.25 to 32 the same way).
        bar()->findChild<QSlider*>("horizontalSlider_audio")->setValue(64);
        QTRY_COMPARE(recorder.lastChange("Volume").toDouble(), 0.5);

        bar()->findChild<QComboBox*>("comboBox_speed")->setCurrentText("2.0x");
        QTRY_COMPARE(recorder.lastChange("Rate").toDouble(), 2.0);
    }

    // Play through stops at the end of the list, so it reads as no loop;
    // the desktop's "Playlist" asks for the nearest mode, play through.
    void loopModesOnTheBus_data()
    {
        // from: mode set before; property and value: what is set on the bus, none when property is
        // empty; then the expected mode, LoopStatus and Shuffle.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("loopStatus");
        QTest::addColumn<bool>("shuffle");
        QTest::newRow("play through reads None") << 0 << "" << QVariant() << 0 << "None" << false;
        QTest::newRow("repeat one reads Track") << 1 << "" << QVariant() << 1 << "Track" << false;
        QTest::newRow("random reads Shuffle") << 2 << "" << QVariant() << 2 << "None" << true;
        QTest::newRow("Playlist chooses play through") << 1 << "LoopStatus" << QVariant("Playlist") << 0 << "None" << false;
        QTest::newRow("Playlist ends random") << 2 << "LoopStatus" << QVariant("Playlist") << 0 << "None" << false;
        QTest::newRow("Track chooses repeat one") << 0 << "LoopStatus" << QVariant("Track") << 1 << "Track" << false;
        QTest::newRow("None ends repeat one") << 1 << "LoopStatus" << QVariant("None") << 0 << "None" << false;
        QTest::newRow("None keeps random") << 2 << "LoopStatus" << QVariant("None") << 2 << "None" << true;
        QTest::newRow("None keeps play through") << 0 << "LoopStatus" << QVariant("None") << 0 << "None" << false;
        QTest::newRow("Shuffle on chooses random") << 1 << "Shuffle" << QVariant(true) << 2 << "None" << true;
        QTest::newRow("Shuffle off: play through") << 2 << "Shuffle" << QVariant(false) << 0 << "None" << false;
    }
    void loopModesOnTheBus()
    {
        QFETCH(int, from);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(int, mode);
        QFETCH(QString, loopStatus);
        QFETCH(bool, shuffle);
        // The mode is set directly first, so each row starts from a known mode, not the one the
        // last row left.
        transport()->setLoopMode(from);
        QCOMPARE(QMPApp::instance()->getLoopMode(), from);
        // Rows with an empty property only read the mode back.
        if (!property.isEmpty()) QVERIFY(set(property, value));
        QCOMPARE(QMPApp::instance()->getLoopMode(), mode);
        // Indexed by mode: 0 shows as "all", 1 as "single", 2 as "random" on the loop button.
        static const char* const types[] = {"all", "single", "random"};
        QCOMPARE(bar()->findChild<QPushButton*>("pushButton_loop")->property("type").toString(), QString(types[mode]));
        QCOMPARE(player("LoopStatus").toString(), loopStatus);
        QCOMPARE(player("Shuffle").toBool(), shuffle);
    }

    void settersActThroughTheControlBar()
    {
        // Back to play through, as the rows above left mode 2 behind.
        transport()->setLoopMode(0);

        auto* speed = bar()->findChild<QComboBox*>("comboBox_speed");
        // Each asked rate and the speed entry it must show: 0.1 and 10.0 end at the 0.5 and 3.0
        // bounds idlePlayer read as MinimumRate and MaximumRate; the others land on the entries
        // listed.
        const struct { double asked; const char* shown; } rates[] = {
            {1.27, "1.3x"}, {0.1, "0.5x"}, {10.0, "3.0x"}, {0.77, "0.75x"}, {1.0, "1.0x"}};
        for (const auto& r : rates) {
            QVERIFY(set("Rate", r.asked));
            QCOMPARE(speed->currentText(), QString(r.shown));
        }
        // Set still replies, so set() is true, yet the combo keeps the 1.0x of the last row.
        QVERIFY(set("Rate", 0.0)); // refused, nothing changes
        QCOMPARE(speed->currentText(), QString("1.0x"));

        auto* volume = bar()->findChild<QSlider*>("horizontalSlider_audio");
        // 0.25 of 128 is 32; -3.0 stops at 0 and 1.0 gives 128.
        QVERIFY(set("Volume", 0.25));
        QCOMPARE(volume->value(), 32);
        QVERIFY(set("Volume", -3.0));
        QCOMPARE(volume->value(), 0);
        QVERIFY(set("Volume", 1.0));
        QCOMPARE(volume->value(), 128);
        QTRY_COMPARE(recorder.lastChange("Volume").toDouble(), 1.0);
    }

    void seeking()
    {
        recorder.seeks.clear();
        // SetPosition counts only with the current track id; 2 000 000 µs is 2 s.
        QVERIFY(method("SetPosition", {QVariant::fromValue(metadata().value("mpris:trackid").value<QDBusObjectPath>()),
                                       qlonglong(2000000)}));
        QTRY_COMPARE(recorder.seeks.size(), 1);
        // The Seeked signal must land within 0.1 s of 2 s.
        QVERIFY(qAbs(recorder.seeks.last() - 2000000) < 100000);
        // Position is the player's own, in microseconds.
        const qlonglong ms = bar()->mediaPlayer()->position();
        QVERIFY(qAbs(player("Position").toLongLong() - ms * 1000) < 500000);

        QVERIFY(method("Pause")); // a steady position to step from
        const qlonglong from = player("Position").toLongLong();
        QVERIFY(method("Seek", {qlonglong(1000000)}));
        QTRY_COMPARE(recorder.seeks.size(), 2);
        // Seek is relative: the position must move by 1 s from where it stood, within 0.3 s.
        QVERIFY2(qAbs(recorder.seeks.last() - (from + 1000000)) < 300000,
                 qPrintable(QString("%1 -> %2").arg(from).arg(recorder.seeks.last())));
        QVERIFY(method("Play"));

        // Another track's id, or a place past the end: nothing moves.
        QVERIFY(method("SetPosition", {QVariant::fromValue(QDBusObjectPath("/org/quillmediaplayer/track/999")),
                                       qlonglong(1000000)}));
        QVERIFY(method("SetPosition", {QVariant::fromValue(metadata().value("mpris:trackid").value<QDBusObjectPath>()),
                                       qlonglong(60000000)}));
        // Gives any wrongly accepted SetPosition time to emit Seeked before the count is checked.
        QTest::qWait(200);
        QCOMPARE(recorder.seeks.size(), 2);
    }

    // Every seek a person or the desktop asks for lands on the spot asked
    // for, not on the keyframe before it (they are 10 s apart here). Paused,
    // so that the place reached stays put to be read.
    void seeksLandWhereAsked_data()
    {
        QTest::addColumn<QString>("how");
        // Absolute seconds for every row but "Seek", where it is a step from the current place.
        QTest::addColumn<double>("target"); // seconds; for "Seek" the step from where it stands
        QTest::newRow("click on the bar") << "click" << 58.0;
        QTest::newRow("drag along the bar, release") << "drag" << 36.5;
        QTest::newRow("seekToTime") << "seekToTime" << 47.3;
        QTest::newRow("MPRIS SetPosition") << "SetPosition" << 77.0;
        QTest::newRow("MPRIS Seek") << "Seek" << -8.2;
    }
    void seeksLandWhereAsked()
    {
        QFETCH(QString, how);
        QFETCH(double, target);
        MediaPlayer* p = bar()->mediaPlayer();
        // Only the first row opens the long clip; later rows reuse it.
        if (transport()->path() != longGop) {
            QVERIFY(method("OpenUri", {QUrl::fromLocalFile(longGop).toString()}));
            QTRY_VERIFY_WITH_TIMEOUT(transport()->path() == longGop && player("CanSeek").toBool(), 20000);
        }
        QVERIFY(method("Pause"));
        // Starts only once no seek is pending, so the place read later comes from this row's seek
        // alone.
        QTRY_VERIFY(!p->isSeeking());
        // duration() is in milliseconds; length is in seconds.
        const double length = p->duration() / 1000.0;
        QVERIFY(length > 85);

        auto* slider = bar()->findChild<PlayProgressSlider*>("horizontalSlider_play_progress");
        // Seconds to pixels: with a 600 px slider and a 90 s clip, 58 s gives round(386.67) = 387.
        auto xFor = [&](double seconds) { return int(std::lround(seconds / length * slider->width())); };
        auto mouse = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(x, slider->height() / 2), button, held, Qt::NoModifier);
            QApplication::sendEvent(slider, &e);
        };
        QVERIFY(slider->width() > 200);
        if (how == "click" || how == "drag") {
            // Where the pixel chosen really points.
            const int x = xFor(target);
            // Back from the pixel: 387 / 600 * 90 = 58.05 s, the time the bar really points to,
            // which is what must be reached.
            target = double(x) / slider->width() * length;
            if (how == "drag") {
                // Pressed at 10 s and moved through 15, 22 and 30 s, so only the release point
                // should decide where it lands.
                mouse(QEvent::MouseButtonPress, xFor(10), Qt::LeftButton, Qt::LeftButton);
                for (const double at : {15.0, 22.0, 30.0}) mouse(QEvent::MouseMove, xFor(at), Qt::NoButton, Qt::LeftButton);
                mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
            } else {
                mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
            }
            mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton);
        } else if (how == "seekToTime") {
            // seekToTime takes milliseconds.
            p->seekToTime(qint64(target * 1000));
        } else if (how == "SetPosition") {
            QVERIFY(method("SetPosition", {QVariant::fromValue(metadata().value("mpris:trackid").value<QDBusObjectPath>()),
                                           qlonglong(target * 1e6)}));
        } else {
            const double from = p->position() / 1000.0;
            QVERIFY(method("Seek", {qlonglong(target * 1e6)}));
            // Made absolute: standing at 77 s, a step of -8.2 s must end at 68.8 s.
            target += from;
        }
        // A seek to a spot between keyframes may take up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!p->isSeeking(), 10000);
        const double landed = p->position() / 1000.0;
        QVERIFY2(std::fabs(landed - target) < 0.5, qPrintable(QString("asked %1 s, landed at %2 s").arg(target).arg(landed)));
        // Paused, so the bus's Position must match the place reached within 50 ms.
        QVERIFY(std::fabs(player("Position").toLongLong() / 1e6 - landed) < 0.05);
        // Playing again, as the rows and tests that follow expect.
        QVERIFY(method("Play"));
    }

    void nextAndPreviousAskForNeighbours()
    {
        WindowRecorder steps;
        // Reset to nullptr before steps goes out of scope at the end of this function.
        QMPApp::instance()->setWindowTargetForTesting(&steps);
        QVERIFY(method("Next"));
        QVERIFY(method("Previous"));
        QMPApp::instance()->setWindowTargetForTesting(nullptr);
        // Next asks for the row one ahead, Previous for one behind.
        QCOMPARE(steps.calls, (QStringList{"step(1)", "step(-1)"}));
    }

    void audioDoesNotKeepScreenOn()
    {
        QVERIFY(method("OpenUri", {QUrl::fromLocalFile(audio).toString()}));
        QTRY_VERIFY_WITH_TIMEOUT(metadata().value("xesam:title").toString() == "tone.mp3" &&
                                     player("PlaybackStatus").toString() == "Playing",
                                 20000);
        // An audio file gives up the hold the video had.
        QTRY_VERIFY(fake.held.isEmpty());
    }

    // Dropped on the list: added, nothing starts. Dropped on the display
    // area: added (once) and played. Text and remote addresses are refused.
    void drops()
    {
        const QString playing = transport()->path();
        QMimeData text;
        text.setText(second);
        // Plain text naming a file is refused by the list.
        QVERIFY(!drop(panel(), &text));
        QMimeData remote;
        remote.setUrls({QUrl("https://example.invalid/second.mkv")});
        // A remote URL is refused by the display area.
        QVERIFY(!drop(window()->findChild<DisplayWidget*>(), &remote));
        QVERIFY(!shownRows().contains(second));

        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(second)});
        // A local file is taken by the list and becomes a row.
        QVERIFY(drop(panel(), &file));
        QVERIFY(shownRows().contains(second));
        QTest::qWait(200);
        // The 200 ms wait shows that dropping on the list starts no playback.
        QCOMPARE(transport()->path(), playing);

        const int rows = shownRows().size();
        QVERIFY(drop(window()->findChild<DisplayWidget*>(), &file));
        // The file already has a row, so dropping it on the display adds none.
        QCOMPARE(shownRows().size(), rows);
        QTRY_VERIFY_WITH_TIMEOUT(transport()->path() == second && player("PlaybackStatus").toString() == "Playing",
                                 20000);
        // The row played is the one the list drop made.
        QCOMPARE(panel()->play_uuid(), shownRows().value(second));

        // A folder dropped on the list is imported as a folder.
        const QString folder = qmptest::sandboxRoot() + "/dropped folder";
        // The only media file sits one folder down, under "inner".
        QVERIFY(QDir().mkpath(folder + "/inner"));
        QVERIFY(QFile::copy(second, folder + "/inner/again.mkv"));
        QMimeData dir;
        dir.setUrls({QUrl::fromLocalFile(folder)});
        QVERIFY(drop(panel(), &dir));
        // The folder import runs asynchronously; the inner folder shows up as a top-level row.
        QTRY_VERIFY_WITH_TIMEOUT(shownRows().contains(folder + "/inner"), 10000);
        TreeModel* model = panel()->manager(panel()->curClassId())->core()->model();
        const QModelIndex inner = model->findTopFolder(folder + "/inner");
        QVERIFY(inner.isValid());
        QCOMPARE(model->rowCount(inner), 1);
        // Importing a folder does not change what plays.
        QCOMPARE(transport()->path(), second);
    }

    void stop()
    {
        QVERIFY(method("Stop"));
        QCOMPARE(player("PlaybackStatus").toString(), QString("Stopped"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Stopped"));
        // After Stop the play button is up.
        QVERIFY(!bar()->findChild<QPushButton*>("pushButton_play_pause")->isChecked());
    }

    // A start under way (a cloud file's address being fetched, a file
    // opening) reads as playing on the desktop, not as stopped; a file that
    // cannot be played reads as stopped, with the bar's play button up, while
    // its box is shown.
    void waitingAndFailureOnTheBus()
    {
        // As the application object does for a cloud row: wait, then give up.
        window()->slot_WaitPlayFile(true);
        // While waiting to start, the player reads as Playing but cannot be asked to play.
        QCOMPARE(player("PlaybackStatus").toString(), QString("Playing"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Playing"));
        QCOMPARE(player("CanPlay").toBool(), false);
        // Giving up the wait turns it back to Stopped.
        window()->slot_WaitPlayFile(false);
        QCOMPARE(player("PlaybackStatus").toString(), QString("Stopped"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Stopped"));

        const QString broken = qmptest::sandboxRoot() + "/broken.mp4";
        QVERIFY(qmptest::makeJunk(broken));
        auto* play = bar()->findChild<QPushButton*>("pushButton_play_pause");
        QStringList seen;
        // Every 50 ms it looks for a modal message box; when one is up it notes the bus status,
        // the button state and its tooltip, then closes it with its first button.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen << QString("%1 %2 %3").arg(player("PlaybackStatus").toString(), play->isChecked() ? "down" : "up",
                                            play->toolTip());
            box->buttons().first()->click();
        });
        closer.start(50);
        // Waits first, as the application object does, then starts the broken file.
        window()->slot_WaitPlayFile(true);
        window()->slot_StartPlayFile(broken, 1);
        // The start under way reads as Playing before the failure is known.
        QCOMPARE(player("PlaybackStatus").toString(), QString("Playing"));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 20000);
        // While the error box was shown: Stopped, button up, and the play tooltip.
        QCOMPARE(seen.first(), QString("Stopped up 播放"));
        QTRY_COMPARE(recorder.lastChange("PlaybackStatus").toString(), QString("Stopped"));
    }

    void openUriRefusals()
    {
        messages.texts.clear();
        const QString before = transport()->path();
        // The remote address is ignored without a message.
        QVERIFY(method("OpenUri", {"https://example.invalid/film.mp4"}));
        // The missing file is reported through the message sink.
        QVERIFY(method("OpenUri", {QUrl::fromLocalFile(qmptest::sandboxRoot() + "/gone.mp4").toString()}));
        QTest::qWait(200);
        QCOMPARE(transport()->path(), before);
        // The missing file is named once; the remote address is ignored.
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY(messages.texts.first().startsWith("提示|"));
        QVERIFY(messages.texts.first().contains("gone.mp4"));
    }

    // Quitting while a video plays gives the screen saver back.
    void quitClosesTheWindow()
    {
        // A playing video, so a hold exists to be given back on Quit.
        QVERIFY(method("OpenUri", {QUrl::fromLocalFile(video).toString()}));
        QTRY_VERIFY_WITH_TIMEOUT(player("PlaybackStatus").toString() == "Playing", 20000);
        QTRY_COMPARE(fake.held.size(), 1);
        // Quit replies before the quit is carried out.
        QVERIFY(callOn("org.mpris.MediaPlayer2", "Quit").type() == QDBusMessage::ReplyMessage);
        QTRY_VERIFY(QMPApp::instance()->isQuitting());
        // The window may be destroyed or only hidden; either passes.
        QTRY_VERIFY(!window() || !window()->isVisible());
        QTRY_VERIFY(fake.held.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // The private bus starts before the application is made, so its session bus is that bus and
    // the address is in the environment for initTestCase.
    qmptest::isolateEnvironment();
    qmptest::startPrivateSessionBus();
    // The player is set up only when startPlayer invokes slot_Initialize, after the screen saver
    // tests have run.
    QMPApp::setAutoInitialize(false);
    qmptest::installViews();
    QMPApp app(argc, argv);
    TestDesktopBus tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_desktopbus.moc"
