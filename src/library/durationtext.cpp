/*
 * Converts a duration in seconds to and from "hh:mm:ss" text within one day, using QTime for both
 * directions.
 */
#include "library/durationtext.h"

#include <QTime>

QString durationToText(int64_t s)
{
    const int64_t h = s / 3600;
    const int64_t m = (s - h * 3600) / 60;
    // For 3725 seconds this gives h 1, m 2 and sec 5, which becomes "01:02:05".
    const int64_t sec = s - (s / 60) * 60;
    if (h < 0 || h > 23 || m < 0 || sec < 0) return QString();
    const QTime t{int(h), int(m), int(sec)};
    return t.isValid() ? t.toString("hh:mm:ss") : QString();
}

int64_t durationFromText(const QString& text)
{
    const QTime t = QTime::fromString(text, "hh:mm:ss");
    // An invalid time reports -1 for each of hour, minute and second.
    return int64_t(t.hour()) * 3600 + int64_t(t.minute()) * 60 + t.second();
}
