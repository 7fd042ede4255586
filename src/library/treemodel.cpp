/*
 * Holds a two-level tree of TreeItem nodes under an invisible root and presents it as a one-column
 * Qt item model whose rows carry TreeItemDataImpl records. A row is filed once it has both a
 * parent and a record, through setData or adopt. Filing enters it into the uuid and path tables,
 * the table of top-level folders and the count of top-level link URLs, and counts it under its
 * local file in rowpaths. Removal and the destructor unfile rows, so the find and has methods
 * answer from the tables without walking the tree. A record whose keys change goes through
 * unfileForChange before the change and fileAfterChange after it, and where one key has several
 * rows the lowest (top row, child row) position wins.
 */
#include "library/treemodel.h"

#include "library/librarylog.h"
#include "library/rowpaths.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"

#include <QSize>

#include <algorithm>

#include <limits>

namespace {
// The path a row counts under in the rows per file (rowpaths.h): local files only.
QString countedPath(const TreeItemDataImpl* d)
{
    // Folders, links and a missing record all give a null string, so only rows backed by a local
    // file add to a path's count.
    return d && !d->is_folder() && !d->is_link() ? d->path() : QString();
}
} // namespace

// The root holds no record and is never filed; the rows directly under it are the top level, which
// nodeOf, parent and file all rely on.
TreeModel::TreeModel(QObject* parent) : QAbstractItemModel(parent), m_root(new TreeItem(nullptr, nullptr))
{
    // Only the root carries the model pointer; modelOf walks up to it, so no other node needs a
    // pointer back to the model.
    m_root->m_model = this;
    // Work spread over several turns of the event loop (a save's snapshot, a
    // find) walks the rows by position: it knows from this number whether
    // rows came, went or moved since its last step.
    const auto reshaped = [this] { ++m_shape; };
    connect(this, &QAbstractItemModel::rowsInserted, this, reshaped);
    connect(this, &QAbstractItemModel::rowsRemoved, this, reshaped);
    connect(this, &QAbstractItemModel::rowsMoved, this, reshaped);
    connect(this, &QAbstractItemModel::modelReset, this, reshaped);
    connect(this, &QAbstractItemModel::layoutChanged, this, reshaped);
}

// Gives null for a null node, and for a node whose topmost ancestor has no model set.
TreeModel* TreeModel::modelOf(const TreeItem* node)
{
    while (node && node->m_parent) node = node->m_parent;
    return node ? node->m_model : nullptr;
}

TreeModel::~TreeModel()
{
    // The rows leave the count of rows per file (work for files that no
    // other list shows is dropped); the tables go with the model.
    for (TreeItem* top : m_root->children()) {
        // Only the two levels the tree has are walked, and rows never filed were never counted, so
        // they are skipped.
        if (top->m_filed) rowpaths::remove(countedPath(top->data()));
        for (TreeItem* child : top->children())
            if (child->m_filed) rowpaths::remove(countedPath(child->data()));
    }
    delete m_root;
}

TreeItem* TreeModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index, or one from another model, stands for the root, so such a parent means the
    // top level.
    if (index.isValid() && index.model() == this) return static_cast<TreeItem*>(index.internalPointer());
    return m_root;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent)) return QModelIndex();
    TreeItem* child = nodeOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid()) return QModelIndex();
    TreeItem* node = static_cast<TreeItem*>(index.internalPointer());
    TreeItem* p = node ? node->parent() : nullptr;
    // Top-level rows report an invalid parent, as the item model requires; a child's parent index
    // is built from that parent's own row under the root.
    if (!p || p == m_root) return QModelIndex();
    return createIndex(p->row(), 0, p);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    return nodeOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const TreeItem* node = static_cast<TreeItem*>(index.internalPointer());
    const TreeItemDataImpl* d = node ? node->data() : nullptr;
    if (!d) return QVariant();
    // The three key roles are answered only for top-level rows; children get an empty value for
    // them.
    const bool top = node->parent() == m_root;
    switch (role) {
    case Qt::ToolTipRole:
        return d->nick_name();
    case TimeKeyRole:
        return top ? QVariant(d->timeKey()) : QVariant();
    case NameKeyRole:
        return top ? QVariant(d->nameKey()) : QVariant();
    case TypeKeyRole:
        return top ? QVariant(d->typeKey()) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::ItemIsEnabled;
    // A file row never holds rows: the view then asks no further whether it
    // has any (its layout walks every top-level row each time rows come).
    const TreeItem* node = nodeOf(index);
    // A file row that did get children still reports that it may have them.
    if (node && node->m_fileRow && node->childCount() == 0)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Asks for a zero-sized section for the one column; every other header query gets an empty
    // value.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::SizeHintRole) return QSize(0, 0);
    return QVariant();
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::DisplayRole && role != Qt::EditRole) return false;
    TreeItem* node = nodeOf(index);
    // A value that is not an untyped pointer converts to null.
    auto* object = static_cast<TreeItemDataImpl*>(value.value<void*>());
    // Setting the same record again returns at once, with no refiling and no change to the path
    // count.
    if (node->data() == object) return true;
    // The row leaves the tables under its old record's keys before the record changes, and the old
    // record's back-pointer is cleared so it no longer claims the node. A null value leaves the
    // row empty and unfiled, because file skips rows without a record.
    unfile(node);
    if (TreeItemDataImpl* old = node->data()) old->m_node = nullptr;
    node->setData(object);
    if (object) object->m_node = node;
    file(node);
    return true;
}

bool TreeModel::insertRows(int row, int count, const QModelIndex& parent)
{
    TreeItem* p = nodeOf(parent);
    // Counts that would overflow the row numbers are refused, not wrapped.
    if (count < 1 || count > std::numeric_limits<int>::max() - p->childCount()) return false;
    // An out-of-range row appends after the last child, the same clamp appendItem applies before
    // it announces the range.
    if (row < 0 || row > p->childCount()) row = p->childCount();
    for (int i = 0; i < count; ++i) p->insertChild(row + i, new TreeItem(nullptr, p));
    return true;
}

bool TreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    TreeItem* p = nodeOf(parent);
    // row + count is never formed: it may overflow.
    if (count < 1 || row < 0 || row >= p->childCount() || count > p->childCount() - row) return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // Always the same row: each removal shifts the later siblings down by one.
        TreeItem* node = p->child(row);
        // Unfiled while still under its parent, so unfile can still tell a top-level row from a
        // child.
        unfileTree(node);
        p->removeChild(node);
    }
    endRemoveRows();
    return true;
}

TreeItemDataImpl* TreeModel::dataObject(const QModelIndex& index) const
{
    if (!index.isValid()) return nullptr;
    return nodeOf(index)->data();
}

QModelIndex TreeModel::appendItem(TreeItemDataImpl* object, const QModelIndex& parent, int row)
{
    TreeItem* p = nodeOf(parent);
    // Clamped as insertRows clamps it, so the announced row is the one that gets created.
    if (row < 0 || row > p->childCount()) row = p->childCount();
    beginInsertRows(parent, row, row);
    insertRows(row, 1, parent);
    const QModelIndex idx = index(row, 0, parent);
    // setData puts the record on the node and files it before endInsertRows announces the row.
    setData(idx, QVariant::fromValue(static_cast<void*>(object)), Qt::DisplayRole);
    endInsertRows();
    return idx;
}

void TreeModel::removeItem(const QModelIndex& index)
{
    if (!index.isValid()) return;
    removeRows(index.row(), 1, index.parent());
}

bool TreeModel::renameItem(const QModelIndex& index, const QString& name)
{
    TreeItemDataImpl* d = dataObject(index);
    if (!d) return false;
    // A file row's rename touches no other row.
    if (!d->is_folder()) return d->rename(name);
    // The path before the rename is kept to find the rows that lay inside the old folder.
    const QString oldPath = d->path();
    const bool ok = d->rename(name);
    if (ok) {
        const QString folder = d->path();
        TreeItem* node = nodeOf(index);
        for (TreeItem* child : node->children()) {
            // The folder's own children get the new folder through move_to_folder, not through the
            // prefix replacement below.
            if (TreeItemDataImpl* cd = child->data()) cd->move_to_folder(folder);
        }
        // Every other local row inside the old folder moves with it: a folder
        // import makes one top-level row per directory, so "A/sub" and its
        // files are rows of their own.
        if (!d->is_link() && oldPath != folder) {
            for (TreeItem* top : m_root->children()) {
                TreeItemDataImpl* td = top->data();
                // The renamed row itself and link rows are skipped; when replacePathPrefix reports
                // no change for a top row, its children are not tried.
                if (!td || top == node || td->is_link()) continue;
                if (!td->replacePathPrefix(oldPath, folder)) continue;
                for (TreeItem* child : top->children()) {
                    if (TreeItemDataImpl* cd = child->data()) cd->replacePathPrefix(oldPath, folder);
                }
            }
        }
    }
    return ok;
}

int TreeModel::followRename(const QString& oldPath, const QString& newPath)
{
    int changed = 0;
    // Renames are rare and the rows few next to a rename on disk: one pass.
    const QList<TreeItem*> tops = m_root->children();
    for (TreeItem* top : tops) {
        // Each top row is tried before its children; a row counts once however much of it changed.
        const QList<TreeItem*> nodes = QList<TreeItem*>() << top << top->children();
        for (TreeItem* node : nodes) {
            TreeItemDataImpl* d = node->data();
            if (!d || !d->followRename(oldPath, newPath)) continue;
            const QModelIndex idx = indexOf(node);
            // Each changed row is announced alone, as a one-row range.
            emit dataChanged(idx, idx);
            ++changed;
        }
    }
    return changed;
}

void TreeModel::appendBranches(const QVector<Branch>& branches)
{
    if (branches.isEmpty()) return;
    // Example: with 3 top rows and 2 branches, rows 3 to 4 are announced once; the children come
    // in with their top rows and are not announced apart.
    const int first = m_root->childCount();
    beginInsertRows(QModelIndex(), first, first + branches.size() - 1);
    m_root->m_children.reserve(first + branches.size());
    for (const Branch& b : branches) {
        auto* top = new TreeItem(nullptr, m_root);
        m_root->insertChild(m_root->childCount(), top);
        // adopt writes through the record pointer, so b.top and every child must be non-null.
        adopt(top, b.top);
        top->m_children.reserve(b.children.size());
        for (TreeItemDataImpl* cd : b.children) {
            auto* child = new TreeItem(nullptr, top);
            top->insertChild(top->childCount(), child);
            adopt(child, cd);
        }
    }
    endInsertRows();
}

// ---- lookup tables ------------------------------------------------------------

void TreeModel::KeyTable::insert(const QString& key, TreeItem* node)
{
    // A node inserted twice under one key is stored twice, once in m_first and once in m_more.
    auto it = m_first.find(key);
    if (it == m_first.end())
        m_first.insert(key, node);
    else
        m_more.insert(key, node);
}

void TreeModel::KeyTable::remove(const QString& key, TreeItem* node)
{
    auto it = m_first.find(key);
    if (it == m_first.end()) return;
    // A node that is not the first is taken out of m_more; if it is not there either, nothing
    // changes.
    if (it.value() != node) {
        m_more.remove(key, node);
        return;
    }
    // The first goes: one of the others (if any) takes its place.
    auto more = m_more.isEmpty() ? m_more.end() : m_more.find(key);
    if (more == m_more.end()) {
        m_first.erase(it);
    } else {
        // Example: key k with first A and further B; removing A leaves B as the first and no entry
        // for k in m_more.
        it.value() = more.value();
        m_more.erase(more);
    }
}

TreeItem* TreeModel::KeyTable::single(const QString& key, QList<TreeItem*>* several) const
{
    TreeItem* first = m_first.value(key);
    // With one node the list is left untouched. With several, the list gets the others and then
    // the first, and null is returned so callers choose by model order.
    if (!first || m_more.isEmpty() || !m_more.contains(key)) return first;
    *several = m_more.values(key);
    several->append(first);
    return nullptr;
}

QList<TreeItem*> TreeModel::KeyTable::all(const QString& key) const
{
    QList<TreeItem*> nodes;
    TreeItem* first = m_first.value(key);
    if (!first) return nodes;
    nodes.append(first);
    // The first node leads, followed by the others in m_more's order.
    if (!m_more.isEmpty()) nodes += m_more.values(key);
    return nodes;
}

void TreeModel::adopt(TreeItem* node, TreeItemDataImpl* object)
{
    // No old record is unfiled or detached here; appendBranches calls this only on nodes it has
    // just created.
    node->m_data = object;
    node->noteData();
    object->m_node = node;
    file(node);
}

uint TreeModel::ByUuid::hashNode(const TreeItem* node) { return TreeItemDataImpl::hashOf(node->data()->uuidKey()); }

bool TreeModel::ByUuid::matches(const TreeItem* node, const TreeItemDataImpl::UuidKey& key)
{
    const TreeItemDataImpl* d = node->data();
    // A key with null text is the numeric form and matches only records that keep no text uuid,
    // compared by both halves; a key with text matches only records that keep one, compared by
    // text. The two forms never match each other.
    if (key.text.isNull()) return !d->has(TreeItemDataImpl::UuidKept) && d->m_uuidHi == key.hi && d->m_uuidLo == key.lo;
    return d->has(TreeItemDataImpl::UuidKept) && d->ex().uuid == key.text;
}

uint TreeModel::ByPath::hashNode(const TreeItem* node) { return qHash(node->data()->m_path); }

bool TreeModel::ByPath::matches(const TreeItem* node, const QString& path) { return node->data()->m_path == path; }

void TreeModel::file(TreeItem* node, bool countPath)
{
    const TreeItemDataImpl* d = node->data();
    // Rows without a record, the root, and rows already filed are left alone, so filing twice
    // never counts a row twice.
    if (!d || !node->parent() || node->m_filed) return;
    node->m_filed = true;
    m_byUuid.insert(node);
    m_byPath.insert(node);
    if (node->parent() == m_root) {
        // Every top-level record counts under its link_url, folders and files alike; hasTopLinkUrl
        // reads this count.
        ++m_topLinkCount[d->link_url()];
        if (d->is_folder()) m_topFolders.insert(d->m_folderPath, node);
    }
    if (countPath) rowpaths::add(countedPath(d));
}

void TreeModel::unfile(TreeItem* node, bool countPath)
{
    // Removing a row that never got a record touches no table.
    if (!node->m_filed) return;
    // The keys are read from the record as it is now, so they must still be the ones it was filed
    // under; a record about to change its keys goes through unfileForChange first.
    const TreeItemDataImpl* d = node->data();
    m_byUuid.remove(node);
    m_byPath.remove(node);
    if (node->parent() == m_root) {
        auto lit = m_topLinkCount.find(d->link_url());
        // The entry is dropped when its count falls to zero, so the hash holds only URLs that are
        // in use.
        if (lit != m_topLinkCount.end() && --lit.value() <= 0) m_topLinkCount.erase(lit);
        if (d->is_folder()) m_topFolders.remove(d->m_folderPath, node);
    }
    node->m_filed = false;
    // Last: the sink may be told, and the node is out of every table by then.
    if (countPath) rowpaths::remove(countedPath(d));
}

void TreeModel::unfileTree(TreeItem* node)
{
    // Children go first, while the node and its parent links are still intact.
    for (TreeItem* child : node->children()) unfileTree(child);
    unfile(node);
}

QString TreeModel::unfileForChange(TreeItem* node)
{
    // An unfiled row returns a null string and leaves no table.
    if (!node->m_filed) return QString();
    const QString before = countedPath(node->data());
    unfile(node, false);
    return before;
}

void TreeModel::fileAfterChange(TreeItem* node, const QString& before)
{
    file(node, false);
    const QString after = countedPath(node->data());
    // A row that keeps its file is never counted out, not even for a moment
    // (its waiting work would be dropped); a row that moves counts in at its
    // new path before it counts out at the old one.
    if (before == after) return;
    rowpaths::add(after);
    rowpaths::remove(before);
}

void TreeModel::recordChanged(TreeItem* node)
{
    // Only filed rows are reported: rows in a tree under a parent, with a record.
    if (m_observer && node && node->m_filed) m_observer->recordChanged(this, node);
}

QPair<int, int> TreeModel::position(const TreeItem* node) const
{
    // Example: top row 2 is (2, -1) and its first child is (2, 0). Pairs compare by the first
    // element and then the second, so a top row sorts before its children, and they sort before
    // top row 3.
    if (node->parent() == m_root) return qMakePair(node->row(), -1);
    return qMakePair(node->parent()->row(), node->row());
}

TreeItem* TreeModel::firstInModelOrder(const QList<TreeItem*>& nodes) const
{
    // An empty list gives null, which indexOf turns into an invalid index.
    TreeItem* best = nullptr;
    QPair<int, int> bestPos;
    for (TreeItem* n : nodes) {
        const QPair<int, int> p = position(n);
        if (!best || p < bestPos) {
            best = n;
            bestPos = p;
        }
    }
    return best;
}

QModelIndex TreeModel::indexOf(TreeItem* node) const
{
    // The root and detached nodes have no index.
    if (!node || node == m_root || !node->parent()) return QModelIndex();
    return createIndex(node->row(), 0, node);
}

QModelIndex TreeModel::indexOfData(const TreeItemDataImpl* object) const
{
    // A record's node pointer may lead into another model's tree; modelOf confirms that the node's
    // root belongs to this model.
    if (!object || modelOf(object->m_node) != this) return QModelIndex();
    return indexOf(object->m_node);
}

QModelIndex TreeModel::findByUuid(const QString& uuid) const
{
    const TreeItemDataImpl::UuidKey key = TreeItemDataImpl::uuidKeyOf(uuid);
    QList<TreeItem*> several;
    // Every row with the key is gathered; returning true keeps forEach going.
    m_byUuid.forEach(key, [&several](TreeItem* n) {
        several.append(n);
        return true;
    });
    // No match reaches firstInModelOrder as an empty list and yields an invalid index.
    return indexOf(several.size() == 1 ? several.first() : firstInModelOrder(several));
}

QModelIndex TreeModel::findTopFolder(const QString& folderPath) const
{
    QList<TreeItem*> several;
    // single fills several only when more than one row has this folder path.
    TreeItem* node = m_topFolders.single(folderPath, &several);
    return indexOf(node ? node : firstInModelOrder(several));
}

QList<QModelIndex> TreeModel::findLocalFiles(const QString& path) const
{
    QList<TreeItem*> nodes;
    m_byPath.forEach(path, [&nodes](TreeItem* n) {
        const TreeItemDataImpl* d = n->data();
        // Folder and link rows that share the path are left out.
        if (!d->is_folder() && !d->is_link()) nodes.append(n);
        return true;
    });
    // In the order the rows were filed before: the model's order.
    std::sort(nodes.begin(), nodes.end(), [this](TreeItem* a, TreeItem* b) { return position(a) < position(b); });
    QList<QModelIndex> rows;
    for (TreeItem* node : qAsConst(nodes)) rows.append(indexOf(node));
    return rows;
}

bool TreeModel::hasPathUnder(const QModelIndex& parent, const QString& path) const
{
    const TreeItem* p = nodeOf(parent);
    bool found = false;
    // Returning false stops forEach at the first row under this parent, so found stays true.
    m_byPath.forEach(path, [&](TreeItem* n) {
        found = n->parent() == p;
        return !found;
    });
    return found;
}

bool TreeModel::hasTopLinkUrl(const QString& linkUrl) const
{
    // value gives 0 for an absent URL.
    return m_topLinkCount.value(linkUrl) > 0;
}
