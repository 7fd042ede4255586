#pragma once
// LibraryLock: the library file has one writer. The player holds a lock file
// beside the library ("QuillMediaPlayer.xml.lock") for as long as it runs; a
// lock left by a process that is gone is taken over.
#include <QLockFile>
#include <QString>

class LibraryLock
{
public:
    enum class Result {
        Taken,          // this process holds the library
        HeldElsewhere,  // a running process holds it
        NotPossible,    // no lock can be made there (a read-only folder): not held by anyone
    };

    explicit LibraryLock(const QString& libraryFileName);
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    static QString lockFileName(const QString& libraryFileName);
    Result tryLock();
    bool isLocked() const { return m_lock.isLocked(); }

private:
    QString m_libraryFileName;
    QLockFile m_lock;
};
