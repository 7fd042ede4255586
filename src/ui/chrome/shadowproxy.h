#pragma once
// Paints a soft drop shadow in a band around a frameless widget, under the
// widget's own painting, from eight pieces (four sides, four corners).
#include <QObject>
#include <QPixmap>
#include <QPointer>

class QWidget;

class ShadowProxy : public QObject
{
    Q_OBJECT
public:
    // Width of the shadow band while it is shown.
    static constexpr int kShadowWidth = 5;

    explicit ShadowProxy(QWidget* widget);

    // On: a band of kShadowWidth pixels, and the widget's contents margins
    // make room for it; off: width and margins 0.
    void setShadowVisible(bool on);
    bool isShadowVisible() const { return width_ > 0; }
    int shadowWidth() const { return width_; }

    // Resource paths of the pieces, in the order they are kept: left, right,
    // top, bottom, left-top, right-top, left-bottom, right-bottom.
    static const char* const kPieces[8];

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintShadow();

    QPointer<QWidget> widget_;
    QPixmap pieces_[8];
    int width_ = kShadowWidth;
};
