#pragma once
// SeekPreview: the small frame shown above the seek bar while the mouse
// hovers it: the picture of the hovered time (160 x 90 at 96 dpi, scaled)
// with the time of that picture under it. A window of its own (a tool tip window), so it
// shows above the bar in the normal window and in full screen alike.
#include <QImage>
#include <QString>
#include <QWidget>

class SeekPreview : public QWidget
{
    Q_OBJECT
public:
    explicit SeekPreview(QWidget* parent = nullptr);

    // The picture's size at the scale factor s.
    static QSize frameSize(double s);

    // Shows `image` with `timeText`, the time of that picture, centred on
    // anchor.x() with its bottom edge at anchor.y() (global coordinates),
    // kept on anchor's screen. A null image keeps the picture shown with its
    // own time; with no picture yet, the time text is shown alone.
    void showAt(const QPoint& anchor, const QImage& image, const QString& timeText);
    // A picture that came later, with its time.
    void setImage(const QImage& image, const QString& timeText);
    void clearImage() { m_image = QImage(); }
    QImage image() const { return m_image; }
    QString timeText() const { return m_time; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QString m_time;
    QSize m_frame;
    int m_textHeight = 0;
};
