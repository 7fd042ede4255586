// Finding rows in a classification's list: folding of case and width, one
// and several words, the folders kept for what they hold, sorting and
// stepping through the rows found, rows that arrive or change while a text
// is set, and a list without a text that is shown exactly as before.
#include "library/findproxymodel.h"
#include "library/findtext.h"
#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "qmptest.h"
#include "records.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

struct Host : PlayListHost
{
    QStringList played;
    void playLocalFile(const QString& path, int) override { played << QFileInfo(path).fileName(); }
    void playLinkFile(int, int, int, const QString&, int, const QString&, const QString&) override {}
    void stopPlayFile(const QString&) override {}
    void revealInExplorer(const QString&) override {}
    void setCurrentRow(const QModelIndex&) override {}
    void repaintRows() override {}
};

using qmptest::folderRec;
using qmptest::rec;

// The rows a proxy shows, in its order: files of a folder indented.
QStringList shown(const QAbstractItemModel* proxy)
{
    QStringList out;
    for (int r = 0; r < proxy->rowCount(); ++r) {
        const QModelIndex top = proxy->index(r, 0);
        out << top.data(Qt::ToolTipRole).toString();
        for (int c = 0; c < proxy->rowCount(top); ++c)
            out << "  " + proxy->index(c, 0, top).data(Qt::ToolTipRole).toString();
    }
    return out;
}

// A folder record with its files, as the library file lists them.
QList<FileItemInfo> folder(const QString& path, const QStringList& files)
{
    FileItemInfo f = folderRec(path);
    f.is_parent = true;
    QList<FileItemInfo> out{f};
    for (const QString& name : files) out << rec(name, path);
    return out;
}

// Trip: three files; "Holiday Beach": its name is found by "beach"; Other;
// and a file at the top level. The paths do not exist: the rows stay (their
// folders cannot be reached), marked missing.
void fill(PlayListCore& core)
{
    QList<FileItemInfo> all;
    all << folder("/nowhere/Trip", {"Beach Day.mp4", "ＢＥＡＣＨ night.mp4", "city.mp4"});
    all << folder("/nowhere/Holiday Beach", {"a.mp4", "b.mp4"});
    all << folder("/nowhere/Other", {"x.mp4", "Night Sky.mp4"});
    FileItemInfo single = rec("beachball.mp3", "/nowhere/loose");
    single.is_parent = true;
    all << single;
    // Top-level rows in time order as listed (no two sort keys alike).
    int order = 0;
    for (FileItemInfo& r : all) {
        if (r.is_parent) r.order_num = order++;
    }
    core.addItems(all);
}

const QStringList kEverything{"Trip", "  Beach Day.mp4", "  ＢＥＡＣＨ night.mp4", "  city.mp4",
                              "Holiday Beach", "  a.mp4", "  b.mp4",
                              "Other", "  x.mp4", "  Night Sky.mp4", "beachball.mp3"};

} // namespace

class TestFind : public QObject
{
    Q_OBJECT
private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ascii") << "Beach DAY.mp4" << "beach day.mp4";
        QTest::newRow("full width") << "ＡＢＣ１２" << "abc12";
        QTest::newRow("ideographic space") << "ａ\u3000Ｂ" << "a b";
        QTest::newRow("greek") << "ΣΟΦΙΑ" << "σοφια";
        QTest::newRow("chinese kept") << "海边 Ｄay" << "海边 day";
        QTest::newRow("empty") << "" << "";
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(findtext::fold(text), folded);
    }

    void rowsFound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("files");
        // A folder is kept for the files it holds that are found, and keeps
        // all its files when its own name is found.
        QTest::newRow("one word, case and width")
            << "beach"
            << QStringList{"Trip", "  Beach Day.mp4", "  ＢＥＡＣＨ night.mp4", "Holiday Beach", "  a.mp4",
                           "  b.mp4", "beachball.mp3"}
            << 5;
        QTest::newRow("full-width text") << "ＣＩＴＹ" << QStringList{"Trip", "  city.mp4"} << 1;
        QTest::newRow("two words") << "BEACH night" << QStringList{"Trip", "  ＢＥＡＣＨ night.mp4"} << 1;
        QTest::newRow("two words, other order, ideographic space")
            << "night\u3000beach" << QStringList{"Trip", "  ＢＥＡＣＨ night.mp4"} << 1;
        QTest::newRow("word in two folders")
            << "night" << QStringList{"Trip", "  ＢＥＡＣＨ night.mp4", "Other", "  Night Sky.mp4"} << 2;
        QTest::newRow("no match") << "zebra" << QStringList{} << 0;
        QTest::newRow("part of a word") << "ky.m" << QStringList{"Other", "  Night Sky.mp4"} << 1;
    }
    void rowsFound()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(int, files);
        PlayListCore core;
        fill(core);
        QVERIFY(core.findProxy()->setFindText(text));
        QVERIFY(core.findProxy()->isFinding());
        QCOMPARE(shown(core.proxy()), rows);
        QCOMPARE(core.findProxy()->shownFileCount(), files);
        // An empty text, or white space only, shows the whole list again.
        for (const QString& none : {QString(), QString("   "), QString("\u3000")}) {
            core.findProxy()->setFindText(text);
            core.findProxy()->setFindText(none);
            QVERIFY(!core.findProxy()->isFinding());
            QCOMPARE(shown(core.proxy()), kEverything);
        }
    }

    // Without a text the list is what a plain sort proxy shows, in every
    // sort type.
    void withoutTextTheListIsUnchanged()
    {
        PlayListCore core;
        fill(core);
        QSortFilterProxyModel plain;
        plain.setSourceModel(core.model());
        plain.setDynamicSortFilter(true);
        QCOMPARE(shown(core.proxy()), shown(&plain));
        for (int type : {2, 3, 1}) {
            core.setSortType(type);
            plain.setSortRole(Qt::UserRole + type);
            plain.sort(0);
            if (type == 2) QVERIFY(shown(&plain) != kEverything);
            QCOMPARE(shown(core.proxy()), shown(&plain));
        }
        core.findProxy()->setFindText("beach");
        core.findProxy()->setFindText(QString());
        QCOMPARE(shown(core.proxy()), shown(&plain));
        core.addItem(rec("late.mp4", "/nowhere/Trip"));
        QCOMPARE(shown(core.proxy()), shown(&plain));
        // Whether a row has rows, also for an empty folder and while finding.
        core.addItem(folderRec("/nowhere/Empty"));
        auto holds = [](const QAbstractItemModel* m) {
            QList<bool> out;
            for (int r = 0; r < m->rowCount(); ++r) out << m->hasChildren(m->index(r, 0));
            return out;
        };
        QCOMPARE(holds(core.proxy()), holds(&plain));
        QVERIFY(holds(core.proxy()).contains(false) && holds(core.proxy()).contains(true));
        QVERIFY(core.findProxy()->setFindText("beach"));
        for (int r = 0; r < core.proxy()->rowCount(); ++r) {
            const QModelIndex top = core.proxy()->index(r, 0);
            QCOMPARE(core.proxy()->hasChildren(top), core.proxy()->rowCount(top) > 0);
        }
    }

    void sortingWorksOnTheRowsFound()
    {
        PlayListCore core;
        fill(core);
        core.findProxy()->setFindText("beach");
        core.setSortType(2); // by name
        QCOMPARE(shown(core.proxy()),
                 (QStringList{"Holiday Beach", "  a.mp4", "  b.mp4", "Trip", "  Beach Day.mp4",
                              "  ＢＥＡＣＨ night.mp4", "beachball.mp3"}));
        QVERIFY(core.findProxy()->isFinding());
    }

    // Next and previous (and playing through) go from found row to found
    // row in the order shown.
    void steppingGoesThroughTheRowsFound()
    {
        PlayListCore core;
        Host host;
        core.setHost(&host);
        fill(core);
        core.findProxy()->setFindText("night");
        const auto uuidOf = [&](const QString& name) {
            for (int r = 0; r < core.model()->rowCount(); ++r) {
                const QModelIndex top = core.model()->index(r, 0);
                for (int c = 0; c < core.model()->rowCount(top); ++c) {
                    TreeItemDataImpl* d = core.model()->dataObject(core.model()->index(c, 0, top));
                    if (d->nick_name() == name) return d->uuid();
                }
            }
            return QString();
        };
        core.playByUuid(uuidOf("ＢＥＡＣＨ night.mp4"));
        core.playNextOrPrevious(core.lastStartedUuid(), 1);
        core.playNextOrPrevious(core.lastStartedUuid(), 1); // the last found: nothing after it
        core.playNextOrPrevious(core.lastStartedUuid(), -1);
        QCOMPARE(host.played, (QStringList{"ＢＥＡＣＨ night.mp4", "Night Sky.mp4", "ＢＥＡＣＨ night.mp4"}));
        // The playing row is not among those found: next plays the first
        // found, previous the last.
        host.played.clear();
        core.playByUuid(uuidOf("city.mp4"));
        core.findProxy()->setFindText("beach");
        core.playNextOrPrevious(core.lastStartedUuid(), 1);
        core.playByUuid(uuidOf("x.mp4"));
        core.playNextOrPrevious(core.lastStartedUuid(), -1);
        QCOMPARE(host.played, (QStringList{"city.mp4", "Beach Day.mp4", "x.mp4", "beachball.mp3"}));
    }

    // Rows added while a text is set are shown when found, with their
    // folder; a renamed row is looked at again.
    void changesWhileFinding()
    {
        PlayListCore core;
        fill(core);
        core.findProxy()->setFindText("moon");
        QCOMPARE(shown(core.proxy()), QStringList{});
        core.addItem(rec("Moon Walk.mp4", "/nowhere/Other"));
        core.addItem(rec("sun.mp4", "/nowhere/Other"));
        QCOMPARE(shown(core.proxy()), (QStringList{"Other", "  Moon Walk.mp4"}));
        QCOMPARE(core.findProxy()->shownFileCount(), 1);

        // A link row is renamed in the record only (no disk involved).
        FileItemInfo link = folderRec("link-1", true);
        link.nick_name = "Cloud";
        FileItemInfo file = rec("old name.mp4", "link-1");
        file.is_link = true;
        core.addItem(link);
        core.addItem(file);
        const QModelIndex linkRow = core.model()->index(core.model()->rowCount() - 1, 0);
        QVERIFY(core.applyRename("moon light", core.model()->index(0, 0, linkRow)));
        QCOMPARE(shown(core.proxy()), (QStringList{"Other", "  Moon Walk.mp4", "Cloud", "  moon light.mp4"}));

        // A folder renamed on disk elsewhere, now found by its name, and one
        // no longer found.
        QCOMPARE(core.followRename("/nowhere/Holiday Beach", "/nowhere/Moon Trip"), 3);
        QCOMPARE(core.followRename("/nowhere/Other", "/nowhere/Elsewhere"), 5);
        QCOMPARE(shown(core.proxy()), (QStringList{"Moon Trip", "  a.mp4", "  b.mp4", "Elsewhere",
                                                   "  Moon Walk.mp4", "Cloud", "  moon light.mp4"}));
        core.findProxy()->setFindText("moon trip");
        QCOMPARE(shown(core.proxy()), (QStringList{"Moon Trip", "  a.mp4", "  b.mp4"}));
    }

    // No name needs folding before the first text: a row keeps a folded
    // name only where folding is more than a change of case, made with the
    // row and again after a rename; the rows found are those fold finds.
    void foldedNamesFollowTheRows()
    {
        PlayListCore core;
        fill(core);
        FileItemInfo link = folderRec("link-1", true);
        link.nick_name = "Cloud";
        FileItemInfo file = rec("Old Name.mp4", "link-1");
        file.is_link = true;
        core.addItem(link);
        core.addItem(file);
        const QModelIndex linkRow = core.model()->index(core.model()->rowCount() - 1, 0);
        const QModelIndex renamed = core.model()->index(0, 0, linkRow);
        QVERIFY(!core.model()->dataObject(renamed)->keepsFoldedName());
        // A full-width name keeps its folded form; found by plain letters.
        QVERIFY(core.applyRename(QStringLiteral("ＢＥＡＣＨ house"), renamed));
        QVERIFY(core.model()->dataObject(renamed)->keepsFoldedName());
        core.findProxy()->setFindText("beach");
        const QStringList beach{"Trip", "  Beach Day.mp4", "  ＢＥＡＣＨ night.mp4", "Holiday Beach",
                                "  a.mp4", "  b.mp4", "beachball.mp3"};
        QCOMPARE(shown(core.proxy()), (beach + QStringList{"Cloud", QStringLiteral("  ＢＥＡＣＨ house.mp4")}));
        // Renamed again to a plain name: no folded copy is kept any more.
        QVERIFY(core.applyRename("sea view", renamed));
        QVERIFY(!core.model()->dataObject(renamed)->keepsFoldedName());
        QCOMPARE(shown(core.proxy()), beach);
    }

    // A find made on another thread shows what setFindText shows. A text
    // given while one is under way replaces it; rows that go meanwhile make
    // it look again; an empty text gives the whole list back. The same when
    // the names are taken, and what was found written back, over several
    // turns of the event loop (a long list), the row going in between.
    void findOnAnotherThread_data()
    {
        QTest::addColumn<int>("rowsPerTurn");
        QTest::newRow("in one turn") << 0;
        QTest::newRow("a row a turn") << 1;
    }
    void findOnAnotherThread()
    {
        QFETCH(int, rowsPerTurn);
        PlayListCore here, there;
        fill(here);
        fill(there);
        FindProxyModel* proxy = there.findProxy();
        proxy->setRowsPerTurn(rowsPerTurn);
        QSignalSpy applied(proxy, &FindProxyModel::findApplied);
        proxy->findInBackground("ni");
        proxy->findInBackground("night");
        QVERIFY(proxy->isFindingInBackground());
        there.remove(there.model()->index(0, 0)); // "Trip" goes before the answer comes
        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, 20000);
        QVERIFY(!proxy->isFindingInBackground());
        here.remove(here.model()->index(0, 0));
        here.findProxy()->setFindText("night");
        QCOMPARE(shown(there.proxy()), shown(here.proxy()));
        QCOMPARE(shown(there.proxy()), (QStringList{"Other", "  Night Sky.mp4"}));
        QCOMPARE(applied.first().at(0).toInt(), 1); // files
        QCOMPARE(applied.first().at(1).toInt(), 2); // rows

        // A length that comes changes no name: a find (or a sort by name)
        // under way goes on. A renamed row counts.
        const quint64 changes = proxy->changeCount();
        QCOMPARE(there.setReadLength("/nowhere/Other/x.mp4", 60), 1);
        QCOMPARE(proxy->changeCount(), changes);

        // A row renamed afterwards is looked at again.
        QCOMPARE(there.followRename("/nowhere/Holiday Beach/a.mp4", "/nowhere/Holiday Beach/city night.mp4"), 1);
        QVERIFY(proxy->changeCount() > changes);
        QCOMPARE(shown(there.proxy()), (QStringList{"Holiday Beach", "  city night.mp4", "Other", "  Night Sky.mp4"}));

        proxy->findInBackground(QString());
        QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 2, 20000);
        QVERIFY(!proxy->isFinding());
        QCOMPARE(there.proxy()->rowCount(), 3);
    }
};

QMP_TEST_MAIN(TestFind)
#include "tst_find.moc"
