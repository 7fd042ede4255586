/*
 * Serves a folder over plain HTTP with httplib on a background thread. It logs each request path
 * under a mutex so requests() can copy the list from the test thread. The constructor binds and
 * starts the server; the destructor stops it and joins the thread.
 */
#include "mediaserver.h"

#include <httplib.h>

#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <thread>

namespace qmptest {

struct MediaServer::Impl
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable QMutex mutex;
    QStringList requests;
};

MediaServer::MediaServer(const QString& folder) : d(new Impl)
{
    d->server.set_mount_point("/", folder.toStdString());
    // The logger runs on server threads after each request, hence the lock.
    d->server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        QMutexLocker lock(&d->mutex);
        d->requests << QString::fromStdString(req.path);
    });
    d->port = d->server.bind_to_any_port("127.0.0.1");
    // On a bind failure no thread starts and port() reports 0.
    if (d->port <= 0) {
        d->port = 0;
        return;
    }
    // Then waits at most 5000 × 2 ms = 10 s for the loop to report running.
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Running before anyone may stop it (a stop before the loop would be lost).
    for (int i = 0; i < 5000 && !d->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

MediaServer::~MediaServer()
{
    d->server.stop();
    if (d->thread.joinable()) d->thread.join();
}

int MediaServer::port() const { return d->port; }

QString MediaServer::url(const QString& name) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(d->port).arg(name);
}

QStringList MediaServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

} // namespace qmptest
