#include "app/commandline.h"
#include "app/qmpapp.h"
#include "app/uilanguage.h"
#include "bridge/bg.h"
#include "net/quillnet.h"
#include "platform/singleinstance.h"
#include "ui/window/widgetviews.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // The command line first: help, version and wrong options end here,
    // before anything else starts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine commandLine = CommandLine::parse(arguments, QDir::currentPath());
    if (commandLine.action == CommandLine::Action::Help || commandLine.action == CommandLine::Action::Error) {
        // The usage in the interface's language: its translation needs an
        // application object (no display is opened for it).
        QCoreApplication core(argc, argv);
        UiLanguage::apply(UiLanguage::choose(UiLanguage::fromArguments(arguments)));
        commandLine = CommandLine::parse(arguments, QDir::currentPath());
    }
    if (commandLine.action != CommandLine::Action::Run) {
        std::FILE* out = commandLine.action == CommandLine::Action::Error ? stderr : stdout;
        std::fputs(commandLine.output.toLocal8Bit().constData(), out);
        return commandLine.exitCode;
    }
    for (const QString& problem : CommandLine::sortPaths(commandLine.paths).problems)
        std::fprintf(stderr, "quillmediaplayer: %s\n", problem.toLocal8Bit().constData());

    // A player already runs in this session: it opens the paths, and this
    // start ends before it opens a window, reads the library or sends a
    // request. (Decided again below, once this start means to be the player,
    // in case another one took the part meanwhile.)
    {
        QCoreApplication handOver(argc, argv);
        if (platform::SingleInstance::handOver(commandLine.paths)) return 0;
    }

    bg::InitBridge(argc, argv);
    std::atexit(bg::UninitBridge);

    const char* const webDomain = "127.0.0.1:18443";
    Quill_Client::Init(webDomain);

    // The service settings, in this order (the service client reads them back;
    // host, enc_host and the web host can be overridden, see README).
    bg::Settings& settings = bg::bridge()->settings();
    settings.setReleaseDate("2024.08.12");
    settings.setWebDomain(webDomain);
    settings.set(bg::keys::kProductType, bg::Value(32000));
    settings.set(bg::keys::kHost, bg::Value("https://127.0.0.1:18443/goapi"));
    settings.set(bg::keys::kEncHost, bg::Value("https://127.0.0.1:18443/goapi"));
    settings.set(bg::keys::kRelease, bg::Value(true));
    settings.setAppName("QuillMediaPlayer");
    settings.setVersion("1.0.0");

    int result = 0;
    {
        // The windows of this program: the one place that knows the widget
        // layer hands it to the application object.
        QMPApp::setViews(WidgetViews::instance());
        QMPApp app(argc, argv);
        // One player writes the library: a start that could not hand over
        // to the player holding it ends here, the library untouched. It has
        // not taken the session's player name, so no later start hands its
        // files to a player that is about to end.
        if (!app.holdLibrary()) return 1;
        // Asked to end while it said that no lock could be made.
        if (app.isQuitting()) return 0;
        // Decided before anything is read or sent: a start that hands over
        // (a player took the name meanwhile) reads no library and sends
        // nothing.
        if (!app.becomeRunningPlayer(commandLine.paths)) return 0;
        app.startPlayer();
        app.openPaths(commandLine.paths);
        result = app.exec();
    }
    return result;
}
