/*
 * Defines the five declared categories; QtWarningMsg keeps their debug and info lines off by
 * default.
 */
#include "bridge/logcategories.h"

Q_LOGGING_CATEGORY(lcPlayer, "qmp.player", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "qmp.ui", QtWarningMsg)
Q_LOGGING_CATEGORY(lcApp, "qmp.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "qmp.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "qmp.net", QtWarningMsg)
