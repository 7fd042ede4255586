#pragma once
// TreeItem: one node of a classification's two-level tree. The root has no
// data and no parent; every other node owns the data object of its row and
// its child nodes.
#include <QList>

class TreeItemDataImpl;
class TreeModel;

class TreeItem
{
public:
    TreeItem(TreeItemDataImpl* data, TreeItem* parent);
    ~TreeItem();
    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    TreeItemDataImpl* data() const { return m_data; }
    TreeItem* parent() const { return m_parent; }
    const QList<TreeItem*>& children() const { return m_children; }

    // The child at that row, or null when row is out of range.
    TreeItem* child(int row) const;
    int childCount() const { return m_children.size(); }
    // Position among the parent's children; 0 without a parent.
    int row() const;
    // Inserts at position (clamped to the list), taking ownership.
    void insertChild(int position, TreeItem* node);
    // Takes the node out of the children and destroys it with its subtree.
    void removeChild(TreeItem* node);
    // Destroys the current data object and stores the new one.
    void setData(TreeItemDataImpl* object);
    // Takes note of what the data says the row is (a file, a folder); done
    // whenever the data changes what it is.
    void noteData();

private:
    friend class TreeModel;
    friend class FindProxyModel;

    TreeItemDataImpl* m_data = nullptr;
    TreeItem* m_parent = nullptr;
    QList<TreeItem*> m_children;
    // Last known row; checked before it is trusted, so inserts and removals
    // before this node only cost a short local search.
    mutable int m_rowHint = 0;
    // Whether the node is in its model's lookup tables.
    bool m_filed : 1;
    // Whether its row is a file's (not a folder's): a view asks this of
    // every row it lays out, and the row's data need not be read for it.
    bool m_fileRow : 1;
    // What a find made on another thread found for this row (its name, a
    // file under it), valid for the find whose number is m_findGen.
    mutable quint8 m_found = 0;
    mutable quint16 m_findGen = 0;
    // Set on a model's root only (see TreeModel::modelOf).
    TreeModel* m_model = nullptr;
};
