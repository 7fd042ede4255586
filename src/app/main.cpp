#include "app/qmpapp.h"
#include "bridge/bg.h"
#include "net/quillnet.h"

#include <cstdlib>

int main(int argc, char* argv[])
{
    bg::InitBridge(argc, argv);
    std::atexit(bg::UninitBridge);

    const char* const webDomain = "quill.local";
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
        QMPApp app(argc, argv);
        result = app.exec();
    }
    return result;
}
