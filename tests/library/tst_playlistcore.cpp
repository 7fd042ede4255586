// PlayListCore: adding records, play states, delete, the neighbour walk in the
// shown order, random play, link folder refresh and the small updates.
#include "library/findproxymodel.h"
#include "library/playlistcore.h"
#include "library/rowpaths.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "records.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>
#include <random>
#include <vector>

namespace {

struct Recorder : UserMessageSink, PlayListHost
{
    QStringList messages; // "title|text"
    QStringList calls;    // what the core asked of its host
    void information(const QString& title, const QString& text) override { messages << title + "|" + text; }
    void playLocalFile(const QString& path, int kind) override { calls << QString("local %1 %2").arg(path).arg(kind); }
    void playLinkFile(int id, int a, int s, const QString& link, int kind, const QString&, const QString&) override
    {
        calls << QString("link %1 %2 %3 %4 %5").arg(id).arg(a).arg(s).arg(link).arg(kind);
    }
    void stopPlayFile(const QString& uuid) override { calls << "stop " + uuid; }
    void revealInExplorer(const QString& path) override { calls << "reveal " + path; }
    void setCurrentRow(const QModelIndex& p) override
    {
        calls << "current " + p.data(Qt::ToolTipRole).toString() +
                     (p.model() && p.model()->inherits("QSortFilterProxyModel") ? " (proxy)" : "");
    }
    void repaintRows() override {}
    QString playing;
    QString playingLocalPath() const override { return playing; }
};

using qmptest::folderRec;
using qmptest::rec;

QString nameOf(const PlayListCore& c, const QModelIndex& i)
{
    TreeItemDataImpl* d = c.model()->dataObject(i);
    return d ? d->nick_name() : QString();
}

// Every row in model order: name#order_num, files indented under folders.
QStringList dumpTree(const PlayListCore& c)
{
    QStringList out;
    for (int i = 0; i < c.model()->rowCount(); ++i) {
        const QModelIndex top = c.model()->index(i, 0);
        out << nameOf(c, top) + "#" + QString::number(c.model()->dataObject(top)->order_num());
        for (int j = 0; j < c.model()->rowCount(top); ++j) out << "  " + nameOf(c, c.model()->index(j, 0, top));
    }
    return out;
}

// Top-level rows in the order the proxy shows them.
QStringList shownOrder(const PlayListCore& c)
{
    QStringList out;
    for (int i = 0; i < c.proxy()->rowCount(); ++i)
        out << nameOf(c, c.proxy()->mapToSource(c.proxy()->index(i, 0)));
    return out;
}

} // namespace

class TestPlayListCore : public QObject
{
    Q_OBJECT
    Recorder r;

    // The walk fixture: f0, A(a1, a2), E(empty), B(b1), f1 in model order.
    QMap<QString, QString> buildWalk(PlayListCore& c)
    {
        QMap<QString, QString> uuids;
        auto add = [&](const FileItemInfo& x) {
            c.addItem(x);
            uuids.insert(x.nick_name, x.uuid);
        };
        add(rec("f0"));
        add(folderRec("/lib/A"));
        add(rec("a1", "/lib/A"));
        add(rec("a2", "/lib/A"));
        add(folderRec("/lib/E"));
        add(folderRec("/lib/B"));
        add(rec("b1", "/lib/B"));
        add(rec("f1"));
        return uuids;
    }

private slots:
    void initTestCase() { setUserMessageSink(&r); }
    void init()
    {
        r.messages.clear();
        r.calls.clear();
        r.playing.clear();
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    void addItemFoldsAndNumbers()
    {
        PlayListCore c;
        const FileItemInfo single = rec("single.mp4");
        c.addItem(single);
        c.addItem(folderRec("/lib/F"));
        QCOMPARE(c.nextOrderNumber(), 2);
        FileItemInfo inside = rec("in.mp4", "/lib/F");
        inside.order_num = 77;
        c.addItem(inside);
        QCOMPARE(c.nextOrderNumber(), 2); // a file under its folder takes no number
        QCOMPARE(c.model()->rowCount(), 2);
        const QModelIndex folder = c.model()->index(1, 0);
        QCOMPARE(c.model()->rowCount(folder), 1);
        QCOMPARE(c.model()->dataObject(c.model()->index(0, 0, folder))->order_num(), 77);
        QCOMPARE(c.model()->dataObject(c.model()->index(0, 0))->order_num(), 0);
        QCOMPARE(c.model()->dataObject(folder)->order_num(), 1);

        // Duplicates: the same path under the same parent is dropped.
        c.addItem(single);
        c.addItem(inside);
        c.addItem(folderRec("/lib/F"));
        QCOMPARE(c.model()->rowCount(), 2);
        QCOMPARE(c.model()->rowCount(folder), 1);
        QCOMPARE(c.nextOrderNumber(), 2);
        // The same path as a single file is another row (another parent).
        FileItemInfo sameOutside = inside;
        sameOutside.folder_path.clear();
        c.addItem(sameOutside);
        QCOMPARE(c.model()->rowCount(), 3);
        QCOMPARE(c.model()->dataObject(c.model()->index(2, 0))->order_num(), 2);
    }

    // A batch gives the rows one-at-a-time adding gives, with the new
    // top-level rows placed in one insertion, in every sort order (by name
    // the list is sorted once; by time or type the new rows are placed as
    // they come).
    // A list sorted by name while rows load is sorted once at the end, the
    // order of the names worked out beforehand: the same order as rows
    // placed one by one as they come (equal names in the order they came,
    // names alike in their first characters, short and empty names,
    // characters beyond the BMP, capitals before small letters).
    void heldNameSortLikeLiveSort()
    {
        const QStringList names{"clip10", "clip9", "clip", "clip10", "a", "", "B", "b", QString::fromUtf8("\xf0\x9d\x84\x9ex"),
                                QString::fromUtf8("\xf0\x9d\x84\x9e"), "zz", "clip10x", "Clip", "ab", "a b", "clip10"};
        PlayListCore live, held;
        live.setSortType(2);
        held.setLoading(true);
        held.setSortType(2);
        for (int i = 0; i < names.size(); ++i) {
            FileItemInfo r = rec(names.at(i));
            r.path = QString("/lib/%1/").arg(i) + names.at(i);
            for (PlayListCore* c : {&live, &held}) c->addItem(r);
        }
        held.setLoading(false);
        auto order = [](const PlayListCore& c) {
            QStringList out;
            for (int i = 0; i < c.proxy()->rowCount(); ++i) {
                const QModelIndex src = c.proxy()->mapToSource(c.proxy()->index(i, 0));
                out << c.model()->dataObject(src)->path();
            }
            return out;
        };
        QCOMPARE(order(held), order(live));
        QCOMPARE(order(held).mid(0, 4), (QStringList{"/lib/5/", "/lib/6/B", "/lib/12/Clip", "/lib/4/a"}));
        QCOMPARE(order(held).filter(QRegularExpression("/clip10$")), (QStringList{"/lib/0/clip10", "/lib/3/clip10", "/lib/15/clip10"}));
    }

    // A long list has the names' order worked out on a thread: it stays as
    // it is meanwhile, then shows the order of the names (equal names in the
    // order they came). Rows added meanwhile are sorted in too; a sort type
    // chosen meanwhile wins; a list dropped meanwhile goes cleanly.
    void nameOrderFromAThread()
    {
        FindProxyModel::setThreadedSortRows(1);
        std::mt19937 rng(7);
        QStringList names;
        for (int i = 0; i < 300; ++i)
            names << QString("Season %1 x%2").arg(rng() % 40).arg(rng() % 7) + (i % 5 ? QString::fromUtf8("集") : "");
        names << "" << "S" << "Seas" << "Season";
        auto add = [](PlayListCore& c, const QString& name, int i) {
            FileItemInfo r = rec(name);
            r.path = QString("/lib/%1/").arg(i) + name;
            c.addItem(r);
        };
        auto order = [](const PlayListCore& c) {
            QStringList out;
            for (int i = 0; i < c.proxy()->rowCount(); ++i)
                out << c.model()->dataObject(c.proxy()->mapToSource(c.proxy()->index(i, 0)))->path();
            return out;
        };
        auto byName = [&names](int count) {
            std::vector<int> rows(static_cast<size_t>(count));
            std::iota(rows.begin(), rows.end(), 0);
            std::stable_sort(rows.begin(), rows.end(), [&names](int a, int b) { return names.at(a) < names.at(b); });
            QStringList out;
            for (int i : rows) out << QString("/lib/%1/").arg(i) + names.at(i);
            return out;
        };

        PlayListCore held;
        held.setLoading(true);
        held.setSortType(2);
        for (int i = 0; i < names.size() - 1; ++i) add(held, names.at(i), i);
        const QStringList before = order(held);
        QSignalSpy later(held.findProxy(), &FindProxyModel::sortedByNameLater);
        held.setLoading(false);
        QVERIFY(held.findProxy()->isSortingByName());
        QCOMPARE(order(held), before);
        // Rows come and go meanwhile.
        add(held, names.last(), names.size() - 1);
        held.remove(held.model()->index(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!held.findProxy()->isSortingByName(), 60000);
        QCOMPARE(order(held), byName(names.size()).filter(QRegularExpression("^(?!/lib/0/)")));
        QCOMPARE(later.count(), 1);
        // Kept sorted after.
        names << "A";
        add(held, names.last(), names.size() - 1);
        QTRY_VERIFY_WITH_TIMEOUT(!held.findProxy()->isSortingByName(), 60000);
        const QStringList all = byName(names.size()).filter(QRegularExpression("^(?!/lib/0/)"));
        QCOMPARE(order(held), all);

        // Another sort type chosen meanwhile: the order by name never comes.
        held.setSortType(1);
        const QStringList byTime = order(held);
        QVERIFY(byTime != all);
        held.setSortType(2);
        QVERIFY(held.findProxy()->isSortingByName());
        held.setSortType(1);
        QVERIFY(!held.findProxy()->isSortingByName());
        QCOMPARE(order(held), byTime);
        // A load begun meanwhile sorts once its rows are in.
        held.setSortType(2);
        held.setLoading(true);
        QVERIFY(!held.findProxy()->isSortingByName());
        held.setLoading(false);
        QTRY_VERIFY_WITH_TIMEOUT(!held.findProxy()->isSortingByName(), 60000);
        QCOMPARE(order(held), all);

        {
            PlayListCore dropped;
            for (int i = 0; i < 50; ++i) add(dropped, names.at(i), i);
            dropped.setSortType(2);
            QVERIFY(dropped.findProxy()->isSortingByName());
        }
        FindProxyModel::setThreadedSortRows(0);
    }

    void batchAddsLikeOneByOne_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::newRow("by time") << 1;
        QTest::newRow("by name") << 2;
        QTest::newRow("by type") << 3;
    }
    void batchAddsLikeOneByOne()
    {
        QFETCH(int, sortType);
        const QList<FileItemInfo> before = {folderRec("/lib/Old"), rec("old1", "/lib/Old"), rec("z-single")};
        const QList<FileItemInfo> batch = {
            rec("o2", "/lib/Old"),     // into a folder already listed
            folderRec("/lib/New"),     rec("n1", "/lib/New"), rec("n1", "/lib/New"), folderRec("/lib/New"),
            rec("m-single"),           rec("z-single"),       rec("a-single"),       rec("o2", "/lib/Old"),
            folderRec("/lib/Old"),     rec("orphan", "/lib/Gone"), // no folder yet: a top-level row
            folderRec("/lib/Gone"),    rec("late", "/lib/Gone"),   // folds under the gathered folder
            rec("n2", "/lib/New"),
        };
        PlayListCore one, many;
        for (PlayListCore* c : {&one, &many}) {
            c->setSortType(sortType);
            for (const FileItemInfo& r : before) c->addItem(r);
        }
        for (const FileItemInfo& r : batch) one.addItem(r);

        QSignalSpy inserted(many.model(), &QAbstractItemModel::rowsInserted);
        {
            PlayListCore::BatchScope outer;
            {
                PlayListCore::BatchScope inner;
                for (const FileItemInfo& r : batch) many.addItem(r);
            }
            QCOMPARE(many.model()->rowCount(), 2); // still gathering
        }
        int topInserts = 0;
        for (const QList<QVariant>& args : inserted) topInserts += !args.at(0).value<QModelIndex>().isValid();
        QCOMPARE(topInserts, 1);

        QCOMPARE(dumpTree(many), dumpTree(one));
        QCOMPARE(dumpTree(many),
                 QStringList({"Old#0", "  old1", "  o2", "z-single#1", "New#2", "  n1", "  n2", "m-single#3",
                              "a-single#4", "orphan#5", "Gone#6", "  late"}));
        QCOMPARE(many.nextOrderNumber(), one.nextOrderNumber());
        QCOMPARE(shownOrder(many), shownOrder(one));
        const QMap<int, QStringList> expected{
            {1, {"Old", "z-single", "New", "m-single", "a-single", "orphan", "Gone"}},
            {2, {"Gone", "New", "Old", "a-single", "m-single", "orphan", "z-single"}},
            {3, {"Old", "New", "Gone", "z-single", "m-single", "a-single", "orphan"}},
        };
        QCOMPARE(shownOrder(many), expected.value(sortType));
        // Sorting stays live after the batch.
        many.addItem(rec("b-single"));
        one.addItem(rec("b-single"));
        QCOMPARE(shownOrder(many), shownOrder(one));
        if (sortType == 2) QCOMPARE(shownOrder(many).at(4), QString("b-single"));
        // Every lookup knows the new rows.
        QVERIFY(many.findByUuid(batch.at(12).uuid).isValid());
    }

    // A list filled in several runs while a scope is open (the library file
    // hands its records over in runs) is sorted once, when the scope closes,
    // into the order one run would give.
    void runsInAScopeAreSortedOnce()
    {
        // On a disk that is away: kept without looking for each file.
        auto away = [](const char* name) {
            FileItemInfo r = rec(name);
            r.path = QString("/qmp-disk-that-is-away/") + name;
            r.is_parent = true;
            return r;
        };
        QList<FileItemInfo> first, second;
        for (const char* n : {"m", "c", "x"}) first << away(n);
        for (const char* n : {"b", "z", "a"}) second << away(n);
        PlayListCore one, runs;
        one.setSortType(2);
        runs.setSortType(2);
        one.addItems(first + second);
        QSignalSpy sorted(runs.proxy(), &QAbstractItemModel::layoutChanged);
        {
            PlayListCore::BatchScope scope;
            runs.addItems(first);
            runs.addItems(second);
            QCOMPARE(runs.model()->rowCount(), 6);
            QCOMPARE(sorted.count(), 0);
        }
        QCOMPARE(sorted.count(), 1);
        QCOMPARE(shownOrder(runs), shownOrder(one));
        QCOMPARE(shownOrder(runs), QStringList({"a", "b", "c", "m", "x", "z"}));
        // Sorting stays live after the scope.
        runs.addItem(rec("d"));
        QCOMPARE(shownOrder(runs).at(3), QString("d"));
    }

    void addItemsBuildsTheTree()
    {
        QTemporaryDir dir;
        auto touch = [&](const QString& name) {
            QFile f(dir.path() + "/" + name);
            f.open(QIODevice::WriteOnly);
            return f.fileName();
        };
        QDir(dir.path()).mkpath("F");
        FileItemInfo orphan = rec("orphan");
        orphan.path = touch("orphan.mp4");
        FileItemInfo folder = folderRec(dir.path() + "/F");
        folder.is_parent = true;
        folder.order_num = 41;
        FileItemInfo c1 = rec("c1", folder.path);
        c1.path = touch("F/c1.mp4");
        FileItemInfo gone = rec("gone", folder.path); // no file on disk: dropped
        FileItemInfo link;
        newFileItem(link);
        link.is_link = link.is_folder = link.is_parent = true;
        link.path = link.folder_path = link.link_url = link.nick_name = "remote-link";
        link.order_num = 7;
        FileItemInfo linkFile = rec("remote.mp4");
        linkFile.is_link = true; // listed by the service: kept without a file

        PlayListCore c;
        const QList<FileItemInfo> list{orphan, folder, c1, gone, link, linkFile};
        c.addItems(list);
        QCOMPARE(c.model()->rowCount(), 3);
        QCOMPARE(nameOf(c, c.model()->index(0, 0)), QString("orphan"));
        const QModelIndex f = c.model()->index(1, 0);
        QCOMPARE(c.model()->rowCount(f), 1);
        QCOMPARE(nameOf(c, c.model()->index(0, 0, f)), QString("c1"));
        QCOMPARE(c.model()->rowCount(c.model()->index(2, 0)), 1);
        QCOMPARE(c.nextOrderNumber(), 42); // above every loaded top-level number
        QVERIFY(c.hasLinkUrl("remote-link"));
        QVERIFY(!c.hasLinkUrl("other"));

        // No duplicate check: loading the same list twice keeps both.
        c.addItems(list);
        QCOMPARE(c.model()->rowCount(), 6);
        // A row added one by one afterwards never reuses a loaded number.
        c.addItem(rec("new.mp4"));
        QCOMPARE(c.model()->dataObject(c.model()->index(6, 0))->order_num(), 42);
        // The first of two equal uuids in model order is the one found.
        QCOMPARE(c.findByUuid(c1.uuid), c.model()->index(0, 0, f));
    }

    // A missing file is dropped only when its folder is there: under a folder
    // that cannot be reached (a disk that is away) the row stays, marked.
    // Folders with many entries of the list are read once instead of asked
    // about per entry: both ways give the same rows.
    void addItemsKeepsRowsOfAnUnreachableDisk_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("asked one by one") << 0;
        QTest::newRow("folders read whole") << 10;
    }
    void addItemsKeepsRowsOfAnUnreachableDisk()
    {
        QFETCH(int, padding);
        QTemporaryDir dir;
        const QString here = dir.path() + "/here";
        const QString away = dir.path() + "/unplugged/Movies"; // its disk is not mounted
        QDir().mkpath(here);
        QFile(here + "/present.mp4").open(QIODevice::WriteOnly);
        auto item = [](const QString& path, bool parent, bool folder = false) {
            FileItemInfo r = folder ? folderRec(path) : rec(QFileInfo(path).fileName());
            r.path = path;
            r.is_parent = parent;
            r.is_exist = !parent; // stored flags are not trusted
            return r;
        };
        QList<FileItemInfo> list;
        QStringList expected;
        for (int i = 0; i < padding; ++i) {
            QFile(here + QString("/pad%1").arg(i)).open(QIODevice::WriteOnly);
            list << item(here + QString("/pad%1").arg(i), true) << item(away + QString("/gap%1").arg(i), true)
                 << item(dir.path() + QString("/unplugged/F%1").arg(i), true, true);
            expected << QString("pad%1").arg(i) << QString("gap%1?").arg(i) << QString("F%1?").arg(i);
        }
        // Hidden and non-ASCII names are found in a folder read whole too.
        for (const QString& name : {QString(".hidden.mp4"), QString::fromUtf8("日本 é.mp4")}) {
            QFile(here + "/" + name).open(QIODevice::WriteOnly);
            list << item(here + "/" + name, true);
            expected << name;
        }
        list << item(here + "/present.mp4", true)
             << item(here + "/deleted.mp4", true)                  // folder there: dropped
             << item(away + "/clip.mp4", true)                     // kept, missing
             << item(here + "/gone", true, true)                   // folder row deleted: dropped ...
             << item(here + "/gone/a.mp4", false)                  // ... with its files
             << item(away, true, true)                             // folder row on the missing disk: kept
             << item(away + "/b.mp4", false)                       // kept, missing
             << item(away + "/removed.mp4", false);                // kept too: the disk decides
        expected << "present.mp4" << "clip.mp4?" << "Movies?" << "  b.mp4?" << "  removed.mp4?";
        PlayListCore c;
        c.addItems(list);
        QStringList rows;
        for (int i = 0; i < c.model()->rowCount(); ++i) {
            const QModelIndex top = c.model()->index(i, 0);
            rows << QFileInfo(c.model()->dataObject(top)->path()).fileName() +
                        (c.model()->dataObject(top)->is_exist() ? "" : "?");
            for (int k = 0; k < c.model()->rowCount(top); ++k) {
                TreeItemDataImpl* d = c.model()->dataObject(c.model()->index(k, 0, top));
                rows << "  " + QFileInfo(d->path()).fileName() + (d->is_exist() ? "" : "?");
            }
        }
        QCOMPARE(rows, expected);
    }

    // Loading into a sorted list: one insertion, sorted once, and the list
    // keeps sorting rows added afterwards.
    void addItemsIntoASortedList()
    {
        QTemporaryDir dir;
        QList<FileItemInfo> list;
        for (const char* name : {"c", "A", "b"}) {
            FileItemInfo r = rec(name);
            r.path = dir.path() + "/" + name;
            QFile(r.path).open(QIODevice::WriteOnly);
            r.is_parent = true;
            list << r;
        }
        PlayListCore c;
        c.setSortType(2);
        QSignalSpy inserted(c.model(), &QAbstractItemModel::rowsInserted);
        c.addItems(list);
        QCOMPARE(inserted.count(), 1);
        auto shown = [&] {
            QStringList names;
            for (int i = 0; i < c.proxy()->rowCount(); ++i) names << c.proxy()->index(i, 0).data(Qt::ToolTipRole).toString();
            return names;
        };
        QCOMPARE(shown(), (QStringList{"A", "b", "c"}));
        QVERIFY(c.proxy()->dynamicSortFilter());
        c.addItem(rec("B"));
        QCOMPARE(shown(), (QStringList{"A", "B", "b", "c"}));
    }

    void playStatesAndRequests()
    {
        PlayListCore c;
        c.setHost(&r);
        FileItemInfo a = rec("a.mp4");
        FileItemInfo b = rec("b.mp3");
        b.is_video = false;
        b.is_audio = true;
        FileItemInfo other = rec("c.bin");
        other.is_video = false;
        FileItemInfo link = rec("l.mp4");
        link.is_link = true;
        link.id = 5;
        link.account_id = 6;
        link.show_id = 7;
        link.link_url = "LNK";
        for (const FileItemInfo& x : {a, b, other, link}) c.addItem(x);
        c.addItem(folderRec("/lib/F"));
        QSignalSpy history(&c, &PlayListCore::sig_playFileHistory);

        c.play(c.findByUuid(a.uuid));
        QCOMPARE(r.calls, (QStringList{"local /lib/a.mp4 1", "current a.mp4 (proxy)"}));
        QCOMPARE(history.takeFirst(), (QVariantList{"a.mp4", a.uuid}));
        c.play(c.findByUuid(b.uuid));
        QCOMPARE(c.model()->dataObject(c.findByUuid(a.uuid))->play_state(), 1);
        QCOMPARE(c.model()->dataObject(c.findByUuid(b.uuid))->play_state(), 2);
        QCOMPARE(c.lastStartedUuid(), b.uuid);
        c.play(c.findByUuid(b.uuid)); // again: stays the one last started
        QCOMPARE(c.model()->dataObject(c.findByUuid(b.uuid))->play_state(), 2);

        r.calls.clear();
        c.play(c.findByUuid(other.uuid));
        c.play(c.findByUuid(link.uuid));
        QCOMPARE(r.calls, (QStringList{"local /lib/c.bin 0", "current c.bin (proxy)",
                                       "link 5 6 7 LNK 1", "current l.mp4 (proxy)"}));
        // Folders and invalid indexes play nothing.
        r.calls.clear();
        history.clear();
        c.play(c.model()->index(4, 0));
        c.play(QModelIndex());
        QVERIFY(r.calls.isEmpty());
        QVERIFY(history.isEmpty());
        QCOMPARE(c.model()->dataObject(c.findByUuid(b.uuid))->play_state(), 1);
    }

    void removeRevealAndUpdates()
    {
        PlayListCore c;
        c.setHost(&r);
        const FileItemInfo folder = folderRec("/lib/F");
        const FileItemInfo child = rec("x.mp4", "/lib/F");
        FileItemInfo link = rec("l.mp4");
        link.is_link = true;
        c.addItem(folder);
        c.addItem(child);
        c.addItem(link);

        c.updateDuration(child.uuid, 3725);
        c.updateDuration(link.uuid, 99);
        c.updateDuration("{unknown}", 5);
        QCOMPARE(c.model()->dataObject(c.findByUuid(child.uuid))->duration(), qint64(3725));
        QCOMPARE(c.model()->dataObject(c.findByUuid(link.uuid))->duration(), qint64(0));

        c.reveal(c.findByUuid(child.uuid));
        QCOMPARE(r.calls, QStringList{"reveal /lib/F/x.mp4"});
        r.calls.clear();
        c.remove(c.findByUuid(folder.uuid));
        QCOMPARE(r.calls, (QStringList{"stop " + folder.uuid, "stop " + child.uuid}));
        QCOMPARE(c.model()->rowCount(), 1);
        QVERIFY(!c.findByUuid(child.uuid).isValid());
        c.remove(QModelIndex());
        QCOMPARE(c.model()->rowCount(), 1);
    }

    // The files that leave the library take their waiting thumbnail and
    // length requests with them (folder rows: the files under them).
    void removedFilesDropTheirWaitingWork()
    {
        struct Recorder : FileItemSink
        {
            QStringList dropped;
            void queuePreview(const QString&) override {}
            void dropPreview(const QString& path) override { dropped << path; }
            void appendPending(const FileItemInfo&) override {}
        } sink;
        PlayListCore c;
        c.setHost(&r);
        const FileItemInfo folder = folderRec("/lib/G");
        const FileItemInfo a = rec("a.mp4", "/lib/G");
        const FileItemInfo b = rec("b.mp4", "/lib/G");
        const FileItemInfo single = rec("s.mp4");
        FileItemInfo link = rec("l.mp4");
        link.is_link = true;
        for (const FileItemInfo& x : {folder, a, b, single, link}) c.addItem(x);
        // The same files in another list: their work is dropped only once
        // the last row naming them goes (here or in the other list).
        PlayListCore other;
        other.setHost(&r);
        FileItemInfo alsoA = rec("a.mp4", "/lib/G");
        FileItemInfo alsoSingle = single;
        alsoSingle.uuid = "other-single";
        other.addItem(alsoA);
        other.addItem(alsoSingle);
        setFileItemSink(&sink);
        c.remove(c.findByUuid(folder.uuid));
        c.remove(c.findByUuid(link.uuid));
        c.remove(c.findByUuid(single.uuid));
        QCOMPARE(sink.dropped, (QStringList{b.path}));
        other.remove(other.findByUuid(alsoSingle.uuid));
        QCOMPARE(sink.dropped, (QStringList{b.path, single.path}));
        setFileItemSink(nullptr);
    }

    // The count of rows per file stays right through thousands of rows of
    // two lists coming and going in a mixed order: a file's work is dropped
    // once, when its last row goes, and only then.
    void rowCountsPerFileAtScale()
    {
        struct Recorder : FileItemSink
        {
            QStringList dropped;
            void queuePreview(const QString&) override {}
            void dropPreview(const QString& path) override { dropped << path; }
            void appendPending(const FileItemInfo&) override {}
        } sink;
        const int n = 3000;
        PlayListCore one, two;
        QList<FileItemInfo> rows;
        // On a disk that is away: the rows stay.
        for (int i = 0; i < n; ++i) {
            rows << rec(QString("scale%1.mp4").arg(i));
            rows.last().path = "/nowhere-scale/" + rows.last().nick_name;
        }
        one.addItems(rows);
        // The other list names every third file.
        QList<FileItemInfo> again;
        for (int i = 0; i < n; i += 3) {
            FileItemInfo r = rows.at(i);
            r.uuid = QString("again-%1").arg(i);
            again << r;
        }
        two.addItems(again);
        setFileItemSink(&sink);
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        QSet<QString> expected;
        for (int i : order) {
            one.remove(one.findByUuid(rows.at(i).uuid));
            if (i % 3 != 0) expected << rows.at(i).path;
        }
        QCOMPARE(QSet<QString>(sink.dropped.begin(), sink.dropped.end()), expected);
        QCOMPARE(sink.dropped.size(), expected.size());
        for (int i = 0; i < n; ++i) QCOMPARE(rowpaths::isNamed(rows.at(i).path), i % 3 == 0);
        sink.dropped.clear();
        while (two.model()->rowCount() > 0) two.remove(two.model()->index(two.model()->rowCount() / 2, 0));
        QCOMPARE(sink.dropped.size(), again.size());
        QVERIFY(!rowpaths::isNamed(rows.first().path));
        setFileItemSink(nullptr);
    }

    // A length read from the file fills every row of it that has none; one
    // learnt by playing stays; the view hears of each change.
    void readLengthFillsRowsWithoutOne()
    {
        PlayListCore c;
        const FileItemInfo folder = folderRec("/lib/H");
        const FileItemInfo inFolder = rec("m.mp4", "/lib/H");
        FileItemInfo alone = rec("m.mp4");
        alone.path = inFolder.path;
        const FileItemInfo played = rec("p.mp4");
        for (const FileItemInfo& x : {folder, inFolder, alone, played}) c.addItem(x);
        c.updateDuration(played.uuid, 50);
        QSignalSpy changed(c.model(), &QAbstractItemModel::dataChanged);
        QCOMPARE(c.setReadLength(inFolder.path, 125), 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(c.model()->dataObject(c.findByUuid(inFolder.uuid))->duration(), qint64(125));
        QCOMPARE(c.model()->dataObject(c.findByUuid(alone.uuid))->duration(), qint64(125));
        QCOMPARE(c.setReadLength(played.path, 60), 1);
        QCOMPARE(c.model()->dataObject(c.findByUuid(played.uuid))->duration(), qint64(50));
        QCOMPARE(c.setReadLength("/nowhere.mp4", 60), 0);
        // The folder row's own path is no file.
        QCOMPARE(c.setReadLength(folder.path, 60), 0);
        // A renamed file is found under its new path only.
        QCOMPARE(c.followRename(inFolder.path, "/lib/H/n.mp4"), 2);
        QCOMPARE(c.setReadLength(inFolder.path, 1), 0);
        QCOMPARE(c.setReadLength("/lib/H/n.mp4", 1), 2);
    }

    void playByUuidMissing()
    {
        PlayListCore c;
        c.setHost(&r);
        c.playByUuid("{nothing}");
        QCOMPARE(r.messages, QStringList{"提示|无法找到该视频"});
        QVERIFY(r.calls.isEmpty());
    }

    void neighbourWalk_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");
        QTest::newRow("into a folder") << "f0" << 1 << "a1";
        QTest::newRow("inside a folder") << "a1" << 1 << "a2";
        QTest::newRow("last child, over the empty folder") << "a2" << 1 << "b1";
        QTest::newRow("last child to a file") << "b1" << 1 << "f1";
        QTest::newRow("back into a folder's last child") << "b1" << -1 << "a2";
        QTest::newRow("first child back out") << "a1" << -1 << "f0";
        QTest::newRow("previous from the first row") << "f0" << -1 << "";
        QTest::newRow("next from the last row") << "f1" << 1 << "";
        QTest::newRow("unknown, next") << "?" << 1 << "f0";
        QTest::newRow("unknown, previous") << "?" << -1 << "";
        QTest::newRow("from a folder row") << "A" << 1 << "b1";
    }
    void neighbourWalk()
    {
        QFETCH(QString, from);
        QFETCH(int, step);
        QFETCH(QString, expected);
        PlayListCore c;
        c.setHost(&r);
        const QMap<QString, QString> uuids = buildWalk(c); // no sort type: model order shows
        c.playNextOrPrevious(uuids.value(from, "{unknown}"), step);
        if (expected.isEmpty()) {
            QVERIFY(r.calls.isEmpty());
            QVERIFY(c.lastStartedUuid().isEmpty());
        } else {
            QCOMPARE(c.lastStartedUuid(), uuids.value(expected));
        }
    }

    // The walk follows the order the user sees, not the model's.
    void neighbourFollowsTheShownOrder()
    {
        PlayListCore c;
        c.setHost(&r);
        const QMap<QString, QString> uuids = buildWalk(c); // names: f0 A a1 a2 E B b1 f1
        c.setSortType(2); // by name: A, B, E, f0, f1
        QStringList walked;
        QString at;
        for (int i = 0; i < 10; ++i) {
            c.playNextOrPrevious(at, 1);
            if (c.lastStartedUuid() == at) break;
            at = c.lastStartedUuid();
            walked << uuids.key(at);
        }
        QCOMPARE(walked, (QStringList{"a1", "a2", "b1", "f0", "f1"}));
        QModelIndex p = c.neighbour(QModelIndex(), 1);
        QCOMPARE(p.model(), c.proxy());
    }

    void randomPlay()
    {
        PlayListCore c;
        c.setHost(&r);
        c.playRandomRow(); // empty: nothing
        QVERIFY(r.calls.isEmpty());

        c.addItem(folderRec("/lib/E")); // only an empty folder: nothing
        c.setRandomSeed(1);
        for (int i = 0; i < 20; ++i) c.playRandomRow();
        QVERIFY(r.calls.isEmpty());

        // Each sequence on a fresh list: what played last takes part.
        auto sequence = [&](quint32 seed) {
            PlayListCore fresh;
            fresh.setHost(&r);
            const QMap<QString, QString> uuids = buildWalk(fresh);
            fresh.setRandomSeed(seed);
            QStringList picks;
            for (int i = 0; i < 200; ++i) {
                const QString before = fresh.lastStartedUuid();
                fresh.playRandomRow();
                picks << uuids.key(fresh.lastStartedUuid(), before == fresh.lastStartedUuid() ? "same-or-none" : "?");
            }
            return picks;
        };
        const QStringList s1 = sequence(42);
        QCOMPARE(sequence(42), s1); // an injected seed repeats
        QVERIFY(sequence(43) != s1);
        // Every playable row comes up; folder rows never play themselves.
        for (const QString& name : QStringList{"f0", "a1", "a2", "b1", "f1"}) QVERIFY2(s1.contains(name), qPrintable(name));
        for (const QString& name : QStringList{"A", "B", "E", "?"}) QVERIFY(!s1.contains(name));
    }

    // Every playable file comes up about as often as any other, loose or
    // inside a large folder; the file just played never comes twice in a
    // row; a file whose disk is away never comes; while a find narrows the
    // list, only the files found come.
    void randomPlayIsUniformOverFiles()
    {
        PlayListCore c;
        Recorder host;
        c.setHost(&host);
        QHash<QString, QString> names; // uuid -> name
        auto add = [&](const FileItemInfo& f) {
            c.addItem(f);
            names.insert(f.uuid, f.nick_name);
        };
        for (int i = 0; i < 5; ++i) add(rec(QString("loose%1.mp4").arg(i)));
        FileItemInfo away = rec("away.mp4");
        away.is_exist = false;
        add(away);
        add(folderRec("/lib/Big"));
        for (int i = 0; i < 40; ++i) add(rec(QString("big%1.mp4").arg(i), "/lib/Big"));
        const int files = 45;
        const int perFile = 200;

        c.setRandomSeed(7);
        QHash<QString, int> count;
        QString previous;
        for (int i = 0; i < files * perFile; ++i) {
            c.playRandomRow();
            const QString picked = names.value(c.lastStartedUuid());
            QVERIFY2(picked != previous, qPrintable(picked));
            previous = picked;
            ++count[picked];
        }
        QCOMPARE(count.size(), files);
        QVERIFY(!count.contains("away.mp4"));
        QVERIFY(!count.contains("Big"));
        // About 200 each (a spread of some 14): far from the 1,500 a loose
        // clip and the 37 a folder's file got when folders weighed as one row.
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            QVERIFY2(it.value() > perFile / 2 && it.value() < perFile * 3 / 2,
                     qPrintable(QString("%1 picked %2 times").arg(it.key()).arg(it.value())));

        c.findProxy()->setFindText("big1"); // big1, big10 ... big19
        QSet<QString> found;
        for (int i = 0; i < 400; ++i) {
            c.playRandomRow();
            found << names.value(c.lastStartedUuid());
        }
        QCOMPARE(found.size(), 11);
        for (const QString& name : found) QVERIFY2(name.startsWith("big1"), qPrintable(name));

        // The only file found plays again.
        c.findProxy()->setFindText("big7");
        c.playRandomRow();
        QCOMPARE(names.value(c.lastStartedUuid()), QString("big7.mp4"));
        c.playRandomRow();
        QCOMPARE(names.value(c.lastStartedUuid()), QString("big7.mp4"));
    }

    void renameThroughTheCore()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("Trip.2024");
        QFile(dir.path() + "/Trip.2024/clip.mp4").open(QIODevice::WriteOnly);
        PlayListCore c;
        const FileItemInfo folder = folderRec(dir.path() + "/Trip.2024");
        FileItemInfo clip = rec("clip.mp4", folder.path);
        c.addItem(folder);
        c.addItem(clip);
        const QModelIndex f = c.findByUuid(folder.uuid);
        const QModelIndex file = c.findByUuid(clip.uuid);
        QCOMPARE(c.renameOffer(file), QString("clip"));
        QCOMPARE(c.renameOffer(f), QString("Trip.2024")); // a folder's whole name
        QVERIFY(c.applyRename(c.renameOffer(f), f));       // unchanged: nothing to do
        QVERIFY(c.applyRename("Home", f));
        QCOMPARE(c.model()->dataObject(file)->path(), dir.path() + "/Home/clip.mp4");
        QVERIFY(QFileInfo::exists(dir.path() + "/Home/clip.mp4"));
        // Files added later still find the renamed folder.
        c.addItem(rec("next.mp4", dir.path() + "/Home"));
        QCOMPARE(c.model()->rowCount(f), 2);
    }

    // The file being played, or a folder holding it, is not renamed under
    // the player; other rows are.
    void playingFileIsNotRenamed()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Show/sub"));
        QFile(dir.path() + "/Show/sub/e1.mp4").open(QIODevice::WriteOnly);
        QFile(dir.path() + "/Show/e2.mp4").open(QIODevice::WriteOnly);
        QFile(dir.path() + "/ShowX.mp4").open(QIODevice::WriteOnly);
        PlayListCore c;
        c.setHost(&r);
        const FileItemInfo show = folderRec(dir.path() + "/Show");
        const FileItemInfo sub = folderRec(dir.path() + "/Show/sub");
        const FileItemInfo e1 = rec("e1.mp4", sub.path), e2 = rec("e2.mp4", show.path);
        const FileItemInfo other = rec("ShowX.mp4", dir.path());
        for (const FileItemInfo& x : {show, e2, sub, e1, other}) c.addItem(x);
        r.playing = dir.path() + "/Show/./sub/e1.mp4"; // the same file, written otherwise

        const QString file = "重命名失败|该文件已被占用或正在播放中，不允许重命名";
        const QString folder = "重命名失败|该文件夹已被占用或正在播放文件夹内视频，不允许重命名";
        QVERIFY(!c.applyRename("x", c.findByUuid(e1.uuid)));
        QVERIFY(!c.applyRename("x", c.findByUuid(sub.uuid)));
        QVERIFY(!c.applyRename("x", c.findByUuid(show.uuid)));
        QCOMPARE(r.messages, (QStringList{file, folder, folder}));
        QVERIFY(QFileInfo::exists(dir.path() + "/Show/sub/e1.mp4"));
        QCOMPARE(c.model()->dataObject(c.findByUuid(e1.uuid))->path(), e1.path);
        // Confirming the playing file's own name changes nothing and is fine.
        QVERIFY(c.applyRename("e1.mp4", c.findByUuid(e1.uuid)));

        // A sibling, and a name that merely starts like the folder, rename.
        QVERIFY(c.applyRename("e3", c.findByUuid(e2.uuid)));
        QVERIFY(c.applyRename("Other", c.findByUuid(other.uuid)));
        QCOMPARE(r.messages.size(), 3);
        // Nothing playing: the folder renames, and its sub-folder row follows.
        r.playing.clear();
        QVERIFY(c.applyRename("Series", c.findByUuid(show.uuid)));
        QCOMPARE(c.model()->dataObject(c.findByUuid(e1.uuid))->path(), dir.path() + "/Series/sub/e1.mp4");
        QVERIFY(QFileInfo::exists(dir.path() + "/Series/sub/e1.mp4"));
    }

    void refreshLinks()
    {
        PlayListCore c;
        c.setHost(&r);
        QList<QPair<QString, std::function<void(const LinkListReply&)>>> pending;
        c.setLinkListFetcher([&](const QString& link, std::function<void(const LinkListReply&)> done) {
            pending.append(qMakePair(link, done));
        });
        FileItemInfo l1 = folderRec("L1");
        l1.is_link = true;
        l1.link_url = "L1";
        FileItemInfo l2 = l1;
        l2.uuid = "{l2}";
        l2.link_url = l2.path = l2.folder_path = "L2";
        c.addItem(rec("local.mp4"));
        c.addItem(l1);
        FileItemInfo old = rec("old.mp4", "L1");
        old.is_link = true;
        c.addItem(old);
        c.addItem(l2);
        c.setSortType(2);
        c.refreshLinks();
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(0).first, QString("L1"));
        QCOMPARE(pending.at(1).first, QString("L2"));

        // Rows change before the answers come: the folder is found by uuid.
        c.addItem(rec("another.mp4"));
        LinkListReply ok;
        ok.code = 0;
        FileItemInfo n1 = rec("n1.mp4"), n2 = rec("n2.mp4");
        n1.is_link = n2.is_link = true;
        ok.records = {n1, n2};
        pending.at(0).second(ok);
        const QModelIndex fresh = c.findByUuid(l1.uuid);
        QCOMPARE(fresh.row(), 1); // same place in the model
        QCOMPARE(c.model()->rowCount(fresh), 2);
        QCOMPARE(nameOf(c, c.model()->index(1, 0, fresh)), QString("n2.mp4"));
        QVERIFY(!c.findByUuid(old.uuid).isValid());
        // The file that left the link is stopped; the folder row never plays.
        QVERIFY(r.calls.contains("stop " + old.uuid));
        QVERIFY(!r.calls.contains("stop " + l1.uuid));
        QCOMPARE(c.model()->dataObject(fresh)->order_num(), 1);

        // An error changes nothing and is told; an answer for a deleted
        // folder changes nothing.
        LinkListReply bad;
        bad.code = 3;
        bad.message = "链接已失效";
        c.remove(c.findByUuid("{l2}"));
        const int rows = c.model()->rowCount();
        pending.at(1).second(ok);
        QCOMPARE(c.model()->rowCount(), rows);
        c.applyLinkList(l1.uuid, bad);
        QCOMPARE(r.messages, QStringList{"提示|链接已失效"});
        QCOMPARE(c.model()->rowCount(c.findByUuid(l1.uuid)), 2);
    }

    // A file the service still lists (same id) keeps its uuid, so the history
    // finds it, and its play state; the service's order wins.
    void refreshKeepsFilesTheServiceStillLists()
    {
        r.calls.clear();
        PlayListCore c;
        c.setHost(&r);
        c.addItem(folderRec("L", true));
        auto linkFile = [](const QString& name, int id) {
            FileItemInfo f = rec(name, "L");
            f.is_link = true;
            f.link_url = "L";
            f.id = id;
            return f;
        };
        const FileItemInfo a = linkFile("a", 1), b = linkFile("b", 2), x = linkFile("x", -1);
        for (const FileItemInfo& f : {a, b, x}) c.addItem(f);
        c.playByUuid(a.uuid);
        const QString folderUuid = c.model()->dataObject(c.model()->index(0, 0))->uuid();
        r.calls.clear();

        LinkListReply ok;
        ok.code = 0;
        // b is gone; a moved behind a new file; an id the service repeats
        // takes the old uuid once; entries without id never match.
        ok.records = {linkFile("new", 3), linkFile("a2", 1), linkFile("again", 1), linkFile("x", -1)};
        c.applyLinkList(folderUuid, ok);

        const QModelIndex folder = c.findByUuid(folderUuid);
        QCOMPARE(dumpTree(c), (QStringList{"L#0", "  new", "  a2", "  again", "  x"}));
        auto uuidAt = [&](int row) { return c.model()->dataObject(c.model()->index(row, 0, folder))->uuid(); };
        QCOMPARE(uuidAt(1), a.uuid);
        QCOMPARE(c.findByUuid(a.uuid).parent(), folder);
        QCOMPARE(c.model()->dataObject(c.findByUuid(a.uuid))->play_state(), 2);
        QVERIFY(uuidAt(2) != a.uuid);
        QVERIFY(uuidAt(3) != x.uuid);
        QVERIFY(!c.findByUuid(b.uuid).isValid());
        QCOMPARE(r.calls, (QStringList{"stop " + b.uuid, "stop " + x.uuid}));
        // The history row of a plays it still, as the same row.
        c.playByUuid(a.uuid);
        QCOMPARE(r.calls.filter("link ").size(), 1);
        QVERIFY(r.calls.filter("link ").first().startsWith("link 1 "));
        QCOMPARE(c.lastStartedUuid(), a.uuid);
    }

    // However many links fail in one refresh, and whether the answers come
    // at once or later, the user gets one message when the last is in.
    void refreshFailuresGiveOneMessage()
    {
        struct Case
        {
            const char* name;
            QStringList messages; // per link, in row order; "" = success
            QString told;         // the one message, "" = none
        };
        const QList<Case> cases{
            {"one failure", {"", "链接已失效", ""}, "提示|链接已失效"},
            {"same message", {"链接已失效", "", "链接已失效"}, "提示|A、C：链接已失效"},
            {"two messages", {"服务繁忙", "链接已失效", "服务繁忙"}, "提示|A、C：服务繁忙\nB：链接已失效"},
            {"all good", {"", "", ""}, ""},
        };
        for (const Case& k : cases) {
            for (const bool atOnce : {false, true}) {
                r.messages.clear();
                PlayListCore c;
                c.setHost(&r);
                QStringList folderUuids;
                for (const char* n : {"A", "B", "C"}) {
                    FileItemInfo l = folderRec(n, true);
                    folderUuids << l.uuid;
                    c.addItem(l);
                    FileItemInfo f = rec("f", n);
                    f.is_link = true;
                    c.addItem(f);
                }
                c.setSortType(2);
                auto answer = [&](const QString& link) {
                    LinkListReply rep;
                    const QString m = k.messages.at(QStringList({"A", "B", "C"}).indexOf(link));
                    rep.code = m.isEmpty() ? 0 : 7;
                    rep.message = m;
                    return rep;
                };
                QList<QPair<QString, std::function<void(const LinkListReply&)>>> pending;
                c.setLinkListFetcher([&](const QString& link, std::function<void(const LinkListReply&)> done) {
                    if (atOnce) done(answer(link));
                    else pending.append(qMakePair(link, done));
                });
                c.refreshLinks();
                // Answers arrive out of row order.
                for (int i = pending.size() - 1; i >= 0; --i) {
                    QVERIFY2(r.messages.isEmpty(), k.name);
                    pending.at(i).second(answer(pending.at(i).first));
                }
                const QStringList told = k.told.isEmpty() ? QStringList() : QStringList{k.told};
                QVERIFY2(r.messages == told, qPrintable(QString("%1 %2: %3").arg(k.name).arg(atOnce).arg(r.messages.join(" / "))));
                for (int i = 0; i < 3; ++i) {
                    const int files = c.model()->rowCount(c.findByUuid(folderUuids[i]));
                    QCOMPARE(files, k.messages[i].isEmpty() ? 0 : 1); // failures keep their rows
                }
            }
        }
    }

    // A file or folder renamed on disk from another list: rows at the old
    // path or inside the old folder follow; look-alike paths, links and
    // unrelated rows stay; the folder index finds the folder by its new path.
    void followRenameMovesRowsAtAndUnderThePath()
    {
        PlayListCore c;
        c.addItem(folderRec("/m/old"));
        c.addItem(rec("a.mp4", "/m/old"));
        c.addItem(folderRec("/m/older")); // shares the prefix, not the folder
        c.addItem(rec("b.mp4", "/m/older"));
        c.addItem(rec("c.mp4", "/m/old/sub")); // top-level file deeper inside
        FileItemInfo link = folderRec("/m/old/linked", true);
        link.link_url = "L1";
        c.addItem(link);
        QSignalSpy changed(c.model(), &QAbstractItemModel::dataChanged);

        QCOMPARE(c.followRename("/m/old", "/m/new"), 3);
        QCOMPARE(changed.count(), 3);

        QStringList paths;
        for (int r = 0; r < c.model()->rowCount(); ++r) {
            const QModelIndex top = c.model()->index(r, 0);
            TreeItemDataImpl* d = c.model()->dataObject(top);
            paths << d->path() + "|" + d->nick_name() + "|" + d->folder_path();
            for (int k = 0; k < c.model()->rowCount(top); ++k) {
                TreeItemDataImpl* cd = c.model()->dataObject(c.model()->index(k, 0, top));
                paths << "  " + cd->path() + "|" + cd->nick_name() + "|" + cd->folder_path();
            }
        }
        QCOMPARE(paths, QStringList({"/m/new|new|/m/new", "  /m/new/a.mp4|a.mp4|/m/new",
                                     "/m/older|older|/m/older", "  /m/older/b.mp4|b.mp4|/m/older",
                                     "/m/new/sub/c.mp4|c.mp4|/m/new/sub", "/m/old/linked|linked|/m/old/linked"}));
        // A file imported into the renamed folder later still finds its row.
        c.addItem(rec("d.mp4", "/m/new"));
        QCOMPARE(c.model()->rowCount(c.model()->index(0, 0)), 2);
        QCOMPARE(c.followRename("/m/gone", "/m/x"), 0);
    }
};

QMP_TEST_MAIN(TestPlayListCore)
#include "tst_playlistcore.moc"
