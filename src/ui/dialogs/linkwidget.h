#pragma once
// LinkWidget: the dialog "导入云加密链接". The user pastes a cloud link and may
// name it; the dialog checks the link, takes its key (the "uuid" value), makes
// up a name when none was typed and hands both on with sig_addLink.
#include "ui/chrome/resizeinterface.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

namespace Ui {
class LinkWidget;
}

class LinkWidget : public QWidget, public ResizeInterface
{
    Q_OBJECT
public:
    explicit LinkWidget(QWidget* parent = nullptr);
    ~LinkWidget() override;

    bool isTopEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isBottomEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isLeftEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isRightEdge(int x, int y) override { Q_UNUSED(x) Q_UNUSED(y) return false; }
    bool isMoveArea(int x, int y) override;
    QList<QWidget*> dragExcludedWidgets() const;

    // The key of a typed link: its "uuid" query value, percent-decoded and
    // trimmed; empty when the link has none, an empty one or several.
    static QString linkKeyOf(const QString& link);
    // The name given to a link: the typed one (without characters the
    // library cannot keep, capped), else "<yyyyMMdd_HHmmss> 云加密文件".
    static QString linkNameOf(const QString& typed, const QDateTime& now);

signals:
    void sig_addLink(QString link, QString name);

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    Ui::LinkWidget* ui;
};
