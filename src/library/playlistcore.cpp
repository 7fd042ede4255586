#include "library/playlistcore.h"

#include "library/findproxymodel.h"
#include "library/librarylog.h"
#include "library/playlistfile.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace {
// The open batch scopes (GUI thread only) and the lists that gathered rows.
int g_batchDepth = 0;
QList<QPointer<PlayListCore>>& batchLists()
{
    static QList<QPointer<PlayListCore>> lists;
    return lists;
}

LinkListFetcher& defaultFetcher()
{
    static LinkListFetcher f;
    return f;
}
// A row in the diagnostic log: a link row's address holds the link's key.
QString logName(const FileItemInfo& r) { return r.is_link ? QStringLiteral("(cloud link row)") : r.path; }

// What is on disk, for a list of records loaded at once. A folder that holds
// many of the list's entries is read once instead of being asked about each
// entry (one directory read instead of a hundred lookups, which tells most on
// network shares); other paths are asked about one by one.
class DiskPresence
{
public:
    explicit DiskPresence(const QVector<TreeModel::Branch>& branches)
    {
        // A folder's entries come one after another: count them in runs.
        QHash<QString, int> perFolder;
        QString folder;
        int run = 0;
        const auto count = [&](const TreeItemDataImpl* d) {
            if (d->is_link()) return;
            const QString path = d->path();
            if (run > 0 && inFolder(path, folder)) {
                ++run;
                return;
            }
            if (run > 0) perFolder[folder] += run;
            folder = folderOf(path);
            run = 1;
        };
        for (const TreeModel::Branch& b : branches) {
            count(b.top);
            for (const TreeItemDataImpl* c : b.children) count(c);
        }
        if (run > 0) perFolder[folder] += run;
        for (auto it = perFolder.cbegin(); it != perFolder.cend(); ++it) {
            if (it.value() < kListFrom) continue;
            Listing& l = m_listed[it.key()];
            l.there = QFileInfo(it.key()).isDir();
            if (!l.there) continue;
            listNames(it.key(), &l.names);
        }
    }
    // Whether a file or folder is at path.
    bool exists(const QString& path)
    {
        if (m_lastFolder.isNull() || !inFolder(path, m_lastFolder)) {
            m_lastFolder = folderOf(path);
            const auto it = m_listed.constFind(m_lastFolder);
            m_lastListing = it == m_listed.constEnd() ? nullptr : &it.value();
        }
        if (const Listing* l = m_lastListing) {
            if (!l->there) return false;
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            m_name.truncate(0);
            m_name.append(path.constData() + slash + 1, path.size() - slash - 1);
            if (l->names.contains(m_name)) return true;
        }
        return QFileInfo::exists(path);
    }
    // Whether the folder that holds path is there.
    bool folderThere(const QString& path)
    {
        const QString folder = folderOf(path);
        const auto listed = m_listed.constFind(folder);
        if (listed != m_listed.constEnd()) return listed->there;
        auto it = m_folders.constFind(folder);
        if (it == m_folders.constEnd()) it = m_folders.insert(folder, QFileInfo::exists(folder));
        return it.value();
    }

private:
    static const int kListFrom = 8;
    struct Listing
    {
        bool there = false;
        QSet<QString> names;
    };
    // Every name in folder, hidden ones and dangling links included.
    static void listNames(const QString& folder, QSet<QString>* names)
    {
#ifdef Q_OS_UNIX
        // Straight from the directory: no file information built per entry.
        if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent* e = ::readdir(dir)) {
                const char* n = e->d_name;
                if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
                names->insert(QFile::decodeName(n));
            }
            ::closedir(dir);
            return;
        }
#endif
        QDirIterator dir(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (dir.hasNext()) {
            dir.next();
            names->insert(dir.fileName());
        }
    }
    // Whether folderOf(path) is folder, without building it.
    static bool inFolder(const QString& path, const QString& folder)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return slash == folder.size() && slash > 0 && slash < path.size() - 1 &&
               QStringRef(&path, 0, slash) == folder && QDir::isAbsolutePath(path);
    }
    static QString folderOf(const QString& path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && slash < path.size() - 1 && QDir::isAbsolutePath(path)) return path.left(slash);
        return QFileInfo(path).absolutePath();
    }
    QHash<QString, Listing> m_listed; // not changed after construction
    QString m_lastFolder;
    const Listing* m_lastListing = nullptr;
    QString m_name;
    QHash<QString, bool> m_folders;
};
} // namespace

void PlayListCore::setDefaultLinkListFetcher(LinkListFetcher fetcher) { defaultFetcher() = std::move(fetcher); }

PlayListCore::PlayListCore(QObject* parent)
    : QObject(parent), m_model(new TreeModel(this)), m_proxy(new FindProxyModel(this)),
      m_rng(std::random_device{}()), m_fetcher(defaultFetcher())
{
    m_proxy->setSourceModel(m_model);
}

QSortFilterProxyModel* PlayListCore::proxy() const { return m_proxy; }

PlayListCore::~PlayListCore()
{
    // The proxy goes first so it never sees the model's rows being torn down.
    delete m_proxy;
    m_proxy = nullptr;
}

// ---- adding -------------------------------------------------------------------

void PlayListCore::addItem(const FileItemInfo& record)
{
    if (g_batchDepth > 0) {
        addItemBatched(record);
        return;
    }
    FileItemInfo r = record;
    if (r.is_folder) {
        if (m_model->hasPathUnder(QModelIndex(), r.path)) {
            qCDebug(lcLibrary).noquote() << "addItem: folder already listed" << logName(r);
            return;
        }
        r.order_num = m_nextOrder++;
        m_model->appendItem(new TreeItemDataImpl(r));
        return;
    }
    const QModelIndex folder = m_model->findTopFolder(r.folder_path);
    qCDebug(lcLibrary).noquote() << "addItem: folder of" << logName(r) << "is"
                                 << (!folder.isValid() ? QStringLiteral("(top level)")
                                     : r.is_link ? QStringLiteral("(cloud link folder)") : r.folder_path);
    if (m_model->hasPathUnder(folder, r.path)) return;
    if (!folder.isValid()) r.order_num = m_nextOrder++;
    m_model->appendItem(new TreeItemDataImpl(r), folder);
}

// ---- batches ------------------------------------------------------------------

PlayListCore::BatchScope::BatchScope() { ++g_batchDepth; }

PlayListCore::BatchScope::~BatchScope()
{
    if (--g_batchDepth > 0) return;
    // Lists may be gone by now; the rest place their rows.
    const QList<QPointer<PlayListCore>> lists = batchLists();
    batchLists().clear();
    for (const QPointer<PlayListCore>& core : lists) {
        if (core) core->closeBatch();
    }
}

void PlayListCore::enlist()
{
    if (m_enlisted) return;
    batchLists().append(this);
    m_enlisted = true;
}

void PlayListCore::closeBatch()
{
    flushBatch();
    m_enlisted = false;
    if (!m_sortHeld) return;
    m_sortHeld = false;
    // Turning it on sorts; a sort type set meanwhile may have done so.
    if (!m_proxy->dynamicSortFilter()) sortByName();
}

void PlayListCore::sortByName()
{
    FindProxyModel* proxy = m_proxy;
    proxy->sortByName([proxy] {
        proxy->setDynamicSortFilter(true);
        proxy->sort(0, Qt::AscendingOrder);
    });
}

void PlayListCore::gatherTop(const FileItemInfo& r)
{
    m_pending.append(PendingTop{r, {}, {}});
    m_pendingTopPaths.insert(r.path);
    if (r.is_folder && !m_pendingFolders.contains(r.folder_path))
        m_pendingFolders.insert(r.folder_path, m_pending.size() - 1);
}

// The same decisions as addItem, made against the list plus what was
// gathered (which comes after every row of the list in model order).
void PlayListCore::addItemBatched(FileItemInfo r)
{
    enlist();
    if (r.is_folder) {
        if (m_model->hasPathUnder(QModelIndex(), r.path) || m_pendingTopPaths.contains(r.path)) {
            qCDebug(lcLibrary).noquote() << "addItem: folder already listed" << logName(r);
            return;
        }
        r.order_num = m_nextOrder++;
        gatherTop(r);
        return;
    }
    const QModelIndex folder = m_model->findTopFolder(r.folder_path);
    if (folder.isValid()) {
        if (!m_model->hasPathUnder(folder, r.path)) m_model->appendItem(new TreeItemDataImpl(r), folder);
        return;
    }
    const auto gathered = m_pendingFolders.constFind(r.folder_path);
    if (gathered != m_pendingFolders.constEnd()) {
        PendingTop& top = m_pending[gathered.value()];
        if (top.childPaths.contains(r.path)) return;
        top.childPaths.insert(r.path);
        top.children.append(r);
        return;
    }
    if (m_model->hasPathUnder(QModelIndex(), r.path) || m_pendingTopPaths.contains(r.path)) return;
    r.order_num = m_nextOrder++;
    gatherTop(r);
}

void PlayListCore::flushBatch()
{
    if (m_pending.isEmpty()) return;
    QVector<TreeModel::Branch> branches;
    branches.reserve(m_pending.size());
    for (const PendingTop& p : qAsConst(m_pending)) {
        TreeModel::Branch b{new TreeItemDataImpl(p.record), {}};
        b.children.reserve(p.children.size());
        for (const FileItemInfo& c : p.children) b.children.append(new TreeItemDataImpl(c));
        branches.append(b);
    }
    m_pending.clear();
    m_pendingTopPaths.clear();
    m_pendingFolders.clear();
    appendBranchesSortedOnce(branches);
}

void PlayListCore::appendBranchesSortedOnce(const QVector<TreeModel::Branch>& branches)
{
    if (branches.isEmpty()) return;
    // Sorted by name, new rows fall all over the list: with sorting on, the
    // proxy would place them one stretch at a time, re-mapping every row for
    // each; held, it appends them in one stretch and sorts once when sorting
    // is turned on again. Within a batch scope the sorting stays held until
    // the scope closes, so that a list filled in several runs is sorted once.
    // By time (or by type, then time) new rows come after every row there
    // (a few stretches at most): the proxy places them as they come, and
    // rows already sorted are not sorted again.
    const bool hold = m_proxy->dynamicSortFilter() && m_proxy->sortColumn() >= 0 &&
                      m_proxy->sortRole() == TreeModel::NameKeyRole;
    if (hold) m_proxy->setDynamicSortFilter(false);
    m_model->appendBranches(branches);
    if (!hold) return;
    if (g_batchDepth > 0) {
        m_sortHeld = true;
        enlist();
        return;
    }
    sortByName();
}

QVector<TreeModel::Branch> PlayListCore::branchesOf(const QList<FileItemInfo>& records)
{
    QVector<TreeModel::Branch> branches;
    branches.reserve(records.size());
    bool underTop = false;
    for (const FileItemInfo& r : records) {
        auto* d = new TreeItemDataImpl(r);
        // A file before any top-level row has none to go under: it is one.
        if (r.is_parent || !underTop) {
            branches.append(TreeModel::Branch{d, {}});
            underTop = underTop || r.is_parent;
        } else {
            branches.last().children.append(d);
        }
    }
    return branches;
}

void PlayListCore::keepRowsOnDisk(QVector<TreeModel::Branch>* branches)
{
    DiskPresence disk(*branches);
    // Whether a local row stays: its file is there, or its folder cannot be
    // reached (a disk that is away, a share that is down: the row stays,
    // marked missing). Its folder there and the file not: it was removed.
    const auto stays = [&disk](TreeItemDataImpl* d) {
        if (d->is_link()) return true;
        // A stream's row names an address, not a file on a disk.
        if (playlistfile::isStreamAddress(d->path())) {
            d->set_exist(true);
            return true;
        }
        if (disk.exists(d->path())) {
            d->set_exist(true);
            return true;
        }
        if (!disk.folderThere(d->path())) {
            d->set_exist(false);
            return true;
        }
        return false;
    };
    int kept = 0;
    for (int i = 0; i < branches->size(); ++i) {
        TreeModel::Branch& b = (*branches)[i];
        if (!stays(b.top)) {
            // A dropped row's files go with it.
            delete b.top;
            qDeleteAll(b.children);
            continue;
        }
        int keptChildren = 0;
        for (int k = 0; k < b.children.size(); ++k) {
            TreeItemDataImpl* c = b.children.at(k);
            if (stays(c))
                b.children[keptChildren++] = c;
            else
                delete c;
        }
        b.children.resize(keptChildren);
        (*branches)[kept++] = b;
    }
    branches->resize(kept);
}

void PlayListCore::addItems(const QList<FileItemInfo>& records)
{
    QVector<TreeModel::Branch> branches = branchesOf(records);
    keepRowsOnDisk(&branches);
    addBranches(branches);
}

void PlayListCore::addBranches(const QVector<TreeModel::Branch>& branches)
{
    for (const TreeModel::Branch& b : branches) {
        const int32_t order = b.top->order_num();
        if (order < std::numeric_limits<int32_t>::max() && order + 1 > m_nextOrder) m_nextOrder = order + 1;
    }
    // One insertion for the whole list, after any rows an open batch has
    // gathered for this list (they were added first).
    flushBatch();
    appendBranchesSortedOnce(branches);
}

void PlayListCore::appendBranchesInOrder(const QVector<TreeModel::Branch>& branches)
{
    for (const TreeModel::Branch& b : branches) {
        const int32_t order = b.top->order_num();
        if (order < std::numeric_limits<int32_t>::max() && order + 1 > m_nextOrder) m_nextOrder = order + 1;
    }
    flushBatch();
    // The proxy places the new rows by its sort keys as they come: rows in
    // the list's own order land at its end in one stretch.
    m_model->appendBranches(branches);
}

bool PlayListCore::hasLinkUrl(const QString& link) const
{
    const bool found = m_model->hasTopLinkUrl(link);
    // The link itself stays out of the log: it holds the link's key.
    qCDebug(lcLibrary).noquote() << "hasLinkUrl" << found;
    return found;
}

QModelIndex PlayListCore::findByUuid(const QString& uuid) const { return m_model->findByUuid(uuid); }

// ---- row operations -----------------------------------------------------------

QModelIndex PlayListCore::lastRow() const
{
    const TreeItemDataImpl* d = m_model->dataObject(m_lastRow);
    if (d && d->uuidKey() == m_lastKey) return m_lastRow;
    return m_model->findByUuid(m_lastUuid);
}

void PlayListCore::play(const QModelIndex& index)
{
    TreeItemDataImpl* d = m_model->dataObject(index);
    if (!d || d->is_folder()) return;
    const QString uuid = d->uuid();
    const TreeItemDataImpl::UuidKey key = d->uuidKey();
    const int kind = d->is_video() ? 1 : (d->is_audio() ? 2 : 0);
    // The requests below run other code: the row is followed through them.
    const QPersistentModelIndex kept(index);
    if (m_host) {
        if (d->is_link())
            m_host->playLinkFile(d->id(), d->account_id(), d->show_id(), d->link_url(), kind, d->uuid(),
                                 d->nick_name());
        else
            m_host->playLocalFile(d->path(), kind);
    }
    // Make sure the row is still there.
    d = m_model->dataObject(kept);
    const QModelIndex row = d && d->uuidKey() == key ? QModelIndex(kept) : m_model->findByUuid(uuid);
    d = m_model->dataObject(row);
    if (!d) return;
    if (m_host) m_host->setCurrentRow(m_proxy->mapFromSource(row));
    if (TreeItemDataImpl* prev = m_model->dataObject(lastRow())) prev->set_play_state(1);
    m_lastUuid = uuid;
    m_lastKey = key;
    m_lastRow = row;
    d->set_play_state(2);
    if (m_host) m_host->repaintRows();
    emit sig_playFileHistory(d->nick_name(), uuid);
}

void PlayListCore::remove(const QModelIndex& index)
{
    qCDebug(lcLibrary) << "slot_del";
    const QPersistentModelIndex row(index);
    TreeItemDataImpl* d = m_model->dataObject(row);
    if (!d) return;
    if (m_host) {
        QStringList uuids{d->uuid()};
        // A folder's files leave the library with it; stop the one playing.
        for (int i = 0, n = m_model->rowCount(row); i < n; ++i) {
            if (TreeItemDataImpl* c = m_model->dataObject(m_model->index(i, 0, row)))
                uuids << c->uuid();
        }
        for (const QString& u : uuids) m_host->stopPlayFile(u);
    }
    // Work still waiting for a file that leaves is dropped once no row of
    // any list names it (the model counts its rows out, rowpaths.h).
    m_model->removeItem(row);
}

void PlayListCore::reveal(const QModelIndex& index)
{
    qCDebug(lcLibrary) << "slot_open_dir";
    TreeItemDataImpl* d = m_model->dataObject(index);
    if (d && m_host) m_host->revealInExplorer(d->path());
}

QString PlayListCore::renameOffer(const QModelIndex& index) const
{
    TreeItemDataImpl* d = m_model->dataObject(index);
    if (!d) return QString();
    const QString name = d->nick_name();
    if (d->is_folder()) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

namespace {
// The same entry, or an entry inside folder, compared as written and with
// links resolved.
bool holdsPath(const QString& rowPath, bool folder, const QString& playing)
{
    const auto matches = [folder](const QString& row, const QString& p) {
        if (row.isEmpty() || p.isEmpty()) return false;
        return folder ? TreeItemDataImpl::isUnderPath(p, row) : p == row;
    };
    if (matches(QDir::cleanPath(rowPath), QDir::cleanPath(playing))) return true;
    return matches(QFileInfo(rowPath).canonicalFilePath(), QFileInfo(playing).canonicalFilePath());
}
} // namespace

bool PlayListCore::applyRename(const QString& name, const QModelIndex& index)
{
    TreeItemDataImpl* d = m_model->dataObject(index);
    if (!d) return false;
    if (m_loading) {
        // Rows inside a renamed folder may still be on their way: they would
        // keep the old path. Asked again once the library is in.
        showUserMessage(QCoreApplication::translate("PlayListWidget", "提示"),
                        QCoreApplication::translate("PlayListWidget", "媒体库正在加载，请稍后再试。"));
        return false;
    }
    // An unchanged name changes nothing on disk: the rules answer it.
    if (!d->is_link() && m_host && !d->isUnchangedName(name)) {
        const QString playing = m_host->playingLocalPath();
        if (!playing.isEmpty() && holdsPath(d->path(), d->is_folder(), playing)) {
            showUserMessage(QCoreApplication::translate("TreeItemDataImpl", "重命名失败"),
                            TreeItemDataImpl::busyMessage(d->is_folder()));
            return false;
        }
    }
    const bool renamed = m_model->renameItem(index, name);
    // A rename is not announced row by row: a narrowed list looks again.
    if (renamed) m_proxy->refind();
    return renamed;
}

void PlayListCore::playByUuid(const QString& uuid)
{
    const QModelIndex idx = findByUuid(uuid);
    if (!idx.isValid()) {
        showUserMessage(QCoreApplication::translate("PlayListTreeManager", "提示"),
                        QCoreApplication::translate("PlayListTreeManager", "无法找到该视频"));
        return;
    }
    play(idx);
}

bool PlayListCore::isFolderAt(const QModelIndex& proxyIndex) const
{
    TreeItemDataImpl* d = m_model->dataObject(m_proxy->mapToSource(proxyIndex));
    return d && d->is_folder();
}

QModelIndex PlayListCore::neighbour(const QModelIndex& proxyIndex, int step) const
{
    QModelIndex p = proxyIndex;
    QModelIndex parent = p.isValid() ? p.parent() : QModelIndex();
    // Empty folders are stepped over one after another, without recursion.
    for (;;) {
        if (!parent.isValid()) {
            const int row = p.isValid() ? p.row() : -1;
            const QModelIndex q = m_proxy->index(row + step, 0);
            if (!q.isValid()) return QModelIndex();
            if (!isFolderAt(q)) return q;
            const int n = m_proxy->rowCount(q);
            if (n > 0) return m_proxy->index(step > 0 ? 0 : n - 1, 0, q);
            p = q;
        } else {
            const QModelIndex x = m_proxy->index(p.row() + step, 0, parent);
            if (x.isValid()) return x;
            p = parent;
            parent = QModelIndex();
        }
    }
}

QModelIndex PlayListCore::firstShownFile(const QModelIndex& proxyFolder,
                                         const std::function<bool(const QModelIndex&)>& wanted) const
{
    if (proxyFolder.isValid() && proxyFolder.model() != m_proxy) return QModelIndex();
    const auto scan = [&](const QModelIndex& parent, bool enterFolders) -> QModelIndex {
        const int n = m_proxy->rowCount(parent);
        for (int row = 0; row < n; ++row) {
            const QModelIndex q = m_proxy->index(row, 0, parent);
            if (isFolderAt(q)) {
                if (!enterFolders) continue;
                const int m = m_proxy->rowCount(q);
                for (int c = 0; c < m; ++c) {
                    const QModelIndex f = m_proxy->index(c, 0, q);
                    if (isFolderAt(f)) continue;
                    const QModelIndex src = m_proxy->mapToSource(f);
                    if (wanted(src)) return src;
                }
                continue;
            }
            const QModelIndex src = m_proxy->mapToSource(q);
            if (wanted(src)) return src;
        }
        return QModelIndex();
    };
    return scan(proxyFolder, !proxyFolder.isValid());
}

QModelIndex PlayListCore::lastShownFile() const
{
    for (int row = m_proxy->rowCount() - 1; row >= 0; --row) {
        const QModelIndex q = m_proxy->index(row, 0);
        if (!isFolderAt(q)) return q;
        const int n = m_proxy->rowCount(q);
        if (n > 0) return m_proxy->index(n - 1, 0, q);
    }
    return QModelIndex();
}

void PlayListCore::playNextOrPrevious(const QString& uuid, int step)
{
    const QModelIndex p = m_proxy->mapFromSource(uuid == m_lastUuid ? lastRow() : findByUuid(uuid));
    QModelIndex n;
    if (!p.isValid() && m_proxy->isFinding())
        n = step > 0 ? neighbour(QModelIndex(), 1) : lastShownFile();
    else
        n = neighbour(p, step);
    if (n.isValid()) play(m_proxy->mapToSource(n));
}

int PlayListCore::randomBelow(int n)
{
    std::uniform_int_distribution<int> dist(0, n - 1);
    return dist(m_rng);
}

void PlayListCore::playRandomRow()
{
    // Every playable file weighs the same, wherever it sits: a folder of
    // 2,000 files is not one lot beside a loose clip. While a find narrows
    // the list only the files found take part. The file that played last
    // is not picked again while there is another.
    const TreeItemDataImpl* last = m_model->dataObject(lastRow());
    const auto playable = [](const TreeItemDataImpl* d) {
        // A local file whose disk was away when the list was read cannot play.
        return d && !d->is_folder() && (d->is_link() || d->is_exist());
    };
    // Calls visit(data, source index) for each playable file in the shown
    // rows (in model order when no find is active) until it returns false.
    const auto forEachFile = [&](const std::function<bool(const TreeItemDataImpl*, const QModelIndex&)>& visit) {
        if (!m_proxy->isFinding()) {
            const TreeItem* root = m_model->root();
            for (const TreeItem* top : root->children()) {
                if (playable(top->data())) {
                    if (!visit(top->data(), QModelIndex())) return;
                    continue;
                }
                for (const TreeItem* child : top->children())
                    if (playable(child->data()) && !visit(child->data(), QModelIndex())) return;
            }
            return;
        }
        for (int r = 0, n = m_proxy->rowCount(); r < n; ++r) {
            const QModelIndex top = m_proxy->index(r, 0);
            const QModelIndex src = m_proxy->mapToSource(top);
            const TreeItemDataImpl* d = m_model->dataObject(src);
            if (playable(d)) {
                if (!visit(d, src)) return;
                continue;
            }
            for (int c = 0, cn = m_proxy->rowCount(top); c < cn; ++c) {
                const QModelIndex child = m_proxy->mapToSource(m_proxy->index(c, 0, top));
                const TreeItemDataImpl* cd = m_model->dataObject(child);
                if (playable(cd) && !visit(cd, child)) return;
            }
        }
    };
    int total = 0;
    bool lastAmong = false;
    forEachFile([&](const TreeItemDataImpl* d, const QModelIndex&) {
        ++total;
        lastAmong = lastAmong || d == last;
        return true;
    });
    if (total == 0) return;
    const bool skipLast = lastAmong && total > 1;
    int k = randomBelow(total - (skipLast ? 1 : 0));
    const TreeItemDataImpl* picked = nullptr;
    QModelIndex pickedIndex;
    forEachFile([&](const TreeItemDataImpl* d, const QModelIndex& index) {
        if (skipLast && d == last) return true;
        if (k-- > 0) return true;
        picked = d;
        pickedIndex = index;
        return false;
    });
    if (!picked) return;
    play(pickedIndex.isValid() ? pickedIndex : m_model->indexOfData(picked));
}

// ---- link folders ---------------------------------------------------------------

// One press of refresh: the answers still awaited and the links that failed,
// so that all failures are told in one message when the last answer is in.
struct PlayListCore::RefreshRound
{
    struct Failure
    {
        int request; // told in the order of the rows, not of the answers
        QString folder;
        QString message;
    };
    int awaited = 1; // the loop that sends the requests counts as one
    QVector<Failure> failures;
};

void PlayListCore::refreshLinks()
{
    const auto round = std::make_shared<RefreshRound>();
    const int count = m_model->rowCount();
    QVector<QPair<QString, QString>> requests; // (folder uuid, link)
    for (int row = 0; row < count; ++row) {
        TreeItemDataImpl* d = m_model->dataObject(m_model->index(row, 0));
        if (!d || !d->is_link()) continue;
        qCDebug(lcLibrary).noquote() << "refreshLinks: row" << row << "of" << count;
        if (!m_fetcher) {
            qCWarning(lcLibrary) << "refreshLinks: no link service";
            continue;
        }
        // The answer finds its folder again by uuid: rows may have been added,
        // removed or sorted in the meantime.
        requests.append(qMakePair(d->uuid(), d->link_url()));
    }
    // The fetcher may answer at once (a link it cannot use), which changes
    // the rows: every request is gathered before the first goes out.
    const QPointer<PlayListCore> self(this);
    for (int i = 0; i < requests.size(); ++i) {
        ++round->awaited;
        const QString folderUuid = requests.at(i).first;
        m_fetcher(requests.at(i).second, [self, folderUuid, round, i](const LinkListReply& reply) {
            if (!self) return; // the list is gone, and with it the message
            self->applyLinkList(folderUuid, reply, round.get(), i);
            self->finishRound(*round);
        });
    }
    finishRound(*round);
}

void PlayListCore::finishRound(RefreshRound& round)
{
    if (--round.awaited > 0 || round.failures.isEmpty()) return;
    std::sort(round.failures.begin(), round.failures.end(),
              [](const RefreshRound::Failure& a, const RefreshRound::Failure& b) { return a.request < b.request; });
    QString text;
    if (round.failures.size() == 1) {
        text = round.failures.first().message;
    } else {
        // One line per distinct message, naming the folders it concerns.
        QStringList order;
        QHash<QString, QStringList> names;
        for (const auto& f : qAsConst(round.failures)) {
            if (!names.contains(f.message)) order << f.message;
            names[f.message] << f.folder;
        }
        QStringList lines;
        for (const QString& m : qAsConst(order))
            lines << names.value(m).join(QStringLiteral("\u3001")) + QStringLiteral("\uFF1A") + m;
        text = lines.join(QLatin1Char('\n'));
    }
    round.failures.clear();
    showUserMessage(QCoreApplication::translate("PlayListTreeManager", "提示"), text);
}

void PlayListCore::applyLinkList(const QString& folderUuid, const LinkListReply& reply)
{
    applyLinkList(folderUuid, reply, nullptr, 0);
}

void PlayListCore::applyLinkList(const QString& folderUuid, const LinkListReply& reply, RefreshRound* round,
                                 int request)
{
    const QModelIndex idx = findByUuid(folderUuid);
    TreeItemDataImpl* d = m_model->dataObject(idx);
    if (!d || idx.parent().isValid() || !d->is_link() || !d->is_folder()) return;
    if (reply.code != 0) {
        if (round)
            round->failures.append(RefreshRound::Failure{request, d->nick_name(), reply.message});
        else
            showUserMessage(QCoreApplication::translate("PlayListTreeManager", "提示"), reply.message);
        return;
    }
    qCDebug(lcLibrary).noquote() << "updateLink: " << reply.records.size() << "files" << reply.replyText;
    const FileItemInfo kept = d->info();
    const QPersistentModelIndex folder(idx);

    // A file the service still lists keeps its uuid (the history finds it
    // by that) and its play state; matched by the service's id of the file.
    struct Carried
    {
        QString uuid;
        int32_t playState;
    };
    QHash<int32_t, Carried> byId;
    QStringList oldUuids;
    for (int i = 0, n = m_model->rowCount(folder); i < n; ++i) {
        TreeItemDataImpl* c = m_model->dataObject(m_model->index(i, 0, folder));
        if (!c) continue;
        oldUuids << c->uuid();
        if (c->id() >= 0 && !byId.contains(c->id())) byId.insert(c->id(), Carried{c->uuid(), c->play_state()});
    }
    QList<FileItemInfo> records = reply.records;
    QSet<QString> carried;
    for (FileItemInfo& r : records) {
        if (r.id < 0) continue;
        const auto it = byId.find(r.id);
        if (it == byId.end()) continue;
        r.uuid = it->uuid;
        r.play_state = it->playState;
        carried.insert(it->uuid);
        byId.erase(it); // one old row gives its uuid to one new row
    }
    // Playback stops only for files that left the link.
    if (m_host) {
        for (const QString& u : qAsConst(oldUuids))
            if (!carried.contains(u)) m_host->stopPlayFile(u);
    }
    // The host's code may have changed the rows meanwhile.
    TreeItemDataImpl* still = folder.isValid() ? m_model->dataObject(folder) : nullptr;
    if (!still || still->uuid() != folderUuid || !still->is_link() || !still->is_folder()) return;
    const int row = folder.row();
    m_model->removeItem(folder);
    const QModelIndex fresh = m_model->appendItem(new TreeItemDataImpl(kept), QModelIndex(), row);
    for (const FileItemInfo& r : qAsConst(records)) m_model->appendItem(new TreeItemDataImpl(r), fresh);
    // A list read with entries left out says so (how many).
    if (!reply.message.isEmpty()) {
        if (round)
            round->failures.append(RefreshRound::Failure{request, kept.nick_name, reply.message});
        else
            showUserMessage(QCoreApplication::translate("PlayListTreeManager", "提示"), reply.message);
    }
}

// ---- small updates ----------------------------------------------------------------

void PlayListCore::updateDuration(const QString& uuid, int64_t seconds)
{
    TreeItemDataImpl* d = m_model->dataObject(findByUuid(uuid));
    if (d && !d->is_link()) d->set_duration(seconds);
}

int PlayListCore::setReadLength(const QString& path, int64_t seconds)
{
    int rows = 0;
    for (const QModelIndex& index : m_model->findLocalFiles(path)) {
        TreeItemDataImpl* d = m_model->dataObject(index);
        ++rows;
        // A length learnt by playing stays.
        if (!d || d->duration() != 0 || seconds <= 0) continue;
        d->set_duration(seconds);
        emit m_model->dataChanged(index, index, {TreeModel::LengthRole});
    }
    return rows;
}

int PlayListCore::followRename(const QString& oldPath, const QString& newPath)
{
    const int changed = m_model->followRename(oldPath, newPath);
    // A folder's new name decides whether its files are found: a narrowed
    // list looks at every row again.
    if (changed > 0) m_proxy->refind();
    return changed;
}

void PlayListCore::setSortType(int type)
{
    m_proxy->dropNameSort();
    if (type == 2) {
        // Sorted once, by the names' order worked out first (a long list
        // stays as it is until then), and kept sorted after.
        m_proxy->setDynamicSortFilter(false);
        m_proxy->setSortRole(TreeModel::NameKeyRole);
        if (m_loading) {
            const FindProxyModel::NameRanks ranks(m_proxy);
            m_proxy->sort(0, Qt::AscendingOrder);
            m_loadSortHeld = true;
            return;
        }
        m_loadSortHeld = false;
        sortByName();
        return;
    }
    m_proxy->setSortRole(Qt::UserRole + type);
    m_loadSortHeld = false;
    m_proxy->setDynamicSortFilter(true);
    m_proxy->sort(0, Qt::AscendingOrder);
}

void PlayListCore::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    m_model->setBulkLoading(loading);
    if (loading) {
        // A sort by name under way is made again once the rows are in.
        const bool pending = m_proxy->isSortingByName();
        m_proxy->dropNameSort();
        if (m_proxy->sortRole() == TreeModel::NameKeyRole && m_proxy->sortColumn() >= 0 &&
            (pending || m_proxy->dynamicSortFilter())) {
            m_proxy->setDynamicSortFilter(false);
            m_loadSortHeld = true;
        }
        return;
    }
    if (!m_loadSortHeld) return;
    m_loadSortHeld = false;
    // Every row sorted once.
    sortByName();
}

void PlayListCore::unsort()
{
    m_proxy->dropNameSort();
    m_loadSortHeld = false;
    m_proxy->sort(-1);
    m_proxy->setSortRole(Qt::DisplayRole);
}
