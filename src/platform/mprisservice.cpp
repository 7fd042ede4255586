/*
 * Publishes the player on the session bus and keeps listeners informed. The constructor attaches
 * both adaptors as children and snapshots the properties. registerOnBus exports the object, then
 * claims the well-known name or a per-process fallback. announceChanges compares the backend's
 * properties with the last snapshot and refreshes it even while unregistered. Signals go out only
 * while a name is held.
 */
#include "platform/mprisservice.h"

#include "platform/mprisbackend.h"
#include "platform/mprisplayeradaptor.h"
#include "platform/mprisrootadaptor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace platform {

const char* const MprisService::serviceName = "org.mpris.MediaPlayer2.quillmediaplayer";
const char* const MprisService::objectPath = "/org/mpris/MediaPlayer2";

namespace {
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
}

MprisService::MprisService(MprisBackend* backend, const QStringList& mimeTypes, QObject* parent)
    : QObject(parent), back(backend), mimeTypes(mimeTypes)
{
    // Both adaptors are children of this object, so they are deleted with it and exported when the
    // object is registered.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    announced = back->playerProperties();
}

MprisService::~MprisService()
{
    if (busName.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(busName);
    bus.unregisterObject(objectPath);
}

bool MprisService::registerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.registerObject(objectPath, this)) return false;
    // Example: with the main name held elsewhere and pid 4242, the second try is
    // org.mpris.MediaPlayer2.quillmediaplayer.instance4242.
    for (const QString& name :
         {QString(serviceName),
          QString("%1.instance%2").arg(serviceName).arg(QCoreApplication::applicationPid())}) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            busName = name;
            // Snapshot retaken here, so the first announceChanges after registering reports only
            // later changes.
            announced = back->playerProperties();
            return true;
        }
    }
    // Neither name could be claimed, so the exported object is withdrawn again.
    bus.unregisterObject(objectPath);
    return false;
}

QVariantMap MprisService::forBus(const QVariantMap& properties)
{
    QVariantMap out = properties;
    QVariantMap meta = out.value("Metadata").toMap();
    if (meta.contains("mpris:trackid"))
        meta.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(meta.value("mpris:trackid").toString())));
    out.insert("Metadata", meta);
    return out;
}

QVariantMap MprisService::exportedProperties() const { return forBus(back->playerProperties()); }

void MprisService::announceChanges()
{
    const QVariantMap now = back->playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!announced.contains(it.key()) || announced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    announced = now;
    if (changed.isEmpty() || busName.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The empty list is the invalidated properties argument; every change is sent with its value.
    signal << QString(kPlayerInterface) << forBus(changed) << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisService::announceSeek(qint64 positionUs)
{
    if (busName.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath, kPlayerInterface, "Seeked");
    signal << qlonglong(positionUs);
    QDBusConnection::sessionBus().send(signal);
}

} // namespace platform
