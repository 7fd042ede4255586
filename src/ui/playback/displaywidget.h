#pragma once
// The display area: a stack of three pages (0 nothing playing, 1 video with
// the render surface, 2 audio with an animation) and, at the right edge, the
// button that opens and closes the playlist panel.
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QMovie;
class Surface;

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
    QPushButton* listButton() const { return listBtn.data(); }

    // The form, for the main window (stackedWidget and the pages).
    Ui::DisplayWidget* ui;

public slots:
    void slot_moveEvent();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Files and folders dropped here are added and the first file plays.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeListButton();

    QPointer<QPushButton> listBtn;
    QMovie* movie = nullptr;
    // True once this display's video page holds the render surface.
    bool surfacePlaced = false;
};
