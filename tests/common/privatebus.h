#pragma once
// A private session bus for one test process: a dbus-daemon of its own,
// whose address goes into DBUS_SESSION_BUS_ADDRESS (children inherit it).
// Call before anything opens the session bus; the daemon ends with the process.
#include <QString>

namespace qmptest {
// Returns the bus address, or "" when no daemon could be started.
QString startPrivateSessionBus();
}
