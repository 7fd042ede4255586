#include "ui/playlist/treeview.h"

#include "ui/chrome/qssmanager.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>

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

void TreeView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!model() || indexAt(event->pos()).isValid()) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    QMenu menu;
    menu.setStyleSheet(QStringLiteral("QMenu {background-color: #4a4a4a;}QMenu::item {color: #c2c2c2;}"
                                      "QMenu::item:selected {background-color: #6B6B6B;}"));
    addFoldActions(&menu);
    menu.exec(event->globalPos());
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
