#pragma once
// WindowPlacement: where the player's popups and dialogs go on the screen.
#include <QRect>

class QWidget;

class WindowPlacement
{
public:
    // A window of the given size centred over `over`, moved inside `screen`
    // where it would stick out (the top-left corner wins when it is larger
    // than the screen).
    static QRect centredOver(const QSize& size, const QRect& over, const QRect& screen);
    // Moves the top-level `window` so that it is centred over `over`'s frame
    // on the screen that holds `over`; without `over` (or while it is hidden)
    // centred on the screen under the mouse.
    static void centre(QWidget* window, const QWidget* over);
    // Centres, shows, raises and activates `window`; centred again once shown,
    // since its style sheet may give it its final size only then.
    static void showCentred(QWidget* window, const QWidget* over);
};
