#pragma once
// How the application object gets its windows. The program's entry point
// gives QMPApp the widget layer's implementation (it is the one place that
// knows the widget classes); tests give the same one, or none.
#include <functional>

class AppWindow;
class ImportProgress;
class Transport;
class UserMessageSink;

class AppViews
{
public:
    virtual ~AppViews() = default;
    // The main window, showing and driving `transport`. Owned by the caller.
    virtual AppWindow* createMainWindow(Transport* transport) = 0;
    // The import progress dialog, a child of `window`'s widget when there is
    // one; `cancel` runs when the user cancels the import. Owned by the caller.
    virtual ImportProgress* createImportProgress(AppWindow* window, std::function<void()> cancel) = 0;
    // Where messages to the user go when no one else took them (boxes).
    virtual UserMessageSink* messageSink() = 0;
};
