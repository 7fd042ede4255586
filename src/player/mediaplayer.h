#pragma once
// MediaPlayer: one file at a time, decoded and played by libmpv.
//
// All calls are made on the GUI thread. mpv's own threads only wake the
// player up; its events are read without waiting, on the GUI thread, and
// turned into the three signals there:
//  - started(): the file really plays (its first frame or sound is out);
//  - lastError(code, text): the text could not be played; always followed by
//    stoped();
//  - stoped(): playback ended by itself (end of file, or after lastError).
//    Our own stop(), and loading another file, never emit it.
//
// Units: position() and duration() are milliseconds; the time strings are
// "hh:mm:ss". seekIncrement() steps by kSeekStepSeconds.
//
// Beside these: the file's audio and subtitle tracks (listed, switched,
// subtitle files added), and, with a ResumeStore, where a file stopped before
// its end: kept when it stops (stop(), another file, the player destroyed),
// when it is paused and after every kKeepIntervalMs of playback (so that a
// crash loses little), forgotten when it plays to its end, and offered by resumeOffered() when the
// same file starts again (it still starts from its beginning).
#include "player/cloudstream.h"
#include "player/mediatrack.h"

#include <QHash>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

struct mpv_handle;
struct mpv_event;
class ResumeStore;
class Surface;

class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    // Codes of lastError().
    enum Error {
        ErrorRefused = 1,       // not a local absolute path nor an https address, or
                                // not a regular file (a FIFO, device or socket)
        ErrorNotFound = 2,      // no file at the local path
        ErrorOpenFailed = 3,    // the decoder could not open or read it
        ErrorNothingToPlay = 4, // opened, but it holds no audio or video
        ErrorPlayerUnavailable = 5,
    };
    static constexpr int kSeekStepSeconds = 5;
    // While a file plays, its place is kept after this much playback.
    static constexpr qint64 kKeepIntervalMs = 10000;

    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Frames are drawn into surface->renderWidget(). Without a surface video
    // is not shown (sound still plays). A surface serves one player at a time.
    void setVideoOut(Surface* surface);
    Surface* videoOut() const;

    // Starts opening `path` (see playaddress.h for what is accepted) and
    // returns whether it was handed to the decoder. Success is reported by
    // started(), failure by lastError() then stoped().
    bool playFile(const QString& path);
    void stop();
    void pause();
    // Continues a paused file; after the file ended or was stopped, plays the
    // last file again from its start.
    void resume();
    // How a seek lands: Exact on the asked spot (decoding from the keyframe
    // before it), Fast on a nearby keyframe (for a picture while dragging).
    enum class SeekPrecision { Exact, Fast };
    // Jumps to `fraction` (0…1, clamped) of the duration.
    void seek(double fraction, SeekPrecision precision = SeekPrecision::Exact);
    // +1 steps forward, −1 back, by kSeekStepSeconds.
    void seekIncrement(int direction);
    // Playback rate (0.25…4), with pitch correction. Kept across files.
    void speed(double rate);
    // `volume` is on the volume slider's scale 0…128; `level` is the loudness
    // in percent of the source that 128 reaches, capped at 100 (no
    // amplification), so the slider's (v, 128) and a start's (v, 100) sound
    // the same. Kept across files.
    void setVolume(int volume, int level);
    void setMuteSound(bool mute);

    bool isStoped() const;
    bool isPaused() const { return paused; }
    QString currentTimeStr() const;
    QString durationStr() const;
    int64_t position() const { return positionMs; }
    int64_t duration() const { return durationMs; }

    // Values last applied, for the widgets and tests.
    double currentSpeed() const { return rate; }
    double volumePercent() const { return volumePct; }
    bool isMuted() const { return muted; }
    QString currentPath() const { return lastPath; }

    // "hh:mm:ss" of a millisecond count (negative counts as 0).
    static QString timeText(int64_t ms);

    // Jumps to `ms` from the start (clamped to the file's length), exactly.
    void seekToTime(int64_t ms);
    // A seek was asked for and playback has not yet restarted at its spot.
    // Meanwhile position() is the spot asked for: reports of the place
    // before the seek are not taken.
    bool isSeeking() const { return seekInFlight; }

    // Tracks of the file playing (empty while stopped), in the file's order.
    QList<MediaTrack> audioTracks() const;
    QList<MediaTrack> subtitleTracks() const;
    // Plays the audio track with this id. False while stopped or for an id
    // the file does not have.
    bool setAudioTrack(int64_t id);
    // Shows the subtitle track with this id; 0 hides subtitles.
    bool setSubtitleTrack(int64_t id);
    // Adds a subtitle file (a local absolute path) to the file playing and
    // shows it. False when refused at once (nothing playing, not a local
    // file); otherwise subtitleFileAdded() tells how it went.
    bool addSubtitleFile(const QString& path);
    // The subtitle text shown now ("" when none).
    QString subtitleText() const;

    // --- chapters, A-B loop, frame steps, picture and sync ------------------
    // What these set belongs to the file playing: playFile() puts every one
    // back to its plain value (no loop, automatic aspect, no rotation, fitted
    // to the window, no delays, subtitles at their own size).
    struct Chapter
    {
        qint64 startMs = 0;
        QString title;
    };
    // The chapters of the file playing, in time order (empty when none).
    QList<Chapter> chapters() const;
    // One frame forward (+1) or back (−1); playback pauses. False while stopped.
    bool frameStep(int direction);
    // Playback repeats from `aMs` once it reaches `bMs`; a negative value
    // clears the loop.
    bool setAbLoop(qint64 aMs, qint64 bMs);
    // "16:9", "4:3", "2.35:1"; "" or "auto" for the file's own.
    bool setAspectRatio(const QString& ratio);
    bool setRotation(int degrees); // 0, 90, 180, 270 (clockwise)
    // true: the picture at its own pixel size; false: fitted to the window.
    bool setOneToOne(bool on);
    bool setAudioDelay(double seconds);
    bool setSubtitleDelay(double seconds);
    bool setSubtitleScale(double scale);
    // Hardware decoding (where it fails or no device exists the decoder
    // falls back to software by itself). Kept across files.
    void setHardwareDecoding(bool on);
    bool hardwareDecoding() const { return hwdec; }
    // A property of the player as text ("" when it has none), for tests and
    // diagnostics.
    QString propertyText(const char* name) const;
    // Writes the frame shown (the video alone, at its own size, as PNG) to
    // `path`, away from the GUI thread; screenshotDone() tells how it went.
    // False when nothing plays.
    bool screenshotTo(const QString& path);

    // Where positions are kept; not owned. Without a store nothing is kept.
    void setResumeStore(ResumeStore* store);
    ResumeStore* resumeStore() const;
    // Key under which the next playFile() keeps its position (used once).
    // Without it a local file is kept by its path and a stream not at all; an
    // empty key keeps nothing.
    void setResumeKey(const QString& key);
    // Key of the file playing or last played ("" when not kept).
    QString resumeKey() const { return currentResumeKey; }
    // After lastError() for a cloud stream: why reading it failed (None
    // when the transfer did not fail: a local file, a stream that could not
    // be decoded). Until the next playFile().
    player::CloudFailure streamFailure() const { return lastStreamFailure; }

signals:
    void started();
    void stoped();
    void lastError(int code, const QString& message);
    // Just after started(): this file stopped at `positionMs` last time.
    void resumeOffered(qint64 positionMs);
    // Outcome of addSubtitleFile().
    void subtitleFileAdded(const QString& path, bool ok);
    // Outcome of screenshotTo().
    void screenshotDone(const QString& path, bool ok);

protected:
    bool event(QEvent* e) override;

private:
    void processMpvEvents();
    friend class Surface;
    enum class State { Idle, Loading, Playing, Ended };
    enum class Notice { Started, Error, Stopped, ResumeOffer, SubtitleAdded, ScreenshotDone };
    struct Pending
    {
        Notice notice;
        quint64 generation;
        int code;
        QString message;
        qint64 value = 0;
    };

    void initMpv();
    void handleEvent(const mpv_event* ev, std::vector<Pending>& out);
    void finishWithError(int code, const QString& message, std::vector<Pending>& out);
    void deliver(std::vector<Pending> notices);
    void refuseLater(int code, const QString& message);
    void applyVolume();
    // Sends a seek command; position() shows `targetMs` until it lands.
    void sendSeek(const char* amount, const char* flags, int64_t targetMs);
    void seekLanded();
    QList<MediaTrack> tracks(MediaTrack::Kind kind) const;
    bool selectTrack(const char* property, MediaTrack::Kind kind, int64_t id);
    // The file is being left before its end: keep where it got to.
    void keepPosition();
    // Counts the time played (not paused); keeps the place every
    // kKeepIntervalMs of it.
    void notePlayback();
    // Called by the surface when its render context was rebuilt (for example
    // after its widget moved to another window): video is turned back on.
    void videoOutRestored();
    static void wakeup(void* ctx);

    mpv_handle* mpv = nullptr;
    QPointer<Surface> surface;
    State state = State::Idle;
    // Playlist entry of the file we asked for; 0 when none.
    int64_t entryId = 0;
    // Entry mpv is loading or playing now (between its start and end events).
    int64_t liveEntry = 0;
    // Bumped by every playFile/stop: notices of an older generation are dropped.
    quint64 generation = 0;
    bool fileLoaded = false;
    // mpv's id of the video track playing, to turn it back on.
    int64_t videoTrack = 0;
    QString lastPath;
    // The registered cloud stream mpv reads ("quillenc://<n>"), else empty.
    QString cloudAddress;
    player::CloudFailure lastStreamFailure;
    int64_t positionMs = 0;
    int64_t durationMs = 0;
    bool paused = false;
    double rate = 1.0;
    double volumePct = 100.0;
    bool muted = false;
    std::atomic<bool> wakeupQueued{false};
    QPointer<ResumeStore> store;
    // Playback time since the place was last kept, and the clock that
    // measures it (invalid while paused, seeking or not playing).
    qint64 playedSinceKeptMs = 0;
    QElapsedTimer playClock;
    QString currentResumeKey;
    QString pendingResumeKey;
    bool hasPendingResumeKey = false;
    // The newest seek (its serial is in its reply id): sent, answered by mpv,
    // begun (the first seek event after the answer); it has landed at the
    // playback restart that follows. A restart before that belongs to
    // something earlier (the start, an older seek).
    quint64 seekSerial = 0;
    bool seekInFlight = false;
    bool seekAnswered = false;
    bool seekBegun = false;
    // Since the answer: a seek mpv never carries out (a stream it cannot
    // seek in) is given up after a while, and positions are taken again.
    QElapsedTimer seekClock;
    // Subtitle files being added, by the reply id of their command.
    QHash<uint64_t, QString> subtitleRequests;
    // Screenshots being written, by the reply id of their command.
    QHash<uint64_t, QString> screenshotRequests;
    // The picture and sync settings of a file back to their plain values.
    void resetFileSettings();
    bool setText(const char* property, const QByteArray& value);
    bool hwdec = true;
    uint64_t nextRequestId = 1;
};
