#include "ui/playlist/treeview.h"

#include "ui/chrome/qssmanager.h"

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
