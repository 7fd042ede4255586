#pragma once
// Gives a frameless window back what the system frame did: moving by its move
// area and resizing by its borders, both performed by the window system, as
// described by the window's ResizeInterface.
//
// The answer for a point follows one table (hitTest): corners before sides,
// sides before the move area, the rest is client area. On Windows the native
// hit test receives that answer. Elsewhere the helper watches the window's
// mouse events: over a border it shows the resize cursor, a left press on a
// border starts QWindow::startSystemResize(edges), a left press in the move
// area starts QWindow::startSystemMove(); where the window system cannot do
// either (no window manager), the helper moves or resizes the window itself.
// While the window is resized, onSizing may adjust the new rectangle.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWindow>

class QWidget;
class QMouseEvent;
class ResizeInterface;
class ShadowProxy;

class FramelessHelper : public QObject
{
    Q_OBJECT
public:
    // Native hit-test answers.
    enum HitArea {
        HitClient = 1,
        HitCaption = 2,
        HitLeft = 10,
        HitRight = 11,
        HitTop = 12,
        HitTopLeft = 13,
        HitTopRight = 14,
        HitBottom = 15,
        HitBottomLeft = 16,
        HitBottomRight = 17,
    };

    FramelessHelper(QWidget* widget, ResizeInterface* resize);
    ~FramelessHelper() override;

    ShadowProxy* shadow() const { return shadow_; }
    QWidget* widget() const;
    // The window's native handle object, once registered.
    QWindow* window() const { return window_; }
    // True when the process registry routes the window to this helper.
    bool isRegistered() const;

    // The answer for the global point (x, y): the interface is asked for
    // left, top, right and bottom, then for the move area.
    static int hitTest(ResizeInterface* resize, int x, int y);
    // ResizeInterface edge bits (1 top, 2 bottom, 4 left, 8 right) of a
    // border answer; 0 for client and caption.
    static int edgesOfHit(int hit);
    // Edge bits of a Windows WM_SIZING side (1 left ... 8 bottom-right); 0
    // for any other value.
    static int edgesOfSizingSide(int side);
    // The signed low and high 16-bit halves of a hit-test lParam.
    static QPoint pointOfHitTestParam(qint64 lParam);

    // Handles a native message of the registered window; true when handled.
    bool handleNativeMessage(void* message, long* result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindWindow();
    void unbindWindow();
    bool handleWindowMouse(QMouseEvent* ev);
    void updateCursor(const QPoint& global, int hit);
    void dragTo(const QPoint& global);
    void applySizing(int edges, QRect rect);

    QPointer<QWindow> window_;
    WId windowId_ = 0;
    QPointer<QWidget> widget_;
    ResizeInterface* resize_ = nullptr;
    ShadowProxy* shadow_ = nullptr;

    // The resize cursor this helper put on the window (0 = none).
    int cursorHit_ = 0;
    // A move or resize this helper performs itself (no system support).
    enum class Drag { None, Move, Resize };
    Drag drag_ = Drag::None;
    int dragEdges_ = 0;
    QPoint dragStart_;
    QRect dragStartGeometry_;
    // Edges of a resize the window system performs (onSizing on every step).
    int systemSizingEdges_ = 0;
    bool inSizing_ = false;
};
