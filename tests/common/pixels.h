#pragma once
// Counting pixels of a colour in a picture of the screen.
#include <QColor>
#include <QImage>
#include <QRect>

namespace qmptest {

// Green pixels (the colour of the watched marks and of the playing row) in
// a rectangle of an image.
inline int greenIn(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = qMax(0, r.top()); y <= qMin(image.height() - 1, r.bottom()); ++y)
        for (int x = qMax(0, r.left()); x <= qMin(image.width() - 1, r.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 170 && c.green() - c.blue() > 40) ++n;
        }
    return n;
}

} // namespace qmptest
