#pragma once
// TreeDelegate: paints every row of a TreeView (type icon or cover picture,
// name, play-state colour, duration, hover buttons) and turns mouse actions
// on rows into requests: play, delete, locate, rename. The signals carry
// model (source) indexes.
#include <QAbstractProxyModel>
#include <QCache>
#include <QHash>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <cstdint>

class TreeItemDataImpl;
class TreeView;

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

signals:
    void sig_open(const QModelIndex& index);
    void sig_del(const QModelIndex& index);
    void sig_play(const QModelIndex& index);
    void sig_rename(const QModelIndex& index);

private:
    QModelIndex sourceIndex(const QModelIndex& index) const;
    TreeItemDataImpl* dataObject(const QModelIndex& index) const;
    void paintTextMode(QPainter* painter, const QStyleOptionViewItem& option,
                       const TreeItemDataImpl* d) const;
    void paintCoverMode(QPainter* painter, const QStyleOptionViewItem& option,
                        const TreeItemDataImpl* d) const;
    void paintNameAndButtons(QPainter* painter, const QStyleOptionViewItem& option,
                             const QRect& nameRect, const TreeItemDataImpl* d) const;
    // A resource image scaled to size (ignoring the aspect ratio, fast
    // transformation), made once per image and size.
    QPixmap scaledResource(const QString& name, const QSize& size) const;
    // The picture at a cover path scaled to size; null when there is none.
    QPixmap scaledCover(const QString& path, const QSize& size) const;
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
};
