// Where files stopped: the store's rules and its file, then the player
// keeping, offering and forgetting places while it really plays a file.
#include "player/mediaplayer.h"
#include "player/resumestore.h"
#include "platform/atomicfile.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
const qint64 kMin = 60 * 1000;

ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QJsonArray positionsIn(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("positions").toArray();
}
} // namespace

class TestResumeStore : public QObject
{
    Q_OBJECT
    QString dir;
    int serial = 0;
    QString longAudio, otherAudio, longVideo;

    // A fresh file path for each test.
    QString freshFile() { return QString("%1/store-%2/positions.json").arg(dir).arg(++serial); }

private slots:
    void initTestCase()
    {
        dir = qmptest::sandboxRoot() + "/resume";
        QVERIFY(QDir().mkpath(dir));
    }

    // What a stop does, with and without a place kept before.
    void stopRules_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("after");
        const qint64 none = -1, len = 10 * kMin;
        QTest::newRow("middle kept") << none << 3 * kMin << len << 3 * kMin;
        QTest::newRow("at 30 s not kept") << none << qint64(30000) << len << none;
        QTest::newRow("just past 30 s kept") << none << qint64(30001) << len << qint64(30001);
        QTest::newRow("exactly 30 s before the end not kept") << none << len - 30000 << len << none;
        QTest::newRow("just before the last 30 s kept") << none << len - 30001 << len << len - 30001;
        QTest::newRow("unknown length not kept") << none << 3 * kMin << qint64(0) << none;
        QTest::newRow("a 50 s file is never kept") << none << qint64(31000) << qint64(50000) << none;
        QTest::newRow("position past the end") << none << len + 5000 << len << none;
        QTest::newRow("a quick look keeps the old place") << 5 * kMin << qint64(10000) << len << 5 * kMin;
        QTest::newRow("a later stop replaces it") << 5 * kMin << 2 * kMin << len << 2 * kMin;
        QTest::newRow("the last 30 s forget it") << 5 * kMin << len - 10000 << len << none;
    }
    void stopRules()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, after);
        ResumeStore store(freshFile());
        const QString key = ResumeStore::localKey("/media/film.mkv");
        if (before >= 0) store.noteStop(key, before, 10 * kMin);
        store.noteStop(key, position, duration);
        QCOMPARE(store.position(key), after);
        // What is on disk says the same to a store opened afterwards.
        store.waitForWrites();
        QCOMPARE(ResumeStore(store.filePath()).position(key), after);
    }

    void keysAndDefaultPlace()
    {
        ResumeStore store(freshFile());
        store.noteStop(ResumeStore::localKey("/media/a/../film.mkv"), 2 * kMin, 10 * kMin);
        QCOMPARE(store.position(ResumeStore::localKey("/media/film.mkv")), 2 * kMin);
        QCOMPARE(store.position(ResumeStore::localKey("/media/other.mkv")), qint64(-1));
        // Cloud files: link and file id; neither part alone makes a key.
        const QString cloud = ResumeStore::cloudKey("https://share.example/l/abc", "42");
        store.noteStop(cloud, 3 * kMin, 10 * kMin);
        QCOMPARE(store.position(cloud), 3 * kMin);
        QCOMPARE(store.position(ResumeStore::cloudKey("https://share.example/l/abc", "43")), qint64(-1));
        QVERIFY(ResumeStore::cloudKey("https://share.example/l/abc", "").isEmpty());
        QVERIFY(ResumeStore::localKey("").isEmpty());
        store.noteStop(QString(), 3 * kMin, 10 * kMin);
        QCOMPARE(store.count(), 2);

        // A file of its own in the data directory, beside (never inside) the library file.
        const QString def = ResumeStore::defaultFilePath();
        QCOMPARE(QFileInfo(def).absolutePath(), qmptest::sandboxRoot() + "/data/QuillMediaPlayer");
        QVERIFY(QFileInfo(def).fileName() != "QuillMediaPlayer.xml");
    }

    // At most `capacity` files; the one touched longest ago goes first.
    void oldestDroppedBeyondTheBound()
    {
        ResumeStore store(freshFile());
        QCOMPARE(store.capacity(), ResumeStore::kDefaultCapacity);
        store.setCapacity(3);
        auto key = [](int i) { return ResumeStore::localKey(QString("/m/%1.mkv").arg(i)); };
        for (int i = 0; i < 3; ++i) store.noteStop(key(i), kMin + i * 1000, 10 * kMin);
        store.noteStop(key(0), 2 * kMin, 10 * kMin); // 0 is now the newest
        store.noteStop(key(3), kMin, 10 * kMin);     // drops 1
        store.noteStop(key(4), kMin, 10 * kMin);     // drops 2
        QCOMPARE(store.count(), 3);
        QCOMPARE(store.position(key(0)), 2 * kMin);
        QCOMPARE(store.position(key(1)), qint64(-1));
        QCOMPARE(store.position(key(2)), qint64(-1));
        QCOMPARE(store.position(key(4)), kMin);
        store.waitForWrites();
        QCOMPARE(positionsIn(store.filePath()).size(), 3);

        // A file written with more entries than the bound keeps the newest.
        ResumeStore small(store.filePath());
        small.setCapacity(2);
        QCOMPARE(small.count(), 2);
        QCOMPARE(small.position(key(3)), kMin);
        QCOMPARE(small.position(key(0)), qint64(-1));
    }

    // Every change replaces the whole file at once; a failed write leaves the
    // last good file as it was.
    void fileWrittenAtomically()
    {
        const QString path = freshFile();
        ResumeStore store(path);
        store.noteStop("file:/a.mkv", 2 * kMin, 10 * kMin);
        store.waitForWrites();
        const ino_t before = inodeOf(path);
        store.noteStop("file:/b.mkv", 3 * kMin, 10 * kMin);
        store.waitForWrites();
        QVERIFY(store.lastSaveOk());
        QVERIFY2(inodeOf(path) != before, "the file was written in place");
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"positions.json"});

        // A write that breaks off half way (here: the file size limit of the
        // process) leaves the file as it was; this run still knows the place.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        struct rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit tiny = old;
        tiny.rlim_cur = 64;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        store.noteStop("file:/c.mkv", 4 * kMin, 10 * kMin);
        store.waitForWrites();
        const bool failed = !store.lastSaveOk();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(failed);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), good);
        QCOMPARE(store.position("file:/c.mkv"), 4 * kMin);
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"positions.json"});
    }

    // The file is outside input: a damaged one is an empty store, odd entries
    // are skipped, and the next change writes a good file.
    void damagedFileIsSurvived_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");
        const QByteArray good = R"({"key":"file:/ok.mkv","position":120000,"duration":600000,"touched":5})";
        auto doc = [](const QByteArray& entries) {
            return R"({"format":"quill-resume-positions","version":1,"positions":[)" + entries + "]}";
        };
        QTest::newRow("not json") << QByteArray("\x01\x02garbage{{{") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("another format") << QByteArray(R"({"format":"x","positions":[]})") << 0;
        QTest::newRow("positions not a list") << QByteArray(R"({"format":"quill-resume-positions","positions":7})")
                                              << 0;
        QTest::newRow("odd entries skipped")
            << doc(good + R"(,{"key":"file:/neg.mkv","position":-5,"duration":600000})"
                          R"(,{"key":"file:/text.mkv","position":"120000","duration":600000})"
                          R"(,{"position":120000,"duration":600000})"
                          R"(,{"key":"file:/late.mkv","position":590000,"duration":600000})"
                          R"(,{"key":"file:/huge.mkv","position":1e300,"duration":1e301})"
                          R"(,42,null,[])")
            << 1;
    }
    void damagedFileIsSurvived()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        const QString path = freshFile();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        ResumeStore store(path);
        QCOMPARE(store.count(), kept);
        QCOMPARE(store.position("file:/ok.mkv"), kept ? qint64(120000) : qint64(-1));
        store.noteStop("file:/new.mkv", 2 * kMin, 10 * kMin);
        store.waitForWrites();
        QCOMPARE(ResumeStore(path).count(), kept + 1);
    }

    // Two players at once: each change starts from what the other wrote.
    void twoStoresOnOneFile()
    {
        const QString path = freshFile();
        ResumeStore a(path), b(path);
        a.noteStop("file:/x.mkv", 2 * kMin, 10 * kMin);
        a.waitForWrites();
        b.noteStop("file:/y.mkv", 3 * kMin, 10 * kMin);
        b.waitForWrites();
        a.noteStop("file:/z.mkv", 4 * kMin, 10 * kMin);
        a.waitForWrites();
        QCOMPARE(ResumeStore(path).count(), 3);
        b.forget("file:/x.mkv");
        b.waitForWrites();
        QCOMPARE(a.position("file:/x.mkv"), qint64(-1));
        QCOMPARE(a.position("file:/y.mkv"), 3 * kMin);
    }

    // The file is written (and waited for on the disk) off the caller's
    // thread: a change returns while a write is held up. Writes keep the
    // order of the changes: a state overtaken before its turn is skipped,
    // never written after a later one. The store's end waits for the last.
    void writesAreOffTheCallersThreadAndInOrder()
    {
        const QString path = freshFile();
        std::mutex lock;
        std::condition_variable changed;
        bool holding = true;
        int onCallersThread = 0;
        int writes = 0;
        platform::setAtomicWriteObserver([&](const QString& name) {
            if (name != path) return;
            std::unique_lock<std::mutex> g(lock);
            ++writes;
            if (QThread::currentThread() == thread()) ++onCallersThread;
            changed.notify_all();
            // Held until the test lets go (or, were it the test's own
            // thread, a minute).
            changed.wait_for(g, std::chrono::seconds(60), [&] { return !holding; });
        });
        {
            ResumeStore store(path);
            store.noteStop("file:/a.mkv", 2 * kMin, 10 * kMin);
            {
                std::unique_lock<std::mutex> g(lock);
                QVERIFY(changed.wait_for(g, std::chrono::seconds(60), [&] { return writes == 1; }));
            }
            // The first write is held up; the changes still come and go.
            store.noteStop("file:/b.mkv", 3 * kMin, 10 * kMin);
            store.noteStop("file:/c.mkv", 4 * kMin, 10 * kMin);
            store.forget("file:/a.mkv");
            QCOMPARE(store.position("file:/c.mkv"), 4 * kMin);
            {
                std::lock_guard<std::mutex> g(lock);
                holding = false;
                changed.notify_all();
            }
        } // the store's end waits for its writes
        platform::setAtomicWriteObserver(nullptr);
        QCOMPARE(onCallersThread, 0);
        // The first state, then the newest; the ones between were overtaken.
        QCOMPARE(writes, 2);
        ResumeStore after(path);
        QCOMPARE(after.count(), 2);
        QCOMPARE(after.position("file:/a.mkv"), qint64(-1));
        QCOMPARE(after.position("file:/b.mkv"), 3 * kMin);
        QCOMPARE(after.position("file:/c.mkv"), 4 * kMin);
    }

    // --- the player with a store, on a real 90 s file --------------------------------

    void makeMedia()
    {
        longAudio = dir + "/long talk.mp3";
        otherAudio = dir + "/other.mp3";
        QVERIFY(qmptest::makeMedia(longAudio, "audio", 90));
        QVERIFY(qmptest::makeMedia(otherAudio, "audio", 5));
        longVideo = dir + "/long gop.mp4";
        QVERIFY(qmptest::makeLongGopVideo(longVideo, 90));
    }

    void playerKeepsOffersAndForgets()
    {
        ResumeStore store(freshFile());
        MediaPlayer player;
        player.setResumeStore(&store);
        QSignalSpy started(&player, &MediaPlayer::started);
        QSignalSpy offered(&player, &MediaPlayer::resumeOffered);
        QSignalSpy stopped(&player, &MediaPlayer::stoped);
        const QString key = ResumeStore::localKey(longAudio);

        // First play: nothing to offer. Stopped at 40 s: kept.
        QVERIFY(player.playFile(longAudio));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        QCOMPARE(player.resumeKey(), key);
        QTest::qWait(100);
        QCOMPARE(offered.size(), 0);
        player.seekToTime(40000);
        // (The decoder reports where the seek really landed; mp3 seeks are
        // approximate.)
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - 40000) < 2000, 10000);
        player.stop();
        const qint64 kept = store.position(key);
        QVERIFY2(qAbs(kept - 40000) < 2000, qPrintable(QString::number(kept)));

        // Play again (resume() after a stop plays the file anew): it starts
        // from its beginning and offers the place.
        player.resume();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 20000);
        QTRY_COMPARE(offered.size(), 1);
        QCOMPARE(offered.at(0).at(0).toLongLong(), kept);
        QVERIFY(player.position() < 5000);
        player.seekToTime(offered.at(0).at(0).toLongLong());
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - kept) < 2000, 10000);

        // Another file replaces it: the place moves on with it.
        player.seekToTime(50000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - 50000) < 2000, 10000);
        QVERIFY(player.playFile(otherAudio));
        QVERIFY2(qAbs(store.position(key) - 50000) < 2000, qPrintable(QString::number(store.position(key))));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 3, 20000);
        QTest::qWait(100);
        QCOMPARE(offered.size(), 1); // the short file has no place

        // Played to its end: forgotten, nothing offered next time.
        QVERIFY(player.playFile(longAudio));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 4, 20000);
        QTRY_COMPARE(offered.size(), 2);
        player.seekToTime(88000);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 20000);
        QCOMPARE(store.position(key), qint64(-1));
        QVERIFY(player.playFile(longAudio));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 5, 20000);
        QTest::qWait(100);
        QCOMPARE(offered.size(), 2);
        player.stop();
    }

    // The place is on disk while the file plays, not only once it stops (a
    // crash or a kill loses at most the last 10 s): after every 10 s of
    // playback, never more often, and at a pause.
    void placeIsKeptWhilePlaying()
    {
        const QString file = freshFile();
        ResumeStore store(file);
        MediaPlayer player;
        player.setResumeStore(&store);
        QSignalSpy started(&player, &MediaPlayer::started);
        const QString key = ResumeStore::localKey(longAudio);
        QVERIFY(player.playFile(longAudio));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        player.seekToTime(35000);
        QTRY_VERIFY_WITH_TIMEOUT(!player.isSeeking(), 10000);

        // What another process finds in the file, each time it changes.
        QList<qint64> onDisk;
        QElapsedTimer waited;
        waited.start();
        while (onDisk.size() < 2 && waited.elapsed() < 40000) {
            QTest::qWait(50);
            const qint64 now = ResumeStore(file).position(key);
            if (now >= 0 && (onDisk.isEmpty() || onDisk.last() != now)) onDisk << now;
        }
        QCOMPARE(onDisk.size(), 2);
        QVERIFY2(onDisk[0] > 35000 && onDisk[0] <= 46000, qPrintable(QString::number(onDisk[0])));
        QVERIFY2(onDisk[1] - onDisk[0] >= 9000, qPrintable(QString("%1 then %2").arg(onDisk[0]).arg(onDisk[1])));

        player.pause();
        store.waitForWrites();
        QVERIFY(qAbs(ResumeStore(file).position(key) - player.position()) < 300);
        player.stop();
    }

    // A seek is not undone by a report of the place before it: the place
    // kept at a stop that follows is the one asked for. (mpv reports the
    // position from its own thread; one taken just before a new seek can
    // arrive after it. That is a race: the pair of seeks is tried forty
    // times, which shows it within the first few without the fix.)
    void aSeekIsNotUndoneByAnEarlierReport()
    {
        ResumeStore store(freshFile());
        MediaPlayer player;
        player.setResumeStore(&store);
        QSignalSpy started(&player, &MediaPlayer::started);
        QVERIFY(player.playFile(longVideo));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        for (int i = 0; i < 40; ++i) {
            player.seekToTime(20000 + (i % 8) * 1000);
            // mpv goes there and plays on, reporting positions nobody reads yet.
            QThread::msleep(150);
            const qint64 asked = 62000 - (i % 8) * 1000;
            player.seekToTime(asked);
            QElapsedTimer t;
            t.start();
            // A generous bound: only a seek that never lands ends it.
            while (player.isSeeking() && t.elapsed() < 60000) {
                QCoreApplication::processEvents();
                QVERIFY2(player.position() >= asked - 500,
                         qPrintable(QString("asked %1, shown %2").arg(asked).arg(player.position())));
            }
            QVERIFY2(!player.isSeeking(), qPrintable(QString("seek %1 still under way").arg(i)));
            QVERIFY2(qAbs(player.position() - asked) < 500, qPrintable(QString::number(player.position())));
        }
        player.seekToTime(20000);
        QThread::msleep(150);
        player.seekToTime(50000);
        QCoreApplication::processEvents();
        player.stop();
        const qint64 kept = store.position(ResumeStore::localKey(longVideo));
        QVERIFY2(qAbs(kept - 50000) < 500, qPrintable(QString::number(kept)));
    }

    // The key given for the next start (a cloud file's) is used once; a
    // player destroyed while playing (the program quitting) keeps the place.
    void explicitKeyAndQuit()
    {
        ResumeStore store(freshFile());
        const QString cloud = ResumeStore::cloudKey("https://share.example/l/abc", "7");
        {
            MediaPlayer player;
            player.setResumeStore(&store);
            QSignalSpy started(&player, &MediaPlayer::started);
            player.setResumeKey(cloud);
            QVERIFY(player.playFile(longAudio));
            QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
            QCOMPARE(player.resumeKey(), cloud);
            player.seekToTime(40000);
            QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - 40000) < 2000, 10000);
            // Paused, then the player goes.
            player.pause();
            QTest::qWait(100);
        }
        QVERIFY2(qAbs(store.position(cloud) - 40000) < 2000, qPrintable(QString::number(store.position(cloud))));
        QCOMPARE(store.position(ResumeStore::localKey(longAudio)), qint64(-1));

        // An empty key keeps nothing; the next start is back to the path.
        MediaPlayer player;
        player.setResumeStore(&store);
        QSignalSpy started(&player, &MediaPlayer::started);
        player.setResumeKey(QString());
        QVERIFY(player.playFile(longAudio));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        player.seekToTime(40000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.position() - 40000) < 2000, 10000);
        player.stop();
        QCOMPARE(store.count(), 1);
        QVERIFY(player.playFile(longAudio));
        QCOMPARE(player.resumeKey(), ResumeStore::localKey(longAudio));
        player.stop();
    }
};

QMP_TEST_MAIN(TestResumeStore)
#include "tst_resumestore.moc"
