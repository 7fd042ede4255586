#pragma once
// The control bar under the video: a view of the Transport. It shows the
// playback state (play button, time, progress, volume, mute, speed, loop
// mode, which controls can be used), turns clicks into Transport calls, shows
// the preview above the seek bar, asks for full screen and tells the user
// when a file could not be played. The display follows playback through
// QMPApp, as every widget reaches the window.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "playback/speedtable.h"
#include "playback/transport.h"
#include "ui/playback/seekpreview.h"

class MediaPlayer;
class QMenu;
class ShortcutsDialog;
class Surface;

namespace Ui {
class ControlWidget;
}

class ControlWidget : public QWidget
{
    Q_OBJECT
public:
    // `transport` is the playback it shows and drives; `surface` the display
    // area's render surface, handed to it. Neither is owned.
    ControlWidget(Transport* transport, Surface* surface, QWidget* parent = nullptr);
    ~ControlWidget() override;

    Transport* transport() const { return m_transport.data(); }
    // The transport's player (null once it was closed).
    MediaPlayer* mediaPlayer() const;

    // Operations for the main window; each hands over to the transport.
    void startPlay(const QString& path, int mediaKind);
    void stopPlay();
    // While a file is being fetched or opened the transport controls wait,
    // all but Stop, which gives up the wait.
    void setWaiting(bool waiting);
    void setControlsDisabled(bool disabled);
    void togglePlayPause();
    // Full screen on or off, as the full-screen button does.
    void toggleFullScreen();
    void leaveFullScreen();
    void closePlayer();

    // The preview above the seek bar (created at the first hover).
    SeekPreview* seekPreview() const { return preview; }
    // Whether hovering the bar shows a preview: a local video is playing.
    bool previewAllowed() const;

    // True while the speed list or the settings menu is open (the
    // full-screen auto-hide reads it).
    bool speedPopupShown = false;

    // The settings button's menu (built at its first use) and the list of
    // keys it opens.
    QMenu* settingsMenu();
    void showShortcuts();
    ShortcutsDialog* shortcutsDialog() const;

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
    // The file really plays: the display shows its page.
    void slot_PlayStarted();
    // Playback stopped (ended, stopped, failed or replaced): the bar and the
    // display are reset.
    void slot_PlayFinished();
    void slot_ResumeOrPause(bool resume);
    void slot_sliderSeek(double fraction);
    // The file could not be played: `msg` is told in an information box.
    void slot_PlayError(int errcode, const QString& msg);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onStateChanged(Transport::State state);
    void resetPlayState();
    void showPlayButton();
    void showControls();
    void showProgress();
    void showVolume();
    void showMute();
    void showSpeed();
    void showLoopMode();
    // Chapter and A-B loop marks on the seek bar.
    void showMarks();
    void showHardwareDecoding();
    // The text under the preview: the picture's time and its chapter.
    QString previewText(int second) const;
    void showPreview(double fraction, const QPoint& top);
    void hidePreview();
    QList<QWidget*> transportControls() const;
    static void repolish(QWidget* widget);

    Ui::ControlWidget* ui;
    QPointer<Transport> m_transport;
    // The state shown, to tell a resume from a start.
    Transport::State shownState = Transport::State::Stopped;
    QPointer<SeekPreview> preview;
    QPointer<QMenu> m_settingsMenu;
    QPointer<ShortcutsDialog> m_shortcuts;
    // What the preview shows now (the answer of another moment is not shown).
    QString previewPath;
    int previewSecond = -1;
};
