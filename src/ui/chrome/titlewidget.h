#pragma once
// Title bar of the frameless main window: icon, name, version and the window
// buttons. Each button only asks the application object for the operation.
#include <QList>
#include <QWidget>

namespace Ui {
class TitleWidget;
}

class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget* parent = nullptr);
    ~TitleWidget() override;

    // close, lite mode, maximize, minimize, top show: the buttons that must
    // never start a window drag.
    QList<QWidget*> titleButtons() const;

private slots:
    void on_pushButton_close_clicked();
    void on_pushButton_max_clicked(bool checked);
    void on_pushButton_min_clicked();
    void on_pushButton_lite_mode_clicked();
    void on_pushButton_top_show_clicked();

private:
    Ui::TitleWidget* ui;
};
