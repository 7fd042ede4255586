/*
 * Makes the widget layer's pieces on request: a MainWindow around the given Transport, an import
 * progress dialog tied to that window and to a cancel callback, and one shared message sink and
 * views object, each a function-local static built on first use.
 */
#include "ui/window/widgetviews.h"

#include "ui/dialogs/scanprogressdialog.h"
#include "ui/playlist/messageboxsink.h"
#include "ui/window/mainwindow.h"

AppWindow* WidgetViews::createMainWindow(Transport* transport) { return new MainWindow(transport); }

ImportProgress* WidgetViews::createImportProgress(AppWindow* window, std::function<void()> cancel)
{
    QWidget* parent = window ? window->widget() : nullptr;
    auto* dialog = new ScanProgressDialog(parent);
    // Only a MainWindow has the import-finished signal, so a null or other window still gets a
    // dialog, just without that link.
    auto* main = qobject_cast<MainWindow*>(parent);
    if (main)
        QObject::connect(main, &MainWindow::sig_importFilelistFinished, dialog,
                         &ScanProgressDialog::slot_ImportFinished);
    QObject::connect(dialog, &ScanProgressDialog::sig_StopScanManual, dialog, [cancel] {
        if (cancel) cancel();
    });
    return dialog;
}

UserMessageSink* WidgetViews::messageSink()
{
    static MessageBoxSink sink;
    return &sink;
}

WidgetViews* WidgetViews::instance()
{
    static WidgetViews views;
    return &views;
}
