/*
 * Nodes own their data object and their children. row() finds a node's place through a cached hint
 * that it checks against the parent's list; insertChild and removeChild keep that hint current.
 * m_fileRow caches whether the data is a file row and is refreshed by noteData at construction and
 * in setData.
 */
#include "library/treeitem.h"

#include "library/treeitemdataimpl.h"

TreeItem::TreeItem(TreeItemDataImpl* data, TreeItem* parent) : m_data(data), m_parent(parent), m_filed(false)
{
    noteData();
}

TreeItem::~TreeItem()
{
    qDeleteAll(m_children);
    delete m_data;
}

// A node without data, the root, does not count as a file row.
void TreeItem::noteData() { m_fileRow = m_data && !m_data->is_folder(); }

TreeItem* TreeItem::child(int row) const
{
    if (row < 0 || row >= m_children.size()) return nullptr;
    return m_children.at(row);
}

int TreeItem::row() const
{
    if (!m_parent) return 0;
    const QList<TreeItem*>& siblings = m_parent->m_children;
    const int n = siblings.size();
    const int hint = m_rowHint;
    // For example, with a hint of 5 after two siblings were inserted before the node, it is found
    // at d = 2 and the hint becomes 7. A shift of more than 8 places falls back to indexOf.
    if (hint >= 0 && hint < n && siblings.at(hint) == this) return hint;
    // Rows move by a few places when siblings are added or removed before
    // this one: look near the old row first.
    for (int d = 1; d <= 8; ++d) {
        if (hint - d >= 0 && hint - d < n && siblings.at(hint - d) == this) return m_rowHint = hint - d;
        if (hint + d >= 0 && hint + d < n && siblings.at(hint + d) == this) return m_rowHint = hint + d;
    }
    const int r = siblings.indexOf(const_cast<TreeItem*>(this));
    if (r >= 0) m_rowHint = r;
    // A node missing from its parent's list reports row 0 and keeps its old hint.
    return r < 0 ? 0 : r;
}

void TreeItem::insertChild(int position, TreeItem* node)
{
    if (!node) return;
    if (position < 0) position = 0;
    if (position > m_children.size()) position = m_children.size();
    node->m_parent = this;
    // Only the inserted node's hint is set; later siblings keep stale hints, which row() corrects.
    node->m_rowHint = position;
    m_children.insert(position, node);
}

void TreeItem::removeChild(TreeItem* node)
{
    if (!node) return;
    int r = -1;
    if (node->m_parent == this) {
        // row() returns 0 when the node is not found, so its answer is checked before it is used.
        const int hint = node->row();
        if (hint >= 0 && hint < m_children.size() && m_children.at(hint) == node) r = hint;
    }
    if (r < 0) r = m_children.indexOf(node);
    if (r < 0) return;
    m_children.removeAt(r);
    delete node;
}

void TreeItem::setData(TreeItemDataImpl* object)
{
    // Setting the same object again must not delete the object that is then kept.
    if (object == m_data) return;
    delete m_data;
    m_data = object;
    noteData();
}
