#pragma once
// The one native event filter of the process and its registry of frameless
// windows: native window id -> the FramelessHelper that handles that window.
// On Windows the filter routes WM_NCHITTEST and WM_SIZING to the helper; on
// other platforms the helpers work on Qt's window events and the registry
// tells each helper whether the window is its own.
#include <QAbstractNativeEventFilter>
#include <QtGui/qwindowdefs.h>

class FramelessHelper;

class NativeEventFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // Adds (id, helper) unless the id is registered already (the first helper
    // is kept). The first registration of the process creates the filter and
    // installs it on the application. Returns whether the pair was added.
    static bool registerWindow(WId id, FramelessHelper* helper);
    // Removes the entry of id if it belongs to helper.
    static void unregisterWindow(WId id, FramelessHelper* helper);
    static FramelessHelper* helperFor(WId id);
    // The filter, once the first window was registered; null before.
    static NativeEventFilter* instance();
    static int registeredCount();
};
