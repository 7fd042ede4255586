#pragma once
// The display area: a stack of three pages (0 nothing playing, 1 video with
// the render surface, 2 audio with an animation) and, at the right edge, the
// button that opens and closes the playlist panel.
//
// With the player set (setMediaPlayer) it also offers, for about eight
// seconds after a start, to continue where the file stopped last time, and
// a right click while a file plays opens the picture menu: screenshot,
// chapters, A-B loop, frame steps, the picture's aspect, rotation and zoom,
// the audio and subtitle tracks, their delays and the subtitle size (all
// through the Transport given with setTransport). Short notices of the
// transport (a delay's new value, where a screenshot went) show over the
// picture for a moment.
#include "player/mediaplayer.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QMenu;
class QMovie;
class QTimer;
class Surface;
class Transport;

namespace Ui {
class DisplayWidget;
}

class DisplayWidget : public QWidget
{
    Q_OBJECT
public:
    // Page numbers; they equal the media kinds 0 (other), 1 (video), 2 (audio).
    enum Page { PageDefault = 0, PageVideo = 1, PageAudio = 2 };

    explicit DisplayWidget(QWidget* parent = nullptr);
    ~DisplayWidget() override;

    // The process-wide render surface, placed on the video page on first call.
    Surface* surface();
    void setListButtonHidden(bool hidden);

    // Page switching and the audio animation, driven by the main window.
    // Values other than 0, 1, 2 are ignored.
    void switchPage(int page);
    int currentPage() const;
    void startAudioAnimation();
    void stopAudioAnimation();
    QMovie* audioMovie() const { return movie; }
    // The music file shown on the audio page ("" for none, or a stream):
    // its picture and "title — artist · album" take the place of the disc
    // once known (asked of the media workers); the disc stays when nothing is.
    void setAudioFile(const QString& path);
    QString audioFile() const { return audioPath; }
    // The caption under the picture, whole ("" when the file says nothing).
    QString audioCaption() const;
    // Whether the file's own picture shows instead of the disc.
    bool showsAudioCover() const { return coverShown; }
    QPushButton* listButton() const { return listBtn.data(); }

    // The form, for the main window (stackedWidget and the pages).
    Ui::DisplayWidget* ui;

    // The player whose file is shown here; not owned.
    void setMediaPlayer(MediaPlayer* player);
    MediaPlayer* mediaPlayer() const { return player.data(); }

    // How long the offer to continue stays.
    static constexpr int kResumeOfferMs = 8000;
    void showResumeOffer(qint64 positionMs);
    void hideResumeOffer();
    QPushButton* resumeButton() const { return resumeBtn.data(); }

    // Subtitle files for the video playing: loaded and shown. With
    // awaitStart they wait for the file being started (loaded once it plays
    // as a video). With no video to take them the user is told.
    void addSubtitleFiles(const QStringList& paths, bool awaitStart);

    // The track menu of the file playing, for `parent`; nullptr when nothing
    // plays. The caller owns it.
    QMenu* createTrackMenu(QWidget* parent);
    // The playback the picture menu drives; not owned.
    void setTransport(Transport* transport);
    // How long a notice stays on the picture.
    static constexpr int kNoticeMs = 2500;
    void showNotice(const QString& text);
    QLabel* noticeLabel() const { return m_notice; }

    // The menu entry of a track: number, title, language, codec, channels.
    static QString trackText(const MediaTrack& track);

public slots:
    void slot_moveEvent();

signals:
    // A double click on the picture (or the pages under it).
    void sig_doubleClicked();
    // The mouse wheel turned over the picture by `notches` (positive away
    // from the user); a touchpad's small turns add up to whole notches.
    void sig_wheelTurned(int notches);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Files and folders dropped here are added and the first file plays.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void placeListButton();
    void placeResumeButton();
    void chooseSubtitleFile();
    void tellUser(const QString& text);

    QPointer<QPushButton> listBtn;
    QPointer<MediaPlayer> player;
    QPointer<QPushButton> resumeBtn;
    // Subtitle files waiting for the file being started.
    QStringList pendingSubtitles;
    bool playsVideo() const;
    void loadSubtitles(const QStringList& paths);
    QTimer* resumeTimer = nullptr;
    qint64 resumeAt = -1;
    QMovie* movie = nullptr;
    // The music file of the audio page, its caption and whether its picture shows.
    QString audioPath;
    QLabel* captionLabel = nullptr;
    QString fullCaption;
    bool coverShown = false;
    bool movieRunning = false;
    void showAudioInfo();
    // True once this display's video page holds the render surface.
    bool surfacePlaced = false;
    QPointer<Transport> m_transport;
    QLabel* m_notice = nullptr;
    QTimer* m_noticeTimer = nullptr;
    void addPlaybackItems(QMenu* menu);
    // Wheel turns short of a whole notch, kept for the next.
    int wheelRest = 0;
};
