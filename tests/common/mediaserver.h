#pragma once
// A plain HTTP server on the loopback for stream tests: serves the files of
// one folder (with range requests, as a web server does) on a thread of its
// own and records every path asked for.
#include <QString>
#include <QStringList>

#include <memory>

namespace qmptest {

class MediaServer
{
public:
    // Serves `folder`; port() is 0 when the server could not start.
    explicit MediaServer(const QString& folder);
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>/<name>"
    QString url(const QString& name) const;
    // The paths asked for so far, in order.
    QStringList requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qmptest
