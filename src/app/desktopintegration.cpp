#include "app/desktopintegration.h"

#include "app/qmpapp.h"
#include "library/fileiteminfo.h"
#include "library/mediasuffixes.h"
#include "platform/mprisservice.h"
#include "platform/screensaverinhibitor.h"
#include "playback/transport.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

DesktopIntegration::DesktopIntegration(QMPApp* app, Transport* t, QObject* parent)
    : QObject(parent), app(app), transport(t)
{
    inhibitor = new platform::ScreenSaverInhibitor(tr("正在播放视频"), this);
    service = new platform::MprisService(this, acceptedMediaMimeTypes(), this);
    if (transport) {
        Transport* p = transport.data();
        for (auto signal : {&Transport::mediaChanged, &Transport::controlsChanged, &Transport::started})
            connect(p, signal, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::stateChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::lengthChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::volumeChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::mutedChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::speedChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::loopModeChanged, this, &DesktopIntegration::onStateChanged);
        connect(p, &Transport::seeked, this, &DesktopIntegration::onSeeked);
    }
}

DesktopIntegration::~DesktopIntegration()
{
    // The service asks this object while it goes; let it go first.
    delete service;
    service = nullptr;
}

bool DesktopIntegration::registerOnBus() { return service->registerOnBus(); }

void DesktopIntegration::onStateChanged()
{
    const QString path = transport ? transport->path() : QString();
    if (path != lastPath) {
        lastPath = path;
        ++trackNumber;
    }
    // Keep the screen on while a video plays (not paused, not audio, not
    // while it is still opening).
    inhibitor->setInhibited(transport && transport->mediaKind() == 1 &&
                            transport->state() == Transport::State::Playing && !(app && app->isQuitting()));
    if (service) service->announceChanges();
}

void DesktopIntegration::onSeeked()
{
    if (service) service->announceSeek(position());
}

QString DesktopIntegration::trackId() const
{
    return QStringLiteral("/org/quillmediaplayer/track/%1").arg(trackNumber);
}

qint64 DesktopIntegration::durationUs() const
{
    if (!transport) return 0;
    const Transport::State s = transport->state();
    if (s != Transport::State::Playing && s != Transport::State::Paused) return 0;
    return transport->length() * 1000;
}

QVariantMap DesktopIntegration::playerProperties() const
{
    const Transport* t = transport.data();
    const bool enabled = t && t->controlsEnabled();
    const Transport::State state = t ? t->state() : Transport::State::Stopped;
    const int loop = t ? t->loopMode() : 0;

    QVariantMap meta;
    const QString path = t ? t->path() : QString();
    if (!path.isEmpty()) {
        meta.insert("mpris:trackid", trackId());
        const QFileInfo info(path);
        const bool local = t->isLocalFile() && info.exists();
        if (local) {
            meta.insert("xesam:title", info.fileName());
            meta.insert("xesam:url", QUrl::fromLocalFile(path).toString());
            const QString thumb = thumbnailPath(path);
            if (QFileInfo::exists(thumb)) meta.insert("mpris:artUrl", QUrl::fromLocalFile(thumb).toString());
        } else if (!t->title().isEmpty()) {
            // A cloud file is named as its row; its address (which carries
            // the stream's id and key) never goes out.
            meta.insert("xesam:title", t->title());
        }
        const qint64 length = durationUs();
        if (length > 0) meta.insert("mpris:length", qlonglong(length));
    } else {
        meta.insert("mpris:trackid", QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }

    // A start under way (a cloud file's address being fetched, a file
    // opening) reads as playing: the desktop knows no waiting state.
    const char* status = "Stopped";
    if (state == Transport::State::Playing || state == Transport::State::Waiting)
        status = "Playing";
    else if (state == Transport::State::Paused)
        status = "Paused";

    QVariantMap props;
    props.insert("PlaybackStatus", status);
    // Play through stops at the end of the list: no loop over it.
    props.insert("LoopStatus", loop == 1 ? "Track" : "None");
    props.insert("Shuffle", loop == 2);
    props.insert("Rate", t ? t->speed() : 1.0);
    props.insert("Volume", t ? t->volume() / double(Transport::kMaxVolume) : 1.0);
    props.insert("Metadata", meta);
    props.insert("MinimumRate", 0.5);
    props.insert("MaximumRate", 3.0);
    props.insert("CanGoNext", enabled);
    props.insert("CanGoPrevious", enabled);
    props.insert("CanPlay", enabled);
    props.insert("CanPause", enabled);
    props.insert("CanSeek", enabled && durationUs() > 0);
    props.insert("CanControl", true);
    return props;
}

qint64 DesktopIntegration::position() const
{
    MediaPlayer* p = transport ? transport->mediaPlayer() : nullptr;
    return p && !p->isStoped() ? qint64(p->position()) * 1000 : 0;
}

void DesktopIntegration::quit()
{
    // After the bus call is answered: the same way out as the close button.
    QTimer::singleShot(0, this, [this] {
        if (app) app->quitApp();
    });
}

void DesktopIntegration::raise()
{
    if (app) app->raiseWindow();
}

void DesktopIntegration::play()
{
    if (transport && transport->controlsEnabled() && !transport->isPlayRequested()) transport->play();
}

void DesktopIntegration::pause()
{
    if (transport && transport->controlsEnabled() && transport->isPlayRequested()) transport->pause();
}

void DesktopIntegration::playPause()
{
    if (transport) transport->togglePlayPause();
}

void DesktopIntegration::stop()
{
    if (transport && transport->stopEnabled()) transport->stop();
}

void DesktopIntegration::next()
{
    if (transport && transport->controlsEnabled()) transport->next();
}

void DesktopIntegration::previous()
{
    if (transport && transport->controlsEnabled()) transport->previous();
}

void DesktopIntegration::seek(qint64 offsetUs)
{
    const qint64 length = durationUs();
    if (!transport || !transport->controlsEnabled() || length <= 0) return;
    const qint64 target = std::max<qint64>(0, position() + offsetUs);
    if (target > length) {
        next(); // past the end: as if the file had ended
        return;
    }
    transport->seekTo(target / 1000);
}

void DesktopIntegration::setPosition(const QString& id, qint64 positionUs)
{
    const qint64 length = durationUs();
    if (!transport || !transport->controlsEnabled() || length <= 0 || id != trackId()) return;
    if (positionUs < 0 || positionUs > length) return;
    transport->seekTo(positionUs / 1000);
}

void DesktopIntegration::openUri(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || !url.isLocalFile() || !app) return;
    // After the bus call is answered: a folder opens with a modal progress dialog.
    const QString path = url.toLocalFile();
    QTimer::singleShot(0, this, [this, path] {
        if (app) app->openPaths({path});
    });
}

void DesktopIntegration::setLoopStatus(const QString& status)
{
    if (!transport) return;
    // There is no loop over the list: "Playlist" asks for the nearest mode,
    // play through. "None" ends repeat one; random play (Shuffle) already
    // reads "None" and stays.
    if (status == "Playlist")
        transport->setLoopMode(0);
    else if (status == "Track")
        transport->setLoopMode(1);
    else if (status == "None" && transport->loopMode() == 1)
        transport->setLoopMode(0);
}

void DesktopIntegration::setShuffle(bool on)
{
    if (!transport) return;
    if (on)
        transport->setLoopMode(2);
    else if (transport->loopMode() == 2)
        transport->setLoopMode(0);
}

void DesktopIntegration::setRate(double rate)
{
    if (!transport || !std::isfinite(rate) || rate <= 0) return;
    transport->setRate(rate);
}

void DesktopIntegration::setVolume(double volume)
{
    if (!transport || !std::isfinite(volume)) return;
    transport->setVolume(int(std::lround(std::clamp(volume, 0.0, 1.0) * Transport::kMaxVolume)));
}
