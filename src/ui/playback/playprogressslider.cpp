/*
 * Turns mouse positions on the bar into fractions 0…1 of its width. A press, a held-button move
 * and a release each emit sig_sliderSeek, while a move with no button emits sig_hover, and
 * leaving, hiding or pressing ends the hover. The handle moves only through setProgress, which
 * scales position ÷ duration onto 0…kRange. setMarks keeps the chapter and A-B fractions, and
 * paintEvent draws them over the slider's own painting.
 */
#include "ui/playback/playprogressslider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

PlayProgressSlider::PlayProgressSlider(QWidget* parent) : PlayProgressSlider(Qt::Horizontal, parent) {}

PlayProgressSlider::PlayProgressSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setRange(0, kRange);
    setCursor(Qt::PointingHandCursor);
    // Moves without a button are seen too: they show the preview.
    setMouseTracking(true);
}

// Clamps x into 0…w, so a move past the ends reports 0 or 1. For example, width 400 and x = -5
// give 0.
void PlayProgressSlider::hoverAt(int x)
{
    const int w = width();
    // A zero width would divide by zero.
    if (w <= 0) return;
    const int at = std::clamp(x, 0, w);
    emit sig_hover(double(at) / double(w), mapToGlobal(QPoint(at, 0)));
}

void PlayProgressSlider::leaveEvent(QEvent* event)
{
    emit sig_hoverEnded();
    QSlider::leaveEvent(event);
}

void PlayProgressSlider::hideEvent(QHideEvent* event)
{
    emit sig_hoverEnded();
    QSlider::hideEvent(event);
}

void PlayProgressSlider::setProgress(int64_t position, int64_t duration)
{
    if (duration <= 0) return;
    // For example, position 30000 of duration 120000 gives 0.25 × 10000 = 2500.
    setValue(int(double(position) / double(duration) * kRange));
}

void PlayProgressSlider::seekTo(int x)
{
    const int w = width();
    if (w <= 0) return;
    emit sig_sliderSeek(double(std::clamp(x, 0, w)) / double(w));
}

void PlayProgressSlider::mousePressEvent(QMouseEvent* event)
{
    pressed = true;
    // A press starts a seek, so any preview shown by hovering is ended first.
    emit sig_hoverEnded();
    // QSlider's own press handling is not called, so the handle stays put until the next
    // setProgress.
    seekTo(event->pos().x());
    event->accept();
}

void PlayProgressSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Either the flag from our own press or a left button held (for example, a press that began
    // elsewhere) makes this a drag.
    if (!pressed && !(event->buttons() & Qt::LeftButton)) {
        hoverAt(event->pos().x());
        event->accept();
        return;
    }
    // The flag is true only for the length of the emission, so a receiver can tell a drag from a
    // press or release through isDragging.
    dragging = true;
    seekTo(event->pos().x());
    dragging = false;
    event->accept();
}

void PlayProgressSlider::mouseReleaseEvent(QMouseEvent* event)
{
    pressed = false;
    seekTo(event->pos().x());
    event->accept();
}

void PlayProgressSlider::setMarks(const QList<double>& chapters, double loopA, double loopB)
{
    // Unchanged marks skip the repaint, since callers may pass the same values on every update.
    if (chapters == m_chapters && loopA == m_loopA && loopB == m_loopB) return;
    m_chapters = chapters;
    m_loopA = loopA;
    m_loopB = loopB;
    update();
}

void PlayProgressSlider::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (m_chapters.isEmpty() && m_loopA < 0 && m_loopB < 0) return;
    QPainter p(this);
    const int w = width();
    const int mid = height() / 2;
    // For example, a bar 20 px high gives ticks 5 px each side for chapters and 10 px for the
    // loop.
    const int tick = std::max(2, height() / 4);
    // Maps a fraction onto 0…w-1, so a mark at 1.0 stays inside the widget.
    const auto xOf = [w](double f) { return int(std::clamp(f, 0.0, 1.0) * (w - 1)); };
    // A chapter's start: a short light tick across the groove.
    p.setPen(QPen(QColor(QStringLiteral("#C2C2C2")), 2));
    for (double f : qAsConst(m_chapters)) {
        if (f <= 0.0) continue; // the first chapter starts with the file
        p.drawLine(xOf(f), mid - tick, xOf(f), mid + tick);
    }
    // The loop's marks, taller and green, with the span between them.
    const QColor green(QStringLiteral("#79d388"));
    // The span is drawn only when both ends are set and B lies after A.
    if (m_loopA >= 0 && m_loopB > m_loopA) {
        QColor span = green;
        span.setAlpha(90);
        p.fillRect(QRect(QPoint(xOf(m_loopA), mid - 2), QPoint(xOf(m_loopB), mid + 1)), span);
    }
    p.setPen(QPen(green, 2));
    for (double f : {m_loopA, m_loopB}) {
        if (f < 0) continue;
        p.drawLine(xOf(f), mid - 2 * tick, xOf(f), mid + 2 * tick);
    }
}
