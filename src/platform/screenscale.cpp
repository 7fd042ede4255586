/*
 * Returns a positive QMP_SCALE, else the primary screen's logical dpi over 96 (144 gives 1.5),
 * else 1.0.
 */
#include "platform/screenscale.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

double screenScale()
{
    bool ok = false;
    const double forced = qEnvironmentVariable("QMP_SCALE").toDouble(&ok);
    if (ok && forced > 0) return forced;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 1.0;
    return screen->logicalDotsPerInch() / 96.0;
}

} // namespace platform
