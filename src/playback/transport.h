#pragma once
// Transport: the playback state of the program and the operations on it, in
// one object without widgets. It owns the one MediaPlayer and the ResumeStore
// where files that stopped before their end are kept, and holds what is
// loaded (path, title, media kind), whether it plays, is paused, stopped or
// waiting for a start, its position and length, volume, mute, speed and loop
// mode. Every view reads and drives it: the control bar (which shows it and
// turns clicks into calls here), the desktop's remote controls, the settings
// memory and the keys. Each change is signalled once.
//
// The neighbours of the file playing (next, previous, random) are asked of the
// library side through a TransportHost; the transport never knows a list.
//
// When a file ends by itself the loop mode decides what follows: 0 the next
// row (play-through stops after the last one), 1 the same file again, 2 a
// random row. A file that could not be played is told once (failed()) and
// nothing follows it.
//
// Everything runs on the GUI thread.
#include "player/mediaplayer.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>

class ResumeStore;
class Surface;
class WatchStore;
class TransportHost;

class Transport : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Stopped, // nothing plays (nothing loaded, stopped, ended or failed)
        Waiting, // a start is under way: a file opening, or one still being fetched
        Playing,
        Paused,
    };
    Q_ENUM(State)

    // Volume on the volume slider's scale.
    static constexpr int kMaxVolume = 128;

    // `resumeFile`: where the places of files stopped before their end are
    // kept (empty: the default file of the data directory); the watched
    // files are kept beside it.
    explicit Transport(QObject* parent = nullptr, const QString& resumeFile = QString());
    ~Transport() override;

    void setHost(TransportHost* host) { m_host = host; }
    // Video frames are drawn into the surface's render widget.
    void setVideoOut(Surface* surface);
    // The player (null once closePlayer() ran). The display reads its tracks.
    MediaPlayer* mediaPlayer() const { return m_player.data(); }
    ResumeStore* resumeStore() const { return m_store; }
    // Which files were watched (a file becomes so when it plays to its end
    // or past WatchStore::kWatchedFraction of its length).
    WatchStore* watchStore() const { return m_watch; }

    // --- state -------------------------------------------------------------
    State state() const { return m_state; }
    // The play button is down: playing, or a file is opening to play.
    bool isPlayRequested() const;
    // The transport controls can be used (a file was started, or the wait for
    // one ended). Stop alone stays usable while a start is awaited.
    bool controlsEnabled() const { return m_controls; }
    bool stopEnabled() const { return m_controls || m_stopUsable; }
    // The path or stream address started last ("" before the first start).
    QString path() const { return m_path; }
    // The name given with setNextTitle() for the file started last, or "".
    QString title() const { return m_title; }
    int mediaKind() const { return m_kind; }
    // A local file (an absolute path), not a stream.
    bool isLocalFile() const;
    // Position and length of the file playing, in milliseconds (0 while stopped).
    qint64 position() const { return m_position; }
    qint64 length() const { return m_length; }
    int volume() const { return m_volume; } // 0…128
    bool isMuted() const { return m_muted; }
    QString speedText() const { return m_speedText; } // "1.0x", …
    double speed() const;
    int loopMode() const { return m_loopMode; } // 0 play through, 1 repeat one, 2 random

    // --- starting and stopping ---------------------------------------------
    // Name the desktop is told for the next playFile() (used once): a cloud
    // file's row name, since its address names only the stream.
    void setNextTitle(const QString& title);
    // Key under which the next playFile() keeps the file's place when it
    // stops before its end (a cloud file: ResumeStore::cloudKey). Used once;
    // without it a local file is kept by its path and a stream not at all.
    void setNextResumeKey(const QString& key);
    // The next playFile() goes on from the file's kept place once it plays
    // (used once; a file without a place starts at its beginning).
    void setNextStartAtPlace();
    // A start is being prepared (true): the controls wait, all but Stop.
    // false: the wait ended without a start; the controls come back.
    void setWaiting(bool waiting);
    void setControlsEnabled(bool enabled);
    // Stops what plays (its view resets) and opens `path`; `mediaKind` 1
    // video, 2 audio, 0 other.
    void playFile(const QString& path, int mediaKind);
    // Play (resumes a pause; after a stop or the end plays the last file
    // again from its start), pause, or the one that applies now. Nothing
    // happens while the controls wait.
    void play();
    void pause();
    void togglePlayPause();
    // Stop as the user asks it: a start being prepared is called off, and
    // the controls stay usable.
    void stop();
    // Stop because the file left the library: the controls wait for the next start.
    void stopPlay();
    // The window is closing: the player stops and goes; everything here is
    // inert afterwards.
    void closePlayer();
    // The neighbours in the list the file came from (asked of the host).
    void next();
    void previous();

    // --- the position --------------------------------------------------------
    // Exactly to `ms` from the start (clamped to the file).
    void seekTo(qint64 ms);
    // By an offset from where it stands, exactly (clamped to the file).
    void seekBy(qint64 offsetMs);
    // One step of MediaPlayer::kSeekStepSeconds forward (+1) or back (−1).
    void seekStep(int direction);
    // To a fraction 0…1 of the length; `fast` lands on a keyframe nearby
    // (a picture while the bar is dragged).
    void seekToFraction(double fraction, bool fast = false);

    // --- sound, speed, loop --------------------------------------------------
    void setVolume(int volume); // clamped to 0…128
    // Louder (positive) or softer by `percent` points of the full scale, on
    // whole percents, and audible: a muted player is unmuted.
    void stepVolume(int percent);
    void setMuted(bool muted);
    // One of the speed table's keys ("2.0x"); other texts are ignored.
    void selectSpeed(const QString& key);
    // The table's entry nearest to `rate`.
    void setRate(double rate);
    void speedUp();
    void speedDown();
    void setLoopMode(int mode); // 0, 1 or 2; other values are ignored
    void cycleLoopMode();

    // --- chapters ------------------------------------------------------------
    // The chapters of the file playing (read when it starts).
    QList<MediaPlayer::Chapter> chapters() const { return m_chapters; }
    // The chapter the position is in, -1 before the first or without any.
    int currentChapter() const;
    // The title of the chapter at `ms` ("" when none).
    QString chapterTitleAt(qint64 ms) const;
    void seekToChapter(int index);
    // To the next chapter's start; back to the previous one's (to the
    // current one's start when it began over 3 s ago).
    void nextChapter();
    void previousChapter();

    // --- A-B loop ------------------------------------------------------------
    // The marks in ms, -1 when not set. Playback repeats between them once
    // both are set; another file clears them.
    qint64 loopA() const { return m_loopA; }
    qint64 loopB() const { return m_loopB; }
    // The key's steps: A at the position, then B, then cleared.
    void cycleAbLoop();
    void setAbLoop(qint64 aMs, qint64 bMs);
    void clearAbLoop();

    // --- frame steps ---------------------------------------------------------
    // One frame forward (+1) or back (−1); a playing file pauses first.
    void frameStep(int direction);

    // --- picture (reset when another file starts) --------------------------------
    // The aspect ratios offered: "auto", "16:9", "4:3", "2.35:1".
    static QStringList aspectRatios();
    QString aspectRatio() const { return m_aspect; }
    void setAspectRatio(const QString& ratio); // other texts are ignored
    int rotation() const { return m_rotation; }
    void setRotation(int degrees); // 0, 90, 180 or 270
    // true: 1:1 (the picture's own pixels); false: fitted to the window.
    bool oneToOne() const { return m_oneToOne; }
    void setOneToOne(bool on);

    // --- sound and subtitle sync (reset when another file starts) ----------------
    static constexpr double kDelayStep = 0.1;
    double audioDelay() const { return m_audioDelay; }
    double subtitleDelay() const { return m_subDelay; }
    void setAudioDelay(double seconds);
    void setSubtitleDelay(double seconds);
    // By kDelayStep later (+1) or earlier (−1); the new value is told as a notice.
    void stepAudioDelay(int direction);
    void stepSubtitleDelay(int direction);
    // The subtitle sizes offered (1.0 is the subtitles' own).
    static QList<double> subtitleScales();
    double subtitleScale() const { return m_subScale; }
    void setSubtitleScale(double scale);

    // --- hardware decoding (kept across files; on by default) ---------------
    bool hardwareDecoding() const { return m_hwdec; }
    void setHardwareDecoding(bool on);

    // --- screenshots ------------------------------------------------------------
    // Where screenshots go: the user's Pictures folder, "QuillMediaPlayer" in it.
    static QString defaultScreenshotFolder();
    QString screenshotFolder() const;
    void setScreenshotFolder(const QString& folder); // "" for the default
    // The file name of a screenshot of `path` at `ms`: "<name>_00-12-34.567.png".
    static QString screenshotName(const QString& path, qint64 ms);
    // A PNG of the frame shown, at the video's own size, in the screenshot
    // folder under a name no file has yet. screenshotSaved() or
    // screenshotFailed() tell how it went (and a notice says it).
    void takeScreenshot();

signals:
    void stateChanged(Transport::State state);
    // Another file was started (path, title, kind).
    void mediaChanged();
    void controlsChanged();
    void positionChanged(qint64 ms);
    void lengthChanged(qint64 ms);
    // The position was moved on purpose (bar, keys, remote seek).
    void seeked(qint64 ms);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    void speedChanged(const QString& key);
    void loopModeChanged(int mode);
    // The file really plays (its first frame or sound is out).
    void started();
    void chaptersChanged();
    void abLoopChanged();
    // Aspect ratio, rotation or zoom changed.
    void pictureChanged();
    // A delay or the subtitle size changed.
    void syncChanged();
    void hardwareDecodingChanged(bool on);
    void screenshotSaved(const QString& path);
    void screenshotFailed(const QString& reason);
    // A short text for the picture (a new delay, where a screenshot went).
    void notice(const QString& text);
    // The file could not be played (`code`: MediaPlayer::Error); `text` says
    // so to the user. The state is Stopped already; the controls come back
    // once this returns.
    void failed(int code, const QString& text);

private:
    void onStarted();
    void onEnded();
    void onError(int code, const QString& message);
    void setState(State state);
    void setAccess(bool controls, bool stopUsable);
    // The player stopped: position, length and the refresh go.
    void clearPosition();
    void refreshPosition();
    void startRefresh();
    // Plays the last file again from its start.
    void replay();
    // The file playing counts as watched now (once per start).
    void noteWatched();
    // A new file: chapters, loop, picture and sync back to their plain values.
    void resetFileState();
    void onScreenshotDone(const QString& path, bool ok);

    QPointer<MediaPlayer> m_player;
    ResumeStore* m_store = nullptr;
    WatchStore* m_watch = nullptr;
    // Told as watched since its start.
    bool m_watchNoted = false;
    bool m_nextAtPlace = false;
    bool m_startAtPlace = false;
    TransportHost* m_host = nullptr;
    State m_state = State::Stopped;
    // playFile() or a replay ran and neither started() nor a failure came yet.
    bool m_opening = false;
    // The last file started played (a failure keeps the loop from going on).
    bool m_playedOk = true;
    bool m_controls = false;
    bool m_stopUsable = false;
    QString m_path;
    QString m_title;
    QString m_nextTitle;
    int m_kind = 0;
    qint64 m_position = 0;
    qint64 m_length = 0;
    int m_volume = kMaxVolume;
    bool m_muted = false;
    QString m_speedText = QStringLiteral("1.0x");
    int m_loopMode = 0;
    QTimer m_refresh;
    QList<MediaPlayer::Chapter> m_chapters;
    qint64 m_loopA = -1;
    qint64 m_loopB = -1;
    QString m_aspect = QStringLiteral("auto");
    int m_rotation = 0;
    bool m_oneToOne = false;
    double m_audioDelay = 0;
    double m_subDelay = 0;
    double m_subScale = 1.0;
    bool m_hwdec = true;
    QString m_screenshotFolder;
};
