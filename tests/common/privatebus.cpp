/*
 * Starts one dbus-daemon per process and reads its address and pid from the daemon's two printed
 * lines. It exports the address and ends the daemon with SIGTERM at exit.
 */
#include "privatebus.h"

#include <QProcess>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace qmptest {

namespace {
qint64 g_daemonPid = 0;
}

QString startPrivateSessionBus()
{
    // Later calls reuse the first daemon and return the exported address.
    if (g_daemonPid) return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QProcess p;
    p.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2) return {};
    const QString address = lines.at(0).trimmed();
    // Both print options write to standard output, the address line first and the pid second.
    g_daemonPid = lines.at(1).trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    std::atexit([] {
        if (g_daemonPid > 0) ::kill(pid_t(g_daemonPid), SIGTERM);
    });
    return address;
}

} // namespace qmptest
