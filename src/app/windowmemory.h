#pragma once
// WindowMemory: the main window's size, position and maximised state across
// restarts, in the [window] group of <config>/QuillMediaPlayer/settings.ini.
// The window is put back where it was at the next start, as long as that
// place can still be reached: a window kept on a screen that is gone (a
// monitor unplugged since) comes back on a screen there is. Without a kept
// place the window opens where it always did.
//
// The place kept is the normal one: while the window is maximised or full
// screen only that flag changes (full screen is not restored; the window
// comes back as it was before it went full screen).
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QMPApp;
class QWidget;

class WindowMemory : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QRect geometry; // invalid: nothing kept
        bool maximized = false;
        bool operator==(const State& o) const { return geometry == o.geometry && maximized == o.maximized; }
        bool operator!=(const State& o) const { return !(*this == o); }
    };

    // What the file holds; missing or nonsensical values give nothing.
    static State read();
    // False when the file could not be written.
    static bool write(const State& state);

    // Where a window kept at `saved` goes among the screens there are now
    // (their available areas; the primary one first). It stays where it was
    // while its title strip (the top `titleHeight` pixels, which move the
    // window) can be reached on a screen and it fits on the screen it is
    // mostly on. Otherwise it goes onto the screen it overlaps most (the
    // primary one when it overlaps none), shrunk to that screen where it is
    // larger, and moved inside it. An invalid rectangle stays invalid.
    static QRect placeOnScreens(const QRect& saved, const QList<QRect>& screens, int titleHeight);

    // Follows `window` from now on; `app` tells whether it is maximised,
    // full screen or in lite mode (may be null).
    WindowMemory(QMPApp* app, QWidget* window, QObject* parent = nullptr);
    ~WindowMemory() override;

    // Before the window is first shown: puts it where it was kept (placed
    // on the screens of now). Returns whether it was kept maximised (the
    // caller maximises it once shown).
    bool restore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void note();
    void flush();

    QPointer<QMPApp> app;
    QPointer<QWidget> window;
    State written;
    State seen;
    QTimer delay;
};
