#pragma once
// Diagnostic traces of the library layer. Debug and info lines are off by default
// (a library of 100,000 rows would otherwise flood the output); switch them on
// with QT_LOGGING_RULES="qmp.library.debug=true".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
