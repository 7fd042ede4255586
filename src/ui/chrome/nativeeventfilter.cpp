/*
 * Keeps one process-wide map from native window id to FramelessHelper and, on Windows, hands each
 * native message for a registered window to that helper's handleNativeMessage. The first
 * registerWindow creates the filter and installs it; helpers add and remove themselves as their
 * window ids change.
 */
#include "ui/chrome/nativeeventfilter.h"

#include "ui/chrome/framelesshelper.h"

#include <QCoreApplication>
#include <QHash>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// GUI thread only, like the windows themselves. Both live until the process
// ends.
NativeEventFilter* g_filter = nullptr;
QHash<WId, FramelessHelper*>& registry()
{
    static QHash<WId, FramelessHelper*>* r = new QHash<WId, FramelessHelper*>;
    return *r;
}
} // namespace

// Only generic Windows messages are examined, and only when some window is registered; messages
// for unknown windows fall through to Qt.
bool NativeEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
#ifdef Q_OS_WIN
    if (eventType != "windows_generic_MSG" || !message || registry().isEmpty()) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    FramelessHelper* helper = registry().value(reinterpret_cast<WId>(msg->hwnd), nullptr);
    return helper ? helper->handleNativeMessage(message, result) : false;
#else
    // Other platforms: the helpers work on Qt's own window events.
    Q_UNUSED(eventType) Q_UNUSED(message) Q_UNUSED(result)
    return false;
#endif
}

bool NativeEventFilter::registerWindow(WId id, FramelessHelper* helper)
{
    if (!id || !helper) return false;
    if (!g_filter) {
        g_filter = new NativeEventFilter;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(g_filter);
    }
    // A second helper for the same id is refused, so the first helper keeps receiving that
    // window's messages.
    if (registry().contains(id)) return false;
    registry().insert(id, helper);
    return true;
}

void NativeEventFilter::unregisterWindow(WId id, FramelessHelper* helper)
{
    auto it = registry().find(id);
    // The helper check lets a stale helper unbind without removing another helper's entry.
    if (it != registry().end() && it.value() == helper) registry().erase(it);
}

FramelessHelper* NativeEventFilter::helperFor(WId id) { return registry().value(id, nullptr); }

NativeEventFilter* NativeEventFilter::instance() { return g_filter; }

int NativeEventFilter::registeredCount() { return registry().size(); }
