#include "ui/playlist/treeview.h"

#include "library/treeitemdataimpl.h"
#include "media/mediarequests.h"
#include "ui/chrome/qssmanager.h"
#include "ui/playlist/treedelegate.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

TreeView::TreeView(QWidget* parent) : QTreeView(parent)
{
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/tree-view.css"));
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(13);
    setFocusPolicy(Qt::NoFocus);
    // Every row is as high as the delegate's size hint says (always 50):
    // the view need not measure rows one by one, which keeps scrolling and
    // locating rows cheap in long lists.
    setUniformRowHeights(true);
    // Several rows can be marked watched at once.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One report after a burst of changes (an import adds rows by the thousand).
    m_report.setSingleShot(true);
    m_report.setInterval(50);
    connect(&m_report, &QTimer::timeout, this, &TreeView::reportRowsOnScreen);
    auto later = [this] { m_report.start(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, later);
    connect(this, &QTreeView::expanded, this, later);
    connect(this, &QTreeView::collapsed, this, later);
}

void TreeView::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, &m_report, nullptr);
    QTreeView::setModel(model);
    if (!model) return;
    auto later = [this] { m_report.start(); };
    connect(model, &QAbstractItemModel::rowsInserted, &m_report, later);
    connect(model, &QAbstractItemModel::rowsRemoved, &m_report, later);
    connect(model, &QAbstractItemModel::layoutChanged, &m_report, later);
    connect(model, &QAbstractItemModel::modelReset, &m_report, later);
    m_report.start();
}

void TreeView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    m_report.start();
}

void TreeView::showEvent(QShowEvent* event)
{
    QTreeView::showEvent(event);
    m_report.start();
}

QStringList TreeView::filesOnScreenWithoutLength() const
{
    QStringList paths;
    if (!model()) return paths;
    const int bottom = viewport()->height();
    // Rows are a few dozen pixels high: a screenful is never more than this.
    for (QModelIndex i = indexAt(QPoint(0, 0)); i.isValid() && paths.size() < 500; i = indexBelow(i)) {
        if (visualRect(i).top() >= bottom) break;
        const TreeItemDataImpl* d = TreeDelegate::rowData(i);
        if (d && !d->is_folder() && !d->is_link() && d->duration() == 0) paths << d->path();
    }
    return paths;
}

void TreeView::reportRowsOnScreen()
{
    if (!isVisible()) return;
    MediaRequests* media = mediaRequests();
    if (!media) return;
    const QStringList paths = filesOnScreenWithoutLength();
    if (!paths.isEmpty()) media->preferPaths(paths);
}

void TreeView::mousePressEvent(QMouseEvent* event)
{
    if (!indexAt(event->pos()).isValid()) {
        clearSelection();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!model() || model()->rowCount() != 0) return;
    QPainter painter(viewport());
    painter.setPen(QColor(QStringLiteral("#C2C2C2")));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, tr("暂无内容\n点击右上角+号添加文件"));
}

void TreeView::addFoldActions(QMenu* menu)
{
    QPointer<TreeView> self(this);
    QAction* collapse = menu->addAction(tr("全部折叠"));
    QAction* expand = menu->addAction(tr("全部展开"));
    connect(collapse, &QAction::triggered, this, [self] {
        if (self) self->collapseAll();
    });
    connect(expand, &QAction::triggered, this, [self] {
        if (self) self->expandAll();
    });
}

void TreeView::addListActions(QMenu* menu)
{
    addFoldActions(menu);
    menu->addSeparator();
    QAction* exportList = menu->addAction(tr("导出为播放列表…"));
    exportList->setObjectName(QStringLiteral("action_export_playlist"));
    connect(exportList, &QAction::triggered, this, &TreeView::sig_exportPlaylist);
}

void TreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!model() || indexAt(event->pos()).isValid()) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    QMenu menu;
    menu.setStyleSheet(QStringLiteral("QMenu {background-color: #4a4a4a;}QMenu::item {color: #c2c2c2;}"
                                      "QMenu::item:selected {background-color: #6B6B6B;}"));
    QAction* resume = menu.addAction(tr("继续观看"));
    menu.addSeparator();
    addListActions(&menu);
    QPointer<TreeView> self(this);
    const QAction* chosen = menu.exec(event->globalPos());
    if (self && chosen == resume) emit sig_continue();
    event->accept();
}

bool TreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Without an event the delegate has nothing to act on, and the triggers
    // never open an editor here.
    if (trigger == CurrentChanged && !event && !(editTriggers() & CurrentChanged)) return false;
    return QTreeView::edit(index, trigger, event);
}

void TreeView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
#ifndef QT_NO_ACCESSIBILITY
    // Assistive tools are told which rows changed, as the base class does.
    if (QAccessible::isActive()) {
        QTreeView::selectionChanged(selected, deselected);
        return;
    }
#endif
    if (isVisible() && updatesEnabled()) viewport()->update();
}

void TreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The base class measures the old and the new row to repaint them, and
    // scrolls to every new current row, just into view: a walk down the
    // list then scrolls at every step, and each scroll lays out the scroll
    // bars anew. Here the rows on screen are repainted at once (as a new
    // selection does), a row wholly in view stays where it is, and one out
    // of view is brought to the middle (opening the folders it lies in), so
    // the next steps find it in view. Nothing else of the base class applies
    // to these rows: they are never edited in place (no editor to close or
    // open) and the model fetches nothing lazily. Assistive tools and drags
    // keep the base class's way.
    const bool plain = isVisible() && hasAutoScroll() && !QAccessible::isActive() && state() != DraggingState &&
                       state() != DragSelectingState;
    if (!plain) {
        QTreeView::currentChanged(current, previous);
        return;
    }
    if (updatesEnabled()) viewport()->update();
    if (!current.isValid()) return;
    // A row in a closed folder is not looked for among the rows laid out
    // (which would go through all of them).
    const QModelIndex parent = current.parent();
    const bool inView =
        (!parent.isValid() || isExpanded(parent)) && viewport()->rect().contains(visualRect(current));
    if (!inView) scrollTo(current, PositionAtCenter);
}
