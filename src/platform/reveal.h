#pragma once
// Locating a file in the desktop's file manager.
#include <QString>
#include <QUrl>

#include <functional>

namespace platform {

// Shows the file selected in the file manager. On Linux: the file manager's
// D-Bus interface (org.freedesktop.FileManager1.ShowItems with the file's
// URI); when no file manager answers, the containing folder is opened
// instead. The D-Bus call does not block: the folder is opened, if needed,
// when the bus has answered. On Windows: Explorer with the file selected.
// An empty path does nothing and returns false; otherwise returns whether a
// request went out.
bool revealInFileManager(const QString& path);

// How a folder is opened when no file manager answers (default: the
// desktop's handler for the folder URL). Tests install their own.
using FolderOpener = std::function<bool(const QUrl& folder)>;
void setFolderOpener(FolderOpener opener);

// Explorer's parameter text for selecting path: the translatable pattern
// "/n,/select, %1" with the path in Windows separators, quoted.
QString explorerSelectParameters(const QString& path);

} // namespace platform
