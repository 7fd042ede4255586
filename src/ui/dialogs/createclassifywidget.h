#pragma once
// CreateClassifyWidget: the small frameless dialog "新建分类" that asks for the
// name of a new classification. The name is sent as typed; the field keeps it
// for the next opening.
#include "ui/chrome/resizeinterface.h"

#include <QList>
#include <QWidget>

namespace Ui {
class CreateClassifyWidget;
}

class CreateClassifyWidget : public QWidget, public ResizeInterface
{
    Q_OBJECT
public:
    explicit CreateClassifyWidget(QWidget* parent = nullptr);
    ~CreateClassifyWidget() override;

    // Not resizable; dragged by every point outside the field and buttons.
    bool isMoveArea(int x, int y) override;
    QList<QWidget*> dragExcludedWidgets() const;

    // Centres the dialog over `window` (the main window), shows it and puts
    // the focus in the name field.
    void showOver(const QWidget* window);

signals:
    void sig_CreateNewClassify(QString name);

public slots:
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    Ui::CreateClassifyWidget* ui;
};
