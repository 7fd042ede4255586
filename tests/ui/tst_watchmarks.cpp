// Watched marks in a classification's list: a folder marked and unmarked at
// once (its row counts "watched/total"), marks that stay when a row is
// deleted and added again and that follow a rename on disk, continue
// watching in a folder and in the whole list, and the marks drawn on the
// covers and before the lengths.
#include "pixels.h"
#include "app/qmpapp.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "playback/transport.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "qmptest.h"
#include "records.h"
#include "windowstub.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QSortFilterProxyModel>
#include <QtTest>

#include <memory>

namespace {
class Starts : public WindowStub
{
public:
    QStringList started;
    void slot_StartPlayFile(QString path, int) override { started << path; }
};

struct QuietMessages : UserMessageSink
{
    QStringList seen;
    void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
};

using qmptest::greenIn;
} // namespace

class TestWatchMarks : public QObject
{
    Q_OBJECT
    Starts window;
    QuietMessages messages;
    std::unique_ptr<PlayListTreeManager> m;
    WatchStore* store = nullptr;
    QString dir;
    FileItemInfo folder;
    QList<FileItemInfo> files;
    FileItemInfo single;

    QString key(const FileItemInfo& r) const { return ResumeStore::localKey(r.path); }
    QModelIndex row(const FileItemInfo& r) const { return m->findByUuid(r.uuid); }
    TreeDelegate::FolderCount count() const
    {
        return m->delegate()->folderCount(m->proxy()->mapFromSource(row(folder)));
    }

private slots:
    void initTestCase()
    {
        setUserMessageSink(&messages);
        QMPApp::instance()->setWindowTargetForTesting(&window);
        store = QMPApp::instance()->transport()->watchStore();
        store->waitForLoad();
        QCOMPARE(watchStore(), store);
    }

    void init()
    {
        window.started.clear();
        m.reset(new PlayListTreeManager);
        m->setSortType(2); // by name
        dir = qmptest::sandboxRoot() + QString("/series-%1").arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(QDir().mkpath(dir));
        folder = qmptest::folderRec(dir);
        folder.is_parent = true;
        files.clear();
        QList<FileItemInfo> rows{folder};
        for (int i = 1; i <= 4; ++i) {
            FileItemInfo r = qmptest::rec(QString("Episode %1.mp4").arg(i), dir);
            QFile f(r.path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            files << r;
            rows << r;
        }
        single = qmptest::rec("A single.mp4", qmptest::sandboxRoot());
        single.is_parent = true;
        single.folder_path.clear();
        QFile f(single.path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        rows << single;
        m->addItems(rows);
        m->view()->expandAll();
    }

    void cleanup()
    {
        QStringList keys;
        for (const FileItemInfo& r : files) keys << key(r);
        store->setWatched(keys << key(single), false);
        store->flush();
        m.reset();
    }

    // The folder's row menu marks all its files, and unmarks them (their
    // places go too).
    void markAndUnmarkAFolder()
    {
        QCOMPARE(count().total, 4);
        QCOMPARE(count().watched, 0);
        store->resumeStore()->noteStop(key(files[2]), 10 * 60000, 50 * 60000);
        m->slot_mark({QPersistentModelIndex(row(folder))}, true);
        for (const FileItemInfo& r : files) QVERIFY(store->isWatched(key(r)));
        QVERIFY(!store->isWatched(key(single)));
        QCOMPARE(count().watched, 4);

        m->slot_mark({QPersistentModelIndex(row(folder))}, false);
        store->flush();
        QCOMPARE(count().watched, 0);
        QCOMPARE(store->mark(key(files[2])).state, WatchStore::State::New);

        // A selection: one file of the folder and the single file.
        m->slot_mark({QPersistentModelIndex(row(files[1])), QPersistentModelIndex(row(single))}, true);
        QCOMPARE(count().watched, 1);
        QVERIFY(store->isWatched(key(single)));
    }

    // Deleting a row forgets nothing: added again, it shows its mark.
    void deleteAndAddAgain()
    {
        m->slot_mark({QPersistentModelIndex(row(files[0]))}, true);
        m->slot_del(row(files[0]));
        QVERIFY(!row(files[0]).isValid());
        QCOMPARE(count().total, 3);
        QCOMPARE(count().watched, 0);
        m->addItem(files[0]);
        QVERIFY(row(files[0]).isValid());
        QCOMPARE(count().watched, 1);
    }

    // A file renamed on disk through the list takes its mark along.
    void renameCarriesTheMark()
    {
        m->slot_mark({QPersistentModelIndex(row(files[3]))}, true);
        QVERIFY(m->core()->applyRename("Finale", row(files[3])));
        const TreeItemDataImpl* d = m->model()->dataObject(row(files[3]));
        QVERIFY(d->path().endsWith("/Finale.mp4"));
        store->flush();
        QVERIFY(store->isWatched(ResumeStore::localKey(d->path())));
        QVERIFY(!store->isWatched(key(files[3])));
        QCOMPARE(count().watched, 1);
        store->setWatched(ResumeStore::localKey(d->path()), false);
    }

    // Continue watching plays the first file in the shown order that is in
    // progress or new: episode 1 and 2 watched, 3 in progress.
    void continueWatching()
    {
        store->setWatched(QStringList{key(files[0]), key(files[1])}, true);
        store->resumeStore()->noteStop(key(files[2]), 10 * 60000, 50 * 60000);
        QVERIFY(m->continueWatching(row(folder)));
        QCOMPARE(window.started, QStringList{files[2].path});

        store->setWatched(key(files[2]), true);
        QVERIFY(m->continueWatching(row(folder)));
        QCOMPARE(window.started.last(), files[3].path);

        // Every file of the folder watched: nothing plays.
        store->setWatched(key(files[3]), true);
        window.started.clear();
        QVERIFY(!m->continueWatching(row(folder)));
        QVERIFY(window.started.isEmpty());
        // The whole list goes on past the folder, to the single file.
        QVERIFY(m->continueWatching());
        QCOMPARE(window.started, QStringList{single.path});
        store->setWatched(key(single), true);
        QVERIFY(!m->continueWatching());
    }

    // Drawn: a check on the cover of a watched file, a bar along the bottom
    // of a cover in progress as long as its place is far; in the list the
    // same before the length; nothing on a new file.
    void marksDrawn()
    {
        for (const FileItemInfo& r : files) m->updateDuration(r.uuid, 1500);
        store->setWatched(key(files[0]), true);
        store->resumeStore()->noteStop(key(files[1]), 40 * 60000, 50 * 60000);
        m->view()->resize(400, 400);
        m->view()->show();
        QVERIFY(QTest::qWaitForWindowExposed(m->view()));
        auto rectOf = [&](const FileItemInfo& r) { return m->view()->visualRect(m->proxy()->mapFromSource(row(r))); };

        m->setCoverMode(true);
        QImage shot = m->view()->viewport()->grab().toImage();
        const QRect w = rectOf(files[0]), p = rectOf(files[1]), n = rectOf(files[3]);
        // The cover sits at the row's left: 58 wide from 2, 5 from the top.
        auto coverOf = [](const QRect& r) { return QRect(r.left() + 2, r.top() + 5, 58, r.height() - 15); };
        const QRect wc = coverOf(w), pc = coverOf(p), nc = coverOf(n);
        QVERIFY(greenIn(shot, QRect(wc.right() - 13, wc.top() + 2, 12, 12)) > 30);
        QCOMPARE(greenIn(shot, QRect(nc.right() - 13, nc.top() + 2, 12, 12)), 0);
        const int bar = greenIn(shot, QRect(pc.left(), pc.bottom() - 2, pc.width(), 3)) / 3;
        QVERIFY2(qAbs(bar - int(0.8 * pc.width())) <= 2, qPrintable(QString::number(bar)));
        QCOMPARE(greenIn(shot, QRect(nc.left(), nc.bottom() - 2, nc.width(), 3)), 0);

        m->setCoverMode(false);
        shot = m->view()->viewport()->grab().toImage();
        // Before the length, right of the name.
        auto markArea = [&](const QRect& r) { return QRect(r.right() - 120, r.top(), 60, r.height()); };
        QVERIFY(greenIn(shot, markArea(w)) > 8);
        QVERIFY(greenIn(shot, markArea(p)) > 8);
        QCOMPARE(greenIn(shot, markArea(n)), 0);
        m->view()->hide();
    }
};

QMP_APP_TEST_MAIN(TestWatchMarks)
#include "tst_watchmarks.moc"
