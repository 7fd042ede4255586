#include "library/findproxymodel.h"

#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>

namespace {
enum Found : quint8 { NameFound = 1, FileFound = 2 };
}

namespace {
// The window's thread takes the names of a find, and applies what was found,
// for this long in a turn of the event loop.
constexpr qint64 kFindTurnNs = 6 * 1000 * 1000;
} // namespace

// One find: the names as they were taken (on the window's thread, over as
// many turns as it takes), compared on a thread of its own, and what was
// found, written back into the rows over some turns again.
struct FindProxyModel::Job
{
    FindWords words;
    QString text;
    quint64 changesAt = 0;
    std::vector<const TreeItem*> nodes; // the window's thread only
    std::vector<TreeItemDataImpl::FindName> names;
    std::vector<int> parents; // index of the row's folder in names, or -1
    std::vector<bool> folder;
    std::vector<quint8> found;
    int files = 0;
    int rows = 0;
    // Where the taking of names, and the writing back, stand.
    int nextTop = 0;
    size_t applied = 0;
    quint16 gen = 0;
    quint32 genRound = 0;
    std::atomic<bool> cancelled{false};
};

namespace {
// The names of a list's top-level rows as a sort by name compares them:
// each with its first four UTF-16 units as one number (most comparisons end
// there), the whole names copied into one buffer.
struct RankNames
{
    struct Entry
    {
        quint64 head;
        size_t from;
        int length;
        int row;
    };
    std::vector<Entry> entries;
    std::vector<QChar> chars;

    void add(const QStringRef& name, int row)
    {
        quint64 head = 0;
        for (int i = 0; i < 4; ++i) head = (head << 16) | (i < name.size() ? name.at(i).unicode() : 0u);
        entries.push_back(Entry{head, chars.size(), name.size(), row});
        chars.insert(chars.end(), name.unicode(), name.unicode() + name.size());
    }

    // Each row's place by name (equal names, equal places), for rows rows.
    std::vector<int> ranks(int rows)
    {
        const QChar* text = chars.data();
        const auto compare = [text](const Entry& a, const Entry& b) {
            if (a.head != b.head) return a.head < b.head ? -1 : 1;
            return QStringView(text + a.from, a.length).compare(QStringView(text + b.from, b.length), Qt::CaseSensitive);
        };
        std::sort(entries.begin(), entries.end(),
                  [&compare](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
        std::vector<int> rank(size_t(rows), 0);
        int place = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0 && compare(entries[i - 1], entries[i]) != 0) place = int(i);
            rank[size_t(entries[i].row)] = place;
        }
        return rank;
    }
};

// A list this long has its names ordered on a thread of its own.
constexpr int kThreadedSortRows = 16384;
std::atomic<int> s_threadedSortRows{kThreadedSortRows};
// Rows changed while the names were ordered this often: ordered in one turn.
constexpr int kRankStarts = 3;
} // namespace

// A sort by name under way: the names as they were taken (on the window's
// thread, over as many turns as it takes), their order worked out on a
// thread of its own.
struct FindProxyModel::RankJob
{
    std::function<void()> sort;
    quint64 changesAt = 0;
    int rows = 0;
    int nextRow = 0;
    int starts = 0;
    // Whether the sort comes in a later turn than it was asked in.
    bool later = false;
    RankNames names;
    std::vector<int> ranks;
    std::atomic<bool> cancelled{false};
};

FindProxyModel::FindProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    // A folder is shown when one of its files is found. Without a text every
    // row passes, so this changes nothing then.
    setRecursiveFilteringEnabled(true);
}

void FindProxyModel::setSourceModel(QAbstractItemModel* model)
{
    if (m_tree) disconnect(m_tree, nullptr, this, nullptr);
    dropNameSort();
    m_tree = qobject_cast<TreeModel*>(model);
    forgetParent();
    // Connected before the proxy's own handlers, so the kept folder is
    // forgotten before the proxy asks about changed rows.
    if (m_tree) {
        const auto forget = [this] { forgetParent(); };
        connect(m_tree, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
        connect(m_tree, &QAbstractItemModel::rowsInserted, this, forget);
        connect(m_tree, &QAbstractItemModel::dataChanged, this, forget);
        connect(m_tree, &QAbstractItemModel::modelAboutToBeReset, this, forget);
        connect(m_tree, &QAbstractItemModel::layoutAboutToBeChanged, this, forget);
        const auto changed = [this] { ++m_changes; };
        connect(m_tree, &QAbstractItemModel::rowsInserted, this, changed);
        connect(m_tree, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(m_tree, &QAbstractItemModel::modelReset, this, changed);
        // A length that came changes no name (lengths come all the time
        // after an import).
        connect(m_tree, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) {
                    if (roles.size() != 1 || roles.first() != TreeModel::LengthRole) ++m_changes;
                });
    }
    ++m_changes;
    QSortFilterProxyModel::setSourceModel(model);
}

bool FindProxyModel::setFindText(const QString& text)
{
    // What a background find wrote down is for its own text only, and a
    // find under way gives way to this text.
    dropFound();
    if (m_job) m_job->cancelled = true;
    m_job.reset();
    m_wantedSet = false;
    FindWords words(text);
    m_text = words.isEmpty() ? QString() : text;
    if (words == m_words) return false;
    m_words = words;
    forgetParent();
    // The mapping is built anew, lazily, rather than changed row by row:
    // one notice for the view instead of one per stretch of hidden rows.
    invalidate();
    return true;
}

void FindProxyModel::refind()
{
    // A name changed: what a background find wrote down is out of date.
    ++m_changes;
    dropFound();
    if (!isFinding()) return;
    forgetParent();
    invalidate();
}

// ---- finding on another thread ----------------------------------------------------

quint16 FindProxyModel::nextGen()
{
    if (++m_genCounter == 0) {
        // Numbers come round again: no row may keep an old one.
        if (m_tree) {
            for (const TreeItem* top : m_tree->root()->children()) {
                top->m_findGen = 0;
                for (const TreeItem* child : top->children()) child->m_findGen = 0;
            }
        }
        m_genCounter = 1;
        ++m_genRound;
    }
    return m_genCounter;
}

void FindProxyModel::dropFound()
{
    // A number no row holds: what a background find wrote is not used.
    m_gen = nextGen();
}

FindProxyModel::~FindProxyModel()
{
    if (m_job) m_job->cancelled = true;
    dropNameSort();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    joinEndedRankThreads(true);
}

void FindProxyModel::setThreadedSortRows(int rows) { s_threadedSortRows = rows > 0 ? rows : kThreadedSortRows; }

void FindProxyModel::sortByName(std::function<void()> sort)
{
    dropNameSort();
    if (!m_tree || m_tree->root()->childCount() < s_threadedSortRows) {
        const NameRanks ranks(this);
        sort();
        return;
    }
    auto job = std::make_shared<RankJob>();
    job->sort = std::move(sort);
    m_rankJob = job;
    restartRankJob(job);
}

void FindProxyModel::dropNameSort()
{
    if (!m_rankJob) return;
    m_rankJob->cancelled = true;
    m_rankJob.reset();
}

void FindProxyModel::restartRankJob(const std::shared_ptr<RankJob>& job)
{
    if (++job->starts > kRankStarts) {
        // The rows keep changing: the order is worked out here, now.
        m_rankJob.reset();
        {
            const NameRanks ranks(this);
            job->sort();
        }
        if (job->later) emit sortedByNameLater();
        return;
    }
    job->changesAt = m_changes;
    job->rows = m_tree->root()->childCount();
    job->nextRow = 0;
    job->names = RankNames();
    job->names.entries.reserve(size_t(job->rows));
    takeRankNames(job);
}

void FindProxyModel::takeRankNames(const std::shared_ptr<RankJob>& job)
{
    if (job != m_rankJob) return;
    if (job->changesAt != m_changes) {
        restartRankJob(job);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const QList<TreeItem*>& tops = m_tree->root()->children();
    while (job->nextRow < job->rows) {
        const TreeItemDataImpl* d = tops.at(job->nextRow)->data();
        if (!d) {
            // Such a row is compared as the proxy does: no order beforehand.
            m_rankJob.reset();
            job->sort();
            if (job->later) emit sortedByNameLater();
            return;
        }
        job->names.add(d->nameRef(), job->nextRow++);
        if ((job->nextRow & 255) == 0 && job->nextRow < job->rows && clock.nsecsElapsed() > kFindTurnNs) {
            job->later = true;
            const QPointer<FindProxyModel> self(this);
            QMetaObject::invokeMethod(
                this, [self, job] { if (self) self->takeRankNames(job); }, Qt::QueuedConnection);
            return;
        }
    }
    joinEndedRankThreads(false);
    job->later = true;
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    const QPointer<FindProxyModel> self(this);
    m_rankThreads.emplace_back(std::thread([job, self, ended] {
                                   if (!job->cancelled) job->ranks = job->names.ranks(job->rows);
                                   // The copied names go with this thread, not with the window's.
                                   job->names = RankNames();
                                   // Made or dropped with the proxy, never into a gone one.
                                   QMetaObject::invokeMethod(
                                       self.data(), [self, job] { if (self) self->rankJobDone(job); },
                                       Qt::QueuedConnection);
                                   *ended = true;
                               }),
                               ended);
}

void FindProxyModel::rankJobDone(const std::shared_ptr<RankJob>& job)
{
    if (job != m_rankJob) return;
    if (job->changesAt != m_changes) {
        restartRankJob(job);
        return;
    }
    m_rankJob.reset();
    m_nameRank.swap(job->ranks);
    job->sort();
    std::vector<int>().swap(m_nameRank);
    emit sortedByNameLater();
}

void FindProxyModel::joinEndedRankThreads(bool all)
{
    for (auto it = m_rankThreads.begin(); it != m_rankThreads.end();) {
        if (!all && !*it->second) {
            ++it;
            continue;
        }
        if (it->first.joinable()) it->first.join();
        it = m_rankThreads.erase(it);
    }
}

void FindProxyModel::findInBackground(const QString& text)
{
    m_wanted = text;
    m_wantedSet = true;
    if (FindWords(text).isEmpty() || !m_tree) {
        // Nothing to compare: the whole list, at once.
        if (m_job) m_job->cancelled = true;
        m_job.reset();
        m_wantedSet = false;
        setFindText(text);
        QMetaObject::invokeMethod(
            this, [this] { emit findApplied(isFinding() ? shownFileCount() : -1, -1); }, Qt::QueuedConnection);
        return;
    }
    // One at a time: a find under way hands over to the newest text.
    if (m_job) {
        m_job->cancelled = true;
        return;
    }
    startJob();
}

void FindProxyModel::startJob()
{
    m_wantedSet = false;
    auto job = std::make_shared<Job>();
    job->words = FindWords(m_wanted);
    job->text = m_wanted;
    job->changesAt = m_changes;
    const size_t rows = size_t(m_tree->rowTotal());
    job->nodes.reserve(rows);
    job->names.reserve(rows);
    job->parents.reserve(rows);
    job->folder.reserve(rows);
    m_job = job;
    takeNames(job);
}

bool FindProxyModel::restartIfStale(const std::shared_ptr<Job>& job, bool writing)
{
    // A newer text, rows that changed since the names were taken, or (while
    // the result is written into the rows) numbers that came round meanwhile:
    // the find starts again from the names.
    const bool stale = job->cancelled || job->changesAt != m_changes || (writing && job->genRound != m_genRound);
    if (!stale) return false;
    m_job.reset();
    if (!m_wantedSet) m_wanted = job->text;
    startJob();
    return true;
}

void FindProxyModel::takeNames(const std::shared_ptr<Job>& job)
{
    if (job != m_job || restartIfStale(job, false)) return;
    // The names are taken here (shared texts: cheap), compared elsewhere; a
    // long list over several turns.
    QElapsedTimer clock;
    clock.start();
    const QList<TreeItem*>& tops = m_tree->root()->children();
    int sinceLook = 0;
    while (job->nextTop < tops.size()) {
        const TreeItem* top = tops.at(job->nextTop++);
        const int parent = int(job->nodes.size());
        const TreeItemDataImpl* d = top->data();
        job->nodes.push_back(top);
        job->names.push_back(d ? d->findName() : TreeItemDataImpl::FindName());
        job->parents.push_back(-1);
        job->folder.push_back(d && d->is_folder());
        for (const TreeItem* child : top->children()) {
            const TreeItemDataImpl* cd = child->data();
            job->nodes.push_back(child);
            job->names.push_back(cd ? cd->findName() : TreeItemDataImpl::FindName());
            job->parents.push_back(parent);
            job->folder.push_back(cd && cd->is_folder());
        }
        sinceLook += 1 + top->childCount();
        if (sinceLook < (m_rowsPerTurn > 0 ? m_rowsPerTurn : 512)) continue;
        sinceLook = 0;
        if ((m_rowsPerTurn > 0 || clock.nsecsElapsed() > kFindTurnNs) && job->nextTop < tops.size()) {
            const QPointer<FindProxyModel> self(this);
            QMetaObject::invokeMethod(
                this, [self, job] { if (self) self->takeNames(job); }, Qt::QueuedConnection);
            return;
        }
    }
    // Threads that ended are let go.
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    const QPointer<FindProxyModel> self(this);
    m_threads.emplace_back([job, self] {
        const size_t n = job->names.size();
        job->found.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            if ((i & 4095) == 0 && job->cancelled) break;
            if (job->names[i].length > 0 && job->names[i].matches(job->words)) {
                job->found[i] |= NameFound;
                if (job->parents[i] >= 0) job->found[size_t(job->parents[i])] |= FileFound;
            }
        }
        // Files and rows shown: a file found, or any file of a folder found.
        for (size_t i = 0; i < n && !job->cancelled; ++i) {
            const int p = job->parents[i];
            const bool shown = p < 0 ? job->found[i] != 0
                                     : ((job->found[i] & NameFound) || (job->found[size_t(p)] & NameFound));
            if (!shown) continue;
            ++job->rows;
            if (!job->folder[i]) ++job->files;
        }
        // The names go with this thread, not with the window's.
        std::vector<TreeItemDataImpl::FindName>().swap(job->names);
        // Made or dropped with the proxy, never into a gone one.
        QMetaObject::invokeMethod(self.data(), [self, job] { if (self) self->jobDone(job); }, Qt::QueuedConnection);
    });
}

void FindProxyModel::jobDone(const std::shared_ptr<Job>& job)
{
    if (job != m_job || restartIfStale(job, false)) return;
    // Written into the rows under a number of its own, which the proxy
    // takes up once every row has it.
    job->gen = nextGen();
    job->genRound = m_genRound;
    job->applied = 0;
    writeFound(job);
}

void FindProxyModel::writeFound(const std::shared_ptr<Job>& job)
{
    if (job != m_job || restartIfStale(job, true)) return;
    QElapsedTimer clock;
    clock.start();
    const size_t n = job->nodes.size();
    while (job->applied < n) {
        const size_t end = std::min(n, job->applied + size_t(m_rowsPerTurn > 0 ? m_rowsPerTurn : 4096));
        for (size_t i = job->applied; i < end; ++i) {
            job->nodes[i]->m_found = job->found[i];
            job->nodes[i]->m_findGen = job->gen;
        }
        job->applied = end;
        if (end < n && (m_rowsPerTurn > 0 || clock.nsecsElapsed() > kFindTurnNs)) {
            const QPointer<FindProxyModel> self(this);
            QMetaObject::invokeMethod(
                this, [self, job] { if (self) self->writeFound(job); }, Qt::QueuedConnection);
            return;
        }
    }
    m_job.reset();
    // The proxy takes it without comparing a name.
    m_gen = job->gen;
    const FindWords words = job->words;
    m_text = job->text;
    if (words != m_words) {
        m_words = words;
        forgetParent();
        invalidate();
    }
    emit findApplied(job->files, job->rows);
}

bool FindProxyModel::nameFound(const TreeItem* node) const
{
    const TreeItemDataImpl* d = node->data();
    return d && d->nameMatches(m_words);
}

bool FindProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_words.isEmpty() || !m_tree) return true;
    const TreeItem* parent = m_tree->nodeOf(sourceParent);
    const TreeItem* node = parent->child(sourceRow);
    if (!node) return false;
    if (m_gen != 0 && node->m_findGen == m_gen) {
        // Found on another thread for this text.
        if (parent == m_tree->root()) return node->m_found != 0;
        return (node->m_found & NameFound) || (parent->m_findGen == m_gen && (parent->m_found & NameFound));
    }
    if (nameFound(node)) return true;
    if (parent == m_tree->root()) return false;
    // A file of a folder whose name was found.
    if (parent != m_lastParent) {
        m_lastParent = parent;
        m_lastParentFound = nameFound(parent);
    }
    return m_lastParentFound;
}

bool FindProxyModel::hasChildren(const QModelIndex& parent) const
{
    if (m_words.isEmpty() && m_tree && parent.isValid() && parent.model() == this)
        return m_tree->hasChildren(mapToSource(parent));
    return QSortFilterProxyModel::hasChildren(parent);
}

bool FindProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int role = sortRole();
    const bool keyRole = role == Qt::DisplayRole || role == TreeModel::TimeKeyRole ||
                         role == TreeModel::NameKeyRole || role == TreeModel::TypeKeyRole;
    if (!keyRole || !m_tree || left.model() != m_tree || right.model() != m_tree)
        return QSortFilterProxyModel::lessThan(left, right);
    const TreeItem* l = m_tree->nodeOf(left);
    const TreeItem* r = m_tree->nodeOf(right);
    if (role == TreeModel::NameKeyRole && !m_nameRank.empty()) {
        // Whether both are top-level rows is told by the root's list (which
        // the model's index() has just read), not by the rows themselves:
        // a sort of many rows then reads no row at all.
        const TreeItem* root = m_tree->root();
        const size_t lr = size_t(left.row());
        const size_t rr = size_t(right.row());
        if (lr < m_nameRank.size() && rr < m_nameRank.size() && root->child(left.row()) == l &&
            root->child(right.row()) == r)
            return m_nameRank[lr] < m_nameRank[rr];
    }
    if (l->parent() != m_tree->root() || r->parent() != m_tree->root()) return false;
    // The keys' text order, compared from the rows' fields without making
    // the texts: a sort of many rows makes no string per comparison.
    const TreeItemDataImpl* a = l->data();
    const TreeItemDataImpl* b = r->data();
    if (!a || !b) return QSortFilterProxyModel::lessThan(left, right);
    switch (role) {
    case TreeModel::TimeKeyRole: return TreeItemDataImpl::compareTime(*a, *b) < 0;
    case TreeModel::NameKeyRole: return TreeItemDataImpl::compareName(*a, *b) < 0;
    case TreeModel::TypeKeyRole: return TreeItemDataImpl::compareType(*a, *b) < 0;
    default: return QSortFilterProxyModel::lessThan(left, right);
    }
}

int FindProxyModel::shownFileCount() const
{
    if (!m_tree) return 0;
    int files = 0;
    const int top = rowCount();
    for (int r = 0; r < top; ++r) {
        const QModelIndex idx = index(r, 0);
        const TreeItem* node = m_tree->nodeOf(mapToSource(idx));
        const TreeItemDataImpl* d = node ? node->data() : nullptr;
        if (d && !d->is_folder()) {
            ++files;
            continue;
        }
        files += rowCount(idx);
    }
    return files;
}

FindProxyModel::NameRanks::NameRanks(FindProxyModel* proxy) : m_proxy(proxy)
{
    if (!proxy->m_tree) return;
    const TreeItem* root = proxy->m_tree->root();
    const int n = root->childCount();
    RankNames names;
    names.entries.reserve(size_t(n));
    for (int row = 0; row < n; ++row) {
        const TreeItemDataImpl* d = root->child(row)->data();
        if (!d) return; // such a row is compared as the proxy does
        names.add(d->nameRef(), row);
    }
    proxy->m_nameRank = names.ranks(n);
}

FindProxyModel::NameRanks::~NameRanks() { std::vector<int>().swap(m_proxy->m_nameRank); }
