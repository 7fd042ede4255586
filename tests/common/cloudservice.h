#pragma once
// Starts the reference cloud service (tools/cloud-service) on 127.0.0.1 for a
// test, points the bridge settings at it and sets its fault switches.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qmptest {

class CloudService
{
public:
    ~CloudService();
    // Serves each folder of mediaDir as one link on a free port, with the
    // fault switches on. False (and a reason in error()) when it does not start.
    bool start(const QString& mediaDir, const QStringList& extraArgs = {});
    void stop();
    // Sets "host", "enc_host" and "ca_file" of the bridge settings.
    void configureClient() const;

    QString base() const { return baseUrl; }
    QString caFile() const { return ca; }
    // Link text of a served folder.
    QString link(const QString& folder) const { return links.value(folder); }
    QString error() const { return why; }
    // Makes the next `count` envelope requests (to `path` only, when given) fail as `name`.
    bool fault(const QString& name, int count = 1, int ms = 0, const QString& path = QString()) const;
    // Envelope requests the service has received.
    int requests() const;
    // Of those, the ones that carried an "Authorization" header.
    int requestsWithAuthorization() const;

private:
    QString control(const QString& what) const;
    QProcess proc;
    QTemporaryDir state;
    QString baseUrl, ca, why;
    QMap<QString, QString> links;
};

} // namespace qmptest
