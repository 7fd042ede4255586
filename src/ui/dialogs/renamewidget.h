#pragma once
// ReNameWidget: the small frameless dialog in which the user types a new name
// for a library row (file, folder or cloud link folder). It checks nothing
// itself: the manager applies the rename rules and closes it on success.
#include "ui/chrome/resizeinterface.h"
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QWidget>

namespace Ui {
class ReNameWidget;
}

class ReNameWidget : public QWidget, public ResizeInterface
{
    Q_OBJECT
public:
    explicit ReNameWidget(QWidget* parent = nullptr);
    ~ReNameWidget() override;

    // Window-frame answers (x, y in global coordinates): no resizable edges;
    // the whole dialog moves except over the drag-excluded widgets.
    bool isTopEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isBottomEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isLeftEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isRightEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isMoveArea(int x, int y) override;
    QList<QWidget*> dragExcludedWidgets() const;

    // The https address of a link's page, ending in "/?uuid=" + link.
    static QString linkPageAddress(const QString& link);

signals:
    void sig_newname(QString name, QModelIndex index);

public slots:
    void slot_getNewName(QString link_url, QString name, QModelIndex index);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    // Closes the dialog when the row it was opened for is gone.
    void closeIfRowGone();

    Ui::ReNameWidget* ui;
    QPersistentModelIndex m_index;
    QList<QMetaObject::Connection> m_modelWatch;
};
