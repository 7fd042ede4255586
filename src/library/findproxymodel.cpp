#include "library/findproxymodel.h"

#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"

#include <QTimer>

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
        // Positions of rows change: names being folded no longer line up.
        const auto moved = [this] { ++m_treeChanges; };
        connect(m_tree, &QAbstractItemModel::rowsInserted, this, moved);
        connect(m_tree, &QAbstractItemModel::rowsRemoved, this, moved);
        connect(m_tree, &QAbstractItemModel::modelReset, this, moved);
        connect(m_tree, &QAbstractItemModel::layoutChanged, this, moved);
    }
    ++m_treeChanges;
    QSortFilterProxyModel::setSourceModel(model);
}

bool FindProxyModel::setFindText(const QString& text)
{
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
    if (!isFinding()) return;
    forgetParent();
    invalidate();
}

void FindProxyModel::prepareNames() const
{
    if (!m_tree) return;
    for (const TreeItem* top : m_tree->root()->children()) {
        if (const TreeItemDataImpl* d = top->data()) d->findKey();
        for (const TreeItem* child : top->children()) {
            if (const TreeItemDataImpl* d = child->data()) d->findKey();
        }
    }
}

FindProxyModel::~FindProxyModel()
{
    m_stopFolding = true;
    if (m_folder.joinable()) m_folder.join();
}

bool FindProxyModel::prepareNamesInBackground()
{
    if (m_preparing) return true;
    if (!m_tree) return false;
    QVector<QString> names;
    bool any = false;
    const auto take = [&](const TreeItemDataImpl* d) {
        const bool fold = d && !d->hasFindKey();
        names.append(fold ? d->nameKey() : QString());
        any = any || fold;
    };
    for (const TreeItem* top : m_tree->root()->children()) {
        take(top->data());
        for (const TreeItem* child : top->children()) take(child->data());
    }
    if (!any) return false;
    // An earlier fold has ended (it was handed over): its thread is done.
    if (m_folder.joinable()) m_folder.join();
    m_preparing = true;
    m_stopFolding = false;
    m_foldTakenAt = m_treeChanges;
    m_foldNames = names;
    // The thread sees only its own copy of the names, never a row.
    m_folder = std::thread([this, names]() {
        QVector<QString> folded(names.size());
        for (int i = 0; i < names.size(); ++i) {
            if ((i & 1023) == 0 && m_stopFolding.load()) return;
            if (!names.at(i).isNull()) folded[i] = findtext::fold(names.at(i));
        }
        // Queued to this object, whose destructor waits for the thread: the
        // call is made or dropped with the object, never made into a dead one.
        QMetaObject::invokeMethod(
            this,
            [this, folded]() {
                m_folded = folded;
                handOverNames(0, -1, 0);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void FindProxyModel::handOverNames(int top, int child, int index)
{
    if (m_treeChanges != m_foldTakenAt) {
        // Rows came or went meanwhile: what is not folded yet is taken again.
        foldAgainLater();
        return;
    }
    // In slices, so that no turn of the event loop is long.
    constexpr int kSlice = 20000;
    const QList<TreeItem*>& tops = m_tree->root()->children();
    for (int done = 0; top < tops.size(); ++done) {
        if (done == kSlice) {
            QMetaObject::invokeMethod(
                this, [this, top, child, index]() { handOverNames(top, child, index); }, Qt::QueuedConnection);
            return;
        }
        const TreeItem* node = child < 0 ? tops.at(top) : tops.at(top)->child(child);
        // A renamed row keeps the form of its new name (takeFindKey).
        if (index < m_folded.size() && !m_folded.at(index).isNull() && node && node->data())
            node->data()->takeFindKey(m_foldNames.at(index), m_folded.at(index));
        ++index;
        if (++child >= tops.at(top)->childCount()) {
            ++top;
            child = -1;
        }
    }
    m_foldNames.clear();
    m_folded.clear();
    m_preparing = false;
    emit namesPrepared();
}

void FindProxyModel::foldAgainLater()
{
    m_foldNames.clear();
    m_folded.clear();
    m_preparing = false;
    // Rows arriving in runs (an import) settle first.
    QTimer::singleShot(200, this, [this] {
        if (!prepareNamesInBackground()) emit namesPrepared();
    });
}

bool FindProxyModel::nameFound(const TreeItem* node) const
{
    const TreeItemDataImpl* d = node->data();
    return d && m_words.matches(d->findKey());
}

bool FindProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_words.isEmpty() || !m_tree) return true;
    const TreeItem* parent = m_tree->nodeOf(sourceParent);
    const TreeItem* node = parent->child(sourceRow);
    if (!node) return false;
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
    if (keyRole && m_tree && left.model() == m_tree && m_tree->nodeOf(left)->parent() != m_tree->root())
        return false;
    return QSortFilterProxyModel::lessThan(left, right);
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
