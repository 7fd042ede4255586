#include "ui/playlist/comboboxlineedit.h"

#include <QFontMetrics>

ComboBoxLineEdit::ComboBoxLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setEnabled(false);
    setReadOnly(true);
}

void ComboBoxLineEdit::textSelect(QString text)
{
    // The combo box reports our own cut text back when we show it; that is
    // not a new name.
    if (!m_shown.isEmpty() && text == m_shown && m_shown != m_full) return;
    m_full = text;
    showElided();
}

void ComboBoxLineEdit::resizeEvent(QResizeEvent* e)
{
    QLineEdit::resizeEvent(e);
    showElided();
}

void ComboBoxLineEdit::showElided()
{
    m_shown = fontMetrics().elidedText(m_full, Qt::ElideRight, width());
    if (m_shown == text()) return;
    setText(m_shown);
    // The start of the name stays in view even where the frame leaves less
    // room than the whole width.
    setCursorPosition(0);
}
