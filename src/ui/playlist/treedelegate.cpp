/*
 * Paints the playlist rows and turns mouse presses on them into signals. Painting works through
 * the proxy chain down to the tree model and draws each row either as text with an icon or as a
 * cover picture, followed by the name, then either the length and watched mark or, under the
 * mouse, the locate and delete buttons. The watched marks come from whichever watch store exists
 * and are cached per row until the store's revision moves. Scaled pictures, badges, covers and
 * folder counts are kept in caches, so repainting a screen does not touch the disk or rescan
 * folders. The mouse position recorded in editorEvent decides which button icons are drawn in
 * their hover state.
 */
#include "ui/playlist/treedelegate.h"

#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "media/mediarequests.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/confirmbox.h"
#include "ui/playlist/treeview.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>

#include <cmath>

namespace {
// Each button has a plain and a hover icon; paintNameAndButtons picks one by whether the last
// mouse position lies inside the button.
const char* const kDeleteIcon = ":/image/playlist/playlist_delete.png";
const char* const kDeleteHoverIcon = ":/image/playlist/playlist_delete_hover.png";
const char* const kLocateIcon = ":/image/playlist/text_act_open.png";
const char* const kLocateHoverIcon = ":/image/playlist/text_act_open_hover.png";
// Used for the playing row's name, the progress bars and the watched badges.
const QColor kPlayingColor(121, 211, 136);
// Applied to local rows whose file was not found; cloud rows are never faded.
const qreal kMissingOpacity = 0.4;
// About 900 cover pictures of 58 x 35.
const int kCoverCacheKb = 8 * 1024;

// The unfilled part of the progress bar in the list.
const QColor kMarkTrackColor(0x5B, 0x5B, 0x5B);

// A cloud file: it gets no hover buttons, and left or right presses on it go straight to the base
// delegate.
bool isLinkFile(const TreeItemDataImpl* d) { return d->is_link() && !d->is_folder(); }

// A check mark in the square `box`.
void drawCheck(QPainter* painter, const QRectF& box, const QColor& color, qreal width)
{
    // The three points are fractions of the box, so a 12 x 12 box gives (2.16, 6.24), (5.04, 9.12)
    // and (10.08, 3.12).
    QPainterPath check;
    check.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    check.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.76);
    check.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.26);
    painter->setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(check);
}
} // namespace

// The cover cache is given kCoverCacheKb as its total cost, and each picture costs its size in
// kilobytes (see scaledCover).
TreeDelegate::TreeDelegate(QObject* parent) : QStyledItemDelegate(parent), m_covers(kCoverCacheKb)
{
    // Pictures not there when last painted are looked for again once the
    // workers say that some were made or moved.
    if (MediaRequests* media = mediaRequests())
        connect(media, &MediaRequests::coversChanged, this, [this] { m_absent.clear(); });
}

// Every row is 50 high; the icon, cover and button rectangles below are laid out for that height.
QSize TreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(80, 50); }

// For a row at (0, 0) that is 300 x 50 this gives (275, 15, 20, 20): 5 px from the right edge and
// vertically centred.
QRect TreeDelegate::deleteButtonRect(const QRect& r)
{
    return QRect(r.left() + r.width() - 25, r.top() + (r.height() - 20) / 2, 20, 20);
}

// Sits 25 px to the left of the delete button, so for the same row it is (250, 15, 20, 20).
QRect TreeDelegate::locateButtonRect(const QRect& r)
{
    return QRect(r.left() + r.width() - 50, r.top() + (r.height() - 20) / 2, 20, 20);
}

// Negative input is shown as zero. Hours are padded to at least two digits but not cut, so 3725
// gives "01:02:05" and 360000 gives "100:00:00".
QString TreeDelegate::durationText(int64_t s)
{
    if (s < 0) s = 0;
    const int64_t h = s / 3600;
    const int64_t m = (s % 3600) / 60;
    const int64_t sec = s % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(sec, 2, 10, QLatin1Char('0'));
}

// Returns the index unchanged when its model is not a proxy, and stops at an invalid index.
QModelIndex TreeDelegate::sourceIndex(const QModelIndex& index) const
{
    QModelIndex i = index;
    // Through the proxy (or any chain of proxies) down to the tree model.
    while (i.isValid()) {
        auto* proxy = qobject_cast<const QAbstractProxyModel*>(i.model());
        if (!proxy) break;
        i = proxy->mapToSource(i);
    }
    return i;
}

// Static so it can be used without a delegate; null when the bottom model is not a TreeModel or
// the index is invalid.
TreeItemDataImpl* TreeDelegate::rowData(const QModelIndex& index)
{
    QModelIndex src = index;
    while (src.isValid()) {
        auto* proxy = qobject_cast<const QAbstractProxyModel*>(src.model());
        if (!proxy) break;
        src = proxy->mapToSource(src);
    }
    auto* model = qobject_cast<const TreeModel*>(src.model());
    return model ? model->dataObject(src) : nullptr;
}

TreeItemDataImpl* TreeDelegate::dataObject(const QModelIndex& index) const { return rowData(index); }

// ---- watched marks -------------------------------------------------------------

QString TreeDelegate::watchKey(const TreeItemDataImpl* d)
{
    // Folders have no key and so never carry a mark of their own; a local file is keyed by its
    // path.
    if (!d || d->is_folder()) return QString();
    // A cloud file is known by its link and id, as its place is.
    if (d->is_link()) return ResumeStore::cloudKey(d->link_url(), QString::number(d->id()));
    return ResumeStore::localKey(d->path());
}

// Follows whichever store watchStore() returns now. When it changes, the old connection is dropped
// along with the folder counts and cached keys that came from the old store, and the view is
// repainted on every change of the new one. The const_cast is needed because the connection needs
// a non-const receiver.
WatchStore* TreeDelegate::marks() const
{
    WatchStore* store = watchStore();
    if (store != m_marks.data()) {
        auto* self = const_cast<TreeDelegate*>(this);
        if (m_marks) disconnect(m_marks.data(), nullptr, self, nullptr);
        m_marks = store;
        m_folderCounts.clear();
        m_keys.clear();
        if (store)
            connect(store, &WatchStore::changed, self, [self] {
                if (self->m_view) self->m_view->viewport()->update();
            });
    }
    return store;
}

// Keyed by the row's data pointer. An entry whose path no longer matches, as after a rename, is
// built again. Folders and cloud rows are not cached, and the whole cache is emptied once it
// reaches 4096 entries. The returned pointer points into the hash, so it must be used before the
// next keyEntry call.
TreeDelegate::KeyEntry* TreeDelegate::keyEntry(const TreeItemDataImpl* d) const
{
    if (!d || d->is_folder() || d->is_link()) return nullptr;
    const QString path = d->path();
    auto it = m_keys.find(d);
    if (it != m_keys.end() && it->path == path) return &*it;
    // A few screens' worth (and the files of the folders on them) is all
    // that is needed.
    if (m_keys.size() >= 4096) m_keys.clear();
    KeyEntry entry;
    entry.path = path;
    entry.key = watchKey(d);
    return &*m_keys.insert(d, entry);
}

QString TreeDelegate::paintedKey(const TreeItemDataImpl* d) const
{
    const KeyEntry* entry = keyEntry(d);
    return entry ? entry->key : watchKey(d);
}

// The cached mark is asked for again only when the store's revision differs from the one it was
// read at, so unchanged rows cost no lookup on repaint.
WatchStore::Mark TreeDelegate::paintedMark(WatchStore* store, const TreeItemDataImpl* d) const
{
    KeyEntry* entry = keyEntry(d);
    if (!entry) return store->mark(watchKey(d));
    if (!entry->hasMark || entry->revision != store->revision()) {
        entry->mark = store->mark(entry->key);
        entry->revision = store->revision();
        entry->hasMark = true;
    }
    return entry->mark;
}

// Badges are cached by every parameter that changes their pixels; past 32 entries the cache is
// emptied instead of trimmed.
QPixmap TreeDelegate::badge(bool onDisc, const QSizeF& size, qreal penWidth, qreal dpr) const
{
    const QString id = QStringLiteral("%1:%2x%3:%4:%5")
                           .arg(onDisc)
                           .arg(size.width())
                           .arg(size.height())
                           .arg(penWidth)
                           .arg(dpr);
    auto it = m_badges.constFind(id);
    if (it != m_badges.constEnd()) return *it;
    // At a device pixel ratio of 1.5 a 12 x 12 badge is 18 x 18 device pixels; the 1 x 1 floor
    // keeps a zero size from making a null pixmap.
    QPixmap pm((size * dpr).toSize().expandedTo(QSize(1, 1)));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(QPointF(0, 0), size);
    if (onDisc) {
        // A small check on a green disc.
        p.setPen(Qt::NoPen);
        p.setBrush(kPlayingColor);
        p.drawEllipse(box);
        // Inset by 2 so the dark check sits inside the disc.
        drawCheck(&p, box.adjusted(2, 2, -2, -2), QColor(0x26, 0x26, 0x26), penWidth);
    } else {
        drawCheck(&p, box, kPlayingColor, penWidth);
    }
    p.end();
    if (m_badges.size() > 32) m_badges.clear();
    m_badges.insert(id, pm);
    return pm;
}

// Counts only the direct children that are files (nested folders are skipped) and how many of them
// are watched. A folder's result is reused while its row count and the store revision stay the
// same. With no store, watched stays 0.
TreeDelegate::FolderCount TreeDelegate::folderCount(const QModelIndex& index) const
{
    const QModelIndex folder = sourceIndex(index);
    const TreeItemDataImpl* d = rowData(folder);
    WatchStore* store = marks();
    if (!d || !d->is_folder() || !folder.model()) return FolderCount();
    const QAbstractItemModel* model = folder.model();
    const int rows = model->rowCount(folder);
    const quint64 revision = store ? store->revision() : 0;
    auto it = m_folderCounts.find(d->uuid());
    if (it != m_folderCounts.end() && it->rows == rows && it->revision == revision) return it->count;
    FolderCount count;
    for (int r = 0; r < rows; ++r) {
        const TreeItemDataImpl* f = rowData(model->index(r, 0, folder));
        if (!f || f->is_folder()) continue;
        ++count.total;
        if (store && store->isWatched(paintedKey(f))) ++count.watched;
    }
    m_folderCounts.insert(d->uuid(), CountEntry{revision, rows, count});
    return count;
}

// Draws nothing without a store, and nothing for an unwatched file.
void TreeDelegate::paintCoverMark(QPainter* painter, const QRect& cover, const TreeItemDataImpl* d) const
{
    WatchStore* store = marks();
    if (!store) return;
    const WatchStore::Mark mark = paintedMark(store, d);
    if (mark.state == WatchStore::State::InProgress) {
        // A thin bar along the bottom of the picture: how far the place is.
        const QRect bar(cover.left(), cover.bottom() - 2, cover.width(), 3);
        painter->fillRect(bar, QColor(0, 0, 0, 170));
        // The filled part never drops below 1 px, so even a small progress shows; a 58 px bar at
        // 0.5 fills 29 px.
        painter->fillRect(QRect(bar.left(), bar.top(), qMax(1, qRound(bar.width() * mark.fraction)), bar.height()),
                          kPlayingColor);
    } else if (mark.state == WatchStore::State::Watched) {
        // A small check on a green disc in the picture's top right corner.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The 12 px badge sits 13 px in from the cover's right edge and 2 px down.
        painter->drawPixmap(QPointF(cover.right() - 13, cover.top() + 2), badge(true, QSizeF(12, 12), 1.6, dpr));
    }
}

void TreeDelegate::paintListMark(QPainter* painter, const QRect& area, const TreeItemDataImpl* d) const
{
    WatchStore* store = marks();
    if (!store) return;
    const WatchStore::Mark mark = paintedMark(store, d);
    const qreal s = QssManager::scaleFactor();
    if (mark.state == WatchStore::State::InProgress) {
        // The bar is 3 px scaled by the interface factor, but never under 2 px.
        const int h = qMax(2, qRound(3 * s));
        const QRect bar(area.left(), area.center().y() - h / 2, area.width(), h);
        painter->fillRect(bar, kMarkTrackColor);
        painter->fillRect(QRect(bar.left(), bar.top(), qMax(1, qRound(bar.width() * mark.fraction)), h),
                          kPlayingColor);
    } else if (mark.state == WatchStore::State::Watched) {
        // The badge is 12 px scaled, but no wider than the area given to it.
        const qreal side = qMin<qreal>(area.width(), 12 * s);
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(QPointF(area.center().x() - side / 2 + 0.5, area.center().y() - side / 2 + 0.5),
                            badge(false, QSizeF(side, side), qMax<qreal>(1.5, 1.8 * s), dpr));
    }
}

// ---- images -------------------------------------------------------------------

QPixmap TreeDelegate::scaledResource(const QString& name, const QSize& size) const
{
    // A result is cached even when the resource failed to load, so a missing resource is not
    // loaded again at every paint.
    if (size.isEmpty()) return QPixmap();
    const QString key = name + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    auto it = m_scaledResources.constFind(key);
    if (it != m_scaledResources.constEnd()) return it.value();
    QPixmap pm(name);
    if (!pm.isNull()) pm = pm.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_scaledResources.insert(key, pm);
    return pm;
}

// Cached pictures are found by path and size together, so the same cover at two sizes takes two
// entries.
QPixmap TreeDelegate::scaledCover(const QString& path, const QSize& size) const
{
    if (path.isEmpty() || size.isEmpty()) return QPixmap();
    const QString key = path + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height());
    if (QPixmap* cached = m_covers.object(key)) return *cached;
    // Not cached: the thumbnail may not have been made yet. One look at the
    // file system decides, and a picture not there is not looked for again
    // until the workers report (an audio file never has one).
    if (m_absent.contains(path)) return QPixmap();
    const QFileInfo fi(path);
    if (!fi.exists()) {
        m_absent.insert(path);
        return QPixmap();
    }
    // A file that failed to decode is skipped while its size and modification time are unchanged;
    // once either changes, it is tried again.
    const qint64 modified = fi.lastModified().toMSecsSinceEpoch();
    auto bad = m_unreadable.constFind(path);
    if (bad != m_unreadable.constEnd() && bad->size == fi.size() && bad->modified == modified)
        return QPixmap();
    const QImage img(path);
    if (img.isNull()) {
        m_unreadable.insert(path, Unreadable{fi.size(), modified});
        return QPixmap();
    }
    m_unreadable.remove(path);
    QImage fitted;
    // For a 58 x 35 place the wanted ratio is about 1.657 and the tolerance about 0.414. A 16:9
    // picture (1.778) is stretched to fill, while a square music cover (1.0) is scaled whole and
    // centred on a transparent background.
    const double aspect = double(img.width()) / img.height();
    const double wanted = double(size.width()) / size.height();
    if (std::abs(aspect - wanted) > 0.25 * wanted) {
        // A picture of other proportions (a music file's cover) keeps them,
        // centred in the place.
        fitted = QImage(size, QImage::Format_ARGB32_Premultiplied);
        fitted.fill(Qt::transparent);
        const QImage inner = img.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&fitted);
        p.drawImage((size.width() - inner.width()) / 2, (size.height() - inner.height()) / 2, inner);
    } else {
        fitted = img.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // The copy is taken before the cache is handed the pointer, so the returned picture does not
    // depend on what the cache then does with it.
    auto* pm = new QPixmap(QPixmap::fromImage(fitted));
    const QPixmap result = *pm;
    // For example, 58 x 35 at 4 bytes a pixel is 8120 bytes, which costs 7.
    m_covers.insert(key, pm, qMax(1, pm->width() * pm->height() * 4 / 1024));
    return result;
}

// Also forgets the absent and unreadable files, so every cover is looked for again at the next
// paint.
void TreeDelegate::clearCoverCache()
{
    m_covers.clear();
    m_unreadable.clear();
    m_absent.clear();
}

// ---- painting -------------------------------------------------------------------

void TreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    // Without the focus state the base delegate draws no focus frame; it still paints the
    // background and the selection.
    opt.state &= ~QStyle::State_HasFocus;
    const TreeItemDataImpl* d = dataObject(index);
    QStyledItemDelegate::paint(painter, opt, index);
    if (!d) return;
    painter->save();
    // A local row whose disk was away at loading is drawn faded.
    if (!d->is_exist() && !d->is_link()) painter->setOpacity(kMissingOpacity);
    // Folders are always drawn in text mode, even when the list shows covers.
    if (!m_coverMode || d->is_folder())
        paintTextMode(painter, opt, index, d);
    else
        paintCoverMode(painter, opt, index, d);
    painter->restore();
}

void TreeDelegate::paintTextMode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                 const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
    QString icon;
    if (d->is_folder()) {
        icon = d->is_link() ? QStringLiteral(":/image/playlist/encrypt_dir")
                            : QStringLiteral(":/image/playlist/normal_dir");
    } else {
        // Later checks overwrite earlier ones, so a cloud file that is also a video or audio file
        // gets the video or audio icon.
        if (d->is_link()) icon = QStringLiteral(":/image/playlist/text_mode_encrypt");
        if (d->is_video()) icon = QStringLiteral(":/image/playlist/text_mode_video");
        if (d->is_audio()) icon = QStringLiteral(":/image/playlist/text_mode_audio");
    }
    // At a row height of 50 the icon is 20 x 20, 15 px down.
    const QRect iconRect(r.left() + 3, r.top() + 15, 20, r.height() - 30);
    if (!icon.isEmpty()) {
        const QPixmap pm = scaledResource(icon, iconRect.size());
        if (!pm.isNull()) painter->drawPixmap(iconRect.topLeft(), pm);
    }
    const QRect nameRect(r.left() + 30, r.top(), r.width() - 30, r.height());
    paintNameAndButtons(painter, option, index, nameRect, d);
}

void TreeDelegate::paintCoverMode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
    // At a row height of 50 the cover is 58 x 35, which is the size the aspect test in scaledCover
    // compares against.
    const QRect coverRect(r.left() + 2, r.top() + 5, 58, r.height() - 15);
    QPixmap pm = scaledCover(d->cover_path(), coverRect.size());
    if (pm.isNull()) {
        QString fallback;
        if (d->is_link())
            fallback = QStringLiteral(":/image/playlist/image_mode_link.png");
        else if (d->is_video())
            fallback = QStringLiteral(":/image/playlist/image_mode_video.png");
        else if (d->is_audio())
            fallback = QStringLiteral(":/image/playlist/image_mode_audio.png");
        if (!fallback.isEmpty()) pm = scaledResource(fallback, coverRect.size());
    }
    if (!pm.isNull()) painter->drawPixmap(coverRect.topLeft(), pm);
    paintCoverMark(painter, coverRect, d);
    const QRect nameRect(r.left() + 65, r.top(), r.width() - 65, r.height());
    paintNameAndButtons(painter, option, index, nameRect, d);
}

void TreeDelegate::paintNameAndButtons(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index, const QRect& nameRect,
                                       const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
    const QFontMetrics fm(painter->font());
    const qreal s = QssManager::scaleFactor();
    // In the list, a file's mark stands before its length.
    const int markWidth = qRound(16 * s);
    const int markGap = qRound(6 * s);
    const bool listMark = !d->is_folder() && !m_coverMode && marks();
    // 70 px, scaled, are kept free on the right for the length or the buttons, plus room for the
    // list mark when one is drawn.
    const int room = nameRect.width() - int(70 * s) - (listMark ? markWidth + markGap : 0);
    const QString name = fm.elidedText(d->nick_name(), Qt::ElideRight, room);
    // A play state of 2 draws the name in the playing color.
    painter->setPen(d->play_state() == 2 ? kPlayingColor : QColor(Qt::white));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    const bool hovered = option.state & QStyle::State_MouseOver;
    // Under the mouse the buttons take the place of the length and the mark.
    if (!hovered) {
        // A folder shows how many of its files were watched; a file its
        // length once known (which also shows whether it was played).
        QString text;
        if (d->is_folder()) {
            const FolderCount count = folderCount(index);
            if (count.total > 0) text = QStringLiteral("%1/%2").arg(count.watched).arg(count.total);
        } else if (d->duration() > 0) {
            text = durationText(d->duration());
        }
        int w = 0;
        if (!text.isEmpty()) {
            // The width is measured with one '0' added, which leaves a gap of about one digit
            // after the text.
            w = fm.horizontalAdvance((d->is_folder() ? text : durationText(d->duration())) + QLatin1Char('0'));
            painter->drawText(QRect(r.left() + r.width() - w, r.top(), w, r.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        if (listMark) {
            // The mark sits just left of the length, or a gap in from the row's edge when there is
            // no length.
            const int right = r.left() + r.width() - (w > 0 ? w + markGap : markGap);
            paintListMark(painter, QRect(right - markWidth, r.top(), markWidth, r.height()), d);
        }
        return;
    }
    // A cloud folder still gets the delete button but no locate button.
    if (isLinkFile(d)) return;
    if (!d->is_link()) {
        const QRect locate = locateButtonRect(r);
        const bool over = locate.contains(m_mousePos);
        painter->drawPixmap(locate.topLeft(),
                            scaledResource(over ? kLocateHoverIcon : kLocateIcon, locate.size()));
    }
    const QRect del = deleteButtonRect(r);
    const bool over = del.contains(m_mousePos);
    painter->drawPixmap(del.topLeft(), scaledResource(over ? kDeleteHoverIcon : kDeleteIcon, del.size()));
}

// ---- mouse ----------------------------------------------------------------------------

bool TreeDelegate::confirmDelete(const QString& name) const
{
    return ConfirmBox::ask(tr("提示"), tr("确定要删除") + name + tr("吗?"));
}

void TreeDelegate::runMenu(const QPoint& globalPos, const QModelIndex& source, const TreeItemDataImpl* d)
{
    // Persistent because exec() below runs an event loop in which rows may move or vanish.
    const QPersistentModelIndex row(source);
    const QString name = d->nick_name();
    const bool link = d->is_link();
    QMenu menu;
    menu.setStyleSheet(QStringLiteral("QMenu {background-color: #4a4a4a;}QMenu::item {color: #c2c2c2;}"
                                      "QMenu::item:selected {background-color: #6B6B6B;}"));
    QAction* del = menu.addAction(tr("删除"));
    QAction* rename = menu.addAction(tr("重命名"));
    QAction* open = link ? nullptr : menu.addAction(tr("打开文件位置"));
    menu.addSeparator();
    QAction* watched = menu.addAction(tr("标记为已看"));
    QAction* unwatched = menu.addAction(tr("标记为未看"));
    QAction* resume = d->is_folder() ? menu.addAction(tr("继续观看")) : nullptr;
    // The marks go to every selected row when the menu's row is one of them.
    QList<QPersistentModelIndex> rows{row};
    if (m_view && m_view->selectionModel()) {
        const QModelIndexList selected = m_view->selectionModel()->selectedRows();
        QList<QPersistentModelIndex> all;
        bool among = false;
        for (const QModelIndex& i : selected) {
            const QModelIndex src = sourceIndex(i);
            if (src == source) among = true;
            all << QPersistentModelIndex(src);
        }
        if (among && all.size() > 1) rows = all;
    }
    if (m_view) {
        menu.addSeparator();
        m_view->addFoldActions(&menu);
    }
    QAction* chosen = menu.exec(globalPos);
    // Nothing is done when the menu was dismissed or the row has gone meanwhile.
    if (!chosen || !row.isValid()) return;
    if (chosen == watched || chosen == unwatched) {
        emit sig_mark(rows, chosen == watched);
    } else if (resume && chosen == resume) {
        emit sig_continue(row);
    } else if (chosen == del) {
        // The row is checked again because the confirm box runs its own event loop.
        if (confirmDelete(name) && row.isValid()) emit sig_del(row);
    } else if (chosen == rename) {
        emit sig_rename(row);
    } else if (open && chosen == open) {
        emit sig_open(row);
    }
}

// Every mouse event records its position for the hover painting; other events go to the base
// delegate unchanged.
bool TreeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick;
    if (!mouse) return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* me = static_cast<QMouseEvent*>(event);
    m_mousePos = me->pos();
    const TreeItemDataImpl* d = dataObject(index);
    const QModelIndex source = sourceIndex(index);

    if (d && type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        if (isLinkFile(d)) return QStyledItemDelegate::editorEvent(event, model, option, index);
        if (deleteButtonRect(option.rect).contains(m_mousePos)) {
            const QPersistentModelIndex row(source);
            // Declining the confirm box ends handling here, without the repaint below.
            if (!confirmDelete(d->nick_name())) return false;
            if (row.isValid()) emit sig_del(row);
            return true;
        }
        // A press on locate emits the signal and still falls through to the repaint and the base
        // handling.
        if (!d->is_link() && locateButtonRect(option.rect).contains(m_mousePos)) emit sig_open(source);
    } else if (d && type == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
        if (isLinkFile(d)) return QStyledItemDelegate::editorEvent(event, model, option, index);
        runMenu(me->globalPos(), source, d);
        return true;
    } else if (type == QEvent::MouseButtonDblClick) {
        // Emitted whether or not the row has data; returning false lets the view handle the double
        // click as well.
        emit sig_play(source);
        return false;
    }
    // Repainting the row under the mouse keeps the hover icons in step with the pointer.
    if (m_view) m_view->viewport()->update(option.rect);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
