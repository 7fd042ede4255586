#pragma once
// TreeView: the list of one classification. Rows are painted by TreeDelegate;
// an empty classification shows a two-line hint instead.
#include <QTreeView>

class TreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit TreeView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
