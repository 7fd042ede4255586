/*
 * Draws a drop shadow around a widget from eight resource images, inside the band that the
 * widget's contents margins reserve. An event filter paints the shadow when the widget gets a
 * Paint event, and setShadowVisible switches the band between kShadowWidth and zero.
 */
#include "ui/chrome/shadowproxy.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

// paintShadow relies on this order: indices 0 to 3 are the sides, 4 to 7 the corners.
const char* const ShadowProxy::kPieces[8] = {
    ":/shadow/shadow_left.png",      ":/shadow/shadow_right.png",
    ":/shadow/shadow_top.png",       ":/shadow/shadow_bottom.png",
    ":/shadow/shadow_left_top.png",  ":/shadow/shadow_right_top.png",
    ":/shadow/shadow_left_bottom.png", ":/shadow/shadow_right_bottom.png",
};

ShadowProxy::ShadowProxy(QWidget* widget) : QObject(widget), widget_(widget)
{
    if (!widget) return;
    widget->installEventFilter(this);
    width_ = kShadowWidth;
    widget->setContentsMargins(width_, width_, width_, width_);
    for (int i = 0; i < 8; ++i) pieces_[i].load(QString::fromLatin1(kPieces[i]));
}

void ShadowProxy::setShadowVisible(bool on)
{
    width_ = on ? kShadowWidth : 0;
    if (widget_) widget_->setContentsMargins(width_, width_, width_, width_);
}

bool ShadowProxy::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_) {
        if (event->type() == QEvent::Paint)
            paintShadow(); // under what the widget paints itself
        else if (event->type() == QEvent::Show)
            widget_->repaint();
    }
    return QObject::eventFilter(watched, event);
}

// Corners are s + 2 pixels square, and the sides fill the gap between them. With s = 10 and width
// 400, the corners are 12 wide and the top side runs 376 pixels from x = 12 to 388, where the
// right corner starts. With s = 0, the sides are skipped.
void ShadowProxy::paintShadow()
{
    QWidget* w = widget_;
    if (!w) return;
    const int s = width_;
    const int W = w->width();
    const int H = w->height();
    const int c = s + 2; // corner size

    QPainter p(w);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Corners.
    p.drawPixmap(QRect(0, 0, c, c), pieces_[4]);
    p.drawPixmap(QRect(W - c, 0, c, c), pieces_[5]);
    p.drawPixmap(QRect(0, H - c, c, c), pieces_[6]);
    p.drawPixmap(QRect(W - c, H - c, c, c), pieces_[7]);
    // Sides, stretched between the corners.
    const int sideH = H - 2 * s - 4;
    const int sideW = W - 2 * s - 4;
    if (s > 0 && sideH > 0) {
        p.drawPixmap(QRect(0, c, s, sideH), pieces_[0]);
        p.drawPixmap(QRect(W - s, c, s, sideH), pieces_[1]);
    }
    if (s > 0 && sideW > 0) {
        p.drawPixmap(QRect(c, 0, sideW, s), pieces_[2]);
        p.drawPixmap(QRect(c, H - s, sideW, s), pieces_[3]);
    }
    // The window's face with a faint outline.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 30));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(s, s, W - 2 * s, H - 2 * s), 0, 0);
}
