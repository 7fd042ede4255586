#include "platform/singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

namespace platform {

const char* const SingleInstance::serviceName = "org.quillmediaplayer.QuillMediaPlayer";
const char* const SingleInstance::objectPath = "/org/quillmediaplayer/QuillMediaPlayer";

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (currentRole != Role::Primary) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
}

SingleInstance::Role SingleInstance::start(const QStringList& paths)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return currentRole = Role::Alone;

    // The object is there before the name, so a caller never finds one without the other.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return currentRole = Role::Alone;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return currentRole = Role::Primary;
    bus.unregisterObject(objectPath);

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, "Open");
    call << paths;
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    // No answer (the other player hangs or is just ending): run alone.
    return currentRole = answer.type() == QDBusMessage::ReplyMessage ? Role::HandedOver : Role::Alone;
}

void SingleInstance::Open(const QStringList& paths)
{
    // Answer the caller first; opening may show dialogs.
    QTimer::singleShot(0, this, [this, paths] { emit openRequested(paths); });
}

} // namespace platform
