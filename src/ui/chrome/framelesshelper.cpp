/*
 * Binds a frameless widget's native window to this helper and works out what lies under the
 * pointer: hitTest turns the ResizeInterface's edge and move-area queries into one HitArea. On
 * Windows, NativeEventFilter passes WM_NCHITTEST and WM_SIZING to handleNativeMessage. Elsewhere
 * eventFilter receives the QWindow's mouse events, sets resize cursors and starts a system move or
 * resize, falling back to dragTo when the system declines. Both paths end in
 * ResizeInterface::onSizing, either through applySizing or on the WM_SIZING rectangle. bindWindow
 * must run whenever the window id changes, because the registry is keyed by that id and window
 * events are ignored while the helper is not registered.
 */
#include "ui/chrome/framelesshelper.h"

#include "ui/chrome/nativeeventfilter.h"
#include "ui/chrome/resizeinterface.h"
#include "ui/chrome/shadowproxy.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <cstdint>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Translates ResizeInterface edge bits into Qt::Edges for startSystemResize; bits outside the four
// edges are dropped.
Qt::Edges qtEdges(int edges)
{
    Qt::Edges e;
    if (edges & ResizeInterface::EdgeTop) e |= Qt::TopEdge;
    if (edges & ResizeInterface::EdgeBottom) e |= Qt::BottomEdge;
    if (edges & ResizeInterface::EdgeLeft) e |= Qt::LeftEdge;
    if (edges & ResizeInterface::EdgeRight) e |= Qt::RightEdge;
    return e;
}

// Opposite corners share one diagonal cursor, for example top-left with bottom-right; client,
// caption and unknown values get the arrow.
Qt::CursorShape cursorOfHit(int hit)
{
    switch (hit) {
    case FramelessHelper::HitLeft:
    case FramelessHelper::HitRight: return Qt::SizeHorCursor;
    case FramelessHelper::HitTop:
    case FramelessHelper::HitBottom: return Qt::SizeVerCursor;
    case FramelessHelper::HitTopLeft:
    case FramelessHelper::HitBottomRight: return Qt::SizeFDiagCursor;
    case FramelessHelper::HitTopRight:
    case FramelessHelper::HitBottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

// The helper is parented to the widget, so it is deleted with it. Only a frameless widget is
// watched for WinIdChange, but the shadow proxy is made for any non-null widget and starts hidden.
FramelessHelper::FramelessHelper(QWidget* widget, ResizeInterface* resize)
    : QObject(widget), widget_(widget), resize_(resize)
{
    if (!widget) return;
    if (widget->windowFlags() & Qt::FramelessWindowHint) {
        widget->installEventFilter(this);
        // A window that exists already will not announce its id again.
        if (widget->testAttribute(Qt::WA_WState_Created) && widget->windowHandle()) bindWindow();
    }
    shadow_ = new ShadowProxy(widget);
    shadow_->setShadowVisible(false);
}

// Drops the registry entry only if it still names this helper, and restores a cursor the helper
// changed.
FramelessHelper::~FramelessHelper() { unbindWindow(); }

QWidget* FramelessHelper::widget() const { return widget_; }

// A non-zero id alone is not enough: registerWindow keeps the first helper of an id, so another
// helper may own it.
bool FramelessHelper::isRegistered() const
{
    return windowId_ != 0 && NativeEventFilter::helperFor(windowId_) == this;
}

// Corners are tested before sides, and sides before the move area. A point where both isLeftEdge
// and isTopEdge hold gives HitTopLeft, even if it also lies in the move area. Without an
// interface, every point is client area.
int FramelessHelper::hitTest(ResizeInterface* resize, int x, int y)
{
    if (!resize) return HitClient;
    const bool left = resize->isLeftEdge(x, y);
    const bool top = resize->isTopEdge(x, y);
    const bool right = resize->isRightEdge(x, y);
    const bool bottom = resize->isBottomEdge(x, y);
    if (left && top) return HitTopLeft;
    if (left && bottom) return HitBottomLeft;
    if (right && top) return HitTopRight;
    if (right && bottom) return HitBottomRight;
    if (left) return HitLeft;
    if (top) return HitTop;
    if (right) return HitRight;
    if (bottom) return HitBottom;
    if (resize->isMoveArea(x, y)) return HitCaption;
    return HitClient;
}

// The inverse of hitTest's corner and side answers. HitClient, HitCaption and unknown values give
// 0, which callers read as "not a border".
int FramelessHelper::edgesOfHit(int hit)
{
    using R = ResizeInterface;
    switch (hit) {
    case HitTopLeft: return R::EdgeLeft | R::EdgeTop;
    case HitBottomLeft: return R::EdgeLeft | R::EdgeBottom;
    case HitTopRight: return R::EdgeRight | R::EdgeTop;
    case HitBottomRight: return R::EdgeRight | R::EdgeBottom;
    case HitLeft: return R::EdgeLeft;
    case HitTop: return R::EdgeTop;
    case HitRight: return R::EdgeRight;
    case HitBottom: return R::EdgeBottom;
    default: return 0;
    }
}

// Index 0 and any side outside 1..8 give 0, so WM_SIZING then leaves the proposed rectangle as it
// is.
int FramelessHelper::edgesOfSizingSide(int side)
{
    // WMSZ_LEFT .. WMSZ_BOTTOMRIGHT
    static const int edges[9] = {0, 4, 8, 1, 5, 9, 2, 6, 10};
    return (side >= 1 && side <= 8) ? edges[side] : 0;
}

// Each half is read as a signed 16-bit value, so points left of or above the primary screen stay
// negative: lParam 0x0020FFF6 gives x = -10, y = 32.
QPoint FramelessHelper::pointOfHitTestParam(qint64 lParam)
{
    const auto lo = static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xffff));
    const auto hi = static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xffff));
    return QPoint(lo, hi);
}

bool FramelessHelper::handleNativeMessage(void* message, long* result)
{
#ifdef Q_OS_WIN
    MSG* msg = static_cast<MSG*>(message);
    switch (msg->message) {
    // Every hit test is answered here from hitTest; with no interface, the answer is HitClient.
    case WM_NCHITTEST: {
        const QPoint p = pointOfHitTestParam(qint64(msg->lParam));
        *result = hitTest(resize_, p.x(), p.y());
        return true;
    }
    // The proposed RECT is copied into ints for onSizing and written back. TRUE is returned
    // whether or not the rectangle was adjusted.
    case WM_SIZING: {
        const int edges = edgesOfSizingSide(int(msg->wParam));
        if (edges && resize_) {
            RECT* r = reinterpret_cast<RECT*>(msg->lParam);
            int top = r->top, bottom = r->bottom, left = r->left, right = r->right;
            resize_->onSizing(edges, &top, &bottom, &left, &right);
            r->top = top;
            r->bottom = bottom;
            r->left = left;
            r->right = right;
        }
        *result = TRUE;
        return true;
    }
    default:
        return false;
    }
#else
    Q_UNUSED(message) Q_UNUSED(result)
    return false;
#endif
}

// Nothing happens while the handle and id are unchanged. Otherwise the old binding is undone
// first, so the old id's registry entry does not stay behind. If registerWindow refuses the id,
// window_ is still set but isRegistered stays false, and window events are ignored.
void FramelessHelper::bindWindow()
{
    QWindow* w = widget_ ? widget_->windowHandle() : nullptr;
    const WId id = w ? w->winId() : 0;
    if (w == window_ && id == windowId_) return;
    unbindWindow();
    if (!w || !id) return;
    window_ = w;
    windowId_ = id;
    NativeEventFilter::registerWindow(id, this);
#ifndef Q_OS_WIN
    // Moves and resizes are started from the window's own mouse events.
    w->installEventFilter(this);
#endif
}

// Restores the cursor only if this helper set one, and forgets any move or resize in progress, so
// a rebound window starts idle.
void FramelessHelper::unbindWindow()
{
    if (windowId_) NativeEventFilter::unregisterWindow(windowId_, this);
    if (window_) {
        window_->removeEventFilter(this);
        if (cursorHit_) window_->unsetCursor();
    }
    window_ = nullptr;
    windowId_ = 0;
    cursorHit_ = 0;
    drag_ = Drag::None;
    systemSizingEdges_ = 0;
}

// Widget events only track the native id; window events count only while this helper is the
// registered one.
bool FramelessHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_) {
        if (event->type() == QEvent::WinIdChange) bindWindow();
        return false;
    }
    if (watched != window_ || !window_ || !isRegistered()) return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return handleWindowMouse(static_cast<QMouseEvent*>(event));
    // The resize cursor is dropped on leaving, except during the helper's own drag.
    case QEvent::Leave:
        if (cursorHit_ && drag_ == Drag::None) {
            window_->unsetCursor();
            cursorHit_ = 0;
        }
        return false;
    case QEvent::Resize:
        // A resize the window system performs: the window may adjust it.
        if (systemSizingEdges_ && !inSizing_ && widget_) applySizing(systemSizingEdges_, widget_->geometry());
        return false;
    default:
        return false;
    }
}

// Returns true, consuming the event, during the helper's own drag and on a left press outside the
// client area.
bool FramelessHelper::handleWindowMouse(QMouseEvent* ev)
{
    const QPoint global = ev->globalPos();
    // During the helper's own drag, left-button moves follow the pointer and a left release ends
    // the drag. A move with the left button up means the release was missed, so the drag ends and
    // the move is handled as hovering below.
    if (drag_ != Drag::None) {
        if (ev->type() == QEvent::MouseMove && (ev->buttons() & Qt::LeftButton)) {
            dragTo(global);
            return true;
        }
        if (ev->type() == QEvent::MouseButtonRelease && ev->button() == Qt::LeftButton) {
            drag_ = Drag::None;
            return true;
        }
        if (ev->type() == QEvent::MouseMove) drag_ = Drag::None; // the release was lost
    }

    if (ev->type() == QEvent::MouseMove) {
        if (ev->buttons() == Qt::NoButton) {
            systemSizingEdges_ = 0; // a system move or resize is over
            updateCursor(global, hitTest(resize_, global.x(), global.y()));
        }
        return false;
    }
    if (ev->type() == QEvent::MouseButtonRelease) {
        systemSizingEdges_ = 0;
        return false;
    }
    // Only a left press can start anything, and a press in the client area is left to the widgets.
    if (ev->type() != QEvent::MouseButtonPress || ev->button() != Qt::LeftButton) return false;

    const int hit = hitTest(resize_, global.x(), global.y());
    if (hit == HitClient) return false;
    const int edges = edgesOfHit(hit);
    systemSizingEdges_ = 0;
    // The system is asked first. Only if it declines does the helper move or resize the window
    // itself, from dragStart_ and dragStartGeometry_, which are recorded in both cases.
    if (edges) {
        updateCursor(global, hit);
        if (window_->startSystemResize(qtEdges(edges))) {
            systemSizingEdges_ = edges;
        } else {
            drag_ = Drag::Resize;
            dragEdges_ = edges;
        }
    } else if (!window_->startSystemMove()) {
        drag_ = Drag::Move;
    }
    dragStart_ = global;
    dragStartGeometry_ = widget_ ? widget_->geometry() : QRect();
    return true;
}

// Sets the cursor only when the hit changes, so hovering along one border does not reset it on
// every move.
void FramelessHelper::updateCursor(const QPoint& global, int hit)
{
    if (!window_ || !widget_) return;
    if (edgesOfHit(hit)) {
        if (cursorHit_ != hit) {
            window_->setCursor(cursorOfHit(hit));
            cursorHit_ = hit;
        }
    } else if (cursorHit_) {
        // Back to the cursor of the widget under the mouse.
        QWidget* under = widget_->childAt(widget_->mapFromGlobal(global));
        window_->setCursor((under ? under : widget_.data())->cursor());
        cursorHit_ = 0;
    }
}

// The new rectangle is the start geometry with the dragged edges shifted by the pointer's travel.
// Example: start at (100,100), 400x300, left edge dragged by +350 gives width 50; with a minimum
// width of 200, the width becomes 200 and left = 500 - 200 = 300, so the right side stays at 500.
void FramelessHelper::dragTo(const QPoint& global)
{
    if (!widget_) return;
    const QPoint d = global - dragStart_;
    if (drag_ == Drag::Move) {
        widget_->move(dragStartGeometry_.topLeft() + d);
        return;
    }
    const QRect g = dragStartGeometry_;
    int left = g.x(), top = g.y(), right = g.x() + g.width(), bottom = g.y() + g.height();
    if (dragEdges_ & ResizeInterface::EdgeLeft) left += d.x();
    if (dragEdges_ & ResizeInterface::EdgeRight) right += d.x();
    if (dragEdges_ & ResizeInterface::EdgeTop) top += d.y();
    if (dragEdges_ & ResizeInterface::EdgeBottom) bottom += d.y();
    // Keep within the window's size limits, the opposite side staying put.
    const QSize mn = widget_->minimumSize().expandedTo(QSize(1, 1));
    const QSize mx = widget_->maximumSize();
    const int w = qBound(mn.width(), right - left, mx.width());
    const int h = qBound(mn.height(), bottom - top, mx.height());
    if (dragEdges_ & ResizeInterface::EdgeLeft) left = right - w; else right = left + w;
    if (dragEdges_ & ResizeInterface::EdgeTop) top = bottom - h; else bottom = top + h;
    applySizing(dragEdges_, QRect(left, top, right - left, bottom - top));
}

// rect is turned into exclusive sides for onSizing, and the result is at least 1x1. An unchanged
// geometry is not set again, and inSizing_ keeps a Resize event arriving during this setGeometry
// from calling applySizing again through eventFilter.
void FramelessHelper::applySizing(int edges, QRect rect)
{
    if (!widget_) return;
    int top = rect.y(), bottom = rect.y() + rect.height();
    int left = rect.x(), right = rect.x() + rect.width();
    if (resize_) resize_->onSizing(edges, &top, &bottom, &left, &right);
    const QRect wanted(left, top, qMax(1, right - left), qMax(1, bottom - top));
    if (wanted == widget_->geometry()) return;
    inSizing_ = true;
    widget_->setGeometry(wanted);
    inSizing_ = false;
}
