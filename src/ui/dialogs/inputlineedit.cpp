/*
 * The line edit starts in password echo, and event() switches the echo mode on focus changes
 * before the base class handles the event.
 */
#include "ui/dialogs/inputlineedit.h"

#include "ui/chrome/qssmanager.h"

#include <QEvent>

InputLineEdit::InputLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/input-lineedit.css"));
}

bool InputLineEdit::event(QEvent* e)
{
    if (e->type() == QEvent::FocusIn) {
        setEchoMode(QLineEdit::Normal);
    } else if (e->type() == QEvent::FocusOut && text().isEmpty()) {
        setEchoMode(QLineEdit::Password);
    }
    return QLineEdit::event(e);
}
