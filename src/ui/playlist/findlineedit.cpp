#include "ui/playlist/findlineedit.h"

#include <QKeyEvent>

FindLineEdit::FindLineEdit(QWidget* parent) : QLineEdit(parent) {}

void FindLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit sig_escape();
        return;
    }
    QLineEdit::keyPressEvent(event);
    event->accept();
}

void FindLineEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    event->accept();
}
