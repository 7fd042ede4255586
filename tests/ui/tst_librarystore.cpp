// The library's changes between rewrites of its file, through the playlist
// panel: a change writes the journal, not the library; a quit with nothing
// changed writes nothing; the next start replays the journal; a rewrite
// empties it; a damaged journal is read up to the damage and the user is
// told; a journal of a newer format is left alone. And a table of crash
// points: a process killed in the middle of a journal append or of a
// rewrite leaves a library that reads, with every change it reported saved.
#include "app/qmpapp.h"
#include "library/crashpoints.h"
#include "library/libraryjournal.h"
#include "library/librarywrites.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "records.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

struct Messages : UserMessageSink
{
    QStringList seen;
    void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
};

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A library file of `files` files (on disk) in classification 0 and an
// empty classification "A", written whole.
void makeLibrary(const QString& file, int files)
{
    const QString media = QFileInfo(file).absolutePath() + "/media";
    QDir().mkpath(media);
    PlayListWidget panel;
    panel.libraryFile()->setFileName(file);
    QList<FileItemInfo> rows;
    for (int i = 0; i < files; ++i) {
        FileItemInfo r = qmptest::rec(QString("f%1.mp4").arg(i, 3, 10, QLatin1Char('0')), "");
        r.path = media + "/" + r.nick_name;
        r.is_parent = true;
        QFile(r.path).open(QIODevice::WriteOnly);
        rows << r;
    }
    panel.appendFileList(rows, 0);
    panel.slot_CreateNewClassify("A");
    panel.selectClassify(0);
    QVERIFY(panel.saveLibrary());
}

std::unique_ptr<PlayListWidget> loaded(const QString& file)
{
    auto p = std::make_unique<PlayListWidget>();
    p->libraryFile()->setFileName(file);
    p->loadLibrary();
    return p;
}

QString nameOfRow(PlayListWidget& p, int row)
{
    TreeModel* m = p.manager(0)->model();
    return m->dataObject(m->index(row, 0))->nick_name();
}

// The changes of step i of a crash run: row i of classification 0 played
// (its play state and a history entry) and classification 1 renamed "A<i>".
void change(PlayListWidget& p, int i)
{
    PlayListTreeManager* m = p.manager(0);
    m->slot_play(m->model()->index(i, 0));
    p.slot_classifyRename(QString("A%1").arg(i), 1);
}

// The child of crashLeavesEveryChangeReportedSaved: a panel on the library,
// killed at `point`. It prints "saved <i>" once the changes of step i are
// saved (on the disk), and "rewrite" when it starts rewriting the file.
int runCrashChild(const QString& file, const QString& phase, const QString& point)
{
    QMPApp::setAutoInitialize(false);
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QMPApp app(argc, argv);
    // An append is caught a few saves in, a rewrite at once.
    const int hitsBeforeKill = phase == "append" ? 5 : 1;
    auto hits = std::make_shared<int>(0);
    setLibraryCrashPointHook([point, hits, hitsBeforeKill](const char* at) {
        if (point != QLatin1String(at) || ++*hits < hitsBeforeKill) return;
        std::fflush(stdout);
        ::raise(SIGKILL);
    });
    auto p = loaded(file);
    if (!p->libraryStore()->active()) return 3;
    const int before = phase == "append" ? 20 : 5;
    for (int i = 0; i < before; ++i) {
        change(*p, i);
        if (!p->saveLibrary()) return 4;
        std::printf("saved %d\n", i);
        std::fflush(stdout);
    }
    if (phase == "rewrite") {
        std::printf("rewrite\n");
        std::fflush(stdout);
        QSignalSpy written(p->libraryFile(), &ProjectXml::written);
        if (!p->rewriteLibraryFile()) return 5;
        if (!written.wait(60000)) return 6;
    }
    return 0; // the point was never reached
}

} // namespace

class TestLibraryStore : public QObject
{
    Q_OBJECT
    Messages messages;
    QString dir;
    QString file() const { return dir + "/QuillMediaPlayer.xml"; }
    QString journal() const { return LibraryJournal::fileNameFor(file()); }

private slots:
    void initTestCase() { setUserMessageSink(&messages); }
    void init()
    {
        dir = qmptest::sandboxRoot() + "/store-" + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag()) dir += QString("-") + QString::fromLatin1(QTest::currentDataTag());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        messages.seen.clear();
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    // A change writes what it changes; the next start has it; a quit with
    // nothing changed writes nothing; a rewrite puts the changes into the
    // file and empties the journal.
    void changesGoToTheJournalNotTheFile()
    {
        makeLibrary(file(), 40);
        const QByteArray library = bytesOf(file());
        auto p = loaded(file());
        QVERIFY(p->libraryStore()->active());

        const qint64 before = libraryBytesWritten();
        const QString played = nameOfRow(*p, 3);
        change(*p, 3);
        p->setFileDuration(4242);
        p->slot_CreateNewClassify("B");
        p->manager(0)->slot_del(p->manager(0)->model()->index(0, 0));
        QSignalSpy saved(p.get(), &PlayListWidget::sig_librarySaved);
        // The journal's thread may have written the changes already; its
        // word reaches the window's thread a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!p->hasUnsavedChanges() && saved.count() >= 1, 30000);
        const qint64 written = libraryBytesWritten() - before;
        QVERIFY2(written > 0 && written < 8192, qPrintable(QString::number(written)));
        QCOMPARE(bytesOf(file()), library); // the file is not touched

        const qint64 atQuit = libraryBytesWritten();
        p->flushLibrary();
        QCOMPARE(libraryBytesWritten(), atQuit);
        p.reset();

        auto q = loaded(file());
        QCOMPARE(q->manager(0)->model()->rowCount(), 39);
        QCOMPARE(q->classifyName(1), QString("A3"));
        QCOMPARE(q->classIds(), QList<int>({0, 1, 2}));
        QCOMPARE(q->historyWidget()->historyCount(), 1);
        QCOMPARE(q->historyWidget()->historyRow(0).at(2), played);
        TreeItemDataImpl* d = q->manager(0)->model()->dataObject(q->manager(0)->model()->index(2, 0));
        QCOMPARE(d->nick_name(), played);
        QCOMPARE(d->play_state(), 1);
        QCOMPARE(d->duration(), int64_t(4242));
        QVERIFY(messages.seen.isEmpty());

        // The rewrite: the file holds it all, the journal nothing more.
        QSignalSpy rewritten(q->libraryFile(), &ProjectXml::written);
        QVERIFY(q->rewriteLibraryFile());
        QVERIFY(rewritten.wait(30000));
        QCOMPARE(rewritten.first().first().toBool(), true);
        QCOMPARE(QFileInfo(journal()).size(), qint64(16));
        QVERIFY(bytesOf(file()).contains("A3"));
        q.reset();
        auto r = loaded(file());
        QCOMPARE(r->classifyName(1), QString("A3"));
        QCOMPARE(r->manager(0)->model()->rowCount(), 39);
    }

    // Changes made while a rewrite takes its snapshot over several turns (a
    // row played, one deleted, one added, a classification renamed) are all
    // there at the next start, in the new file or in the journal after it.
    void changesDuringARewriteAreKept()
    {
        makeLibrary(file(), 60);
        auto p = loaded(file());
        QVERIFY(p->libraryStore()->active());
        p->libraryFile()->setRowsPerTurn(5);
        QSignalSpy rewritten(p->libraryFile(), &ProjectXml::written);
        QVERIFY(p->rewriteLibraryFile());
        QVERIFY(p->libraryFile()->isWriting());
        const QString played = nameOfRow(*p, 50);
        const QString gone = nameOfRow(*p, 0);
        change(*p, 50);
        p->manager(0)->slot_del(p->manager(0)->model()->index(0, 0));
        FileItemInfo late = qmptest::rec("late.mp4", "");
        late.path = QFileInfo(file()).absolutePath() + "/media/late.mp4";
        late.is_parent = true;
        QFile(late.path).open(QIODevice::WriteOnly);
        p->appendFileList({late}, 0);
        QVERIFY(rewritten.wait(30000));
        QVERIFY(rewritten.first().first().toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!p->hasUnsavedChanges(), 30000);
        p.reset();

        auto q = loaded(file());
        const TreeModel* m = q->manager(0)->model();
        QCOMPARE(m->rowCount(), 60);
        QStringList names;
        for (int r = 0; r < m->rowCount(); ++r) names << m->dataObject(m->index(r, 0))->nick_name();
        QVERIFY(!names.contains(gone));
        QCOMPARE(names.count("late.mp4"), 1);
        QCOMPARE(names.removeDuplicates(), 0);
        QCOMPARE(m->dataObject(m->index(names.indexOf(played), 0))->play_state(), 1);
        QCOMPARE(q->classifyName(1), QString("A50"));
        QCOMPARE(q->historyWidget()->historyCount(), 1);
        QVERIFY(messages.seen.isEmpty());
    }

    // A journal left alone: of a newer format (kept as it is, the changes of
    // this run saved whole in the file), or damaged in the middle (read up
    // to the damage, the rest kept aside, the user told).
    void journalNotUsable()
    {
        makeLibrary(file(), 5);
        {
            auto p = loaded(file());
            p->slot_classifyRename("first", 1);
            p->slot_classifyRename("second", 1);
            p->slot_classifyRename("third", 1);
            QVERIFY(p->saveLibrary());
        }
        QByteArray j = bytesOf(journal());
        // The second record (the rename to "second") damaged.
        const int second = 16 + 8 + int(uchar(j[16])) + 8 + 2;
        j[second + 6] = char(j[second + 6] ^ 0x20);
        QFile f(journal());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(j);
        f.close();
        {
            auto p = loaded(file());
            QCOMPARE(p->classifyName(1), QString("first"));
            QCOMPARE(messages.seen.size(), 1);
            QVERIFY(messages.seen.first().contains("损坏"));
            const QStringList aside = QDir(dir).entryList({"QuillMediaPlayer.xml.journal-damaged-*"});
            QCOMPARE(aside.size(), 1);
            QCOMPARE(bytesOf(dir + "/" + aside.first()), j.mid(16 + 8 + int(uchar(j[16]))));
        }

        // A newer journal: not read, not changed; this run saves the file.
        QByteArray newer = bytesOf(journal());
        newer[8] = char(LibraryJournal::kFormatVersion + 1);
        QFile g(journal());
        QVERIFY(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(newer);
        g.close();
        messages.seen.clear();
        {
            auto p = loaded(file());
            QVERIFY(!p->libraryStore()->active());
            QCOMPARE(messages.seen.size(), 1);
            p->slot_classifyRename("fourth", 1);
            QVERIFY(p->saveLibrary());
        }
        QCOMPARE(bytesOf(journal()), newer);
        QVERIFY(bytesOf(file()).contains("fourth"));
    }

    // A process killed at any point of a journal append or of a rewrite of
    // the library file: the library reads, and every change it reported
    // saved is in it.
    void crashLeavesEveryChangeReportedSaved_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("point");
        for (const char* p : {"append-half-written", "append-written", "append-synced"})
            QTest::newRow(p) << "append" << p;
        for (const char* p : {"replace-library-written", "replace-library-renamed", "replace-journal-written",
                              "replace-journal-renamed"})
            QTest::newRow(p) << "rewrite" << p;
    }

    void crashLeavesEveryChangeReportedSaved()
    {
        QFETCH(QString, phase);
        QFETCH(QString, point);
        makeLibrary(file(), 30);
        { auto first = loaded(file()); } // the journal exists from the first start on

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QMP_STORE_CRASH_CHILD", file() + "|" + phase + "|" + point);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit); // killed at the point
        QList<int> saved;
        bool rewriting = false;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("saved ")) saved << line.mid(6).toInt();
            if (line == "rewrite") rewriting = true;
        }
        QVERIFY(!saved.isEmpty());
        QCOMPARE(rewriting, phase == "rewrite");

        messages.seen.clear();
        auto p = loaded(file());
        QVERIFY(p->isLibraryLoaded());
        QVERIFY(messages.seen.isEmpty()); // a torn end is dropped quietly
        QCOMPARE(p->manager(0)->model()->rowCount(), 30);
        QStringList history;
        for (int r = 0; r < p->historyWidget()->historyCount(); ++r) history << p->historyWidget()->historyRow(r).at(2);
        for (int i : saved) {
            TreeItemDataImpl* d = p->manager(0)->model()->dataObject(p->manager(0)->model()->index(i, 0));
            QVERIFY2(d->play_state() != 0, qPrintable(QString("row %1").arg(i)));
            QVERIFY(history.contains(d->nick_name()));
        }
        if (!saved.isEmpty()) {
            // The last rename reported saved, or the one after it (made, then
            // killed before it was reported).
            const QString name = p->classifyName(1);
            QVERIFY2(name == QString("A%1").arg(saved.last()) || name == QString("A%1").arg(saved.last() + 1),
                     qPrintable(name));
        }
        // And it goes on: a change after the crash is kept too.
        p->slot_classifyRename("after", 1);
        QVERIFY(p->saveLibrary());
        p.reset();
        QCOMPARE(loaded(file())->classifyName(1), QString("after"));
    }
};

int main(int argc, char** argv)
{
    const QByteArray crash = qgetenv("QMP_STORE_CRASH_CHILD");
    if (!crash.isEmpty()) {
        const QStringList parts = QString::fromUtf8(crash).split('|');
        return runCrashChild(parts.value(0), parts.value(1), parts.value(2));
    }
    qmptest::isolateEnvironment();
    QMPApp::setAutoInitialize(false);
    QMPApp app(argc, argv);
    TestLibraryStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_librarystore.moc"
