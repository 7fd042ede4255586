#pragma once
// TreeView: the list of one classification. Rows are painted by TreeDelegate;
// an empty classification shows a two-line hint instead.
#include <QTimer>
#include <QTreeView>

class QMenu;

class TreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);

    // Adds "全部折叠" and "全部展开" (close or open every folder) to a menu.
    void addFoldActions(QMenu* menu);
    void setModel(QAbstractItemModel* model) override;

    // The local files of the rows on screen that still have no length
    // (and so, most likely, no picture): the media workers read them before
    // the files out of sight. Sent shortly after a scroll, a resize, rows
    // added, removed, sorted, opened or closed.
    QStringList filesOnScreenWithoutLength() const;

    // The menu away from the rows: closing and opening every folder, and
    // exporting the list as a playlist file.
    void addListActions(QMenu* menu);

signals:
    // "导出为播放列表…" was chosen.
    void sig_exportPlaylist();
    // "继续观看" away from the rows: continue in the whole list.
    void sig_continue();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Away from the rows (whose menu the delegate shows) the menu offers
    // closing and opening every folder, and the export.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Rows are edited through the rename dialog, never in place: making a row
    // current asks nothing of the delegate.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // A new selection repaints the visible rows at once instead of measuring
    // the region of every row that joined or left it (a few rows are shown;
    // measuring them costs more than painting them).
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // A new current row repaints the rows on screen and is scrolled to only
    // when it is not wholly in view, and then to the middle: measuring rows
    // and scrolling cost more than all else a step to the next row does.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void reportRowsOnScreen();
    QTimer m_report;
};
