#pragma once
#include <QString>
#include <cstdint>

// Seconds to "hh:mm:ss"; empty for negative values and for 24 hours or more.
QString durationToText(int64_t seconds);
// "hh:mm:ss" to seconds; a text that does not parse gives -3661.
int64_t durationFromText(const QString& text);
