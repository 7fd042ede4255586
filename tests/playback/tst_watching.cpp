// The transport marks what was watched while a real player plays: a file
// played to its end, one that went past 90 % (and not one at 88 %), never one
// that failed; and a start asked to go on from the file's place does.
#include "playback/transport.h"
#include "playback/transporthost.h"
#include "player/mediaplayer.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "qmptest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {
// Nothing follows a file here.
struct NoList : TransportHost
{
    // Counts playNext calls. endReached waits for it to reach 1 as its sign that the transport
    // treated the file as played to its end, and failedFileIsNotWatched expects it to stay 0.
    int nextAsked = 0;
    void playNext() override { ++nextAsked; }
    void playPrevious() override {}
    void playRandom() override {}
    void updateFileDuration(int64_t) override {}
    void cancelPendingStart() override {}
};
} // namespace

class TestWatching : public QObject
{
    Q_OBJECT
    QString dir, shortClip, tenSeconds, ninety, broken;
    // Bumped on every make, so each transport gets its own stores-N directory and no test sees the
    // places or marks of another.
    int serial = 0;

    std::unique_ptr<Transport> make(NoList& host)
    {
        auto t = std::make_unique<Transport>(nullptr, dir + QString("/stores-%1/resume.json").arg(++serial));
        t->setHost(&host);
        // The tests query the watch store right after make returns; waiting for its load first
        // means those reads see the loaded store.
        t->watchStore()->waitForLoad();
        return t;
    }
    // Polls every 20 ms until the state is reached or ms pass, then returns whether it was
    // reached, so a timeout shows as a failed QVERIFY rather than a hang.
    static bool waitFor(Transport& t, Transport::State s, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (t.state() != s && clock.elapsed() < ms) QTest::qWait(20);
        return t.state() == s;
    }
    // Every test starts files through here, so the waiting flag and the second argument of
    // playFile are the same in each.
    static void start(Transport& t, const QString& path)
    {
        t.setWaiting(true);
        t.playFile(path, 2);
    }

private slots:
    void initTestCase()
    {
        dir = qmptest::sandboxRoot() + "/watching";
        QVERIFY(QDir().mkpath(dir));
        shortClip = dir + "/short.mp3";
        tenSeconds = dir + "/ten.mp3";
        ninety = dir + "/ninety.mp3";
        QVERIFY(qmptest::makeMedia(shortClip, "audio", 1));
        QVERIFY(qmptest::makeMedia(tenSeconds, "audio", 10));
        QVERIFY(qmptest::makeMedia(ninety, "audio", 90));
        broken = dir + "/broken.mp3";
        // Forty thousand copies of one byte make a file that is not media, so starting it fails.
        QVERIFY(qmptest::makeJunk(broken, 40000, '\x33'));
    }

    void endReached()
    {
        NoList host;
        auto t = make(host);
        QSignalSpy started(t.get(), &Transport::started);
        start(*t, shortClip);
        // The one-second clip ends on its own; only then does the transport ask the host for the
        // next file.
        QTRY_COMPARE_WITH_TIMEOUT(host.nextAsked, 1, 30000);
        QCOMPARE(started.count(), 1);
        QVERIFY(t->watchStore()->isWatched(ResumeStore::localKey(shortClip)));
        // And it is on the disk for the next run.
        t->watchStore()->flush();
        t->watchStore()->waitForWrites();
        WatchStore again(t->watchStore()->filePath());
        again.waitForLoad();
        QVERIFY(again.isWatched(ResumeStore::localKey(shortClip)));
    }

    void pastNinetyPercent()
    {
        NoList host;
        auto t = make(host);
        const QString key = ResumeStore::localKey(tenSeconds);
        start(*t, tenSeconds);
        QVERIFY(waitFor(*t, Transport::State::Playing));
        // Paused first, so playback does not move the position past where the seeks put it.
        t->pause();
        // 8800 of the 10000 ms clip is 88 %, still short of 90 %; the seek to 9200 (92 %) crosses
        // it.
        t->seekTo(8800);
        QCOMPARE(t->watchStore()->mark(key).state, WatchStore::State::New);
        t->seekTo(9200);
        QCOMPARE(t->watchStore()->mark(key).state, WatchStore::State::Watched);
        t->stop();
    }

    void failedFileIsNotWatched()
    {
        NoList host;
        auto t = make(host);
        QSignalSpy failed(t.get(), &Transport::failed);
        start(*t, broken);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
        // A short wait after the failure gives any late mark or playNext time to show before the
        // counts are checked.
        QTest::qWait(100);
        QCOMPARE(t->watchStore()->count(), 0);
        QCOMPARE(host.nextAsked, 0);
    }

    // Continuing starts at the kept place; an ordinary start does not.
    void startAtPlace()
    {
        NoList host;
        auto t = make(host);
        const QString key = ResumeStore::localKey(ninety);
        // A place kept in the resume store, 45000 of 90000 ms, already shows in the watch store as
        // InProgress.
        t->resumeStore()->noteStop(key, 45000, 90000);
        QCOMPARE(t->watchStore()->mark(key).state, WatchStore::State::InProgress);

        t->setNextStartAtPlace();
        start(*t, ninety);
        QVERIFY(waitFor(*t, Transport::State::Playing));
        // Allows 1 s under the 45 s place, since the start need not land exactly on it.
        QTRY_VERIFY_WITH_TIMEOUT(t->position() >= 44000, 20000);
        QVERIFY(t->position() < 80000);
        t->stop();

        // Used once: the next start of the same file begins at its start.
        start(*t, ninety);
        QVERIFY(waitFor(*t, Transport::State::Playing));
        QTRY_VERIFY_WITH_TIMEOUT(t->position() > 0, 20000);
        // Under 30000 ms shows that this start did not jump to the 45 s place again.
        QVERIFY2(t->position() < 30000, qPrintable(QString::number(t->position())));
        t->stop();
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestWatching tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_watching.moc"
