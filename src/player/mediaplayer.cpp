#include "player/mediaplayer.h"

#include "bridge/logcategories.h"
#include "player/cloudstream.h"
#include "player/playaddress.h"
#include "player/resumestore.h"
#include "player/surface.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cmath>

#include <sys/stat.h>

namespace {

// Options set before the core starts: no user configuration, scripts,
// downloader hooks, key bindings or on-screen display of mpv's own; video only
// through our render surface; silent output when no sound device opens.
const char* const kInitOptions[][2] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"terminal", "no"},
    {"resume-playback", "no"},
    {"save-position-on-quit", "no"},
    {"use-filedir-conf", "no"},
    {"osd-level", "0"},
    {"osd-bar", "no"},
    {"vo", "libmpv"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"audio-fallback-to-null", "yes"},
    // A failing video output or sound device leaves the other one playing.
    {"stop-playback-on-init-failure", "no"},
    {"audio-pitch-correction", "yes"},
    {"audio-client-name", "QuillMediaPlayer"},
    {"hwdec", "auto-safe"},
    // Subtitle files named like the media file, beside it, load by themselves.
    {"sub-auto", "exact"},
    // A file is read for itself only: references inside it (playlists, EDL
    // texts, CUE sheets, HLS or concat lists, reference movies) are not
    // followed, whatever its name says it is. Subtitles beside it still load.
    {"access-references", "no"},
    // Media inside a local file (HLS, concat lists) may name other resources;
    // only local files and https are read.
    {"demuxer-lavf-o", "protocol_whitelist=[file,crypto,data,https,tls,tcp]"},
    // A stream that connects and then stalls fails after this many seconds.
    {"network-timeout", "15"},
    // Screenshots are written as lossless pictures.
    {"screenshot-format", "png"},
};

enum ObservedProperty : uint64_t { PropTimePos = 1, PropDuration, PropPause };

// Reply ids of our asynchronous commands that want an answer: subtitle files
// from kRequestIdBase, seeks from kSeekIdBase (plus their serial).
constexpr uint64_t kRequestIdBase = uint64_t(1) << 40;
constexpr uint64_t kSeekIdBase = uint64_t(1) << 41;
// How long a seek mpv has taken may go without landing before it is given up.
constexpr qint64 kSeekGiveUpMs = 10000;

const mpv_node* mapValue(const mpv_node& map, const char* key)
{
    if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (qstrcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
    return nullptr;
}

QString nodeText(const mpv_node& map, const char* key)
{
    const mpv_node* v = mapValue(map, key);
    return v && v->format == MPV_FORMAT_STRING ? QString::fromUtf8(v->u.string) : QString();
}

int64_t nodeInt(const mpv_node& map, const char* key)
{
    const mpv_node* v = mapValue(map, key);
    if (!v) return 0;
    if (v->format == MPV_FORMAT_INT64) return v->u.int64;
    if (v->format == MPV_FORMAT_DOUBLE && std::isfinite(v->u.double_)) return int64_t(v->u.double_);
    return 0;
}

bool nodeFlag(const mpv_node& map, const char* key)
{
    const mpv_node* v = mapValue(map, key);
    return v && v->format == MPV_FORMAT_FLAG && v->u.flag != 0;
}

int64_t secondsToMs(double s)
{
    if (!std::isfinite(s) || s < 0) return 0;
    return int64_t(std::llround(s * 1000.0));
}

} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent)
{
    initMpv();
}

MediaPlayer::~MediaPlayer()
{
    keepPosition();
    if (surface) surface->detachPlayer(this);
    surface.clear();
    if (mpv) {
        mpv_set_wakeup_callback(mpv, nullptr, nullptr);
        mpv_terminate_destroy(mpv);
        mpv = nullptr;
    }
    player::removeCloudStream(cloudAddress);
}

void MediaPlayer::initMpv()
{
    // mpv parses numbers with the C library and refuses to start under a
    // locale whose decimal separator is not '.'.
    std::setlocale(LC_NUMERIC, "C");
    mpv = mpv_create();
    if (!mpv) {
        qCWarning(lcPlayer) << "mpv_create failed";
        return;
    }
    for (const auto& opt : kInitOptions) {
        const int err = mpv_set_option_string(mpv, opt[0], opt[1]);
        if (err < 0) qCWarning(lcPlayer) << "option" << opt[0] << mpv_error_string(err);
    }
    // QMP_AO names mpv's audio output ("null" where there is no sound system:
    // every start would otherwise probe each sound system in turn).
    const QByteArray ao = qgetenv("QMP_AO");
    if (!ao.isEmpty() && mpv_set_option_string(mpv, "ao", ao.constData()) < 0)
        qCWarning(lcPlayer) << "audio output not accepted:" << ao;
    if (mpv_initialize(mpv) < 0) {
        qCWarning(lcPlayer) << "mpv_initialize failed";
        mpv_terminate_destroy(mpv);
        mpv = nullptr;
        return;
    }
    // mpv's messages go to the debug output; QMP_MPV_LOG=<level> shows more.
    const QByteArray level = qgetenv("QMP_MPV_LOG");
    mpv_request_log_messages(mpv, level.isEmpty() ? "error" : level.constData());
    mpv_observe_property(mpv, PropTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, PropDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(mpv, PropPause, "pause", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(mpv, &MediaPlayer::wakeup, this);
    if (!player::registerCloudProtocol(mpv)) qCWarning(lcPlayer) << "cloud stream protocol unavailable";
}

namespace {
// Posted by mpv's threads when it has events for us.
const QEvent::Type kMpvWakeup = QEvent::Type(QEvent::registerEventType());
} // namespace

void MediaPlayer::wakeup(void* ctx)
{
    // Any mpv thread. Queue one drain at a time on the GUI thread, ahead of
    // repaints: a start or an end should not wait behind a composition.
    auto* self = static_cast<MediaPlayer*>(ctx);
    if (!self->wakeupQueued.exchange(true))
        QCoreApplication::postEvent(self, new QEvent(kMpvWakeup), Qt::HighEventPriority);
}

bool MediaPlayer::event(QEvent* e)
{
    if (e->type() == kMpvWakeup) {
        processMpvEvents();
        return true;
    }
    return QObject::event(e);
}

void MediaPlayer::setVideoOut(Surface* s)
{
    if (surface == s) return;
    if (surface) surface->detachPlayer(this);
    surface = s;
    if (surface && mpv) surface->attachPlayer(this, mpv);
}

Surface* MediaPlayer::videoOut() const { return surface.data(); }

bool MediaPlayer::playFile(const QString& path)
{
    // Whatever played before ends quietly, its place kept.
    keepPosition();
    const player::PlayAddress address = player::classifyPlayAddress(path);
    if (hasPendingResumeKey)
        currentResumeKey = pendingResumeKey;
    else
        currentResumeKey = address.kind == player::AddressKind::LocalFile ? ResumeStore::localKey(address.target)
                                                                          : QString();
    hasPendingResumeKey = false;
    pendingResumeKey.clear();
    subtitleRequests.clear();

    ++generation;
    entryId = 0;
    fileLoaded = false;
    seekInFlight = seekAnswered = seekBegun = false;
    positionMs = durationMs = 0;
    lastPath = path;
    state = State::Loading;
    // The file before, if it was a cloud stream, is read no further.
    player::removeCloudStream(cloudAddress);
    cloudAddress.clear();
    lastStreamFailure = player::CloudFailure();
    resetFileSettings();

    if (!mpv) {
        refuseLater(ErrorPlayerUnavailable, tr("the player could not be started"));
        return false;
    }

    QString target;
    switch (address.kind) {
    case player::AddressKind::Refused:
        mpv_command_string(mpv, "stop");
        refuseLater(ErrorRefused, tr("not a local file or stream address"));
        return false;
    case player::AddressKind::LocalFile: {
        // Only regular files (after links): a FIFO, device or socket would
        // leave the decoder waiting or reading without end.
        struct stat st;
        const QByteArray local = QFile::encodeName(address.target);
        if (::stat(local.constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
            mpv_command_string(mpv, "stop");
            refuseLater(ErrorNotFound, tr("no file at this path"));
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            mpv_command_string(mpv, "stop");
            refuseLater(ErrorRefused, tr("not a regular file"));
            return false;
        }
        target = address.target;
        break;
    }
    case player::AddressKind::HttpsStream:
    case player::AddressKind::HttpStream:
        target = address.target;
        break;
    case player::AddressKind::CloudStream: {
        // Read through the decrypting stream protocol; mpv only ever sees
        // "quillenc://<n>", never the key.
        std::string key;
        if (!player::decodeCloudKey(address.key, &key)) {
            mpv_command_string(mpv, "stop");
            refuseLater(ErrorOpenFailed, tr("the stream key is not valid"));
            return false;
        }
        cloudAddress = player::addCloudStream(address.target, key);
        target = cloudAddress;
        break;
    }
    }

    // mpv gives up the whole file when its video output cannot start, so
    // without a render context video is not even tried (sound still plays).
    const bool videoOut = surface && surface->prepareForPlayback();
    mpv_set_property_string(mpv, "vid", videoOut ? "auto" : "no");
    // A track chosen by hand in the last file does not carry over.
    mpv_set_property_string(mpv, "aid", "auto");
    mpv_set_property_string(mpv, "sid", "auto");

    int no = 0;
    mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &no);
    paused = false;

    const QByteArray utf8 = target.toUtf8();
    const char* args[] = {"loadfile", utf8.constData(), "replace", nullptr};
    mpv_node result;
    const int err = mpv_command_ret(mpv, args, &result);
    if (err < 0) {
        refuseLater(ErrorOpenFailed, QString::fromUtf8(mpv_error_string(err)));
        return false;
    }
    if (result.format == MPV_FORMAT_NODE_MAP) {
        for (int i = 0; i < result.u.list->num; ++i) {
            if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                result.u.list->values[i].format == MPV_FORMAT_INT64)
                entryId = result.u.list->values[i].u.int64;
        }
    }
    mpv_free_node_contents(&result);
    if (entryId == 0) {
        mpv_command_string(mpv, "stop");
        refuseLater(ErrorOpenFailed, tr("the player did not take the file"));
        return false;
    }
    qCDebug(lcPlayer) << "open" << player::redactedAddress(path);
    return true;
}

void MediaPlayer::refuseLater(int code, const QString& message)
{
    state = State::Ended;
    entryId = 0;
    const quint64 gen = generation;
    // Reported after the caller returns, like every other outcome.
    QTimer::singleShot(0, this, [this, gen, code, message] {
        deliver({Pending{Notice::Error, gen, code, message}, Pending{Notice::Stopped, gen, 0, {}}});
    });
}

void MediaPlayer::stop()
{
    keepPosition();
    ++generation;
    entryId = 0;
    fileLoaded = false;
    seekInFlight = seekAnswered = seekBegun = false;
    positionMs = durationMs = 0;
    state = State::Idle;
    if (mpv) mpv_command_string(mpv, "stop");
    // A cloud stream still opening (or reading) gives up now, not when its
    // transfer times out.
    player::cancelCloudStream(cloudAddress);
}

void MediaPlayer::pause()
{
    if (!mpv || isStoped()) return;
    const bool wasPaused = paused;
    int yes = 1;
    mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &yes);
    paused = true;
    // A pause may be the last thing before the machine goes down.
    if (!wasPaused) keepPosition();
}

void MediaPlayer::resume()
{
    if (!mpv) return;
    if (isStoped()) {
        if (!lastPath.isEmpty()) {
            setResumeKey(currentResumeKey);
            playFile(lastPath);
        }
        return;
    }
    int no = 0;
    mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &no);
    paused = false;
}

void MediaPlayer::seek(double fraction, SeekPrecision precision)
{
    if (!mpv || isStoped() || !std::isfinite(fraction)) return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const QByteArray percent = QByteArray::number(fraction * 100.0, 'f', 4);
    // mpv's percent seeks go to a keyframe unless told otherwise.
    sendSeek(percent.constData(),
             precision == SeekPrecision::Exact ? "absolute-percent+exact" : "absolute-percent+keyframes",
             int64_t(double(durationMs) * fraction));
}

void MediaPlayer::seekIncrement(int direction)
{
    if (!mpv || isStoped() || direction == 0) return;
    const int step = direction > 0 ? kSeekStepSeconds : -kSeekStepSeconds;
    const QByteArray amount = QByteArray::number(step);
    int64_t target = positionMs + int64_t(step) * 1000;
    if (durationMs > 0) target = std::min(target, durationMs);
    sendSeek(amount.constData(), "relative+exact", std::max<int64_t>(0, target));
}

void MediaPlayer::sendSeek(const char* amount, const char* flags, int64_t targetMs)
{
    const char* args[] = {"seek", amount, flags, nullptr};
    if (mpv_command_async(mpv, kSeekIdBase + ++seekSerial, args) < 0) return;
    // Show the target at once. Until the seek has landed, a position mpv
    // reports is from before it (or from an earlier seek) and is not taken:
    // otherwise the place kept at a stop could be an older one.
    seekInFlight = true;
    seekAnswered = seekBegun = false;
    positionMs = targetMs;
}

void MediaPlayer::seekLanded()
{
    seekInFlight = false;
    seekAnswered = seekBegun = false;
    double seconds = 0;
    if (mpv_get_property(mpv, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0) positionMs = secondsToMs(seconds);
}

void MediaPlayer::speed(double r)
{
    if (!std::isfinite(r) || r <= 0) return;
    rate = std::clamp(r, 0.25, 4.0);
    if (mpv) mpv_set_property(mpv, "speed", MPV_FORMAT_DOUBLE, &rate);
}

void MediaPlayer::setVolume(int volume, int level)
{
    const double v = std::clamp(volume, 0, 128) / 128.0;
    const double l = std::clamp(level, 0, 100);
    volumePct = v * l;
    applyVolume();
}

void MediaPlayer::applyVolume()
{
    if (mpv) mpv_set_property(mpv, "volume", MPV_FORMAT_DOUBLE, &volumePct);
}

void MediaPlayer::setMuteSound(bool mute)
{
    muted = mute;
    int flag = mute ? 1 : 0;
    if (mpv) mpv_set_property(mpv, "mute", MPV_FORMAT_FLAG, &flag);
}

bool MediaPlayer::isStoped() const
{
    return state != State::Loading && state != State::Playing;
}

QString MediaPlayer::timeText(int64_t ms)
{
    const int64_t total = std::max<int64_t>(0, ms) / 1000;
    return QString("%1:%2:%3")
        .arg(total / 3600, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString MediaPlayer::currentTimeStr() const { return timeText(positionMs); }
QString MediaPlayer::durationStr() const { return timeText(durationMs); }

void MediaPlayer::videoOutRestored()
{
    // Rebuilding the render context switches video off in mpv; turn the
    // track back on if the file has one.
    if (!mpv || isStoped()) return;
    if (videoTrack > 0) mpv_set_property(mpv, "vid", MPV_FORMAT_INT64, &videoTrack);
    else mpv_set_property_string(mpv, "vid", "auto");
}

void MediaPlayer::processMpvEvents()
{
    wakeupQueued = false;
    if (!mpv) return;
    std::vector<Pending> notices;
    for (;;) {
        mpv_event* ev = mpv_wait_event(mpv, 0);
        if (ev->event_id == MPV_EVENT_NONE) break;
        handleEvent(ev, notices);
        if (ev->event_id == MPV_EVENT_SHUTDOWN) break;
    }
    // Signals go out only after mpv's event memory is no longer used: a slot
    // may run a nested event loop (a message box) that drains events again.
    deliver(std::move(notices));
}

void MediaPlayer::deliver(std::vector<Pending> notices)
{
    QPointer<MediaPlayer> self(this);
    for (const Pending& p : notices) {
        // A slot of an earlier notice may have started or stopped a file.
        if (!self) return;
        // A screenshot is told whatever plays now: its file was asked for.
        if (p.generation != generation && p.notice != Notice::ScreenshotDone) return;
        switch (p.notice) {
        case Notice::Started: emit started(); break;
        case Notice::Error: emit lastError(p.code, p.message); break;
        case Notice::Stopped: emit stoped(); break;
        case Notice::ResumeOffer: emit resumeOffered(p.value); break;
        case Notice::SubtitleAdded: emit subtitleFileAdded(p.message, p.code != 0); break;
        case Notice::ScreenshotDone: emit screenshotDone(p.message, p.code != 0); break;
        }
    }
}

void MediaPlayer::finishWithError(int code, const QString& message, std::vector<Pending>& out)
{
    state = State::Ended;
    entryId = 0;
    fileLoaded = false;
    positionMs = durationMs = 0;
    out.push_back(Pending{Notice::Error, generation, code, message});
    out.push_back(Pending{Notice::Stopped, generation, 0, {}});
}

void MediaPlayer::handleEvent(const mpv_event* ev, std::vector<Pending>& out)
{
    switch (ev->event_id) {
    case MPV_EVENT_START_FILE:
        liveEntry = static_cast<const mpv_event_start_file*>(ev->data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        // These two name no entry: they belong to the one that started last.
        if (entryId != 0 && liveEntry == entryId && state == State::Loading) fileLoaded = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (entryId != 0 && liveEntry == entryId && state == State::Loading && fileLoaded) {
            state = State::Playing;
            videoTrack = 0;
            if (mpv_get_property(mpv, "vid", MPV_FORMAT_INT64, &videoTrack) < 0) videoTrack = 0;
            out.push_back(Pending{Notice::Started, generation, 0, {}});
            // A seek asked for while the file was opening is part of this start.
            if (seekInFlight) seekLanded();
            if (store && !currentResumeKey.isEmpty()) {
                const qint64 kept = store->position(currentResumeKey);
                // A place beyond the end belongs to an older, longer file.
                if (kept > 0 && (durationMs <= 0 || kept < durationMs))
                    out.push_back(Pending{Notice::ResumeOffer, generation, 0, {}, kept});
            }
        } else if (state == State::Playing && seekInFlight && seekBegun) {
            seekLanded();
        }
        break;
    case MPV_EVENT_SEEK:
        if (seekInFlight && seekAnswered) seekBegun = true;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(ev->data);
        if (end->playlist_entry_id == liveEntry) liveEntry = 0;
        if (entryId == 0 || end->playlist_entry_id != entryId) break; // not ours, or stopped by us
        seekInFlight = seekAnswered = seekBegun = false;
        // Why a cloud stream's transfer failed, for the message.
        if (!cloudAddress.isEmpty()) lastStreamFailure = player::cloudStreamFailure(cloudAddress);
        switch (end->reason) {
        case MPV_END_FILE_REASON_EOF:
            if (!cloudAddress.isEmpty() && player::cloudStreamBroken(cloudAddress)) {
                // A cloud stream cut off or stalled mid-way is no end of the
                // file: it failed, and its place is kept.
                keepPosition();
                finishWithError(ErrorOpenFailed, tr("the stream broke off"), out);
            } else if (state == State::Playing) {
                // Played to its end: nothing to come back to.
                if (store && !currentResumeKey.isEmpty()) store->forget(currentResumeKey);
                state = State::Ended;
                entryId = 0;
                fileLoaded = false;
                positionMs = durationMs;
                out.push_back(Pending{Notice::Stopped, generation, 0, {}});
            } else {
                finishWithError(ErrorNothingToPlay, tr("nothing to play in this file"), out);
            }
            break;
        case MPV_END_FILE_REASON_ERROR:
            // A file that broke off while playing (a stream gone) keeps its place.
            keepPosition();
            if (state == State::Playing &&
                (end->error == MPV_ERROR_VO_INIT_FAILED || end->error == MPV_ERROR_AO_INIT_FAILED)) {
                // The file played; an output that failed on the way (a video
                // view rebuilt, a sound device gone) is not the file's fault.
                state = State::Ended;
                entryId = 0;
                fileLoaded = false;
                out.push_back(Pending{Notice::Stopped, generation, 0, {}});
                break;
            }
            finishWithError(end->error == MPV_ERROR_NOTHING_TO_PLAY ? ErrorNothingToPlay : ErrorOpenFailed,
                            QString::fromUtf8(mpv_error_string(end->error)), out);
            break;
        case MPV_END_FILE_REASON_REDIRECT:
            // A playlist: its entries could lead anywhere. Not played.
            mpv_command_string(mpv, "stop");
            finishWithError(ErrorRefused, tr("playlists are not played"), out);
            break;
        default: // STOP or QUIT: not by itself
            break;
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* prop = static_cast<const mpv_event_property*>(ev->data);
        const bool active = state == State::Loading || state == State::Playing;
        if (ev->reply_userdata == PropTimePos) {
            if (seekInFlight && seekAnswered && seekClock.elapsed() > kSeekGiveUpMs) seekLanded();
            if (active && !seekInFlight && prop->format == MPV_FORMAT_DOUBLE) {
                positionMs = secondsToMs(*static_cast<double*>(prop->data));
                notePlayback();
            }
        } else if (ev->reply_userdata == PropDuration) {
            if (active && prop->format == MPV_FORMAT_DOUBLE)
                durationMs = secondsToMs(*static_cast<double*>(prop->data));
        } else if (ev->reply_userdata == PropPause) {
            if (prop->format == MPV_FORMAT_FLAG) paused = *static_cast<int*>(prop->data) != 0;
        }
        break;
    }
    case MPV_EVENT_COMMAND_REPLY: {
        if (ev->reply_userdata >= kSeekIdBase) {
            // Only the newest seek counts; a refused one lands nowhere.
            if (seekInFlight && ev->reply_userdata == kSeekIdBase + seekSerial) {
                if (ev->error < 0) {
                    seekLanded();
                } else {
                    seekAnswered = true;
                    seekClock.start();
                }
            }
            break;
        }
        const auto shot = screenshotRequests.find(ev->reply_userdata);
        if (shot != screenshotRequests.end()) {
            out.push_back(Pending{Notice::ScreenshotDone, generation, ev->error >= 0 ? 1 : 0, shot.value()});
            screenshotRequests.erase(shot);
            break;
        }
        const auto it = subtitleRequests.find(ev->reply_userdata);
        if (it == subtitleRequests.end()) break;
        out.push_back(Pending{Notice::SubtitleAdded, generation, ev->error >= 0 ? 1 : 0, it.value()});
        subtitleRequests.erase(it);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* msg = static_cast<const mpv_event_log_message*>(ev->data);
        qCDebug(lcPlayer).noquote() << "[mpv]" << msg->prefix << QString::fromUtf8(msg->text).trimmed();
        break;
    }
    case MPV_EVENT_SHUTDOWN:
        if (state == State::Loading || state == State::Playing)
            finishWithError(ErrorPlayerUnavailable, tr("the player shut down"), out);
        break;
    default:
        break;
    }
}

// --- resume positions ----------------------------------------------------------

void MediaPlayer::setResumeStore(ResumeStore* s) { store = s; }

ResumeStore* MediaPlayer::resumeStore() const { return store.data(); }

void MediaPlayer::setResumeKey(const QString& key)
{
    pendingResumeKey = key;
    hasPendingResumeKey = true;
}

void MediaPlayer::keepPosition()
{
    playedSinceKeptMs = 0;
    playClock.invalidate();
    if (!store || currentResumeKey.isEmpty() || state != State::Playing) return;
    store->noteStop(currentResumeKey, positionMs, durationMs);
}

void MediaPlayer::notePlayback()
{
    if (state != State::Playing || paused || seekInFlight) {
        playClock.invalidate();
        return;
    }
    if (!playClock.isValid()) {
        playClock.start();
        return;
    }
    playedSinceKeptMs += playClock.restart();
    if (playedSinceKeptMs >= kKeepIntervalMs) keepPosition();
}

void MediaPlayer::seekToTime(int64_t ms)
{
    if (!mpv || isStoped()) return;
    ms = std::max<int64_t>(0, ms);
    if (durationMs > 0) ms = std::min(ms, durationMs);
    const QByteArray seconds = QByteArray::number(double(ms) / 1000.0, 'f', 3);
    sendSeek(seconds.constData(), "absolute+exact", ms);
}

// --- tracks ----------------------------------------------------------------------

QList<MediaTrack> MediaPlayer::tracks(MediaTrack::Kind kind) const
{
    QList<MediaTrack> list;
    if (!mpv || isStoped()) return list;
    mpv_node node;
    if (mpv_get_property(mpv, "track-list", MPV_FORMAT_NODE, &node) < 0) return list;
    if (node.format == MPV_FORMAT_NODE_ARRAY) {
        const char* wanted = kind == MediaTrack::Audio ? "audio" : kind == MediaTrack::Subtitle ? "sub" : "video";
        for (int i = 0; i < node.u.list->num; ++i) {
            const mpv_node& t = node.u.list->values[i];
            if (nodeText(t, "type") != QLatin1String(wanted)) continue;
            MediaTrack track;
            track.kind = kind;
            track.id = nodeInt(t, "id");
            if (track.id <= 0) continue;
            track.title = nodeText(t, "title");
            track.lang = nodeText(t, "lang");
            track.codec = nodeText(t, "codec");
            track.channels = int(std::clamp<int64_t>(nodeInt(t, "demux-channel-count"), 0, 1024));
            track.selected = nodeFlag(t, "selected");
            track.external = nodeFlag(t, "external");
            track.externalFile = nodeText(t, "external-filename");
            list.append(track);
        }
    }
    mpv_free_node_contents(&node);
    return list;
}

QList<MediaTrack> MediaPlayer::audioTracks() const { return tracks(MediaTrack::Audio); }
QList<MediaTrack> MediaPlayer::subtitleTracks() const { return tracks(MediaTrack::Subtitle); }

bool MediaPlayer::selectTrack(const char* property, MediaTrack::Kind kind, int64_t id)
{
    if (!mpv || isStoped()) return false;
    if (id == 0 && kind == MediaTrack::Subtitle) return mpv_set_property_string(mpv, property, "no") >= 0;
    bool known = false;
    for (const MediaTrack& t : tracks(kind)) known = known || t.id == id;
    if (!known) return false;
    return mpv_set_property(mpv, property, MPV_FORMAT_INT64, &id) >= 0;
}

bool MediaPlayer::setAudioTrack(int64_t id) { return selectTrack("aid", MediaTrack::Audio, id); }
bool MediaPlayer::setSubtitleTrack(int64_t id) { return selectTrack("sid", MediaTrack::Subtitle, id); }

bool MediaPlayer::addSubtitleFile(const QString& path)
{
    if (!mpv || isStoped()) return false;
    const player::PlayAddress address = player::classifyPlayAddress(path);
    if (address.kind != player::AddressKind::LocalFile) return false;
    // Only a regular file: a FIFO or device would leave the decoder waiting.
    struct stat st;
    const QByteArray local = QFile::encodeName(address.target);
    if (::stat(local.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const QByteArray utf8 = address.target.toUtf8();
    const char* args[] = {"sub-add", utf8.constData(), "select", nullptr};
    const uint64_t id = kRequestIdBase + nextRequestId++;
    if (mpv_command_async(mpv, id, args) < 0) return false;
    subtitleRequests.insert(id, path);
    return true;
}

QString MediaPlayer::subtitleText() const
{
    if (!mpv || isStoped()) return QString();
    char* text = mpv_get_property_string(mpv, "sub-text");
    if (!text) return QString();
    const QString result = QString::fromUtf8(text);
    mpv_free(text);
    return result;
}

// --- chapters, A-B loop, frame steps, picture and sync ---------------------------

bool MediaPlayer::setText(const char* property, const QByteArray& value)
{
    return mpv && mpv_set_property_string(mpv, property, value.constData()) >= 0;
}

void MediaPlayer::resetFileSettings()
{
    if (!mpv) return;
    setText("ab-loop-a", "no");
    setText("ab-loop-b", "no");
    setText("video-aspect-override", "-1");
    setText("vf", "");
    setText("video-unscaled", "no");
    setText("audio-delay", "0");
    setText("sub-delay", "0");
    setText("sub-scale", "1");
}

QList<MediaPlayer::Chapter> MediaPlayer::chapters() const
{
    QList<Chapter> list;
    if (!mpv || isStoped()) return list;
    mpv_node node;
    if (mpv_get_property(mpv, "chapter-list", MPV_FORMAT_NODE, &node) < 0) return list;
    if (node.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < node.u.list->num; ++i) {
            const mpv_node& c = node.u.list->values[i];
            const mpv_node* time = mapValue(c, "time");
            double seconds = 0;
            if (time && time->format == MPV_FORMAT_DOUBLE) seconds = time->u.double_;
            if (time && time->format == MPV_FORMAT_INT64) seconds = double(time->u.int64);
            list.append(Chapter{secondsToMs(seconds), nodeText(c, "title")});
        }
    }
    mpv_free_node_contents(&node);
    std::stable_sort(list.begin(), list.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startMs < b.startMs; });
    return list;
}

bool MediaPlayer::frameStep(int direction)
{
    if (!mpv || isStoped() || direction == 0) return false;
    const char* args[] = {direction > 0 ? "frame-step" : "frame-back-step", nullptr};
    if (mpv_command_async(mpv, 0, args) < 0) return false;
    paused = true;
    return true;
}

bool MediaPlayer::setAbLoop(qint64 aMs, qint64 bMs)
{
    if (!mpv) return false;
    const auto value = [](qint64 ms) {
        return ms < 0 ? QByteArray("no") : QByteArray::number(double(ms) / 1000.0, 'f', 3);
    };
    return setText("ab-loop-a", value(aMs)) && setText("ab-loop-b", value(bMs));
}

bool MediaPlayer::setAspectRatio(const QString& ratio)
{
    if (ratio.isEmpty() || ratio == QLatin1String("auto")) return setText("video-aspect-override", "-1");
    // "2.35:1" is written as mpv takes it.
    QString r = ratio;
    if (r.endsWith(QLatin1String(":1"))) r.chop(2);
    return setText("video-aspect-override", r.toLatin1());
}

bool MediaPlayer::setRotation(int degrees)
{
    if (degrees % 90 != 0) return false;
    // Turned by a filter before the output: the software renderer cannot
    // turn a picture itself (mpv 0.35 stops on an assertion when asked to).
    switch (((degrees % 360) + 360) % 360) {
    case 90:
        return setText("vf", "lavfi=[transpose=1]");
    case 180:
        return setText("vf", "lavfi=[hflip,vflip]");
    case 270:
        return setText("vf", "lavfi=[transpose=2]");
    default:
        return setText("vf", "");
    }
}

bool MediaPlayer::setOneToOne(bool on) { return setText("video-unscaled", on ? "yes" : "no"); }

bool MediaPlayer::setAudioDelay(double seconds)
{
    return std::isfinite(seconds) && setText("audio-delay", QByteArray::number(seconds, 'f', 3));
}

bool MediaPlayer::setSubtitleDelay(double seconds)
{
    return std::isfinite(seconds) && setText("sub-delay", QByteArray::number(seconds, 'f', 3));
}

bool MediaPlayer::setSubtitleScale(double scale)
{
    return std::isfinite(scale) && scale > 0 && setText("sub-scale", QByteArray::number(scale, 'f', 3));
}

void MediaPlayer::setHardwareDecoding(bool on)
{
    hwdec = on;
    // Automatic is what the video output makes worth it: frames decoded on
    // the GPU pay only when they are drawn there.
    const bool pays = !surface || surface->backend() == Surface::OpenGL;
    setText("hwdec", on && pays ? "auto-safe" : "no");
}

QString MediaPlayer::propertyText(const char* name) const
{
    if (!mpv) return QString();
    char* text = mpv_get_property_string(mpv, name);
    if (!text) return QString();
    const QString out = QString::fromUtf8(text);
    mpv_free(text);
    return out;
}

bool MediaPlayer::screenshotTo(const QString& path)
{
    if (!mpv || isStoped() || path.isEmpty()) return false;
    const QByteArray file = path.toUtf8();
    const char* args[] = {"screenshot-to-file", file.constData(), "video", nullptr};
    const uint64_t id = kRequestIdBase + nextRequestId++;
    if (mpv_command_async(mpv, id, args) < 0) return false;
    screenshotRequests.insert(id, path);
    return true;
}
