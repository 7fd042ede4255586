#pragma once
// FrameCache: the preview frames of the seek bar kept for a quick second
// look, by file, second and size, up to a number of bytes (16 MB: about
// 180 frames at scale 1, 45 at scale 2), the longest unused going first.
#include <QCache>
#include <QImage>
#include <QSize>
#include <QString>

class FrameCache
{
public:
    explicit FrameCache(qint64 maxBytes = 16 * 1024 * 1024);

    // False (and nothing kept) for a null image or one larger than the cap.
    bool insert(const QString& path, int second, const QSize& size, const QImage& image);
    // The frame kept for these, or a null image.
    QImage find(const QString& path, int second, const QSize& size);
    qint64 bytes() const { return qint64(m_images.totalCost()) * 1024; }
    qint64 maxBytes() const { return qint64(m_images.maxCost()) * 1024; }

private:
    static QString key(const QString& path, int second, const QSize& size);
    // Costs in KiB, so that the total stays well inside an int.
    QCache<QString, QImage> m_images;
};
