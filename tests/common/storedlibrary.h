#pragma once
// The library as the player finds it at its next start: the library file and
// the changes kept beside it (its journal), read by a playlist panel of its
// own from a copy of both, and written out as one library document. Tests
// look into it for what a save kept, whether the file was rewritten yet or
// not. Needs a QApplication.
#include <QString>

namespace qmptest {
QString storedLibrary(const QString& libraryFile);
}
