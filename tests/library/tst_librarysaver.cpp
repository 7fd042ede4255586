// LibrarySaver: a busy session is saved while it goes on (2 s after the first
// change of a burst, however many follow); the end of an import saves off
// the calling thread; a change made during a background save reaches the
// next; the way out waits for a save under way and writes only what changed;
// a failed save is told in our own words.
#include "library/librarysaver.h"
#include "library/librarysource.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "platform/atomicfile.h"
#include "qmptest.h"
#include "records.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace {

struct Messages : UserMessageSink
{
    QStringList shown;
    void information(const QString& title, const QString& text) override { shown << title + "|" + text; }
};

// One classification of rows, no history.
struct Library : LibrarySource
{
    PlayListCore core;
    QList<int> classifyIds() const override { return {0}; }
    QString classifyName(int) const override { return QStringLiteral("默认分类"); }
    const TreeModel* classifyModel(int) const override { return core.model(); }
    int historyCount() const override { return 0; }
    QStringList historyRow(int) const override { return {}; }
    int currentClassifyId() const override { return 0; }
    int sortType() const override { return 1; }
    bool isCover() const override { return false; }
    // A row the file should hold from now on.
    QString add(const QString& name)
    {
        core.addItem(qmptest::rec(name + ".mp4"));
        return name + ".mp4";
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sees every atomic save: on which thread, and may hold it until released.
class WriteWatch
{
public:
    WriteWatch()
    {
        platform::setAtomicWriteObserver([this](const QString&) {
            std::unique_lock<std::mutex> g(lock);
            ++writes;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onMainThread;
            entered = true;
            changed.notify_all();
            changed.wait(g, [this] { return !holding; });
        });
    }
    ~WriteWatch()
    {
        release();
        platform::setAtomicWriteObserver(nullptr);
    }
    void hold()
    {
        std::lock_guard<std::mutex> g(lock);
        holding = true;
        entered = false;
    }
    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        holding = false;
        changed.notify_all();
    }
    bool isEntered()
    {
        std::lock_guard<std::mutex> g(lock);
        return entered;
    }
    int writeCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return writes;
    }
    int mainThreadWrites()
    {
        std::lock_guard<std::mutex> g(lock);
        return onMainThread;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool entered = false;
    int writes = 0;
    int onMainThread = 0;
};

} // namespace

class TestLibrarySaver : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    Messages messages;
    int serial = 0;

    QString freshFile() { return QString("%1/lib-%2/QuillMediaPlayer.xml").arg(tmp.path()).arg(++serial); }

private slots:
    void initTestCase() { setUserMessageSink(&messages); }
    void cleanupTestCase() { setUserMessageSink(nullptr); }
    void init() { messages.shown.clear(); }

    // Changes every half second for as long as it takes: the library is
    // saved while they keep coming, not only once they stop.
    void aBusySessionIsSavedWhileItGoesOn()
    {
        Library lib;
        ProjectXml file(&lib, nullptr);
        file.setFileName(freshFile());
        LibrarySaver saver(&file);
        QCOMPARE(saver.delay(), 2000);
        QSignalSpy saved(&saver, &LibrarySaver::saved);

        // The stream of changes gives up after a minute; the save is
        // expected within its first seconds.
        constexpr int kMaxChanges = 120;
        int changes = 0;
        int changesAtFirstSave = -1;
        QStringList added;
        QTimer stream;
        stream.setInterval(500);
        connect(&stream, &QTimer::timeout, this, [&] {
            if (changes == kMaxChanges || changesAtFirstSave >= 0) {
                stream.stop();
                return;
            }
            added << lib.add(QString("clip%1").arg(changes++));
            saver.noteChange();
        });
        connect(&saver, &LibrarySaver::saved, this, [&](bool) {
            if (changesAtFirstSave < 0) changesAtFirstSave = changes;
        });
        stream.start();
        QTRY_VERIFY_WITH_TIMEOUT(saved.count() >= 1 || !stream.isActive(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(saved.count() >= 1, 30000);
        QVERIFY(saved.at(0).at(0).toBool());
        QVERIFY2(changesAtFirstSave < kMaxChanges,
                 "the library was saved only once the changes stopped coming");
        // What had changed when the save began is in the file.
        const QByteArray bytes = readAll(file.fileName());
        QVERIFY(bytes.contains(added.first().toUtf8()));
    }

    // The end of an import saves at once, off the calling thread; a change
    // made during that save reaches the next one; the way out waits for the
    // save under way and then writes only what changed since.
    void backgroundSavesAndTheWayOut()
    {
        WriteWatch watch;
        Library lib;
        ProjectXml file(&lib, nullptr);
        file.setFileName(freshFile());
        LibrarySaver saver(&file);
        saver.setDelay(50);
        QSignalSpy saved(&saver, &LibrarySaver::saved);

        // Nothing changed: an import's end writes nothing.
        saver.saveSoon();
        QVERIFY(!file.isWriting());

        watch.hold();
        const QString first = lib.add("first");
        saver.noteChange();
        saver.saveSoon();
        QVERIFY(file.isWriting());
        QTRY_VERIFY_WITH_TIMEOUT(watch.isEntered(), 30000);
        // Meanwhile the user goes on.
        const QString during = lib.add("during");
        saver.noteChange();
        QVERIFY(saver.hasUnsavedChanges());
        watch.release();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 30000);
        QVERIFY(saved.at(0).at(0).toBool() && saved.at(1).at(0).toBool());
        QVERIFY(!saver.hasUnsavedChanges());
        QVERIFY(readAll(file.fileName()).contains(first.toUtf8()));
        QVERIFY(readAll(file.fileName()).contains(during.toUtf8()));
        QCOMPARE(watch.writeCount(), 2);
        QCOMPARE(watch.mainThreadWrites(), 0);

        // Nothing changed since the last good save: the way out writes nothing.
        saver.flush();
        QCOMPARE(watch.writeCount(), 2);

        // The way out during a save: it waits for it (the change is in the
        // file when it returns) and does not write the same again.
        const QString atQuit = lib.add("at quit");
        saver.noteChange();
        saver.saveSoon();
        QVERIFY(file.isWriting());
        saver.flush();
        QVERIFY(!file.isWriting());
        QCOMPARE(watch.writeCount(), 3);
        QVERIFY(readAll(file.fileName()).contains(atQuit.toUtf8()));

        // A change after the save under way had begun is written by the way out.
        lib.add("late");
        saver.noteChange();
        saver.saveSoon();
        const QString later = lib.add("later");
        saver.noteChange();
        saver.flush();
        QCOMPARE(watch.writeCount(), 5);
        QCOMPARE(watch.mainThreadWrites(), 1);
        QVERIFY(readAll(file.fileName()).contains(later.toUtf8()));
        QVERIFY(!saver.hasUnsavedChanges());
    }

    // A save that fails says why in our own words, once, and is tried
    // again at the way out.
    void aFailedSaveIsToldInOurWords()
    {
        Library lib;
        ProjectXml file(&lib, nullptr);
        const QString plain = tmp.path() + "/plain";
        {
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        file.setFileName(plain + "/QuillMediaPlayer.xml");
        LibrarySaver saver(&file);
        saver.setDelay(20);
        QSignalSpy saved(&saver, &LibrarySaver::saved);
        lib.add("a");
        saver.noteChange();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 30000);
        QVERIFY(!saved.at(0).at(0).toBool());
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown[0].contains(platform::errorText(ENOTDIR)), qPrintable(messages.shown[0]));
        QVERIFY2(!messages.shown[0].contains("directory", Qt::CaseInsensitive), qPrintable(messages.shown[0]));
        QVERIFY(saver.hasUnsavedChanges());
        lib.add("b");
        saver.noteChange();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 30000);
        QCOMPARE(messages.shown.size(), 1);
        file.setFileName(tmp.path() + "/writable/QuillMediaPlayer.xml");
        saver.flush();
        QCOMPARE(saved.count(), 3);
        QVERIFY(saved.at(2).at(0).toBool());
        QVERIFY(!saver.hasUnsavedChanges());
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestLibrarySaver tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_librarysaver.moc"
