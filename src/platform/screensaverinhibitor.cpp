#include "platform/screensaverinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {
const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";
const char* const kInterface = "org.freedesktop.ScreenSaver";
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const QString& reason, QObject* parent)
    : QObject(parent), reason(reason)
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (pending) {
        // Going away before the answer came: wait for the cookie (the call
        // has its own time limit) so that it is given back, not left held.
        pendingCall.waitForFinished();
        const QDBusPendingReply<uint> reply = pendingCall;
        if (!reply.isError()) {
            holding = true;
            cookie = reply.value();
        }
        pending = false;
    }
    if (holding) release();
}

void ScreenSaverInhibitor::setInhibited(bool on)
{
    if (on == want) return;
    want = on;
    failed = false;
    sync();
}

void ScreenSaverInhibitor::release()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << cookie;
    QDBusConnection::sessionBus().send(call);
    holding = false;
    cookie = 0;
    emit inhibitedChanged(false);
}

void ScreenSaverInhibitor::sync()
{
    if (pending) return; // the answer will call again
    if (!want && holding) {
        release();
        return;
    }
    if (!want || holding || failed) return;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        failed = true;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << QStringLiteral("QuillMediaPlayer") << reason;
    pending = true;
    pendingCall = bus.asyncCall(call, 5000);
    auto* watcher = new QDBusPendingCallWatcher(pendingCall, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        pending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            failed = true;
        } else {
            holding = true;
            cookie = reply.value();
            emit inhibitedChanged(true);
        }
        sync(); // gives it back at once if it is not wanted any more
    });
}

} // namespace platform
