#pragma once
// The bytes the library (its file and what is kept beside it) handed to the
// disk in this process: what a change or a quit costs, for the benchmarks
// and the tests that check a change writes only itself.
#include <QtGlobal>

void noteLibraryBytes(qint64 bytes);
qint64 libraryBytesWritten();
