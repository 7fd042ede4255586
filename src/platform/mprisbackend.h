#pragma once
// What the media-key and desktop-control service (MPRIS 2) asks of the player.
// Values are in MPRIS terms: positions in microseconds, volume 0…1, status
// "Playing"/"Paused"/"Stopped", loop "None"/"Track"/"Playlist".
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

namespace platform {

class MprisBackend
{
public:
    virtual ~MprisBackend() = default;

    // org.mpris.MediaPlayer2
    virtual void quit() = 0;
    virtual void raise() = 0;

    // org.mpris.MediaPlayer2.Player: every readable property but Position,
    // by its MPRIS name. Metadata's "mpris:trackid" is given as a path text.
    virtual QVariantMap playerProperties() const = 0;
    virtual qint64 position() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void playPause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    virtual void seek(qint64 offsetUs) = 0;
    virtual void setPosition(const QString& trackId, qint64 positionUs) = 0;
    virtual void openUri(const QString& uri) = 0;

    virtual void setLoopStatus(const QString& status) = 0;
    virtual void setShuffle(bool on) = 0;
    virtual void setRate(double rate) = 0;
    virtual void setVolume(double volume) = 0;
};

} // namespace platform
