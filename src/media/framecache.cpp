/*
 * Keeps seek-bar preview frames in a QCache keyed by file, second and size, counting each image's
 * cost in whole KiB, so a cap under 1 KiB still becomes 1.
 */
#include "media/framecache.h"

FrameCache::FrameCache(qint64 maxBytes) : m_images(int(qMax<qint64>(1, maxBytes / 1024))) {}

QString FrameCache::key(const QString& path, int second, const QSize& size)
{
    return path + QLatin1Char('\n') + QString::number(second) + QLatin1Char('@') + QString::number(size.width()) +
           QLatin1Char('x') + QString::number(size.height());
}

bool FrameCache::insert(const QString& path, int second, const QSize& size, const QImage& image)
{
    if (image.isNull()) return false;
    // Rounded up: a 1025-byte image costs 2 KiB. Anything over the whole cap is refused before it
    // reaches the cache.
    const qint64 kib = (image.sizeInBytes() + 1023) / 1024;
    if (kib > m_images.maxCost()) return false;
    return m_images.insert(key(path, second, size), new QImage(image), int(qMax<qint64>(1, kib)));
}

QImage FrameCache::find(const QString& path, int second, const QSize& size)
{
    const QImage* image = m_images.object(key(path, second, size));
    return image ? *image : QImage();
}
