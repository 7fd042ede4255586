#include "app/desktopintegration.h"

#include "app/qmpapp.h"
#include "library/fileiteminfo.h"
#include "library/mediasuffixes.h"
#include "platform/mprisservice.h"
#include "platform/screensaverinhibitor.h"
#include "player/mediaplayer.h"
#include "ui/playback/controlwidget.h"
#include "ui/window/mainwindow.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cmath>

DesktopIntegration::DesktopIntegration(QMPApp* app, MainWindow* window, QObject* parent)
    : QObject(parent), app(app), window(window)
{
    inhibitor = new platform::ScreenSaverInhibitor(tr("正在播放视频"), this);
    service = new platform::MprisService(this, acceptedMediaMimeTypes(), this);
    if (ControlWidget* b = bar()) {
        connect(b, &ControlWidget::sig_stateChanged, this, &DesktopIntegration::onStateChanged);
        connect(b, &ControlWidget::sig_seeked, this, &DesktopIntegration::onSeeked);
    }
}

DesktopIntegration::~DesktopIntegration()
{
    // The service asks this object while it goes; let it go first.
    delete service;
    service = nullptr;
}

bool DesktopIntegration::registerOnBus() { return service->registerOnBus(); }

ControlWidget* DesktopIntegration::bar() const { return window ? window->controlBar() : nullptr; }

void DesktopIntegration::onStateChanged()
{
    ControlWidget* b = bar();
    if (b && b->currentPath() != lastPath) {
        lastPath = b->currentPath();
        ++trackNumber;
    }
    const QVariantMap now = playerProperties();
    // Keep the screen on while a video plays (not paused, not audio).
    inhibitor->setInhibited(b && b->currentMediaKind() == 1 && now.value("PlaybackStatus") == "Playing" &&
                            !(app && app->isQuitting()));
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
    ControlWidget* b = bar();
    MediaPlayer* p = b ? b->mediaPlayer() : nullptr;
    return p && !p->isStoped() ? qint64(p->duration()) * 1000 : 0;
}

QString DesktopIntegration::nearestSpeed(double rate)
{
    QString best = QStringLiteral("1.0x");
    double bestDistance = INFINITY;
    for (auto it = speedTable.cbegin(); it != speedTable.cend(); ++it) {
        const double d = std::fabs(it.value() - rate);
        if (d < bestDistance) {
            bestDistance = d;
            best = it.key();
        }
    }
    return best;
}

QVariantMap DesktopIntegration::playerProperties() const
{
    ControlWidget* b = bar();
    MediaPlayer* p = b ? b->mediaPlayer() : nullptr;
    const bool enabled = b && b->transportEnabled();
    // A file counts from the moment it plays (the controls are enabled then)
    // until it stops.
    const bool active = enabled && p && !p->isStoped();
    const int loop = app ? app->getLoopMode() : 0;

    QVariantMap meta;
    const QString path = b ? b->currentPath() : QString();
    if (!path.isEmpty()) {
        meta.insert("mpris:trackid", trackId());
        const QFileInfo info(path);
        const bool local = info.isAbsolute() && info.exists();
        if (local) {
            meta.insert("xesam:title", info.fileName());
            meta.insert("xesam:url", QUrl::fromLocalFile(path).toString());
            const QString thumb = thumbnailPath(path);
            if (QFileInfo::exists(thumb)) meta.insert("mpris:artUrl", QUrl::fromLocalFile(thumb).toString());
        } else if (!b->currentTitle().isEmpty()) {
            // A cloud file is named as its row; its address (which carries
            // the stream's id and key) never goes out.
            meta.insert("xesam:title", b->currentTitle());
        }
        const qint64 length = durationUs();
        if (length > 0) meta.insert("mpris:length", qlonglong(length));
    } else {
        meta.insert("mpris:trackid", QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    }

    QVariantMap props;
    props.insert("PlaybackStatus", active ? (b->playRequested() ? "Playing" : "Paused") : "Stopped");
    // Play through stops at the end of the list: no loop over it.
    props.insert("LoopStatus", loop == 1 ? "Track" : "None");
    props.insert("Shuffle", loop == 2);
    props.insert("Rate", b ? speedTable.value(b->currentSpeedText().trimmed(), 1.0) : 1.0);
    props.insert("Volume", b ? b->volumeLevel() / 128.0 : 1.0);
    props.insert("Metadata", meta);
    props.insert("MinimumRate", 0.5);
    props.insert("MaximumRate", 3.0);
    props.insert("CanGoNext", enabled);
    props.insert("CanGoPrevious", enabled);
    props.insert("CanPlay", enabled);
    props.insert("CanPause", enabled);
    props.insert("CanSeek", enabled && active && durationUs() > 0);
    props.insert("CanControl", true);
    return props;
}

qint64 DesktopIntegration::position() const
{
    ControlWidget* b = bar();
    MediaPlayer* p = b ? b->mediaPlayer() : nullptr;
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
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void DesktopIntegration::play()
{
    ControlWidget* b = bar();
    if (b && b->transportEnabled() && !b->playRequested()) b->togglePlayPause();
}

void DesktopIntegration::pause()
{
    ControlWidget* b = bar();
    if (b && b->transportEnabled() && b->playRequested()) b->togglePlayPause();
}

void DesktopIntegration::playPause()
{
    if (ControlWidget* b = bar()) b->togglePlayPause();
}

void DesktopIntegration::stop()
{
    ControlWidget* b = bar();
    if (b && b->stopEnabled()) b->on_pushButton_stop_clicked();
}

void DesktopIntegration::next()
{
    ControlWidget* b = bar();
    if (b && b->transportEnabled()) b->on_pushButton_next_clicked();
}

void DesktopIntegration::previous()
{
    ControlWidget* b = bar();
    if (b && b->transportEnabled()) b->on_pushButton_previous_clicked();
}

void DesktopIntegration::seek(qint64 offsetUs)
{
    ControlWidget* b = bar();
    const qint64 length = durationUs();
    if (!b || !b->transportEnabled() || length <= 0) return;
    const qint64 target = std::max<qint64>(0, position() + offsetUs);
    if (target > length) {
        next(); // past the end: as if the file had ended
        return;
    }
    b->slot_sliderSeek(double(target) / double(length));
}

void DesktopIntegration::setPosition(const QString& id, qint64 positionUs)
{
    ControlWidget* b = bar();
    const qint64 length = durationUs();
    if (!b || !b->transportEnabled() || length <= 0 || id != trackId()) return;
    if (positionUs < 0 || positionUs > length) return;
    b->slot_sliderSeek(double(positionUs) / double(length));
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
    ControlWidget* b = bar();
    if (!b) return;
    // There is no loop over the list: "Playlist" asks for the nearest mode,
    // play through. "None" ends repeat one; random play (Shuffle) already
    // reads "None" and stays.
    const int mode = app ? app->getLoopMode() : 0;
    if (status == "Playlist")
        b->cycleLoopTo(0);
    else if (status == "Track")
        b->cycleLoopTo(1);
    else if (status == "None" && mode == 1)
        b->cycleLoopTo(0);
}

void DesktopIntegration::setShuffle(bool on)
{
    ControlWidget* b = bar();
    if (!b || !app) return;
    if (on)
        b->cycleLoopTo(2);
    else if (app->getLoopMode() == 2)
        b->cycleLoopTo(0);
}

void DesktopIntegration::setRate(double rate)
{
    ControlWidget* b = bar();
    if (!b || !std::isfinite(rate) || rate <= 0) return;
    b->setSpeedText(nearestSpeed(rate));
}

void DesktopIntegration::setVolume(double volume)
{
    ControlWidget* b = bar();
    if (!b || !std::isfinite(volume)) return;
    b->setVolumeLevel(int(std::lround(std::clamp(volume, 0.0, 1.0) * 128)));
}
