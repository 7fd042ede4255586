#pragma once
// LibraryLock: the library file has one writer. The player holds a lock file
// beside the library ("QuillMediaPlayer.xml.lock") for as long as it runs.
//
// The lock is the system's lock on the open file (flock), which the system
// lets go of when the process ends however it ends: a lock file that no live
// process holds is free, whatever it contains (nothing, garbage, another
// machine's name after a home folder was restored or synced, an earlier
// player's process number). The file names the holder (process number,
// program, machine) for the user's sake only. Something else at the lock's
// path (a folder, a link, a pipe) is moved aside, never followed.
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
    // Lets go of the lock and removes its file.
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    static QString lockFileName(const QString& libraryFileName);
    QString lockFileName() const { return lockFileName(m_libraryFileName); }
    Result tryLock();
    bool isLocked() const { return m_fd >= 0; }
    void unlock();

    // After HeldElsewhere: the process number the lock file names (0 when
    // it names none). After NotPossible: the system's error number.
    qint64 holderPid() const { return m_holderPid; }
    int error() const { return m_error; }

private:
    QString m_libraryFileName;
    int m_fd = -1;
    qint64 m_holderPid = 0;
    int m_error = 0;
};
