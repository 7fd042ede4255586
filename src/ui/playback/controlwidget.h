#pragma once
// The control bar under the video. It owns the process's MediaPlayer, starts,
// pauses, resumes, stops and seeks playback, shows time and progress, sets
// volume, mute and speed, cycles the loop mode, asks for full screen, and
// decides what happens when a file ends or fails. It reaches the rest of the
// program only through QMPApp.
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/playback/seekpreview.h"

class MediaPlayer;
class ResumeStore;

class Surface;

namespace Ui {
class ControlWidget;
}

// Speed text → rate, in key order (which is rate order); "1.0x" at index 4.
extern const QMap<QString, double> speedTable;

class ControlWidget : public QWidget
{
    Q_OBJECT
public:
    // `surface` is the display area's render surface; not owned.
    explicit ControlWidget(Surface* surface, QWidget* parent = nullptr);
    ~ControlWidget() override;

    // Operations for the main window.
    void startPlay(const QString& path, int mediaKind);
    void stopPlay();
    // While a file is being fetched or opened the transport controls wait,
    // all but Stop, which gives up the wait.
    void setWaiting(bool waiting);
    void setControlsDisabled(bool disabled);
    void togglePlayPause();
    void leaveFullScreen();
    void closePlayer();

    MediaPlayer* mediaPlayer() const;
    // Key under which the next startPlay() keeps the file's place when it
    // stops before its end (a cloud file: ResumeStore::cloudKey). Used by the
    // next start only; without it a local file is kept by its path and a
    // stream not at all.
    void setResumeKey(const QString& key);
    ResumeStore* resumeStore() const { return store; }

    // Name shown to the desktop for the next startPlay() (used once): a cloud
    // file's row name, since its address names only the stream.
    void setPlayTitle(const QString& title);

    // What the bar shows, for the desktop's remote controls.
    QString currentPath() const { return filePath; }
    // The name given with setPlayTitle() for the file started last, or "".
    QString currentTitle() const { return title; }
    int currentMediaKind() const { return mediaKind; }
    // The transport controls can be used (a file was started).
    bool transportEnabled() const;
    // Stop stays usable while a file is awaited (see setWaiting).
    bool stopEnabled() const;
    // The play button is down: playing, or starting to play.
    bool playRequested() const;
    int volumeLevel() const;            // volume slider, 0…128
    void setVolumeLevel(int level);     // moves the slider, as a drag would
    bool isMuted() const;               // the mute button is down
    void setMuted(bool muted);          // as a click on the mute button would
    QString currentSpeedText() const;   // "1.0x", …
    void setSpeedText(const QString& key); // picks the entry in the speed list
    // Presses the loop button until the mode is `mode` (0, 1 or 2).
    void cycleLoopTo(int mode);
    // The preview above the seek bar (created at the first hover).
    SeekPreview* seekPreview() const { return preview; }
    // Whether hovering the bar shows a preview: a local video is playing.
    bool previewAllowed() const;

    // True while the speed list is open (the full-screen auto-hide reads it).
    bool speedPopupShown = false;

signals:
    // Anything the bar shows changed: play state, file, volume, mute, speed,
    // loop mode, enabled controls.
    void sig_stateChanged();
    // The position was moved (seek bar, arrow keys, remote seek).
    void sig_seeked();

public:
    // Does nothing. Not a slot: the form has no such button, and a slot of
    // that name would be looked for in it at every start.
    void on_pushButton_speed_add_clicked();

public slots:
    void slot_preOrBackSeek(bool forward);
    void on_pushButton_play_pause_clicked(bool resume);
    void on_pushButton_stop_clicked();
    void on_pushButton_previous_clicked();
    void on_pushButton_next_clicked();
    void on_pushButton_audio_clicked(bool checked);
    void on_horizontalSlider_audio_valueChanged(int value);
    void on_pushButton_speed_select_clicked();
    void on_pushButton_speed_decrease_clicked();
    void on_pushButton_play_setting_clicked();
    void on_pushButton_notebook_clicked();
    void on_pushButton_loop_clicked();
    void on_pushButton_full_clicked(bool checked);
    void on_comboBox_speed_currentIndexChanged(const QString& arg1);
    void slot_PlayStarted();
    void slot_PlayFinished();
    void slot_ResumeOrPause(bool resume);
    void slot_sliderSeek(double fraction);
    void slot_PlayError(int errcode, const QString& msg);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void resetPlayState();
    void showPreview(double fraction, const QPoint& top);
    void hidePreview();
    void refreshProgress();
    QList<QWidget*> transportControls() const;
    static void repolish(QWidget* widget);

    Ui::ControlWidget* ui;
    Surface* surface;
    QPointer<MediaPlayer> player;
    ResumeStore* store = nullptr;
    int progressTimerId = 0;
    QString speedText = QStringLiteral("1.0x");
    bool playedOk = true;
    int mediaKind = 0;
    QString filePath;
    QString title;
    QString pendingTitle;
    QPointer<SeekPreview> preview;
    // What the preview shows now (the answer of another moment is not shown).
    QString previewPath;
    int previewSecond = -1;
};
