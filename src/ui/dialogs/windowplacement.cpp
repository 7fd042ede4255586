/*
 * Placement helpers: centredOver is pure rectangle arithmetic; centre works out the size, target
 * and screen and calls it; showCentred calls centre before and after showing.
 */
#include "ui/dialogs/windowplacement.h"

#include <QCursor>
#include <QLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect WindowPlacement::centredOver(const QSize& size, const QRect& over, const QRect& screen)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over.center());
    if (screen.isValid()) {
        // Right and bottom are clamped before left and top. For example, width 800 on a screen
        // spanning 0 to 639: pulling right to 639 puts left at -160, and pushing left back to 0
        // gives the final position.
        if (r.right() > screen.right()) r.moveRight(screen.right());
        if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
        if (r.left() < screen.left()) r.moveLeft(screen.left());
        if (r.top() < screen.top()) r.moveTop(screen.top());
    }
    return r;
}

void WindowPlacement::centre(QWidget* window, const QWidget* over)
{
    if (!window) return;
    window->ensurePolished();
    if (window->layout()) window->layout()->activate();
    QSize size = window->size();
    // A window that was never resized explicitly uses its size hint, grown to at least its minimum
    // size, instead of its current size.
    if (!window->testAttribute(Qt::WA_Resized)) size = window->sizeHint().expandedTo(window->minimumSize());
    QScreen* screen = nullptr;
    QRect target;
    if (over && over->isVisible()) {
        const QWidget* top = over->window();
        target = top->frameGeometry();
        screen = top->screen();
    }
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // Without a visible `over`, the target is the whole available area of the chosen screen.
    if (!target.isValid()) target = available;
    // Frameless windows: the frame is the window itself.
    window->move(centredOver(size, target, available).topLeft());
}

void WindowPlacement::showCentred(QWidget* window, const QWidget* over)
{
    if (!window) return;
    centre(window, over);
    window->show();
    centre(window, over);
    window->raise();
    window->activateWindow();
}
