#include "ui/playlist/findlineedit.h"

#include <QKeyEvent>
#include <QPalette>

namespace {
const QColor kHintColour(0x6B, 0x6B, 0x6B);
}

FindLineEdit::FindLineEdit(QWidget* parent) : QLineEdit(parent) { dimHint(); }

// The style sheet gives the hint the colour of the text whenever it polishes
// the field: the hint is made dimmer again after each such change.
void FindLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) dimHint();
}

void FindLineEdit::dimHint()
{
    if (palette().color(QPalette::PlaceholderText) == kHintColour) return;
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, kHintColour);
    setPalette(p);
}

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
