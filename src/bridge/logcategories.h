#pragma once
// The player's logging categories. Their debug and info lines are off unless
// QT_LOGGING_RULES turns them on (e.g. QT_LOGGING_RULES="qmp.*.debug=true"),
// so a normal run prints nothing; warnings (something went wrong) are shown.
// The service client's lines go to the log file (bg log sink) as before.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayer)   // qmp.player: playback, mpv's own messages
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // qmp.ui: widgets
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // qmp.app: start-up, imports, opened paths
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // qmp.settings: settings.ini
Q_DECLARE_LOGGING_CATEGORY(lcNet)      // qmp.net: the service client
