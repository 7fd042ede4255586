#pragma once
// AtomicFile: a file replaced whole or not at all. The new content goes to a
// temporary file beside the old one; every write is checked (a short write
// is a failed one), the data is flushed to the disk, and only then does the
// temporary file take the old one's name, after which the folder's entry is
// flushed too. A crash, a kill or a full disk at any point leaves either the
// old file or the new one, never a mix and never neither.
//
// A name that is a symbolic link is saved through it: its target is
// replaced. Error numbers are the system's (errno); errorText() says them in
// the interface's language.
#include <QByteArray>
#include <QString>

#include <functional>

namespace platform {

class AtomicFile
{
public:
    enum class Mode {
        Default,   // as the process's umask allows (0666 minus the umask)
        OwnerOnly, // 0600: the file names what the user keeps
    };

    explicit AtomicFile(const QString& fileName, Mode mode = Mode::Default);
    ~AtomicFile(); // cancels a file that was not committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file (and the folder when it is missing).
    bool open();
    // Writes all of it or fails; nothing more is written after a failure.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes the data, checks that the disk holds every byte, puts the file
    // in place and flushes the folder. False (the old file untouched) when
    // any of it fails.
    bool commit();
    // Drops the temporary file; the old one stays.
    void cancel();

    // The system's error number of the first failure (0: none).
    int error() const { return m_error; }
    QString errorString() const;
    // The file that is replaced (the link's target for a link).
    QString targetName() const { return m_target; }
    qint64 bytesWritten() const { return m_written; }

private:
    bool fail(int err);

    QString m_fileName;
    QString m_target;
    QString m_tempName;
    Mode m_mode;
    int m_fd = -1;
    int m_error = 0;
    qint64 m_written = 0;
    bool m_failed = false;
};

// The whole save in one call.
bool writeFileAtomically(const QString& fileName, const QByteArray& bytes, AtomicFile::Mode mode,
                         int* error = nullptr);

// Our own words for a system error number met while writing or reading a
// file (a full disk, no permission, a read-only place...), in the
// interface's language; never the system's English text.
QString errorText(int error);

// Tests only: called on the thread that writes, with the name, before each
// file is opened for an atomic save. Empty: none.
void setAtomicWriteObserver(std::function<void(const QString& fileName)> observer);

} // namespace platform
