#pragma once
// The player on the session bus as org.mpris.MediaPlayer2.quillmediaplayer,
// object /org/mpris/MediaPlayer2: the root and player interfaces over a
// backend, PropertiesChanged for every change and Seeked for seeks.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace platform {

class MprisBackend;

class MprisService : public QObject
{
    Q_OBJECT
public:
    static const char* const serviceName; // "org.mpris.MediaPlayer2.quillmediaplayer"
    static const char* const objectPath;  // "/org/mpris/MediaPlayer2"

    // `backend` must outlive the service. mimeTypes: SupportedMimeTypes.
    MprisService(MprisBackend* backend, const QStringList& mimeTypes, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers on the session bus; false without a bus. When another process
    // holds the name, a per-process name beside it is used.
    bool registerOnBus();
    QString registeredName() const { return busName; }

    MprisBackend* backend() const { return back; }
    QStringList supportedMimeTypes() const { return mimeTypes; }
    // The player properties as they go over the bus (trackid as an object path).
    QVariantMap exportedProperties() const;

public slots:
    // Compares the player properties with those last announced and sends
    // PropertiesChanged with the ones that differ.
    void announceChanges();
    // Sends Seeked with the position now.
    void announceSeek(qint64 positionUs);

private:
    static QVariantMap forBus(const QVariantMap& properties);

    MprisBackend* back;
    QStringList mimeTypes;
    QVariantMap announced;
    QString busName;
};

} // namespace platform
