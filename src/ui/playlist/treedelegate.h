#pragma once
// TreeDelegate: paints every row of a TreeView (type icon or cover picture,
// name, play-state colour, duration, hover buttons) and turns mouse actions
// on rows into requests: play, delete, locate, rename. The signals carry
// model (source) indexes.
#include "player/watchstore.h"

#include <QAbstractProxyModel>
#include <QCache>
#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <cstdint>

class TreeItemDataImpl;
class TreeView;
class WatchStore;

class TreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TreeDelegate(QObject* parent = nullptr);

    void setView(TreeView* view) { m_view = view; }
    void setProxy(QAbstractProxyModel* proxy) { m_proxy = proxy; }
    void setCoverMode(bool on) { m_coverMode = on; }
    bool coverMode() const { return m_coverMode; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Row geometry, from the row's rectangle.
    static QRect deleteButtonRect(const QRect& row);
    static QRect locateButtonRect(const QRect& row);
    // "hh:mm:ss" with hours not limited to a day.
    static QString durationText(int64_t seconds);

    // Forgets the cached cover pictures (they are read again when painted).
    void clearCoverCache();
    // The record of a view's row (through any chain of proxies); null when
    // the row is not one of a TreeModel.
    static TreeItemDataImpl* rowData(const QModelIndex& index);
    // The key a file row's watched mark and place are kept under (empty for
    // a folder row).
    static QString watchKey(const TreeItemDataImpl* d);
    // A folder's files and how many of them were watched, as its row shows
    // them ("7/12"), worked out once per change of the marks or the rows.
    struct FolderCount
    {
        int watched = 0;
        int total = 0;
    };
    FolderCount folderCount(const QModelIndex& index) const;

signals:
    void sig_open(const QModelIndex& index);
    void sig_del(const QModelIndex& index);
    void sig_play(const QModelIndex& index);
    void sig_rename(const QModelIndex& index);
    // Mark as watched (true) or not: the rows (model indexes) of the menu.
    void sig_mark(const QList<QPersistentModelIndex>& rows, bool watched);
    // Continue watching in the folder of this row (a model index).
    void sig_continue(const QModelIndex& folder);

private:
    QModelIndex sourceIndex(const QModelIndex& index) const;
    TreeItemDataImpl* dataObject(const QModelIndex& index) const;
    void paintTextMode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       const TreeItemDataImpl* d) const;
    void paintCoverMode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                        const TreeItemDataImpl* d) const;
    void paintNameAndButtons(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                             const QRect& nameRect, const TreeItemDataImpl* d) const;
    // A resource image scaled to size (ignoring the aspect ratio, fast
    // transformation), made once per image and size.
    QPixmap scaledResource(const QString& name, const QSize& size) const;
    // The picture at a cover path scaled to size; null when there is none.
    QPixmap scaledCover(const QString& path, const QSize& size) const;
    // The watched mark on a cover, and before the length in the list.
    void paintCoverMark(QPainter* painter, const QRect& cover, const TreeItemDataImpl* d) const;
    void paintListMark(QPainter* painter, const QRect& area, const TreeItemDataImpl* d) const;
    // Follows the marks (repaints when they change); null when there are none.
    WatchStore* marks() const;
    bool confirmDelete(const QString& name) const;
    void runMenu(const QPoint& globalPos, const QModelIndex& source, const TreeItemDataImpl* d);

    QPointer<TreeView> m_view;
    QPointer<QAbstractProxyModel> m_proxy;
    QPoint m_mousePos;
    bool m_coverMode = false;

    mutable QHash<QString, QPixmap> m_scaledResources;
    mutable QCache<QString, QPixmap> m_covers;
    // Covers that exist but could not be read, with the size and time of
    // the file then: read again only when the file changes.
    struct Unreadable
    {
        qint64 size = -1;
        qint64 modified = 0;
    };
    mutable QHash<QString, Unreadable> m_unreadable;
    // Cover paths with no picture when last looked at.
    mutable QSet<QString> m_absent;
    // The marks followed, and the folder counts worked out from them (by
    // the folder row's uuid), valid while the marks' revision and the
    // folder's number of rows stay.
    mutable QPointer<WatchStore> m_marks;
    struct CountEntry
    {
        quint64 revision = 0;
        int rows = -1;
        FolderCount count;
    };
    mutable QHash<QString, CountEntry> m_folderCounts;
    // The marks' keys of the local files painted lately (by row, checked
    // against the row's path) and their marks at the marks' revision, so
    // that a screen of rows is not made into keys and looked up again at
    // every paint.
    struct KeyEntry
    {
        QString path;
        QString key;
        quint64 revision = 0;
        bool hasMark = false;
        WatchStore::Mark mark;
    };
    mutable QHash<const TreeItemDataImpl*, KeyEntry> m_keys;
    KeyEntry* keyEntry(const TreeItemDataImpl* d) const;
    QString paintedKey(const TreeItemDataImpl* d) const;
    WatchStore::Mark paintedMark(WatchStore* store, const TreeItemDataImpl* d) const;
    // The check badges drawn once per size and pixel ratio.
    mutable QHash<QString, QPixmap> m_badges;
    QPixmap badge(bool onDisc, const QSizeF& size, qreal penWidth, qreal dpr) const;
};
