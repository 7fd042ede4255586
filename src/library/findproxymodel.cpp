#include "library/findproxymodel.h"

#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>

namespace {
enum Found : quint8 { NameFound = 1, FileFound = 2 };
}

// One find on its thread: the names as they were taken, and what was found.
struct FindProxyModel::Job
{
    FindWords words;
    QString text;
    quint64 changesAt = 0;
    std::vector<const TreeItem*> nodes; // the window's thread only
    std::vector<TreeItemDataImpl::FindName> names;
    std::vector<int> parents; // index of the row's folder in names, or -1
    std::vector<quint8> found;
    int files = 0;
    int rows = 0;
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
        connect(m_tree, &QAbstractItemModel::dataChanged, this, changed);
    }
    ++m_changes;
    QSortFilterProxyModel::setSourceModel(model);
}

bool FindProxyModel::setFindText(const QString& text)
{
    // What a background find wrote down is for its own text only, and a
    // find under way gives way to this text.
    nextGen();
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
    nextGen();
    if (!isFinding()) return;
    forgetParent();
    invalidate();
}

// ---- finding on another thread ----------------------------------------------------

quint16 FindProxyModel::nextGen()
{
    if (++m_gen == 0) {
        // Numbers come round again: no row may keep an old one.
        if (m_tree) {
            for (const TreeItem* top : m_tree->root()->children()) {
                top->m_findGen = 0;
                for (const TreeItem* child : top->children()) child->m_findGen = 0;
            }
        }
        m_gen = 1;
    }
    return m_gen;
}

FindProxyModel::~FindProxyModel()
{
    if (m_job) m_job->cancelled = true;
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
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
    // The names are taken now (shared texts: cheap), compared elsewhere.
    const QList<TreeItem*>& tops = m_tree->root()->children();
    size_t rows = size_t(tops.size());
    for (const TreeItem* top : tops) rows += size_t(top->childCount());
    job->nodes.reserve(rows);
    job->names.reserve(rows);
    job->parents.reserve(rows);
    for (const TreeItem* top : tops) {
        const int parent = int(job->nodes.size());
        job->nodes.push_back(top);
        job->names.push_back(top->data() ? top->data()->findName() : TreeItemDataImpl::FindName());
        job->parents.push_back(-1);
        for (const TreeItem* child : top->children()) {
            job->nodes.push_back(child);
            job->names.push_back(child->data() ? child->data()->findName() : TreeItemDataImpl::FindName());
            job->parents.push_back(parent);
        }
    }
    std::vector<bool> folder(job->nodes.size());
    for (size_t i = 0; i < job->nodes.size(); ++i) {
        const TreeItemDataImpl* d = job->nodes[i]->data();
        folder[i] = d && d->is_folder();
    }
    m_job = job;
    // Threads that ended are let go.
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    const QPointer<FindProxyModel> self(this);
    m_threads.emplace_back([job, folder, self] {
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
            if (!folder[i]) ++job->files;
        }
        // Made or dropped with the proxy, never into a gone one.
        QMetaObject::invokeMethod(self.data(), [self, job] { if (self) self->jobDone(job); }, Qt::QueuedConnection);
    });
}

void FindProxyModel::jobDone(const std::shared_ptr<Job>& job)
{
    if (job != m_job) return;
    m_job.reset();
    if (job->cancelled || job->changesAt != m_changes) {
        // A newer text, or rows that changed meanwhile: found again.
        if (!m_wantedSet) m_wanted = job->text;
        startJob();
        return;
    }
    // Written into the rows: the proxy takes it without comparing a name.
    const quint16 gen = nextGen();
    for (size_t i = 0; i < job->nodes.size(); ++i) {
        job->nodes[i]->m_found = job->found[i];
        job->nodes[i]->m_findGen = gen;
    }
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

bool FindProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int role = sortRole();
    const bool keyRole = role == Qt::DisplayRole || role == TreeModel::TimeKeyRole ||
                         role == TreeModel::NameKeyRole || role == TreeModel::TypeKeyRole;
    if (!keyRole || !m_tree || left.model() != m_tree || right.model() != m_tree)
        return QSortFilterProxyModel::lessThan(left, right);
    const TreeItem* l = m_tree->nodeOf(left);
    const TreeItem* r = m_tree->nodeOf(right);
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
