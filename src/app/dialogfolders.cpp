/*
 * Picks and keeps the folder each file dialog opens in. startFolder reads the dialog's key from
 * settings.ini in the configuration location and returns it cleaned if it still names a usable
 * folder. Otherwise defaultFolder tries the writable Movies location, then Music, skipping any
 * that is unusable or the same as home, and falls back to home. remember writes a cleaned folder
 * under the same key, but only when it is usable.
 */
#include "app/dialogfolders.h"

#include "bridge/bg.h"

#include "bridge/logcategories.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
QString settingsFile()
{
    return QString::fromStdString(bg::System().locationPath(bg::System::ConfigLocation)) +
           QStringLiteral("/settings.ini");
}

QString keyOf(DialogFolders::Dialog dialog)
{
    return dialog == DialogFolders::Dialog::AddFiles ? QStringLiteral("dialogs/add_files")
                                                    : QStringLiteral("dialogs/import_folder");
}

// A folder is usable only when it is absolute, is a directory and can be entered, so a relative
// kept value such as "Videos" is rejected rather than resolved against the working folder.
bool usable(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    const QFileInfo info(folder);
    return info.isDir() && info.isExecutable();
}
} // namespace

QString DialogFolders::defaultFolder()
{
    const QString home = QDir::homePath();
    for (const auto location : {QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Without a folder of its own the location falls back to home.
        if (usable(folder) && QDir::cleanPath(folder) != QDir::cleanPath(home)) return QDir::cleanPath(folder);
    }
    return home;
}

QString DialogFolders::startFolder(Dialog dialog)
{
    const QString file = settingsFile();
    // When no settings file exists yet, QSettings is not opened and the default is used.
    if (QFileInfo(file).isFile()) {
        const QSettings ini(file, QSettings::IniFormat);
        const QString kept = ini.value(keyOf(dialog)).toString();
        if (usable(kept)) return QDir::cleanPath(kept);
    }
    return defaultFolder();
}

void DialogFolders::remember(Dialog dialog, const QString& folder)
{
    if (!usable(folder)) return;
    const QString file = settingsFile();
    // The configuration folder may not exist on a first run, so it is created before the write.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSettings replaces the file atomically and keeps its other groups.
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(keyOf(dialog), QDir::cleanPath(folder));
    ini.sync();
    if (ini.status() != QSettings::NoError) qCWarning(lcSettings) << "cannot write" << file;
}
