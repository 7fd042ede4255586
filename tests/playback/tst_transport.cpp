// The transport without any widget: a real player with no video output, in
// a process without a GUI application, and a list of the library side (a
// PlayListCore) answering next, previous and random as the playlist panel
// does.
#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "playback/transport.h"
#include "net/encnet.h"
#include "playback/transporthost.h"
#include "player/playaddress.h"
#include "player/mediaplayer.h"
#include "player/resumestore.h"
#include "qmptest.h"
#include "records.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kCorrupt = "此文件无法播放。这可能是因为文件类型不受支持、文件扩展名不正确或文件已损坏";
const QString kMoved = "此件无法播放，可能是文件被重命名、删除或改变了存储路径";

QString stateName(Transport::State s)
{
    return QString::fromLatin1(QMetaEnum::fromType<Transport::State>().valueToKey(int(s)));
}

// The states a spy on stateChanged saw, in order.
QStringList states(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy) out << stateName(args.at(0).value<Transport::State>());
    return out;
}

// The library side: one list of files, played through the transport as the
// application object and the window do (wait, then start).
class ListHost : public TransportHost, public PlayListHost
{
public:
    Transport& transport;
    PlayListCore core;
    int nextAsked = 0, previousAsked = 0, randomAsked = 0, cancels = 0;
    QList<int64_t> durations;

    explicit ListHost(Transport& t) : transport(t)
    {
        core.setHost(this);
        core.setSortType(2); // by name: the order the files are named in
        core.setRandomSeed(7);
        transport.setHost(this);
    }
    void add(const QStringList& paths)
    {
        for (const QString& p : paths) {
            FileItemInfo r = qmptest::rec(QFileInfo(p).fileName());
            r.path = p;
            r.is_video = false;
            r.is_audio = true;
            core.addItem(r);
        }
    }
    void playRow(const QString& path)
    {
        for (int r = 0; r < core.model()->rowCount(); ++r) {
            const QModelIndex i = core.model()->index(r, 0);
            if (core.model()->dataObject(i)->path() == path) core.play(i);
        }
    }

    // TransportHost
    void playNext() override
    {
        ++nextAsked;
        core.playNextOrPrevious(core.lastStartedUuid(), 1);
    }
    void playPrevious() override
    {
        ++previousAsked;
        core.playNextOrPrevious(core.lastStartedUuid(), -1);
    }
    void playRandom() override
    {
        ++randomAsked;
        core.playRandomRow();
    }
    void updateFileDuration(int64_t seconds) override { durations << seconds; }
    void cancelPendingStart() override { ++cancels; }

    // PlayListHost
    void playLocalFile(const QString& path, int mediaKind) override
    {
        transport.setWaiting(true);
        transport.playFile(path, mediaKind);
    }
    void playLinkFile(int, int, int, const QString&, int, const QString&, const QString&) override {}
    void stopPlayFile(const QString&) override {}
    void revealInExplorer(const QString&) override {}
    void setCurrentRow(const QModelIndex&) override {}
    void repaintRows() override {}
};

} // namespace

class TestTransport : public QObject
{
    Q_OBJECT
    QString dir, first, middle, last, clip, longGop, broken;
    // Three longer files, in this order by name.
    QStringList longer;

    static bool waitFor(Transport& t, Transport::State s, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (t.state() != s && clock.elapsed() < ms) QTest::qWait(20);
        return t.state() == s;
    }

private slots:
    void initTestCase()
    {
        dir = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(dir));
        // Short clips, so that playing to the end is quick.
        first = dir + "/a first.mp3";
        middle = dir + "/b middle.mp3";
        last = dir + "/c last.mp3";
        for (const QString& p : {first, middle, last}) QVERIFY(qmptest::makeMedia(p, "audio", 1));
        longer = QStringList{dir + "/a long.mp3", dir + "/b long.mp3", dir + "/c long.mp3"};
        for (const QString& p : longer) QVERIFY(qmptest::makeMedia(p, "audio", 30));
        clip = dir + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 20));
        longGop = dir + "/long gop.mp4";
        QVERIFY(qmptest::makeLongGopVideo(longGop, 40));
        broken = dir + "/broken.mp4";
        QVERIFY(qmptest::makeJunk(broken));
    }

    // Play, pause, play, stop: each change once, in this order, and what the
    // player does with it.
    void playPauseStop()
    {
        Transport t;
        ListHost host(t);
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(!t.controlsEnabled());
        QSignalSpy stateSpy(&t, &Transport::stateChanged);
        QSignalSpy startedSpy(&t, &Transport::started);
        QSignalSpy mediaSpy(&t, &Transport::mediaChanged);

        host.playLocalFile(clip, 1);
        QCOMPARE(t.state(), Transport::State::Waiting);
        QVERIFY(t.isPlayRequested());
        QVERIFY(!t.controlsEnabled() && t.stopEnabled());
        QCOMPARE(t.path(), clip);
        QCOMPARE(t.mediaKind(), 1);
        QVERIFY(t.isLocalFile());
        QCOMPARE(mediaSpy.count(), 1);
        QVERIFY(waitFor(t, Transport::State::Playing));
        QCOMPARE(startedSpy.count(), 1);
        QVERIFY(t.controlsEnabled());
        QVERIFY(qAbs(t.length() - 20000) < 500);
        QTRY_VERIFY_WITH_TIMEOUT(t.position() > 0, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(host.durations, QList<int64_t>{20}, 10000);

        t.pause();
        QCOMPARE(t.state(), Transport::State::Paused);
        QVERIFY(t.mediaPlayer()->isPaused());
        QVERIFY(!t.isPlayRequested());
        t.pause(); // already paused: no change, no signal
        t.play();
        QCOMPARE(t.state(), Transport::State::Playing);
        QVERIFY(!t.mediaPlayer()->isPaused());
        t.togglePlayPause();
        QCOMPARE(t.state(), Transport::State::Paused);
        t.togglePlayPause();
        QCOMPARE(t.state(), Transport::State::Playing);

        t.stop();
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(t.mediaPlayer()->isStoped());
        QCOMPARE(t.position(), qint64(0));
        QCOMPARE(t.length(), qint64(0));
        QVERIFY(t.controlsEnabled());
        QCOMPARE(host.cancels, 1);
        QCOMPARE(states(stateSpy), QStringList({"Waiting", "Playing", "Paused", "Playing", "Paused", "Playing",
                                                "Stopped"}));
        // A stop is not an end: nothing else is asked for.
        QTest::qWait(300);
        QCOMPARE(host.nextAsked + host.randomAsked, 0);
        QCOMPARE(t.state(), Transport::State::Stopped);

        // Play after a stop plays the same file again from its start.
        t.play();
        QVERIFY(t.isPlayRequested());
        QVERIFY(waitFor(t, Transport::State::Playing));
        QCOMPARE(t.path(), clip);
        QCOMPARE(startedSpy.count(), 2);
        t.stopPlay(); // the row left the library: the controls wait
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(!t.controlsEnabled() && !t.stopEnabled());
    }

    // A file that plays to its end: the loop mode decides what follows.
    void endOfFileFollowsTheLoopMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("then"); // the file started next, "" for none
        QTest::newRow("play through, first row: the next") << 0 << "first" << "middle";
        QTest::newRow("play through, last row: stops") << 0 << "last" << "";
        QTest::newRow("repeat one, first row: again") << 1 << "first" << "first";
        QTest::newRow("repeat one, last row: again") << 1 << "last" << "last";
        QTest::newRow("random, last row: a random row") << 2 << "last" << "random";
    }
    void endOfFileFollowsTheLoopMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, from);
        QFETCH(QString, then);
        // The file that follows plays long enough to be looked at.
        const QMap<QString, QString> files{{"first", first}, {"middle", longer.at(1)}, {"last", last}};
        Transport t;
        ListHost host(t);
        host.add({first, longer.at(1), last});
        t.setLoopMode(mode);
        // Each start: the file, whether it was opened as another file, and
        // what had been asked of the list by then.
        QStringList starts;
        int opened = 0;
        connect(&t, &Transport::mediaChanged, this, [&] { ++opened; });
        connect(&t, &Transport::started, this, [&] {
            starts << QString("%1|opened %2|next %3|random %4")
                          .arg(t.path())
                          .arg(opened)
                          .arg(host.nextAsked)
                          .arg(host.randomAsked);
        });
        QSignalSpy stateSpy(&t, &Transport::stateChanged);
        host.playRow(files.value(from));
        QTRY_VERIFY_WITH_TIMEOUT(!starts.isEmpty(), 30000);
        // It ends by itself (the stop is passed through on the way).
        QTRY_VERIFY_WITH_TIMEOUT(states(stateSpy).contains("Stopped"), 30000);
        if (then.isEmpty()) {
            QCOMPARE(t.state(), Transport::State::Stopped);
            QCOMPARE(host.nextAsked, 1);
            QTest::qWait(500);
            QCOMPARE(t.state(), Transport::State::Stopped);
            QCOMPARE(starts.size(), 1);
            QCOMPARE(t.path(), files.value(from));
            QVERIFY(t.controlsEnabled());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 2, 30000);
        const QString asked = QString("next %1|random %2").arg(mode == 0 ? 1 : 0).arg(mode == 2 ? 1 : 0);
        if (then == "random") {
            QVERIFY(files.values().contains(starts.at(1).section('|', 0, 0)));
            QVERIFY2(starts.at(1).endsWith(asked), qPrintable(starts.at(1)));
        } else {
            // The same file again is played again, not opened as another one.
            QCOMPARE(starts.at(1),
                     QString("%1|opened %2|%3").arg(files.value(then)).arg(then == from ? 1 : 2).arg(asked));
        }
        t.stop();
    }

    // Next and previous step through the list in the shown order in every
    // loop mode; at either end there is nothing to go to and the file plays on.
    void nextAndPreviousAtBothEnds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("from"); // row
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("then"); // row, -1 when it stays
        for (int mode : {0, 1, 2}) {
            const QByteArray m = QByteArray::number(mode);
            QTest::newRow(("mode " + m + ": first, previous").constData()) << mode << 0 << -1 << -1;
            QTest::newRow(("mode " + m + ": first, next").constData()) << mode << 0 << 1 << 1;
            QTest::newRow(("mode " + m + ": last, next").constData()) << mode << 2 << 1 << -1;
            QTest::newRow(("mode " + m + ": last, previous").constData()) << mode << 2 << -1 << 1;
        }
    }
    void nextAndPreviousAtBothEnds()
    {
        QFETCH(int, mode);
        QFETCH(int, from);
        QFETCH(int, step);
        QFETCH(int, then);
        Transport t;
        ListHost host(t);
        host.add(longer);
        t.setLoopMode(mode);
        host.playRow(longer.at(from));
        QVERIFY(waitFor(t, Transport::State::Playing));
        QSignalSpy stateSpy(&t, &Transport::stateChanged);
        if (step > 0)
            t.next();
        else
            t.previous();
        QCOMPARE(host.nextAsked, step > 0 ? 1 : 0);
        QCOMPARE(host.previousAsked, step < 0 ? 1 : 0);
        if (then < 0) {
            QCOMPARE(t.path(), longer.at(from));
            QCOMPARE(t.state(), Transport::State::Playing);
            QVERIFY(stateSpy.isEmpty());
        } else {
            QCOMPARE(t.path(), longer.at(then));
            QVERIFY(waitFor(t, Transport::State::Playing));
            QCOMPARE(states(stateSpy), QStringList({"Stopped", "Waiting", "Playing"}));
        }
        t.stop();
    }

    // Seeks land on the spot asked for, not on the keyframe before it (10 s
    // apart here); each is signalled once; nothing moves while stopped.
    void exactSeek()
    {
        Transport t;
        ListHost host(t);
        QSignalSpy seeks(&t, &Transport::seeked);
        t.seekTo(5000);
        t.seekBy(1000);
        t.seekStep(1);
        QVERIFY(seeks.isEmpty());

        host.playLocalFile(longGop, 1);
        QVERIFY(waitFor(t, Transport::State::Playing));
        t.pause();
        struct Case
        {
            const char* how;
            double seconds; // target, or the offset for "by"
        };
        for (const Case& c : {Case{"to", 17.3}, Case{"by", -4.1}, Case{"fraction", 0.6}, Case{"to", 31.7}}) {
            const QString how = QString::fromLatin1(c.how);
            const int before = seeks.count();
            double target = c.seconds;
            if (how == "to") {
                t.seekTo(qint64(c.seconds * 1000));
            } else if (how == "by") {
                target = t.mediaPlayer()->position() / 1000.0 + c.seconds;
                t.seekBy(qint64(c.seconds * 1000));
            } else {
                target = t.length() / 1000.0 * c.seconds;
                t.seekToFraction(c.seconds);
            }
            QCOMPARE(seeks.count(), before + 1);
            // The spot asked for is shown at once...
            QVERIFY2(qAbs(t.position() / 1000.0 - target) < 0.1, qPrintable(how));
            // ... and is where the player lands.
            QTRY_VERIFY_WITH_TIMEOUT(!t.mediaPlayer()->isSeeking(), 30000);
            const double landed = t.mediaPlayer()->position() / 1000.0;
            QVERIFY2(qAbs(landed - target) < 0.5,
                     qPrintable(QString("%1: asked %2 s, landed at %3 s").arg(how).arg(target).arg(landed)));
        }
        t.stop();
    }

    // Volume, mute, speed and loop mode: each change signalled once, nothing
    // for a value that does not change or is refused; the player follows.
    void settingsSignalOncePerChange()
    {
        Transport t;
        QSignalSpy volume(&t, &Transport::volumeChanged);
        QSignalSpy muted(&t, &Transport::mutedChanged);
        QSignalSpy speed(&t, &Transport::speedChanged);
        QSignalSpy loop(&t, &Transport::loopModeChanged);

        t.setVolume(64);
        t.setVolume(64);
        QCOMPARE(t.mediaPlayer()->volumePercent(), 50.0);
        t.setVolume(500); // clamped
        t.setVolume(128);
        t.setVolume(-3);
        QCOMPARE(volume.count(), 3);
        QCOMPARE(volume.at(1).at(0).toInt(), 128);
        QCOMPARE(t.volume(), 0);

        t.setMuted(true);
        t.setMuted(true);
        QVERIFY(t.mediaPlayer()->isMuted());
        t.setMuted(false);
        QCOMPARE(muted.count(), 2);
        QVERIFY(!t.mediaPlayer()->isMuted());

        t.selectSpeed("2.0x");
        t.selectSpeed(" 2.0x ");
        t.selectSpeed("7.0x"); // not a speed of the table
        QCOMPARE(t.mediaPlayer()->currentSpeed(), 2.0);
        t.speedUp();
        QCOMPARE(t.speedText(), QString("2.5x"));
        t.speedDown();
        t.speedDown();
        QCOMPARE(t.speedText(), QString("1.9x"));
        t.setRate(1.27);
        QCOMPARE(t.speedText(), QString("1.3x"));
        t.selectSpeed("3.0x");
        t.speedUp(); // the fastest already
        t.selectSpeed("0.5x");
        t.speedDown(); // the slowest already
        QCOMPARE(speed.count(), 7);
        QCOMPARE(t.mediaPlayer()->currentSpeed(), 0.5);

        t.setLoopMode(1);
        t.setLoopMode(1);
        t.setLoopMode(3);
        t.setLoopMode(-1);
        t.cycleLoopMode();
        t.cycleLoopMode();
        QCOMPARE(t.loopMode(), 0);
        QCOMPARE(loop.count(), 3);
    }

    // A file that cannot be played is told once, shows as stopped while it
    // is told, and nothing follows it in any loop mode.
    void fileThatFailsToOpen_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("broken file, play through") << "BROKEN" << kCorrupt << 0;
        QTest::newRow("broken file, random") << "BROKEN" << kCorrupt << 2;
        QTest::newRow("missing file, repeat one") << "/nonexistent/gone.mp4" << kMoved << 1;
    }
    void fileThatFailsToOpen()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(int, mode);
        if (path == "BROKEN") path = broken;
        Transport t;
        ListHost host(t);
        t.setLoopMode(mode);
        QStringList told;
        connect(&t, &Transport::failed, this, [&](int, const QString& message) {
            told << QString("%1|%2|%3|%4")
                        .arg(message, stateName(t.state()), t.isPlayRequested() ? "down" : "up",
                             t.controlsEnabled() ? "enabled" : "waiting");
        });
        QSignalSpy startedSpy(&t, &Transport::started);
        host.playLocalFile(path, 1);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
        QCOMPARE(told.first(), text + "|Stopped|up|waiting");
        // Once told, the controls come back.
        QVERIFY(t.controlsEnabled());
        QTest::qWait(500);
        QCOMPARE(told.size(), 1);
        QCOMPARE(startedSpy.count(), 0);
        QCOMPARE(host.nextAsked + host.randomAsked, 0);
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(t.mediaPlayer()->isStoped());
    }

    // A cloud row: while its address is fetched the transport waits (Stop
    // calls the fetch off); an address that cannot be streamed fails like a
    // file, under the row's name and without a place kept under its key.
    void cloudRowWhoseAddressFails()
    {
        Transport t(nullptr, qmptest::sandboxRoot() + "/cloud-resume.json");
        ListHost host(t);
        QSignalSpy stateSpy(&t, &Transport::stateChanged);
        t.setWaiting(true);
        QCOMPARE(t.state(), Transport::State::Waiting);
        QVERIFY(!t.isPlayRequested()); // nothing is opening yet
        QVERIFY(!t.controlsEnabled() && t.stopEnabled());
        // The service's answer was an error: the wait ends, nothing started.
        t.setWaiting(false);
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(t.controlsEnabled());
        // Stop while waiting calls the fetch off.
        t.setWaiting(true);
        t.stop();
        QCOMPARE(host.cancels, 1);
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(t.controlsEnabled());
        QCOMPARE(states(stateSpy), QStringList({"Waiting", "Stopped", "Waiting", "Stopped"}));

        // The address came, but nothing answers there: told under the
        // row's name, with what happened to the stream.
        const QString key = ResumeStore::cloudKey("https://127.0.0.1:1/share", "7");
        const QJsonObject grant{{"url", "https://127.0.0.1:1/stream/7"}, {"jkey", "00112233445566778899aabbccddeeff"}};
        const QString address = QString::fromStdString(
            EncNet::parsePlayAddress(QJsonDocument(grant).toJson(QJsonDocument::Compact).toStdString()));
        QVERIFY(player::isCloudStreamAddress(address));
        QStringList told;
        connect(&t, &Transport::failed, this, [&](int, const QString& message) { told << message; });
        t.setWaiting(true);
        t.setNextResumeKey(key);
        t.setNextTitle("第七集");
        t.playFile(address, 1);
        QCOMPARE(t.title(), QString("第七集"));
        QVERIFY(!t.isLocalFile());
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 30000);
        QCOMPARE(told.first(), QString("云加密文件“第七集”无法播放：无法连接云加密服务"));
        QCOMPARE(t.state(), Transport::State::Stopped);
        QVERIFY(t.controlsEnabled());
        QCOMPARE(t.resumeStore()->position(key), qint64(-1));
        QTest::qWait(300);
        QCOMPARE(host.nextAsked + host.randomAsked, 0);
        // The title was for that start only.
        host.playLocalFile(clip, 1);
        QCOMPARE(t.title(), QString());
        t.stop();
    }

    // Closed (the window went): everything is inert, nothing crashes.
    void closedTransportIsInert()
    {
        Transport t;
        ListHost host(t);
        host.playLocalFile(clip, 1);
        QVERIFY(waitFor(t, Transport::State::Playing));
        t.closePlayer();
        QVERIFY(!t.mediaPlayer());
        QCOMPARE(t.state(), Transport::State::Stopped);
        host.playLocalFile(clip, 1);
        t.play();
        t.seekTo(1000);
        t.setVolume(3);
        QCOMPARE(t.state(), Transport::State::Stopped);
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    // No GUI application: the transport needs no widget and no window system.
    QCoreApplication app(argc, argv);
    TestTransport tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_transport.moc"
