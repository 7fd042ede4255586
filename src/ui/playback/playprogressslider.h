#pragma once
// The seek bar: 0…10000; a press, drag or release anywhere on it asks to
// seek to that point (the handle follows at the next progress update).
#include <QPoint>
#include <QList>
#include <QSlider>

#include <cstdint>

class PlayProgressSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kRange = 10000;

    explicit PlayProgressSlider(QWidget* parent = nullptr);
    PlayProgressSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    // position ÷ duration of the range; nothing when duration is not positive.
    void setProgress(int64_t position, int64_t duration);
    bool isPressed() const { return pressed; }
    // True while sig_sliderSeek is emitted for a drag (the button held and
    // moved); a press and a release are not drags.
    bool isDragging() const { return dragging; }
    // Marks drawn on the bar, as fractions 0…1 of its width: the chapters'
    // starts, and the A-B loop's marks (negative: none).
    void setMarks(const QList<double>& chapters, double loopA, double loopB);
    QList<double> chapterMarks() const { return m_chapters; }

signals:
    // A fraction 0…1 of the bar's width.
    void sig_sliderSeek(double fraction);
    // The mouse hovers the bar (no button held) at that fraction; `top` is
    // the bar's top edge under the mouse, in global coordinates.
    void sig_hover(double fraction, QPoint top);
    // The mouse left the bar (or a button went down on it).
    void sig_hoverEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void seekTo(int x);
    void hoverAt(int x);

    bool pressed = false;
    bool dragging = false;
    QList<double> m_chapters;
    double m_loopA = -1;
    double m_loopB = -1;
};
