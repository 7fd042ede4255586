// TreeModel: shape of the tree, roles and sort keys, the proxy's shown order,
// and the lookup tables kept in step with inserts, removals and renames.
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "qmptest.h"

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// Builds a record under "/lib/" without touching the disk. Folders get folder_path equal to path,
// and links get the link_url "link-" plus the name, which the lookup tests search for.
FileItemInfo record(const QString& name, int order = 0, bool folder = false, bool link = false)
{
    FileItemInfo r;
    newFileItem(r);
    r.nick_name = name;
    r.path = "/lib/" + name;
    r.order_num = order;
    r.is_folder = folder;
    r.is_link = link;
    if (folder) r.folder_path = r.path;
    if (link) r.link_url = "link-" + name;
    return r;
}

// Wraps the record in a new data object, appends it under parent and returns the new row's index.
QModelIndex add(TreeModel& m, const FileItemInfo& r, const QModelIndex& parent = QModelIndex())
{
    return m.appendItem(new TreeItemDataImpl(r), parent);
}

// The nick names of the top-level rows as the proxy shows them.
QStringList shown(const QSortFilterProxyModel& p, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    // Reads the tool tip role because rows answer no DisplayRole, and the tool tip holds the nick
    // name.
    for (int i = 0; i < p.rowCount(parent); ++i) out << p.index(i, 0, parent).data(Qt::ToolTipRole).toString();
    return out;
}

} // namespace

class TestTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void indexParentRowCount()
    {
        TreeModel m;
        QCOMPARE(m.rowCount(), 0);
        add(m, record("file"));
        // "file" is top row 0 and "folder" is top row 1 with five children. "empty" is a folder at
        // row 2 with none.
        const QModelIndex folder = add(m, record("folder", 1, true));
        for (int i = 0; i < 5; ++i) add(m, record(QString("child%1").arg(i)), folder);
        const QModelIndex empty = add(m, record("empty", 2, true));

        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.rowCount(folder), 5);
        QCOMPARE(m.rowCount(empty), 0);
        QCOMPARE(m.columnCount(folder), 1);
        // Row 5 is one past the last child, column 1 is past the single column, and row 3 is past
        // the three top rows, so all of these give invalid indexes.
        QVERIFY(!m.index(5, 0, folder).isValid());
        QVERIFY(m.index(4, 0, folder).isValid());
        QVERIFY(!m.index(0, 1).isValid());
        QVERIFY(!m.index(-1, 0).isValid());
        QVERIFY(!m.index(3, 0).isValid());
        const QModelIndex child = m.index(4, 0, folder);
        QCOMPARE(m.rowCount(child), 0);
        QCOMPARE(m.parent(child), folder);
        // The parent index carries its own row at the top level.
        QCOMPARE(m.parent(child).row(), 1);
        QVERIFY(!m.parent(folder).isValid());
        QVERIFY(!m.parent(QModelIndex()).isValid());
        QCOMPARE(m.dataObject(child)->nick_name(), QString("child4"));
        // The invalid index has no data object, so this returns null.
        QVERIFY(!m.dataObject(QModelIndex()));

        // Files never hold rows; folders, even empty ones, may.
        const Qt::ItemFlags file = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        // A row is treated as a file by its is_folder flag, not by its depth, so top-level files
        // and children get the same flags.
        QCOMPARE(m.flags(child), file);
        QCOMPARE(m.flags(m.index(0, 0)), file);
        QCOMPARE(m.flags(folder), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(m.flags(empty), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // The invalid root index answers only ItemIsEnabled.
        QCOMPARE(m.flags(QModelIndex()), Qt::ItemIsEnabled);
        // The horizontal header answers a zero size and no text, and vertical headers answer
        // nothing.
        QCOMPARE(m.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize(), QSize(0, 0));
        QVERIFY(!m.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!m.headerData(0, Qt::Vertical, Qt::SizeHintRole).isValid());
    }

    void roles_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("type");
        // The time key is order_num in base 2, 32 digits wide.
        const auto key = [](const char* digits) { return QString(digits).rightJustified(32, '0'); };
        // Worked example: order 5 is "101" in base 2, padded with 29 zeros to 32 digits. The type
        // key adds one group digit in front: 0 for link folders, 1 for local folders and 2 for any
        // file, link files included.
        QTest::newRow("file 5") << 5 << false << false << key("101") << "2" + key("101");
        QTest::newRow("file 0") << 0 << false << false << key("0") << "2" + key("0");
        QTest::newRow("link folder 3") << 3 << true << true << key("11") << "0" + key("11");
        QTest::newRow("local folder 3") << 3 << true << false << key("11") << "1" + key("11");
        QTest::newRow("file 2") << 2 << false << false << key("10") << "2" + key("10");
        QTest::newRow("link file 8") << 8 << false << true << key("1000") << "2" + key("1000");
        // INT_MAX is 31 ones in base 2, so the 32-digit key has a single leading zero.
        QTest::newRow("largest") << 2147483647 << false << false << QString(31, '1').prepend('0')
                                 << "2" + QString(31, '1').prepend('0');
    }
    void roles()
    {
        QFETCH(int, order);
        QFETCH(bool, folder);
        QFETCH(bool, link);
        QFETCH(QString, time);
        QFETCH(QString, type);
        TreeModel m;
        const QModelIndex top = add(m, record("Row", order, folder, link));
        QCOMPARE(top.data(TreeModel::TimeKeyRole).toString(), time);
        QCOMPARE(top.data(TreeModel::NameKeyRole).toString(), QString("Row"));
        QCOMPARE(top.data(TreeModel::TypeKeyRole).toString(), type);
        QCOMPARE(top.data(Qt::ToolTipRole).toString(), QString("Row"));
        // Besides the tool tip and the three key roles, the row answers nothing, including
        // Qt::UserRole + 4.
        QVERIFY(!top.data(Qt::DisplayRole).isValid());
        QVERIFY(!top.data(Qt::DecorationRole).isValid());
        QVERIFY(!top.data(Qt::UserRole + 4).isValid());

        // A child row answers only its tool tip.
        const QModelIndex child = add(m, record("Child", order), top);
        QCOMPARE(child.data(Qt::ToolTipRole).toString(), QString("Child"));
        // Only top rows have keys, so a proxy sort orders the top level and leaves children in
        // model order.
        for (int role : {int(TreeModel::TimeKeyRole), int(TreeModel::NameKeyRole), int(TreeModel::TypeKeyRole)})
            QVERIFY(!child.data(role).isValid());
    }

    void setDataCarriesTheObject()
    {
        TreeModel m;
        const QModelIndex row = add(m, record("old"));
        // ToolTipRole cannot be set, and the row keeps its name.
        QVERIFY(!m.setData(row, QVariant(QString("x")), Qt::ToolTipRole));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QString("old"));

        const QString oldUuid = m.dataObject(row)->uuid();
        auto* fresh = new TreeItemDataImpl(record("new"));
        // EditRole with a void pointer swaps the row's data object. The lookup tables drop the old
        // uuid and index the new object at the same row.
        QVERIFY(m.setData(row, QVariant::fromValue(static_cast<void*>(fresh)), Qt::EditRole));
        QCOMPARE(m.dataObject(row), fresh);
        QVERIFY(!m.findByUuid(oldUuid).isValid()); // the old row's object left the tables
        QCOMPARE(m.findByUuid(fresh->uuid()), row);

        // A value that is no pointer stores null: the row answers nothing.
        const QString uuid = fresh->uuid();
        // A value that is not a pointer is still accepted, but it leaves the row with a null
        // object, no tool tip and no uuid in the tables.
        QVERIFY(m.setData(row, QVariant(42), Qt::DisplayRole));
        QVERIFY(!m.dataObject(row));
        QVERIFY(!row.data(Qt::ToolTipRole).isValid());
        QVERIFY(!m.findByUuid(uuid).isValid());
    }

    // Row counts that would overflow the row numbers are refused.
    void insertAndRemoveRowsBounds()
    {
        TreeModel m;
        add(m, record("a"));
        add(m, record("b"));
        const int big = std::numeric_limits<int>::max();
        // Start 1 plus count INT_MAX would overflow. Start INT_MAX and start 2 are at or past the
        // end, a negative start is out of range, and a zero count removes nothing, so all of these
        // are refused.
        QVERIFY(!m.removeRows(1, big));
        QVERIFY(!m.removeRows(big, 1));
        QVERIFY(!m.removeRows(2, 1));
        QVERIFY(!m.removeRows(-1, 1));
        QVERIFY(!m.removeRows(0, 0));
        // insertRows refuses a count of INT_MAX and a count of zero, so the row count stays at 2.
        QVERIFY(!m.insertRows(0, big));
        QVERIFY(!m.insertRows(0, 0));
        QCOMPARE(m.rowCount(), 2);
        QVERIFY(m.removeRows(0, 2));
        QCOMPARE(m.rowCount(), 0);
    }

    void removeItemTakesChildren()
    {
        TreeModel m;
        const QModelIndex folder = add(m, record("folder", 0, true));
        const FileItemInfo c1 = record("c1"), c2 = record("c2");
        add(m, c1, folder);
        add(m, c2, folder);
        const FileItemInfo after = record("after", 1);
        add(m, after);
        // Counts rowsRemoved signals, to show that one removal covers the folder and its children.
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);

        // Removing the folder takes both children with it in one signal. Their uuids and the
        // folder's path leave the tables, and "after" moves up to row 0.
        m.removeItem(m.index(0, 0));
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(removed.count(), 1);
        QVERIFY(!m.findByUuid(c1.uuid).isValid());
        QVERIFY(!m.findByUuid(c2.uuid).isValid());
        QVERIFY(!m.findTopFolder("/lib/folder").isValid());
        QCOMPARE(m.findByUuid(after.uuid), m.index(0, 0));
        // An invalid index is ignored.
        m.removeItem(QModelIndex()); // nothing
        QCOMPARE(m.rowCount(), 1);
    }

    // Lookups answer the first match in model order and follow every change.
    void lookupsFollowTheModel()
    {
        TreeModel m;
        const FileItemInfo dup = record("dup");
        add(m, record("first", 0));
        const QModelIndex folder = add(m, record("folder", 1, true));
        add(m, dup, folder);
        // The same record again, so the same uuid and path now appear twice in the model.
        add(m, dup); // same record again, later in model order (top level)
        add(m, record("folder", 2, true)); // a second folder with the same folder path

        // Model order walks depth first: first, folder, its child, the top-level copy, then the
        // second folder. The child therefore wins for the uuid, and the first folder wins for the
        // path.
        QCOMPARE(m.findByUuid(dup.uuid), m.index(0, 0, folder));
        QCOMPARE(m.findTopFolder("/lib/folder"), folder);
        // An invalid parent searches the top level, where the copy of dup sits.
        QVERIFY(m.hasPathUnder(folder, dup.path));
        QVERIFY(m.hasPathUnder(QModelIndex(), dup.path));
        QVERIFY(!m.hasPathUnder(folder, "/lib/first"));
        // Local top rows carry an empty link_url, so an empty string is found.
        QVERIFY(m.hasTopLinkUrl(QString())); // local top rows have no link
        QVERIFY(!m.hasTopLinkUrl("link-x"));

        // Removing the folder leaves the top-level copy and the second folder.
        m.removeItem(folder);
        // After the removal the rows are first (0), dup (1) and the second folder (2), and every
        // lookup answers the shifted rows.
        QCOMPARE(m.findByUuid(dup.uuid), m.index(1, 0));
        QCOMPARE(m.findTopFolder("/lib/folder"), m.index(2, 0));
        QVERIFY(!m.hasPathUnder(folder, dup.path));

        // Rows keep being found after rows before them went away.
        m.removeItem(m.index(0, 0));
        // The uuid answers row 0 and not its old row, so stored positions follow the removal.
        QCOMPARE(m.findByUuid(dup.uuid), m.index(0, 0));
        QCOMPARE(m.findByUuid(dup.uuid).row(), 0);
    }

    void shownOrder_data()
    {
        QTest::addColumn<int>("sortType");
        QTest::addColumn<QStringList>("expected");
        // Rows added in order 0..8 with names n0..n8 show in time order (the
        // base 2 keys without a fixed width showed 0, 1, 2, 4, 8, 5, 3, 6, 7).
        const QStringList timeOrder{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8"};
        // The sort type is added to Qt::UserRole to give the proxy's sort role.
        QTest::newRow("time") << 1 << timeOrder;
        // All rows are plain files, so every type key starts with 2 and the order falls back to
        // the time digits.
        QTest::newRow("type: one group, in time order") << 3 << timeOrder;
    }
    void shownOrder()
    {
        QFETCH(int, sortType);
        QFETCH(QStringList, expected);
        TreeModel m;
        QSortFilterProxyModel p;
        p.setSourceModel(&m);
        // Worked example: 8 is "1000" and 3 is "11". Padded to 32 digits they compare as text in
        // the same order as the numbers.
        for (int i = 0; i <= 8; ++i) add(m, record(QString("n%1").arg(i), i));
        // Until a sort type is applied the model's order shows.
        QCOMPARE(shown(p).first(), QString("n0"));
        QCOMPARE(shown(p).at(3), QString("n3"));
        p.setSortRole(Qt::UserRole + sortType);
        // With dynamic sorting the proxy sorts again whenever rows are added or data changes.
        p.setDynamicSortFilter(true);
        p.sort(0, Qt::AscendingOrder);
        QCOMPARE(shown(p), expected);
    }

    void sortByNameAndType()
    {
        TreeModel m;
        QSortFilterProxyModel p;
        p.setSourceModel(&m);
        add(m, record("apple", 0));
        const QModelIndex folder = add(m, record("Folder", 1, true));
        add(m, record("zeta", 0), folder);
        add(m, record("alpha", 0), folder);
        add(m, record("Banana", 2));
        add(m, record("link", 3, true, true));
        add(m, record("other", 4, true));
        // Names are compared as case-sensitive text, so capital letters come first: "Banana" and
        // "Folder" sort before "apple".
        add(m, record("Banana", 5)); // equal name key: keeps model order

        p.setSortRole(TreeModel::NameKeyRole);
        p.sort(0);
        QCOMPARE(shown(p), (QStringList{"Banana", "Banana", "Folder", "apple", "link", "other"}));
        // The two equal "Banana" rows keep model rows 2 and 5 in that order.
        QCOMPARE(p.mapToSource(p.index(0, 0)).row(), 2);
        QCOMPARE(p.mapToSource(p.index(1, 0)).row(), 5);
        // Children have no keys and keep the model's order.
        QCOMPARE(shown(p, p.mapFromSource(folder)), (QStringList{"zeta", "alpha"}));

        // The proxy is already sorted on column 0, so changing the role sorts it again at once.
        // Link folder first, then local folders by order (Folder 1, other 4), then files by order:
        // apple 0, Banana 2, Banana 5.
        p.setSortRole(TreeModel::TypeKeyRole);
        QCOMPARE(shown(p), (QStringList{"link", "Folder", "other", "apple", "Banana", "Banana"}));

        // Dynamic sorting puts a new row in place.
        add(m, record("AAA", 6, true, true));
        // AAA is a link folder with order 6. Group 0 puts it after "link" (order 3) and ahead of
        // the local folders.
        QCOMPARE(shown(p).first(), QString("link"));
        QCOMPARE(shown(p).at(1), QString("AAA"));
    }

    // A folder renamed through the model takes its children along; the
    // files inside are not touched on disk, and lookups follow the new paths.
    void renameFolderMovesChildren()
    {
        QTemporaryDir dir;
        const QString old = dir.path() + "/Season.1";
        QVERIFY(QDir().mkpath(old));
        // Only the file's existence matters, not its content.
        QFile(old + "/e1.mp4").open(QIODevice::WriteOnly);

        FileItemInfo f = record("Season.1", 0, true);
        f.path = f.folder_path = old;
        FileItemInfo c = record("e1.mp4");
        c.path = old + "/e1.mp4";
        c.folder_path = old;
        c.folder_nick_name = "Season.1";

        TreeModel m;
        const QModelIndex folder = add(m, f);
        const QModelIndex child = add(m, c, folder);
        // renameItem renames the directory on disk, then rewrites each child's path and
        // folder_path under the new name. The child's folder_nick_name is left as it was.
        QVERIFY(m.renameItem(folder, "Winter"));
        const QString now = dir.path() + "/Winter";
        // The file is reached through the renamed directory: it moved with it and was not renamed
        // itself.
        QVERIFY(QFileInfo(now + "/e1.mp4").exists());
        TreeItemDataImpl* cd = m.dataObject(child);
        QCOMPARE(cd->path(), now + "/e1.mp4");
        QCOMPARE(cd->folder_path(), now);
        QCOMPARE(cd->info().folder_nick_name, QString("Season.1")); // left as it was
        QCOMPARE(m.dataObject(folder)->nick_name(), QString("Winter"));
        // The tables are keyed by the new path, and the old path no longer answers.
        QCOMPARE(m.findTopFolder(now), folder);
        QVERIFY(!m.findTopFolder(old).isValid());
        QVERIFY(m.hasPathUnder(folder, now + "/e1.mp4"));
        QVERIFY(!m.hasPathUnder(folder, old + "/e1.mp4"));
        // An invalid index is refused.
        QVERIFY(!m.renameItem(QModelIndex(), "x"));
    }

    // A folder import makes one top-level row per directory: renaming "A"
    // carries "A/sub" and its files too, but not "AB" beside it.
    void renameFolderCarriesRowsBelow()
    {
        QTemporaryDir dir;
        const QString a = dir.path() + "/A";
        QVERIFY(QDir().mkpath(a + "/sub/deep"));
        QVERIFY(QDir().mkpath(dir.path() + "/AB"));
        // Builds a top-level folder row for an existing directory, named after the directory's
        // last path part.
        const auto folderAt = [](const QString& path, int order) {
            FileItemInfo f = record(QFileInfo(path).fileName(), order, true);
            f.path = f.folder_path = path;
            return f;
        };
        // Builds a file row inside a folder. The file is not created on disk.
        const auto fileIn = [](const QString& folder, const QString& name) {
            FileItemInfo c = record(name);
            c.path = folder + "/" + name;
            c.folder_path = folder;
            return c;
        };
        TreeModel m;
        // Each directory is its own top-level row: "A/sub" and "A/sub/deep" sit beside "A" in the
        // model, not under it.
        const QModelIndex top = add(m, folderAt(a, 0));
        add(m, fileIn(a, "a.mp4"), top);
        const QModelIndex sub = add(m, folderAt(a + "/sub", 1));
        const QModelIndex subFile = add(m, fileIn(a + "/sub", "s.mp4"), sub);
        const QModelIndex deep = add(m, folderAt(a + "/sub/deep", 2));
        // "AB" starts with the same letter as "A" but is a different path part, so it must not
        // follow the rename.
        const QModelIndex beside = add(m, folderAt(dir.path() + "/AB", 3));
        const QModelIndex besideFile = add(m, fileIn(dir.path() + "/AB", "b.mp4"), beside);

        // Every row whose path lies under "A/" is rewritten, for example "A/sub/s.mp4" becomes
        // "Z/sub/s.mp4", and the nick names stay.
        QVERIFY(m.renameItem(top, "Z"));
        const QString z = dir.path() + "/Z";
        QCOMPARE(m.dataObject(sub)->path(), z + "/sub");
        QCOMPARE(m.dataObject(sub)->folder_path(), z + "/sub");
        QCOMPARE(m.dataObject(sub)->nick_name(), QString("sub"));
        QCOMPARE(m.dataObject(subFile)->path(), z + "/sub/s.mp4");
        QCOMPARE(m.dataObject(subFile)->folder_path(), z + "/sub");
        QCOMPARE(m.dataObject(deep)->path(), z + "/sub/deep");
        QCOMPARE(m.dataObject(beside)->path(), dir.path() + "/AB");
        QCOMPARE(m.dataObject(besideFile)->path(), dir.path() + "/AB/b.mp4");
        // The lookups follow: a file imported later finds its folder row.
        QCOMPARE(m.findTopFolder(z + "/sub"), sub);
        QVERIFY(!m.findTopFolder(a + "/sub").isValid());
        QVERIFY(m.hasPathUnder(sub, z + "/sub/s.mp4"));
        // The rewritten path exists on disk, because the whole tree moved together with A.
        QVERIFY(QFileInfo::exists(m.dataObject(deep)->path()));
    }
};

QMP_TEST_MAIN(TestTreeModel)
#include "tst_treemodel.moc"
