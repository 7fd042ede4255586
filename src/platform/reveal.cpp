/*
 * Shows a file in the file manager. On Windows it starts Explorer with a select parameter.
 * Elsewhere it makes an asynchronous FileManager1.ShowItems call and falls back to opening the
 * containing folder. The fallback goes through a replaceable opener that defaults to
 * QDesktopServices.
 */
#include "platform/reveal.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#endif

namespace platform {

namespace {
FolderOpener& folderOpener()
{
    // Built on first use; setFolderOpener replaces it, and an empty function restores the
    // QDesktopServices default.
    static FolderOpener opener;
    return opener;
}

bool openFolder(const QUrl& folder)
{
    if (folderOpener()) return folderOpener()(folder);
    return QDesktopServices::openUrl(folder);
}
} // namespace

void setFolderOpener(FolderOpener opener) { folderOpener() = std::move(opener); }

QString explorerSelectParameters(const QString& path)
{
    // Quoted, so that a comma in a file name does not end the argument.
    return QCoreApplication::translate("QMPApp", "/n,/select, %1")
        .arg(QLatin1Char('"') + QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')) +
             QLatin1Char('"'));
}

bool revealInFileManager(const QString& path)
{
    if (path.isEmpty()) return false;
    const QFileInfo fi(path);
#ifdef Q_OS_WIN
    const QString params = explorerSelectParameters(QDir::toNativeSeparators(fi.absoluteFilePath()));
    // The path is made absolute first, so Explorer does not depend on its own working folder.
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"explorer", reinterpret_cast<LPCWSTR>(params.utf16()),
                      nullptr, SW_SHOWDEFAULT));
    // ShellExecuteW reports success with a value above 32; values up to 32 are error codes.
    return rc > 32;
#else
    const QUrl folder = QUrl::fromLocalFile(fi.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to ask, so the folder is opened at once.
    if (!bus.isConnected()) return openFolder(folder);

    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded());
    // The second argument is ShowItems' startup id, left empty.
    msg << QStringList{uri} << QString();
    // The file manager may have to be started by the bus first: wait for it
    // without blocking, and open the folder only if it cannot answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* w) {
                         if (w->isError()) openFolder(folder);
                         w->deleteLater();
                     });
    // True only says the request went out; the fallback, if any, happens later.
    return true;
#endif
}

} // namespace platform
