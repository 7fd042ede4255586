#include "ui/playback/playprogressslider.h"

#include <QMouseEvent>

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

void PlayProgressSlider::hoverAt(int x)
{
    const int w = width();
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
    emit sig_hoverEnded();
    seekTo(event->pos().x());
    event->accept();
}

void PlayProgressSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed && !(event->buttons() & Qt::LeftButton)) {
        hoverAt(event->pos().x());
        event->accept();
        return;
    }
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
