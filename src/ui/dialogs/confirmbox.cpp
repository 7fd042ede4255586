#include "ui/dialogs/confirmbox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

bool ConfirmBox::ask(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    // Both buttons get the same role: the button box then keeps the order in
    // which they were added instead of the style's accept/reject order (which
    // puts "确定" first on Windows and KDE).
    QPushButton* cancel =
        box.addButton(QCoreApplication::translate("ConfirmBox", "取消"), QMessageBox::ActionRole);
    QPushButton* ok = box.addButton(QCoreApplication::translate("ConfirmBox", "确定"), QMessageBox::ActionRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}
