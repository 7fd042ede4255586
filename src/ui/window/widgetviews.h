#pragma once
// The widget layer as the application object gets it: the main window, the
// import progress dialog and the information boxes. The program's entry point
// hands one to QMPApp (QMPApp::setViews).
#include "app/appviews.h"

class WidgetViews : public AppViews
{
public:
    AppWindow* createMainWindow(Transport* transport) override;
    ImportProgress* createImportProgress(AppWindow* window, std::function<void()> cancel) override;
    UserMessageSink* messageSink() override;

    // The one instance of the program.
    static WidgetViews* instance();
};
