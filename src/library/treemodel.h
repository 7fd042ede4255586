#pragma once
// TreeModel: the in-memory library of one classification, a two-level tree of
// records with one column. The model paints nothing itself (display role is
// empty); it answers the tool tip and the three sort keys.
//
// Besides the tree it keeps lookup tables in step with every insert, removal,
// rename and move, so that finding a row by uuid, a folder row by its folder
// path, a duplicate path under a parent and a top-level link take constant
// time at any library size.
#include "library/nodeindex.h"
#include "library/treeitemdataimpl.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMultiHash>
#include <QPair>
#include <QString>
#include <QVector>

class TreeItem;
class TreeItemDataImpl;

class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Sort keys of top-level rows (sort type t uses role 256 + t).
    enum SortRole {
        TimeKeyRole = Qt::UserRole + 1, // order_num in base 2, 32 digits
        NameKeyRole = Qt::UserRole + 2, // nick_name
        TypeKeyRole = Qt::UserRole + 3, // group ("0" link folder, "1" folder, "2" file) + time key
    };
    // The role a change of a row's length alone is told with (dataChanged):
    // no sort key and no name changed with it. No data is given for it.
    static constexpr int LengthRole = Qt::UserRole + 16;

    explicit TreeModel(QObject* parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Display or edit role only: the value's untyped pointer becomes the
    // node's data object (the old one is destroyed). No change notification.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Creates count empty nodes at row; announcing them is appendItem's job.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    TreeItemDataImpl* dataObject(const QModelIndex& index) const;
    // Adds one row holding object under parent (invalid = top level) at row
    // (-1 = after the last child); returns its index.
    QModelIndex appendItem(TreeItemDataImpl* object, const QModelIndex& parent = QModelIndex(),
                           int row = -1);
    void removeItem(const QModelIndex& index);
    // Renames the row; a folder's children follow it (path and folder_path),
    // and so does every other local row whose path lies inside it.
    bool renameItem(const QModelIndex& index, const QString& name);
    // The file or folder at oldPath is now at newPath (renamed on disk): local
    // rows at that path or inside that folder take the new path; returns how
    // many rows changed (each announced with dataChanged).
    int followRename(const QString& oldPath, const QString& newPath);

    // Appends top-level rows, each with its children, in one insertion (the
    // bulk load of a library file). Takes ownership of every object.
    struct Branch
    {
        TreeItemDataImpl* top = nullptr;
        QVector<TreeItemDataImpl*> children;
    };
    void appendBranches(const QVector<Branch>& branches);

    // Lookups (source indexes; model order decides between equal keys).
    QModelIndex findByUuid(const QString& uuid) const;
    // The first top-level folder row whose folder_path is folderPath.
    QModelIndex findTopFolder(const QString& folderPath) const;
    // Whether a row directly under parent (invalid = top level) has this path.
    bool hasPathUnder(const QModelIndex& parent, const QString& path) const;
    // Whether a top-level row has this link_url.
    bool hasTopLinkUrl(const QString& linkUrl) const;
    // Every local file row (not a folder, not a link's file) with this path.
    QList<QModelIndex> findLocalFiles(const QString& path) const;

    QModelIndex indexOf(TreeItem* node) const;
    // The row holding that data object (invalid when it is not in this model).
    QModelIndex indexOfData(const TreeItemDataImpl* object) const;
    TreeItem* nodeOf(const QModelIndex& index) const;
    TreeItem* root() const { return m_root; }
    // On while a load brings rows in bulk: the lookup tables make their
    // next size ahead, off this thread (off gives such a table back).
    void setBulkLoading(bool on)
    {
        m_byUuid.setMakeAhead(on);
        m_byPath.setMakeAhead(on);
    }
    // Every row, top-level rows and their files.
    int rowTotal() const { return m_byUuid.size(); }
    // Counts the changes of the tree's shape (rows inserted, removed or
    // moved, a reset): work that walks the rows over several turns of the
    // event loop starts again when it changed between two of its steps.
    quint64 shapeSerial() const { return m_shape; }
    // The model a node belongs to (null for a node in none).
    static TreeModel* modelOf(const TreeItem* node);

    // Told of every change of what the model holds that is not announced
    // through the model's signals: a record's fields changed in place
    // (play state, length, a rename). The rows' own insertions and removals
    // are the model's rowsInserted and rowsAboutToBeRemoved.
    class RecordObserver
    {
    public:
        virtual ~RecordObserver() = default;
        virtual void recordChanged(TreeModel* model, TreeItem* node) = 0;
    };
    void setRecordObserver(RecordObserver* observer) { m_observer = observer; }

private:
    friend class TreeItemDataImpl;
    // countPath: the row counts in (out) of the rows per file (rowpaths.h).
    void file(TreeItem* node, bool countPath = true);
    void unfile(TreeItem* node, bool countPath = true);
    void unfileTree(TreeItem* node);
    // A row's lookup keys are about to change: out of the tables (still
    // counted under its file); returns the path it is counted under.
    QString unfileForChange(TreeItem* node);
    // ... and have changed: back in, counted under its new file.
    void fileAfterChange(TreeItem* node, const QString& before);
    void recordChanged(TreeItem* node);
    void adopt(TreeItem* node, TreeItemDataImpl* object);
    // Model-order position of a node: (top-level row, child row or -1).
    QPair<int, int> position(const TreeItem* node) const;
    TreeItem* firstInModelOrder(const QList<TreeItem*>& nodes) const;

    // A table from a key to the nodes filed under it. Keys are nearly
    // always unique (uuids, folder paths): one node per key in a plain hash,
    // the rare further ones beside it.
    class KeyTable
    {
    public:
        void insert(const QString& key, TreeItem* node);
        void remove(const QString& key, TreeItem* node);
        // The node of the key, or all of them when there are several.
        TreeItem* single(const QString& key, QList<TreeItem*>* several) const;
        QList<TreeItem*> all(const QString& key) const;

    private:
        QHash<QString, TreeItem*> m_first;
        QMultiHash<QString, TreeItem*> m_more;
    };

    // Every row by uuid, and every row by path.
    struct ByUuid
    {
        static uint hashNode(const TreeItem* node);
        static uint hashKey(const TreeItemDataImpl::UuidKey& key) { return TreeItemDataImpl::hashOf(key); }
        static bool matches(const TreeItem* node, const TreeItemDataImpl::UuidKey& key);
    };
    struct ByPath
    {
        static uint hashNode(const TreeItem* node);
        static uint hashKey(const QString& path) { return qHash(path); }
        static bool matches(const TreeItem* node, const QString& path);
    };

    TreeItem* m_root = nullptr;
    NodeIndex<ByUuid> m_byUuid;
    NodeIndex<ByPath> m_byPath;
    KeyTable m_topFolders;
    QHash<QString, int> m_topLinkCount;
    RecordObserver* m_observer = nullptr;
    quint64 m_shape = 0;
};
