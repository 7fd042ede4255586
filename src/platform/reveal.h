#pragma once
#include <QString>

namespace platform {
// Shows the file selected in the desktop's file manager (D-Bus
// org.freedesktop.FileManager1.ShowItems), or opens its folder when no file
// manager answers. Returns false when neither worked.
bool revealInFileManager(const QString& path);
}
