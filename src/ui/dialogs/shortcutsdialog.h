#pragma once
// The list of keys and mouse gestures of the main window, as a small table
// made from the same rows the window's key handling reads (Shortcuts).
#include <QDialog>

class QTableWidget;
class QTableWidgetItem;

class ShortcutsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);

    QTableWidget* table() const { return m_table; }
    // The cells of the table's entry `index` (Shortcuts::table()): the rows
    // run down two pairs of columns, key and action side by side.
    QTableWidgetItem* keyItem(int index) const;
    QTableWidgetItem* actionItem(int index) const;

private:
    QTableWidget* m_table = nullptr;
};
