/*
 * Defines the seventeen-entry speed table and picks the entry whose rate lies closest to a given
 * rate.
 */
#include "playback/speedtable.h"

#include <cmath>

const QMap<QString, double> speedTable = {
    {"0.5x", 0.5}, {"0.75x", 0.75}, {"0.8x", 0.8}, {"0.9x", 0.9}, {"1.0x", 1.0}, {"1.1x", 1.1},
    {"1.2x", 1.2}, {"1.3x", 1.3},   {"1.4x", 1.4}, {"1.5x", 1.5}, {"1.6x", 1.6}, {"1.7x", 1.7},
    {"1.8x", 1.8}, {"1.9x", 1.9},   {"2.0x", 2.0}, {"2.5x", 2.5}, {"3.0x", 3.0},
};

QString nearestSpeed(double rate)
{
    QString best = QStringLiteral("1.0x");
    if (!std::isfinite(rate)) return best;
    double bestDistance = INFINITY;
    for (auto it = speedTable.cbegin(); it != speedTable.cend(); ++it) {
        const double d = std::fabs(it.value() - rate);
        // A strict < keeps the earlier key on a tie: 2.75 is 0.25 from both 2.5 and 3.0, so the
        // result is "2.5x".
        if (d < bestDistance) {
            bestDistance = d;
            best = it.key();
        }
    }
    return best;
}
