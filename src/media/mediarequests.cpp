/*
 * Holds the one installed MediaRequests in a QPointer, so mediaRequests() gives null once that
 * object is destroyed. It also reads a frame's shown second and cleans and joins music tags for
 * display.
 */
#include "media/mediarequests.h"

#include <QPointer>
#include <QVector>

#include <algorithm>

namespace {
QPointer<MediaRequests>& installed()
{
    static QPointer<MediaRequests> requests;
    return requests;
}
} // namespace

void setMediaRequests(MediaRequests* requests) { installed() = requests; }
MediaRequests* mediaRequests() { return installed().data(); }

int MediaRequests::shownSecond(const QImage& frame, int fallback)
{
    bool ok = false;
    // Missing, non-numeric or negative text gives the fallback.
    const int second = frame.text(QString::fromLatin1(kShownSecondKey)).toInt(&ok);
    return ok && second >= 0 ? second : fallback;
}

QString MediaTags::clean(const QString& text, int maxLength)
{
    QString out;
    out.reserve(std::min(text.size(), maxLength + 2));
    // By whole characters: those beyond the first 65,536 come as pairs.
    const QVector<uint> points = text.left(maxLength * 4).toUcs4();
    for (const uint c : points) {
        const QChar::Category cat = QChar::category(c);
        // Direction marks and overrides, zero-width characters, halves of
        // broken pairs, unassigned points: gone.
        if (cat == QChar::Other_Format || cat == QChar::Other_Surrogate || cat == QChar::Other_NotAssigned) continue;
        // Controls, line breaks and every kind of space: one plain space.
        const bool blank = cat == QChar::Other_Control || cat == QChar::Separator_Line ||
                           cat == QChar::Separator_Paragraph || cat == QChar::Separator_Space;
        if (blank) {
            out += QLatin1Char(' ');
        } else if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(ushort(c));
        }
        if (out.size() >= maxLength) break;
    }
    // Runs of spaces from the blanks become one, and ends are trimmed.
    return out.simplified();
}

MediaTags MediaTags::fromFields(const QString& title, const QString& artist, const QString& album, const QString& track)
{
    MediaTags t;
    t.title = clean(title);
    t.artist = clean(artist);
    t.album = clean(album);
    // "3/12" gives 3, and " 7 " gives 7. Zero, negatives, non-numbers and anything from 100000 up
    // give 0.
    const int n = track.section(QLatin1Char('/'), 0, 0).trimmed().toInt();
    t.track = n > 0 && n < 100000 ? n : 0;
    return t;
}

QString MediaTags::caption() const
{
    QString rest = artist;
    // Artist "A" and album "B" give "A · B". An album alone stands without a separator.
    if (!album.isEmpty()) rest += (rest.isEmpty() ? QString() : QStringLiteral(" \u00b7 ")) + album;
    if (title.isEmpty()) return rest;
    if (rest.isEmpty()) return title;
    return title + QStringLiteral(" \u2014 ") + rest;
}
