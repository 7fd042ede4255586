#include "library/librarylock.h"

#include "library/librarylog.h"

#include <QDir>
#include <QFileInfo>

LibraryLock::LibraryLock(const QString& libraryFileName)
    : m_libraryFileName(libraryFileName), m_lock(lockFileName(libraryFileName))
{
    // Held for the player's whole life: only a lock whose process is gone is
    // stale, never one that is merely old.
    m_lock.setStaleLockTime(0);
}

QString LibraryLock::lockFileName(const QString& libraryFileName) { return libraryFileName + QStringLiteral(".lock"); }

LibraryLock::Result LibraryLock::tryLock()
{
    if (m_lock.isLocked()) return Result::Taken;
    QDir().mkpath(QFileInfo(m_libraryFileName).absolutePath());
    if (m_lock.tryLock(0)) return Result::Taken;
    if (m_lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        m_lock.getLockInfo(&pid, &host, &app);
        qCWarning(lcLibrary).noquote() << "library held by process" << pid << app << "on" << host;
        return Result::HeldElsewhere;
    }
    qCWarning(lcLibrary).noquote() << "no lock for the library at" << lockFileName(m_libraryFileName);
    return Result::NotPossible;
}
