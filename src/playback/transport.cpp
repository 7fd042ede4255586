/*
 * Drives one MediaPlayer for the window. The player's started, stoped, lastError and
 * screenshotDone signals come back in onStarted, onEnded, onError and onScreenshotDone, which set
 * the state, the access to the controls and the position. setState moves between Stopped, Waiting,
 * Playing and Paused, and runs the 200 ms position refresh only while Playing or Paused. playFile
 * resets the settings of each file (chapters, A-B loop, picture, delays), while volume, mute and
 * speed persist and are passed to the player again at each start. The player writes places to the
 * ResumeStore; the WatchStore marks a file as watched once enough has played or it ends; the next
 * file and the row's length go through m_host.
 */
#include "playback/transport.h"

#include "bridge/logcategories.h"
#include "playback/speedtable.h"
#include "playback/transporthost.h"
#include "player/playaddress.h"
#include "player/playfailure.h"
#include "player/resumestore.h"
#include "player/watchstore.h"

#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
// The position and time of the file playing are looked at this often.
constexpr int kRefreshMs = 200;
// The length goes to the file's row this long after the start.
constexpr int kLengthHandOverMs = 200;
} // namespace

// m_player has no QObject parent: it is deleted here by hand, in the destructor or in closePlayer,
// so the order against the stores stays under control.
Transport::Transport(QObject* parent, const QString& resumeFile) : QObject(parent)
{
    // The state crosses queued connections and signal spies.
    qRegisterMetaType<Transport::State>("Transport::State");
    m_player = new MediaPlayer(nullptr);
    connect(m_player, &MediaPlayer::started, this, &Transport::onStarted);
    connect(m_player, &MediaPlayer::stoped, this, &Transport::onEnded);
    connect(m_player, &MediaPlayer::lastError, this, &Transport::onError);
    connect(m_player, &MediaPlayer::screenshotDone, this, &Transport::onScreenshotDone);
    // Where files stopped before their end, in a file of its own.
    m_store = new ResumeStore(resumeFile.isEmpty() ? ResumeStore::defaultFilePath() : resumeFile, this);
    m_player->setResumeStore(m_store);
    // The watched files, in a file beside the places.
    const QString watchFile = resumeFile.isEmpty()
                                  ? WatchStore::defaultFilePath()
                                  : QFileInfo(resumeFile).absolutePath() + QStringLiteral("/watched-files.json");
    m_watch = new WatchStore(watchFile, m_store, this);
    m_refresh.setInterval(kRefreshMs);
    // A coarse timer is enough for a 200 ms look at the position.
    m_refresh.setTimerType(Qt::CoarseTimer);
    connect(&m_refresh, &QTimer::timeout, this, &Transport::refreshPosition);
}

Transport::~Transport()
{
    // The player keeps the place of its file in the store as it goes.
    if (m_player) {
        // Disconnected first, so that nothing the player emits while it goes reaches this
        // half-destroyed object.
        m_player->disconnect(this);
        delete m_player.data();
    }
    // Before the places it moves and forgets.
    delete m_watch;
    m_watch = nullptr;
}

void Transport::setVideoOut(Surface* surface)
{
    if (m_player) m_player->setVideoOut(surface);
}

bool Transport::isPlayRequested() const
{
    // Waiting set by setWaiting alone, with no file opening, does not count as a request to play.
    return m_state == State::Playing || (m_state == State::Waiting && m_opening);
}

bool Transport::isLocalFile() const
{
    // Cloud stream addresses and relative addresses count as not local.
    return !m_path.isEmpty() && !player::isCloudStreamAddress(m_path) && QFileInfo(m_path).isAbsolute();
}

// Unknown speed text falls back to 1.0.
double Transport::speed() const { return speedTable.value(m_speedText, 1.0); }

void Transport::setState(State state)
{
    if (state == m_state) return;
    m_state = state;
    // The refresh runs only while a file is Playing or Paused.
    if (state == State::Playing || state == State::Paused)
        startRefresh();
    else
        m_refresh.stop();
    emit stateChanged(state);
}

void Transport::setAccess(bool controls, bool stopUsable)
{
    // Emits only when one of the two flags changes.
    if (controls == m_controls && stopUsable == m_stopUsable) return;
    m_controls = controls;
    m_stopUsable = stopUsable;
    emit controlsChanged();
}

void Transport::clearPosition()
{
    m_refresh.stop();
    // Each value emits only when it was not already zero, so clearing twice emits nothing.
    if (m_position != 0) {
        m_position = 0;
        emit positionChanged(0);
    }
    if (m_length != 0) {
        m_length = 0;
        emit lengthChanged(0);
    }
}

void Transport::startRefresh()
{
    if (!m_refresh.isActive()) m_refresh.start();
}

void Transport::refreshPosition()
{
    // A stopped player reports nothing; the last values stay.
    if (!m_player || m_player->isStoped()) return;
    const qint64 length = m_player->duration();
    const qint64 position = m_player->position();
    if (length != m_length) {
        m_length = length;
        emit lengthChanged(length);
    }
    if (position != m_position) {
        m_position = position;
        emit positionChanged(position);
    }
    // Checked once per file: m_watchNoted is cleared only by playFile and replay.
    if (!m_watchNoted && WatchStore::reachesWatched(m_position, m_length, false)) noteWatched();
}

void Transport::noteWatched()
{
    m_watchNoted = true;
    // With no resume key nothing is stored, but m_watchNoted is still set, so the check is not
    // repeated.
    const QString key = m_player ? m_player->resumeKey() : QString();
    if (m_watch && !key.isEmpty()) m_watch->setWatched(key, true);
}

// --- starting and stopping ---------------------------------------------------

void Transport::setNextTitle(const QString& title) { m_nextTitle = title; }

void Transport::setNextResumeKey(const QString& key)
{
    // Goes straight to the player and is used by its next playFile.
    if (m_player) m_player->setResumeKey(key);
}

void Transport::setNextStartAtPlace() { m_nextAtPlace = true; }

void Transport::setWaiting(bool waiting)
{
    if (waiting) {
        // Waiting for a start: the controls are off, but Stop stays usable to cancel it.
        setAccess(false, true);
        // Nothing plays meanwhile: the start asked for is what is under way.
        if (m_state == State::Stopped && m_player) setState(State::Waiting);
    } else {
        setAccess(true, false);
        // Back to Stopped only if no file began opening meanwhile.
        if (m_state == State::Waiting && !m_opening) setState(State::Stopped);
    }
}

void Transport::setControlsEnabled(bool enabled) { setAccess(enabled, false); }

void Transport::playFile(const QString& path, int mediaKind)
{
    if (!m_player) return;
    // What played (or was opening) is stopped and shown as stopped before the
    // new file opens; a wait for this start simply goes on.
    const bool active = isPlayRequested() || m_state == State::Paused;
    m_player->stop();
    clearPosition();
    if (active) {
        m_opening = false;
        // m_opening is cleared first, so the Stopped state is not still read as a request to play.
        setState(State::Stopped);
    }
    // The old file's settings are cleared before mediaChanged, so listeners read the new path with
    // defaults.
    resetFileState();
    m_path = path;
    m_kind = mediaKind;
    m_title = m_nextTitle;
    m_nextTitle.clear();
    // The title and the start-at-place flag are used by this start only and then cleared.
    m_startAtPlace = m_nextAtPlace;
    m_nextAtPlace = false;
    m_watchNoted = false;
    m_opening = true;
    emit mediaChanged();
    setState(State::Waiting);
    m_player->playFile(path);
}

void Transport::replay()
{
    if (!m_player || m_path.isEmpty()) return;
    // The player opens the file it played last (with the same resume key).
    m_player->resume();
    // The volume is restored, because pause set it to 0.
    m_player->setVolume(m_volume, 100);
    // A replay starts from the beginning, not from the stored place.
    m_startAtPlace = false;
    m_watchNoted = false;
    m_opening = true;
    setState(State::Waiting);
}

void Transport::play()
{
    if (!m_player) return;
    switch (m_state) {
    case State::Paused:
        m_player->resume();
        m_player->setVolume(m_volume, 100);
        setState(State::Playing);
        break;
    case State::Stopped:
        replay();
        break;
    // Already opening or playing: nothing to do.
    case State::Waiting:
    case State::Playing:
        break;
    }
}

void Transport::pause()
{
    if (!m_player || !isPlayRequested()) return;
    m_player->pause();
    // Paused playback is also silenced; play and onStarted restore m_volume.
    m_player->setVolume(0, 100);
    setState(State::Paused);
}

void Transport::togglePlayPause()
{
    // While the controls are off, during a wait, the key does nothing.
    if (!m_controls) return;
    if (isPlayRequested())
        pause();
    else
        play();
}

void Transport::stop()
{
    // A cloud file whose address is still awaited is not fetched any more.
    if (m_host) m_host->cancelPendingStart();
    if (!m_player) return;
    m_player->stop();
    m_opening = false;
    clearPosition();
    setState(State::Stopped);
    // Nothing is left to wait for (a file that was still opening included):
    // the controls come back.
    setAccess(true, false);
}

void Transport::stopPlay()
{
    if (m_player) {
        m_player->stop();
        m_opening = false;
        clearPosition();
        setState(State::Stopped);
    }
    // Unlike stop, this leaves every control off.
    setAccess(false, false);
}

void Transport::closePlayer()
{
    if (!m_player) return;
    // The raw pointer is kept because m_player is cleared before the delete, so anything that
    // reads m_player meanwhile sees null.
    MediaPlayer* gone = m_player.data();
    gone->disconnect(this);
    gone->stop();
    m_opening = false;
    clearPosition();
    setState(State::Stopped);
    // The window is closing: the decoder and its threads go now.
    m_player.clear();
    delete gone;
}

void Transport::next()
{
    if (m_host) m_host->playNext();
}

void Transport::previous()
{
    if (m_host) m_host->playPrevious();
}

// --- what the player reports ---------------------------------------------------

void Transport::onStarted()
{
    qCDebug(lcPlayer) << "[play started!]";
    m_opening = false;
    // m_playedOk lets onEnded go on to the next file; a file that failed does not.
    m_playedOk = true;
    setAccess(true, false);
    if (m_player) {
        // Applied again at every start: chosen while nothing played, or
        // changed by a pause.
        m_player->setVolume(m_player->isPaused() ? 0 : m_volume, 100);
        m_player->speed(speed());
    }
    setState(m_player && m_player->isPaused() ? State::Paused : State::Playing);
    // Seeks only to a stored place above 0; an empty key reads as -1.
    if (m_startAtPlace && m_player && m_store) {
        // Continuing: straight on from where the file stopped last time.
        m_startAtPlace = false;
        const QString key = m_player->resumeKey();
        const qint64 place = key.isEmpty() ? -1 : m_store->position(key);
        if (place > 0) m_player->seekToTime(place);
    }
    refreshPosition();
    if (m_player) {
        const QList<MediaPlayer::Chapter> chapters = m_player->chapters();
        // Emits only when either list has chapters, so two files in a row without chapters emit
        // nothing.
        if (!chapters.isEmpty() || !m_chapters.isEmpty()) {
            m_chapters = chapters;
            emit chaptersChanged();
        }
    }
    emit started();
    // The timer belongs to this object and will not fire after it is gone. The length is cut to
    // whole seconds: 5400999 ms gives 5400.
    QTimer::singleShot(kLengthHandOverMs, this, [this] {
        if (!m_player) return;
        const int64_t seconds = m_player->duration() / 1000;
        // Nothing to report once the file is gone again.
        if (seconds <= 0) return;
        if (m_host) m_host->updateFileDuration(seconds);
    });
}

void Transport::onError(int code, const QString& message)
{
    Q_UNUSED(message)
    m_playedOk = false;
    m_opening = false;
    clearPosition();
    // Shown as stopped while the user reads why.
    setState(State::Stopped);
    // A slot on failed may delete this Transport; self then reads null and setAccess is skipped.
    const QPointer<Transport> self(this);
    // A cloud file says what happened to its stream, under its row's name;
    // a local file, whether it is there.
    const QString text =
        player::playFailureText(m_path, !m_path.isEmpty() && QFileInfo::exists(m_path),
                                m_player ? m_player->streamFailure() : player::CloudFailure(), m_title);
    emit failed(code, text);
    if (!self) return;
    setAccess(true, false);
}

void Transport::onEnded()
{
    qCDebug(lcPlayer) << "[play finished!]";
    if (!m_player) return;
    m_player->stop();
    m_opening = false;
    clearPosition();
    setState(State::Stopped);
    // A file that ended after an error goes no further: it is not marked watched and nothing else
    // starts.
    if (!m_playedOk) return;
    // Played to its end.
    if (!m_watchNoted) noteWatched();
    // Mode 1 plays the same file again, 2 a random one, and any other value the next one.
    switch (m_loopMode) {
    case 1:
        replay();
        break;
    case 2:
        if (m_host) m_host->playRandom();
        break;
    default:
        if (m_host) m_host->playNext();
        break;
    }
}

// --- the position --------------------------------------------------------------

void Transport::seekTo(qint64 ms)
{
    if (!m_player || m_player->isStoped()) return;
    // A negative target is clamped to 0; the upper end is left to the player.
    m_player->seekToTime(std::max<qint64>(0, ms));
    refreshPosition();
    // seeked carries the position read back after the seek, not the target.
    emit seeked(m_position);
}

void Transport::seekBy(qint64 offsetMs)
{
    if (!m_player || m_player->isStoped()) return;
    // Counts from the player's own position; m_position can be up to 200 ms old.
    seekTo(m_player->position() + offsetMs);
}

void Transport::seekStep(int direction)
{
    if (!m_player || m_player->isStoped() || direction == 0) return;
    m_player->seekIncrement(direction);
    refreshPosition();
    emit seeked(m_position);
}

void Transport::seekToFraction(double fraction, bool fast)
{
    if (!m_player || m_player->isStoped()) return;
    m_player->seek(fraction, fast ? MediaPlayer::SeekPrecision::Fast : MediaPlayer::SeekPrecision::Exact);
    refreshPosition();
    emit seeked(m_position);
}

// --- sound, speed, loop ----------------------------------------------------------

void Transport::setVolume(int volume)
{
    // Clamped into 0..kMaxVolume, so -3 becomes 0.
    volume = std::clamp(volume, 0, kMaxVolume);
    if (volume == m_volume) return;
    m_volume = volume;
    if (m_player) m_player->setVolume(volume, kMaxVolume);
    emit volumeChanged(volume);
}

void Transport::stepVolume(int percent)
{
    // Counted in whole percents so that steps up and down meet again.
    const int now = int(std::lround(m_volume * 100.0 / kMaxVolume));
    const int wanted = std::clamp(now + percent, 0, 100);
    setVolume(int(std::lround(wanted * kMaxVolume / 100.0)));
    // Any step of the volume unmutes.
    setMuted(false);
}

void Transport::setMuted(bool muted)
{
    if (muted == m_muted) return;
    m_muted = muted;
    if (m_player) m_player->setMuteSound(muted);
    emit mutedChanged(muted);
}

void Transport::selectSpeed(const QString& key)
{
    const QString k = key.trimmed();
    // Surrounding spaces are ignored, so " 1.5x " is accepted; any other unknown text is ignored.
    if (!speedTable.contains(k) || k == m_speedText) return;
    m_speedText = k;
    // Passed on at once, and again at every start.
    if (m_player) m_player->speed(speedTable.value(k));
    emit speedChanged(k);
}

void Transport::setRate(double rate) { selectSpeed(nearestSpeed(rate)); }

void Transport::speedUp()
{
    // Keys are in rate order: at "3.0x" speedUp does nothing and at "0.5x" speedDown does nothing.
    // A speed not in the table gives -1, and neither one moves.
    const QStringList keys = speedTable.keys();
    const int i = keys.indexOf(m_speedText);
    if (i >= 0 && i + 1 < keys.size()) selectSpeed(keys.at(i + 1));
}

void Transport::speedDown()
{
    const QStringList keys = speedTable.keys();
    const int i = keys.indexOf(m_speedText);
    if (i > 0) selectSpeed(keys.at(i - 1));
}

void Transport::setLoopMode(int mode)
{
    // Only modes 0, 1 and 2 are taken.
    if (mode < 0 || mode > 2 || mode == m_loopMode) return;
    m_loopMode = mode;
    emit loopModeChanged(mode);
}

// Cycles 0 → 1 → 2 → 0.
void Transport::cycleLoopMode() { setLoopMode((m_loopMode + 1) % 3); }

// --- chapters ---------------------------------------------------------------------

int Transport::currentChapter() const
{
    int current = -1;
    // The last chapter in list order that starts at or before the position; -1 before the first
    // one.
    for (int i = 0; i < m_chapters.size(); ++i)
        if (m_chapters.at(i).startMs <= m_position) current = i;
    return current;
}

QString Transport::chapterTitleAt(qint64 ms) const
{
    QString title;
    for (const MediaPlayer::Chapter& c : m_chapters)
        if (c.startMs <= ms) title = c.title;
    return title;
}

void Transport::seekToChapter(int index)
{
    if (index < 0 || index >= m_chapters.size()) return;
    seekTo(m_chapters.at(index).startMs);
}

// Before the first chapter (-1) this seeks to chapter 0; after the last one the index is out of
// range and nothing happens.
void Transport::nextChapter() { seekToChapter(currentChapter() + 1); }

void Transport::previousChapter()
{
    const int current = currentChapter();
    if (current < 0) return;
    // As other players do: the first press goes back to the start of the
    // chapter playing, unless it has just begun.
    constexpr qint64 kRestartWindowMs = 3000;
    // Chapter 2 starting at 60000: at 64000 (4000 in) it goes back to 60000; at 61500 it goes to
    // chapter 1.
    if (m_position - m_chapters.at(current).startMs > kRestartWindowMs || current == 0)
        seekToChapter(current);
    else
        seekToChapter(current - 1);
}

// --- A-B loop ------------------------------------------------------------------

void Transport::cycleAbLoop()
{
    if (!m_player || m_player->isStoped()) return;
    // The first press sets A, the second sets B and starts the loop, the third clears it.
    if (m_loopA < 0) {
        m_loopA = m_position;
        emit abLoopChanged();
        emit notice(tr("A 点：%1").arg(MediaPlayer::timeText(m_loopA)));
    } else if (m_loopB < 0) {
        // A second press at the very same position is ignored, so the loop always has a length.
        if (m_position == m_loopA) return;
        // A point before A is taken as the start: A at 90000 and a press at 30000 loop
        // 30000–90000.
        setAbLoop(std::min(m_loopA, m_position), std::max(m_loopA, m_position));
        emit notice(tr("A-B 循环：%1 – %2").arg(MediaPlayer::timeText(m_loopA), MediaPlayer::timeText(m_loopB)));
    } else {
        clearAbLoop();
        emit notice(tr("A-B 循环已清除"));
    }
}

void Transport::setAbLoop(qint64 aMs, qint64 bMs)
{
    // A negative start or an empty or reversed range is ignored.
    if (aMs < 0 || bMs <= aMs) return;
    m_loopA = aMs;
    m_loopB = bMs;
    if (m_player) m_player->setAbLoop(aMs, bMs);
    emit abLoopChanged();
}

void Transport::clearAbLoop()
{
    if (m_loopA < 0 && m_loopB < 0) return;
    m_loopA = m_loopB = -1;
    if (m_player) m_player->setAbLoop(-1, -1);
    emit abLoopChanged();
}

// --- frame steps -------------------------------------------------------------------

void Transport::frameStep(int direction)
{
    if (!m_player || m_player->isStoped() || direction == 0) return;
    // A playing file is paused first; when Waiting or Stopped the step does nothing.
    if (m_state == State::Playing) pause();
    if (m_state != State::Paused) return;
    m_player->frameStep(direction);
    // The position follows at the next look.
    startRefresh();
}

// --- picture -----------------------------------------------------------------------

QStringList Transport::aspectRatios()
{
    return {QStringLiteral("auto"), QStringLiteral("16:9"), QStringLiteral("4:3"), QStringLiteral("2.35:1")};
}

void Transport::setAspectRatio(const QString& ratio)
{
    // Only the four listed ratios are taken.
    if (!aspectRatios().contains(ratio) || ratio == m_aspect) return;
    m_aspect = ratio;
    if (m_player) m_player->setAspectRatio(ratio);
    emit pictureChanged();
}

void Transport::setRotation(int degrees)
{
    // Only 0, 90, 180 and 270 are taken.
    if (degrees < 0 || degrees >= 360 || degrees % 90 != 0 || degrees == m_rotation) return;
    m_rotation = degrees;
    if (m_player) m_player->setRotation(degrees);
    emit pictureChanged();
}

void Transport::setOneToOne(bool on)
{
    if (on == m_oneToOne) return;
    m_oneToOne = on;
    if (m_player) m_player->setOneToOne(on);
    emit pictureChanged();
}

// --- sync --------------------------------------------------------------------------

namespace {
// Delays are kept on whole tenths of milliseconds (no drift from adding 0.1).
double roundedDelay(double seconds) { return std::round(seconds * 10000.0) / 10000.0; }
// Delays beyond this are no use and only hide the picture's sound.
constexpr double kMaxDelay = 600.0;
// A plus sign for positive values and one decimal: 0.3 gives "+0.3", -0.2 gives "-0.2", 0 gives
// "0.0".
QString delayText(double seconds)
{
    return (seconds > 0 ? QStringLiteral("+") : QString()) + QString::number(seconds, 'f', 1);
}
} // namespace

void Transport::setAudioDelay(double seconds)
{
    // NaN and infinities are ignored; other values are clamped to ±600 s, then rounded.
    if (!std::isfinite(seconds)) return;
    seconds = roundedDelay(std::clamp(seconds, -kMaxDelay, kMaxDelay));
    // Compared after rounding, so a value that rounds to the current one emits nothing.
    if (seconds == m_audioDelay) return;
    m_audioDelay = seconds;
    if (m_player) m_player->setAudioDelay(seconds);
    emit syncChanged();
}

void Transport::setSubtitleDelay(double seconds)
{
    if (!std::isfinite(seconds)) return;
    seconds = roundedDelay(std::clamp(seconds, -kMaxDelay, kMaxDelay));
    if (seconds == m_subDelay) return;
    m_subDelay = seconds;
    if (m_player) m_player->setSubtitleDelay(seconds);
    emit syncChanged();
}

void Transport::stepAudioDelay(int direction)
{
    if (direction == 0) return;
    // The notice always follows, with the value as clamped, so at the limit it repeats the same
    // figure.
    setAudioDelay(m_audioDelay + (direction > 0 ? kDelayStep : -kDelayStep));
    emit notice(tr("音频延迟：%1 秒").arg(delayText(m_audioDelay)));
}

void Transport::stepSubtitleDelay(int direction)
{
    if (direction == 0) return;
    setSubtitleDelay(m_subDelay + (direction > 0 ? kDelayStep : -kDelayStep));
    emit notice(tr("字幕延迟：%1 秒").arg(delayText(m_subDelay)));
}

QList<double> Transport::subtitleScales() { return {0.75, 1.0, 1.25, 1.5, 2.0}; }

void Transport::setSubtitleScale(double scale)
{
    // Only exact matches with one of the five scales are taken.
    if (!subtitleScales().contains(scale) || scale == m_subScale) return;
    m_subScale = scale;
    if (m_player) m_player->setSubtitleScale(scale);
    emit syncChanged();
}

void Transport::setHardwareDecoding(bool on)
{
    // The player is told only when its setting differs; the flag and the signal follow the request
    // even with no player.
    if (m_player && m_player->hardwareDecoding() != on) m_player->setHardwareDecoding(on);
    if (on == m_hwdec) return;
    m_hwdec = on;
    emit hardwareDecodingChanged(on);
}

void Transport::resetFileState()
{
    // The player puts its own settings back as it opens the file.
    if (!m_chapters.isEmpty()) {
        // Each group emits only when something in it changed.
        m_chapters.clear();
        emit chaptersChanged();
    }
    if (m_loopA >= 0 || m_loopB >= 0) {
        m_loopA = m_loopB = -1;
        emit abLoopChanged();
    }
    if (m_aspect != QLatin1String("auto") || m_rotation != 0 || m_oneToOne) {
        m_aspect = QStringLiteral("auto");
        m_rotation = 0;
        m_oneToOne = false;
        emit pictureChanged();
    }
    if (m_audioDelay != 0 || m_subDelay != 0 || m_subScale != 1.0) {
        m_audioDelay = m_subDelay = 0;
        m_subScale = 1.0;
        emit syncChanged();
    }
}

// --- screenshots ------------------------------------------------------------------

QString Transport::defaultScreenshotFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // When the system names no pictures folder, Pictures in the home folder is used; screenshots
    // go into a folder of their own under it.
    if (pictures.isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return pictures + QStringLiteral("/QuillMediaPlayer");
}

QString Transport::screenshotFolder() const
{
    return m_screenshotFolder.isEmpty() ? defaultScreenshotFolder() : m_screenshotFolder;
}

void Transport::setScreenshotFolder(const QString& folder) { m_screenshotFolder = folder; }

QString Transport::screenshotName(const QString& path, qint64 ms)
{
    QString base;
    if (QFileInfo(path).isAbsolute()) {
        // A local file gives its name up to the last dot: /v/a.b.mkv gives "a.b".
        base = QFileInfo(path).completeBaseName();
    } else {
        // A stream: the last part of its address.
        base = QUrl(path).path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1);
        // The extension is dropped unless nothing comes before the last dot: "clip.mp4" gives
        // "clip", ".hidden" and "noext" stay whole.
        base = base.section(QLatin1Char('.'), 0, -2).isEmpty() ? base : base.section(QLatin1Char('.'), 0, -2);
    }
    // Nothing that would make another folder or an odd name.
    for (QChar& c : base)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
    base = base.trimmed();
    // An empty name, or one starting with a dot that would make a hidden file, gets "screenshot"
    // in front: ".hidden" becomes "screenshot.hidden".
    if (base.isEmpty() || base.startsWith(QLatin1Char('.'))) base.prepend(QStringLiteral("screenshot"));
    // Long names are cut where the system would refuse them.
    while (base.toUtf8().size() > 200) base.chop(1);
    ms = std::max<qint64>(0, ms);
    // Hours-minutes-seconds.milliseconds: 3725042 ms gives "01-02-05.042".
    const QString time = QString::asprintf("%02lld-%02lld-%02lld.%03lld", ms / 3600000, (ms / 60000) % 60,
                                           (ms / 1000) % 60, ms % 1000);
    return base + QLatin1Char('_') + time + QStringLiteral(".png");
}

void Transport::takeScreenshot()
{
    if (!m_player || m_player->isStoped() || m_kind == 2) return;
    const QString folder = screenshotFolder();
    const auto fail = [this](const QString& reason) {
        emit screenshotFailed(reason);
        emit notice(tr("截图无法保存：%1").arg(reason));
    };
    // mkpath also succeeds for a folder that exists; isDir catches a plain file under that name.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        fail(tr("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The name is taken at once (an empty file under it), so that no other
    // file, nor a screenshot taken right after, is ever overwritten.
    const QString name = screenshotName(m_path, m_player->position());
    // The name without ".png", for the numbered variants.
    const QString stem = name.left(name.size() - 4);
    QString file;
    // NewOnly fails on any existing file, so the name tries _2, _3 and so on, up to 9999.
    for (int n = 1; n < 10000 && file.isEmpty(); ++n) {
        const QString candidate =
            folder + QLatin1Char('/') + (n == 1 ? name : stem + QStringLiteral("_%1.png").arg(n));
        QFile reserve(candidate);
        if (reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file = candidate;
        } else if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            fail(tr("文件夹 %1 无法写入").arg(QDir::toNativeSeparators(folder)));
            return;
        }
    }
    // When no name is left or the player refuses, the empty file reserved for the picture is
    // removed.
    if (file.isEmpty() || !m_player->screenshotTo(file)) {
        if (!file.isEmpty()) QFile::remove(file);
        fail(tr("文件夹 %1 无法写入").arg(QDir::toNativeSeparators(folder)));
    }
}

void Transport::onScreenshotDone(const QString& path, bool ok)
{
    // A file of size 0 is the reservation that was never filled, so it is removed like a failure.
    if (!ok || QFileInfo(path).size() == 0) {
        QFile::remove(path);
        emit screenshotFailed(tr("无法写入 %1").arg(QDir::toNativeSeparators(path)));
        emit notice(tr("截图无法保存：%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    emit screenshotSaved(path);
    emit notice(tr("截图已保存：%1").arg(QDir::toNativeSeparators(path)));
}
