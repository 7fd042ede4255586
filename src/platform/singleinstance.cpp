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
    // No answer (the other player hangs or is just ending): run alone.
    return currentRole = callOpen(bus, paths) ? Role::HandedOver : Role::Alone;
}

bool SingleInstance::handOver(const QStringList& paths)
{
    // A connection of its own, closed again: the shared session connection
    // belongs to the application object that runs the player.
    const QString name = QStringLiteral("quillmediaplayer-handover");
    bool handed = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serviceName).value())
            handed = callOpen(bus, paths);
    }
    QDBusConnection::disconnectFromBus(name);
    return handed;
}

bool SingleInstance::callOpen(QDBusConnection& bus, const QStringList& paths)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, "Open");
    call << paths;
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Open(const QStringList& paths)
{
    // Answer the caller first; opening may show dialogs.
    QTimer::singleShot(0, this, [this, paths] { emit openRequested(paths); });
}

} // namespace platform
