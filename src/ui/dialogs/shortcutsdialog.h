#pragma once
// The list of keys and mouse gestures of the main window, as a small table
// made from the same rows the window's key handling reads (Shortcuts).
#include <QDialog>

class QTableWidget;

class ShortcutsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table = nullptr;
};
