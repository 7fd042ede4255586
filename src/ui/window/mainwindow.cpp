#include "ui/window/mainwindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(tr("Quillzarar"));
    resize(1028, 589);
}
