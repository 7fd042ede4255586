#include "platform/reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

bool revealInFileManager(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo fi(path);
    const QString uri = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered("org.freedesktop.FileManager1")) {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        msg << QStringList{uri} << QString();
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absolutePath()));
}

} // namespace platform
