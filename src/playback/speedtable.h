#pragma once
// The seventeen playback speeds: speed text → rate, in key order (which is
// rate order); "1.0x" at index 4.
#include <QMap>
#include <QString>

extern const QMap<QString, double> speedTable;

// The speed entry nearest to `rate` ("1.0x" for a rate that is not a number).
QString nearestSpeed(double rate);
