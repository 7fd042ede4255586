#include "ui/playlist/treedelegate.h"

#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "media/mediarequests.h"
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
#include <QPersistentModelIndex>

namespace {
const char* const kDeleteIcon = ":/image/playlist/playlist_delete.png";
const char* const kDeleteHoverIcon = ":/image/playlist/playlist_delete_hover.png";
const char* const kLocateIcon = ":/image/playlist/text_act_open.png";
const char* const kLocateHoverIcon = ":/image/playlist/text_act_open_hover.png";
const QColor kPlayingColor(121, 211, 136);
const qreal kMissingOpacity = 0.4;
// About 900 cover pictures of 58 x 35.
const int kCoverCacheKb = 8 * 1024;

bool isLinkFile(const TreeItemDataImpl* d) { return d->is_link() && !d->is_folder(); }
} // namespace

TreeDelegate::TreeDelegate(QObject* parent) : QStyledItemDelegate(parent), m_covers(kCoverCacheKb)
{
    // Pictures not there when last painted are looked for again once the
    // workers say that some were made or moved.
    if (MediaRequests* media = mediaRequests())
        connect(media, &MediaRequests::coversChanged, this, [this] { m_absent.clear(); });
}

QSize TreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(80, 50); }

QRect TreeDelegate::deleteButtonRect(const QRect& r)
{
    return QRect(r.left() + r.width() - 25, r.top() + (r.height() - 20) / 2, 20, 20);
}

QRect TreeDelegate::locateButtonRect(const QRect& r)
{
    return QRect(r.left() + r.width() - 50, r.top() + (r.height() - 20) / 2, 20, 20);
}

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

// ---- images -------------------------------------------------------------------

QPixmap TreeDelegate::scaledResource(const QString& name, const QSize& size) const
{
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
    auto* pm = new QPixmap(QPixmap::fromImage(img.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    const QPixmap result = *pm;
    m_covers.insert(key, pm, qMax(1, pm->width() * pm->height() * 4 / 1024));
    return result;
}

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
    opt.state &= ~QStyle::State_HasFocus;
    const TreeItemDataImpl* d = dataObject(index);
    QStyledItemDelegate::paint(painter, opt, index);
    if (!d) return;
    painter->save();
    // A local row whose disk was away at loading is drawn faded.
    if (!d->is_exist() && !d->is_link()) painter->setOpacity(kMissingOpacity);
    if (!m_coverMode || d->is_folder())
        paintTextMode(painter, opt, d);
    else
        paintCoverMode(painter, opt, d);
    painter->restore();
}

void TreeDelegate::paintTextMode(QPainter* painter, const QStyleOptionViewItem& option,
                                 const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
    QString icon;
    if (d->is_folder()) {
        icon = d->is_link() ? QStringLiteral(":/image/playlist/encrypt_dir")
                            : QStringLiteral(":/image/playlist/normal_dir");
    } else {
        if (d->is_link()) icon = QStringLiteral(":/image/playlist/text_mode_encrypt");
        if (d->is_video()) icon = QStringLiteral(":/image/playlist/text_mode_video");
        if (d->is_audio()) icon = QStringLiteral(":/image/playlist/text_mode_audio");
    }
    const QRect iconRect(r.left() + 3, r.top() + 15, 20, r.height() - 30);
    if (!icon.isEmpty()) {
        const QPixmap pm = scaledResource(icon, iconRect.size());
        if (!pm.isNull()) painter->drawPixmap(iconRect.topLeft(), pm);
    }
    const QRect nameRect(r.left() + 30, r.top(), r.width() - 30, r.height());
    paintNameAndButtons(painter, option, nameRect, d);
}

void TreeDelegate::paintCoverMode(QPainter* painter, const QStyleOptionViewItem& option,
                                  const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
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
    const QRect nameRect(r.left() + 65, r.top(), r.width() - 65, r.height());
    paintNameAndButtons(painter, option, nameRect, d);
}

void TreeDelegate::paintNameAndButtons(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QRect& nameRect, const TreeItemDataImpl* d) const
{
    const QRect r = option.rect;
    const QFontMetrics fm(painter->font());
    const int room = nameRect.width() - int(70 * QssManager::scaleFactor());
    const QString name = fm.elidedText(d->nick_name(), Qt::ElideRight, room);
    painter->setPen(d->play_state() == 2 ? kPlayingColor : QColor(Qt::white));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    const bool hovered = option.state & QStyle::State_MouseOver;
    if (!hovered) {
        // A known length shows whether the row was played or not.
        if (d->duration() > 0) {
            const QString text = durationText(d->duration());
            const int w = fm.horizontalAdvance(text + QLatin1Char('0'));
            painter->drawText(QRect(r.left() + r.width() - w, r.top(), w, r.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        return;
    }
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
    const QPersistentModelIndex row(source);
    const QString name = d->nick_name();
    const bool link = d->is_link();
    QMenu menu;
    menu.setStyleSheet(QStringLiteral("QMenu {background-color: #4a4a4a;}QMenu::item {color: #c2c2c2;}"
                                      "QMenu::item:selected {background-color: #6B6B6B;}"));
    QAction* del = menu.addAction(tr("删除"));
    QAction* rename = menu.addAction(tr("重命名"));
    QAction* open = link ? nullptr : menu.addAction(tr("打开文件位置"));
    if (m_view) {
        menu.addSeparator();
        m_view->addFoldActions(&menu);
    }
    QAction* chosen = menu.exec(globalPos);
    if (!chosen || !row.isValid()) return;
    if (chosen == del) {
        if (confirmDelete(name) && row.isValid()) emit sig_del(row);
    } else if (chosen == rename) {
        emit sig_rename(row);
    } else if (open && chosen == open) {
        emit sig_open(row);
    }
}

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
            if (!confirmDelete(d->nick_name())) return false;
            if (row.isValid()) emit sig_del(row);
            return true;
        }
        if (!d->is_link() && locateButtonRect(option.rect).contains(m_mousePos)) emit sig_open(source);
    } else if (d && type == QEvent::MouseButtonPress && me->button() == Qt::RightButton) {
        if (isLinkFile(d)) return QStyledItemDelegate::editorEvent(event, model, option, index);
        runMenu(me->globalPos(), source, d);
        return true;
    } else if (type == QEvent::MouseButtonDblClick) {
        emit sig_play(source);
        return false;
    }
    if (m_view) m_view->viewport()->update(option.rect);
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
