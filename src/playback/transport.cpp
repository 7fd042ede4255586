#include "playback/transport.h"

#include "bridge/logcategories.h"
#include "playback/speedtable.h"
#include "playback/transporthost.h"
#include "player/playaddress.h"
#include "player/playfailure.h"
#include "player/resumestore.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {
// The position and time of the file playing are looked at this often.
constexpr int kRefreshMs = 200;
// The length goes to the file's row this long after the start.
constexpr int kLengthHandOverMs = 200;
} // namespace

Transport::Transport(QObject* parent, const QString& resumeFile) : QObject(parent)
{
    // The state crosses queued connections and signal spies.
    qRegisterMetaType<Transport::State>("Transport::State");
    m_player = new MediaPlayer(nullptr);
    connect(m_player, &MediaPlayer::started, this, &Transport::onStarted);
    connect(m_player, &MediaPlayer::stoped, this, &Transport::onEnded);
    connect(m_player, &MediaPlayer::lastError, this, &Transport::onError);
    // Where files stopped before their end, in a file of its own.
    m_store = new ResumeStore(resumeFile.isEmpty() ? ResumeStore::defaultFilePath() : resumeFile, this);
    m_player->setResumeStore(m_store);
    m_refresh.setInterval(kRefreshMs);
    m_refresh.setTimerType(Qt::CoarseTimer);
    connect(&m_refresh, &QTimer::timeout, this, &Transport::refreshPosition);
}

Transport::~Transport()
{
    // The player keeps the place of its file in the store as it goes.
    if (m_player) {
        m_player->disconnect(this);
        delete m_player.data();
    }
}

void Transport::setVideoOut(Surface* surface)
{
    if (m_player) m_player->setVideoOut(surface);
}

bool Transport::isPlayRequested() const
{
    return m_state == State::Playing || (m_state == State::Waiting && m_opening);
}

bool Transport::isLocalFile() const
{
    return !m_path.isEmpty() && !player::isCloudStreamAddress(m_path) && QFileInfo(m_path).isAbsolute();
}

double Transport::speed() const { return speedTable.value(m_speedText, 1.0); }

void Transport::setState(State state)
{
    if (state == m_state) return;
    m_state = state;
    if (state == State::Playing || state == State::Paused)
        startRefresh();
    else
        m_refresh.stop();
    emit stateChanged(state);
}

void Transport::setAccess(bool controls, bool stopUsable)
{
    if (controls == m_controls && stopUsable == m_stopUsable) return;
    m_controls = controls;
    m_stopUsable = stopUsable;
    emit controlsChanged();
}

void Transport::clearPosition()
{
    m_refresh.stop();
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
}

// --- starting and stopping ---------------------------------------------------

void Transport::setNextTitle(const QString& title) { m_nextTitle = title; }

void Transport::setNextResumeKey(const QString& key)
{
    if (m_player) m_player->setResumeKey(key);
}

void Transport::setWaiting(bool waiting)
{
    if (waiting) {
        setAccess(false, true);
        // Nothing plays meanwhile: the start asked for is what is under way.
        if (m_state == State::Stopped && m_player) setState(State::Waiting);
    } else {
        setAccess(true, false);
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
        setState(State::Stopped);
    }
    m_path = path;
    m_kind = mediaKind;
    m_title = m_nextTitle;
    m_nextTitle.clear();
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
    m_player->setVolume(m_volume, 100);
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
    case State::Waiting:
    case State::Playing:
        break;
    }
}

void Transport::pause()
{
    if (!m_player || !isPlayRequested()) return;
    m_player->pause();
    m_player->setVolume(0, 100);
    setState(State::Paused);
}

void Transport::togglePlayPause()
{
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
    setAccess(false, false);
}

void Transport::closePlayer()
{
    if (!m_player) return;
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
    m_playedOk = true;
    setAccess(true, false);
    if (m_player) {
        // Applied again at every start: chosen while nothing played, or
        // changed by a pause.
        m_player->setVolume(m_player->isPaused() ? 0 : m_volume, 100);
        m_player->speed(speed());
    }
    setState(m_player && m_player->isPaused() ? State::Paused : State::Playing);
    refreshPosition();
    emit started();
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
    if (!m_playedOk) return;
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
    m_player->seekToTime(std::max<qint64>(0, ms));
    refreshPosition();
    emit seeked(m_position);
}

void Transport::seekBy(qint64 offsetMs)
{
    if (!m_player || m_player->isStoped()) return;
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
    if (!speedTable.contains(k) || k == m_speedText) return;
    m_speedText = k;
    // Passed on at once, and again at every start.
    if (m_player) m_player->speed(speedTable.value(k));
    emit speedChanged(k);
}

void Transport::setRate(double rate) { selectSpeed(nearestSpeed(rate)); }

void Transport::speedUp()
{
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
    if (mode < 0 || mode > 2 || mode == m_loopMode) return;
    m_loopMode = mode;
    emit loopModeChanged(mode);
}

void Transport::cycleLoopMode() { setLoopMode((m_loopMode + 1) % 3); }
