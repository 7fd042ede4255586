#include "library/findproxymodel.h"

#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"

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
    }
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
