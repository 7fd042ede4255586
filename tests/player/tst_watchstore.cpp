// Watched files: the rule for "watched", the three states a file shows, the
// file the marks live in (owner-only, read back after a restart, one write
// for many changes, 100,000 marks), marks that follow a moved file, and
// marks made before the file was read.
#include "platform/atomicfile.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "qmptest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
const qint64 kMin = 60 * 1000;

// Counts the atomic writes of one file, on the writer's thread.
class WriteCounter
{
public:
    explicit WriteCounter(const QString& name) : m_name(QFileInfo(name).fileName())
    {
        platform::setAtomicWriteObserver([this](const QString& file) {
            if (QFileInfo(file).fileName() == m_name) ++m_count;
        });
    }
    ~WriteCounter() { platform::setAtomicWriteObserver(nullptr); }
    int count() const { return m_count.load(); }

private:
    QString m_name;
    std::atomic<int> m_count{0};
};
} // namespace

class TestWatchStore : public QObject
{
    Q_OBJECT
    QString dir;
    int serial = 0;

    // A fresh pair of files for each case.
    QString resumeFile() { return dir + QString("/resume-%1.json").arg(serial); }
    QString watchFile() { return dir + QString("/watched-%1.json").arg(serial); }

    std::unique_ptr<WatchStore> open(ResumeStore* resume = nullptr)
    {
        auto store = std::make_unique<WatchStore>(watchFile(), resume);
        store->waitForLoad();
        return store;
    }

private slots:
    void init()
    {
        ++serial;
        dir = qmptest::sandboxRoot() + "/watch";
        QDir().mkpath(dir);
    }

    void thresholds_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("endReached");
        QTest::addColumn<bool>("watched");
        QTest::newRow("end reached") << qint64(0) << qint64(40 * kMin) << true << true;
        QTest::newRow("89 %") << qint64(89 * kMin) << qint64(100 * kMin) << false << false;
        QTest::newRow("90 % exactly") << qint64(90 * kMin) << qint64(100 * kMin) << false << false;
        QTest::newRow("91 %") << qint64(91 * kMin) << qint64(100 * kMin) << false << true;
        QTest::newRow("no length known") << qint64(5 * kMin) << qint64(0) << false << false;
        QTest::newRow("no length, end reached") << qint64(5 * kMin) << qint64(0) << true << true;
        QTest::newRow("position before the start") << qint64(-1) << qint64(10 * kMin) << false << false;
    }
    void thresholds()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, length);
        QFETCH(bool, endReached);
        QFETCH(bool, watched);
        QCOMPARE(WatchStore::reachesWatched(position, length, endReached), watched);
    }

    // New, in progress (the resume store keeps a place), watched; watched
    // wins over a place kept; unwatched forgets the place.
    void statesFromBothStores()
    {
        ResumeStore resume(resumeFile());
        auto store = open(&resume);
        const QString a = ResumeStore::localKey("/media/a.mkv");
        const QString b = ResumeStore::localKey("/media/b.mkv");
        QCOMPARE(store->mark(a).state, WatchStore::State::New);

        QSignalSpy changed(store.get(), &WatchStore::changed);
        resume.noteStop(a, 25 * kMin, 100 * kMin);
        QVERIFY(changed.count() >= 1);
        WatchStore::Mark m = store->mark(a);
        QCOMPARE(m.state, WatchStore::State::InProgress);
        QVERIFY(qAbs(m.fraction - 0.25) < 1e-9);

        store->setWatched(a, true);
        QCOMPARE(store->mark(a).state, WatchStore::State::Watched);
        QCOMPARE(store->mark(b).state, WatchStore::State::New);

        store->setWatched(a, false);
        store->flush();
        QCOMPARE(store->mark(a).state, WatchStore::State::New);
        QCOMPARE(resume.position(a), qint64(-1));
    }

    // Kept across a restart, owner-only, and the damaged or foreign file
    // does not stop the store.
    void keptAcrossRestart()
    {
        const QString cloud = ResumeStore::cloudKey("https://links.example/abc", "42");
        const QString local = ResumeStore::localKey("/media/film 1.mkv");
        {
            auto store = open();
            store->setWatched(QStringList{cloud, local}, true);
        }
        QFileInfo info(watchFile());
        QVERIFY(info.exists());
        QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
        auto again = open();
        QVERIFY(again->isWatched(cloud));
        QVERIFY(again->isWatched(local));
        QCOMPARE(again->count(), 2);
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{{{ nonsense");
        QTest::newRow("another format") << QByteArray(R"({"format":"quill-resume-positions","watched":["file:/a"]})");
        QTest::newRow("keys of the wrong type") << QByteArray(R"({"format":"quill-watched-files","watched":[1,{},null]})");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, content);
        QFile f(watchFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        auto store = open();
        QCOMPARE(store->count(), 0);
        // Marking works and replaces the bad file.
        store->setWatched("file:/b", true);
        store->flush();
        store->waitForWrites();
        QVERIFY(store->lastSaveOk());
        auto again = open();
        QVERIFY(again->isWatched("file:/b"));
    }

    // Marking a folder of 10,000 files is one write of the marks file, and
    // unmarking it one write of each file.
    void manyMarksOneWrite()
    {
        ResumeStore resume(resumeFile());
        auto store = open(&resume);
        QStringList keys;
        for (int i = 0; i < 10000; ++i) keys << ResumeStore::localKey(QString("/series/e%1.mkv").arg(i));
        resume.noteStop(keys.at(5), 10 * kMin, 50 * kMin);
        resume.waitForWrites();

        WriteCounter marks(watchFile());
        store->setWatched(keys, true);
        QTRY_VERIFY(store->revision() > 0);
        QCoreApplication::processEvents();
        store->waitForWrites();
        QCOMPARE(marks.count(), 1);
        QCOMPARE(store->count(), 10000);

        WriteCounter places(resumeFile());
        store->setWatched(keys, false);
        QCoreApplication::processEvents();
        store->waitForWrites();
        resume.waitForWrites();
        QCOMPARE(places.count(), 1);
        QCOMPARE(resume.position(keys.at(5)), qint64(-1));
        QCOMPARE(store->count(), 0);
    }

    // A rename carries the mark and the place; the old key keeps nothing.
    void moveCarriesMarkAndPlace()
    {
        ResumeStore resume(resumeFile());
        auto store = open(&resume);
        const QString from = ResumeStore::localKey("/m/old name.mkv");
        const QString to = ResumeStore::localKey("/m/new name.mkv");
        const QString busyFrom = ResumeStore::localKey("/m/part.mkv");
        const QString busyTo = ResumeStore::localKey("/m/part 2.mkv");
        store->setWatched(from, true);
        resume.noteStop(busyFrom, 20 * kMin, 60 * kMin);
        store->moveFile(from, to);
        store->moveFile(busyFrom, busyTo);
        store->flush();
        QVERIFY(!store->isWatched(from));
        QVERIFY(store->isWatched(to));
        QCOMPARE(resume.position(busyFrom), qint64(-1));
        QCOMPARE(resume.position(busyTo), 20 * kMin);
        QCOMPARE(store->mark(busyTo).state, WatchStore::State::InProgress);
        store.reset();
        auto again = open();
        QVERIFY(again->isWatched(to));
        QVERIFY(!again->isWatched(from));
    }

    // Marks changed while the file is still being read are merged with it:
    // nothing of the file is lost, a removal made meanwhile sticks.
    void changesBeforeTheFileIsRead()
    {
        {
            auto store = open();
            store->setWatched(QStringList{"file:/kept", "file:/unmarked", "file:/moved"}, true);
        }
        WatchStore store(watchFile());
        store.setWatched("file:/new", true);
        store.setWatched("file:/unmarked", false);
        store.moveFile("file:/moved", "file:/moved-to");
        store.waitForLoad();
        QVERIFY(store.isWatched("file:/kept"));
        QVERIFY(store.isWatched("file:/new"));
        QVERIFY(!store.isWatched("file:/unmarked"));
        QVERIFY(!store.isWatched("file:/moved"));
        QVERIFY(store.isWatched("file:/moved-to"));
        store.flush();
        store.waitForWrites();
        auto again = open();
        QCOMPARE(again->count(), 3);
    }

    // 100,000 marks: all come back; the size and the time to read them are
    // told (the benchmark measures; nothing here is timed).
    void hundredThousandMarks()
    {
        QStringList keys;
        keys.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            keys << ResumeStore::localKey(QString("/home/user/Videos/Series %1/Episode %2.mkv").arg(i / 100).arg(i % 100));
        {
            auto store = open();
            store->setWatched(keys, true);
        }
        const qint64 size = QFileInfo(watchFile()).size();
        QElapsedTimer clock;
        clock.start();
        auto again = open();
        const qint64 ms = clock.elapsed();
        QCOMPARE(again->count(), 100000);
        QVERIFY(again->isWatched(keys.first()));
        QVERIFY(again->isWatched(keys.last()));
        // The file holds each key once and little else.
        qint64 keyBytes = 0;
        for (const QString& k : keys) keyBytes += k.toUtf8().size();
        QVERIFY2(size < keyBytes + 4 * 100000 + 1024, qPrintable(QString::number(size)));
        qInfo("100000 marks: %lld bytes, read in %lld ms", size, ms);
    }
};

QMP_TEST_MAIN(TestWatchStore)
#include "tst_watchstore.moc"
