#pragma once
// The player on the desktop: media keys and desktop controls (MPRIS 2), the
// screen saver kept off while a video plays. It reads and drives the
// Transport, as the control bar does, so the window always shows what the
// desktop is told and the other way round.
#include "platform/mprisbackend.h"

#include <QObject>
#include <QPointer>

class QMPApp;
class Transport;

namespace platform {
class MprisService;
class ScreenSaverInhibitor;
} // namespace platform

class DesktopIntegration : public QObject, public platform::MprisBackend
{
    Q_OBJECT
public:
    DesktopIntegration(QMPApp* app, Transport* transport, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Registers the MPRIS name; false without a session bus (nothing else fails).
    bool registerOnBus();
    platform::ScreenSaverInhibitor* screenSaver() const { return inhibitor; }
    platform::MprisService* mpris() const { return service; }

    // MprisBackend
    void quit() override;
    void raise() override;
    QVariantMap playerProperties() const override;
    qint64 position() const override;
    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;
    void seek(qint64 offsetUs) override;
    void setPosition(const QString& trackId, qint64 positionUs) override;
    void openUri(const QString& uri) override;
    void setLoopStatus(const QString& status) override;
    void setShuffle(bool on) override;
    void setRate(double rate) override;
    void setVolume(double volume) override;

private slots:
    void onStateChanged();
    void onSeeked();

private:
    QString trackId() const;
    qint64 durationUs() const;

    QPointer<QMPApp> app;
    QPointer<Transport> transport;
    platform::MprisService* service = nullptr;
    platform::ScreenSaverInhibitor* inhibitor = nullptr;
    QString lastPath;
    int trackNumber = 0;
};
