/*
 * Shows a small frameless tool window that takes no focus or mouse input. It holds a frame
 * picture, sized 160×90 times the style scale, with a time text under it. It is placed centred
 * above an anchor point and kept within that point's screen. showAt places and shows it. setImage
 * only replaces the picture and text when a real picture arrives.
 */
#include "ui/playback/seekpreview.h"

#include "ui/chrome/qssmanager.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <cmath>

SeekPreview::SeekPreview(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("widget_seek_preview"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    const double s = QssManager::scaleFactor();
    m_frame = frameSize(s);
    QFont f = font();
    f.setPixelSize(int(std::lround(12 * s)));
    setFont(f);
    m_textHeight = int(std::lround(20 * s));
    const int border = qMax(1, int(std::lround(2 * s)));
    // For example, at scale 1.5: frame 240×135, text 30 and border 3 give 246×168. The border sits
    // at the sides and top only.
    setFixedSize(m_frame.width() + 2 * border, m_frame.height() + m_textHeight + border);
}

QSize SeekPreview::frameSize(double s)
{
    return QSize(int(std::lround(160 * s)), int(std::lround(90 * s)));
}

void SeekPreview::setImage(const QImage& image, const QString& timeText)
{
    if (image.isNull()) return;
    m_image = image;
    m_time = timeText;
    update();
}

void SeekPreview::showAt(const QPoint& anchor, const QImage& image, const QString& timeText)
{
    // The text always names the picture above it.
    if (!image.isNull()) {
        m_image = image;
        m_time = timeText;
    } else if (m_image.isNull()) {
        m_time = timeText;
    }
    QPoint topLeft(anchor.x() - width() / 2, anchor.y() - height());
    if (QScreen* screen = QGuiApplication::screenAt(anchor)) {
        const QRect area = screen->geometry();
        // The right edge is kept at area.right()+1. With no screen under the anchor, the position
        // is left unclamped.
        topLeft.setX(qBound(area.left(), topLeft.x(), area.right() + 1 - width()));
        topLeft.setY(qMax(area.top(), topLeft.y()));
    }
    move(topLeft);
    if (!isVisible()) show();
    raise();
    update();
}

void SeekPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x26, 0x26, 0x26));
    // The border is recovered from the fixed size rather than stored.
    const int border = (width() - m_frame.width()) / 2;
    const QRect frame(border, border, m_frame.width(), m_frame.height());
    if (m_image.isNull())
        p.fillRect(frame, Qt::black);
    else
        p.drawImage(frame, m_image);
    p.setPen(QColor(0xC2, 0xC2, 0xC2));
    p.drawText(QRect(0, frame.bottom() + 1, width(), height() - frame.bottom() - 1), Qt::AlignCenter, m_time);
}
