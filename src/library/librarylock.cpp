#include "library/librarylock.h"

#include "library/librarylog.h"
#include "platform/atomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& name) { return QFile::encodeName(name); }

// The process number the first line of the open lock file names, or 0.
qint64 pidIn(int fd)
{
    char buf[64] = {0};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    const QByteArray line = QByteArray(buf, int(n)).split('\n').value(0).trimmed();
    bool ok = false;
    const qint64 pid = line.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// Something that is not a plain file stands at the lock's path: it is put
// aside under a dated name (an empty folder is removed), never followed.
bool moveAside(const QString& name)
{
    const QByteArray path = encoded(name);
    if (::rmdir(path.constData()) == 0) {
        qCWarning(lcLibrary).noquote() << "empty folder at the library lock's place removed:" << name;
        return true;
    }
    const QString stem = name + QLatin1Char('-') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int i = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++i)
        aside = stem + QLatin1Char('-') + QString::number(i);
    if (::rename(path.constData(), encoded(aside).constData()) != 0) return false;
    qCWarning(lcLibrary).noquote() << "what stood at the library lock's place was moved to" << aside;
    return true;
}

} // namespace

LibraryLock::LibraryLock(const QString& libraryFileName) : m_libraryFileName(libraryFileName) {}

LibraryLock::~LibraryLock() { unlock(); }

QString LibraryLock::lockFileName(const QString& libraryFileName) { return libraryFileName + QStringLiteral(".lock"); }

LibraryLock::Result LibraryLock::tryLock()
{
    if (m_fd >= 0) return Result::Taken;
    m_holderPid = 0;
    m_error = 0;
    const QString name = lockFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    const QByteArray path = encoded(name);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Never through a link, never waiting on a pipe.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            const int err = errno;
            if ((err == ELOOP || err == EISDIR || err == ENXIO || err == EACCES || err == EPERM) && moveAside(name))
                continue;
            m_error = err;
            qCWarning(lcLibrary).noquote() << "no lock for the library at" << name << platform::errorText(err);
            return Result::NotPossible;
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (moveAside(name)) continue;
            m_error = EEXIST;
            return Result::NotPossible;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK) {
                m_holderPid = pidIn(fd);
                ::close(fd);
                qCWarning(lcLibrary).noquote() << "library held by process" << m_holderPid << "(" << name << ")";
                return Result::HeldElsewhere;
            }
            // A file system without locks.
            ::close(fd);
            m_error = err;
            qCWarning(lcLibrary).noquote() << "no lock for the library at" << name << platform::errorText(err);
            return Result::NotPossible;
        }
        // The holder before may have removed the file between our open and
        // our lock: the lock counts only on the file that has the name.
        struct stat byName{};
        if (::stat(path.constData(), &byName) != 0 || byName.st_dev != st.st_dev || byName.st_ino != st.st_ino) {
            ::close(fd);
            continue;
        }
        // Who holds it, for the user who finds the file.
        const QByteArray who = QByteArray::number(qint64(::getpid())) + "\nquillmediaplayer\n" +
                               QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, who.constData(), size_t(who.size()), 0) != who.size())
            qCWarning(lcLibrary).noquote() << "library lock taken, its file could not name us:" << name;
        m_fd = fd;
        return Result::Taken;
    }
    m_error = EAGAIN;
    qCWarning(lcLibrary).noquote() << "no lock for the library at" << name << ": the file keeps changing";
    return Result::NotPossible;
}

void LibraryLock::unlock()
{
    if (m_fd < 0) return;
    // Removed while still held, so that nobody takes a file that is going.
    const QByteArray path = encoded(lockFileName());
    struct stat mine{}, byName{};
    if (::fstat(m_fd, &mine) == 0 && ::stat(path.constData(), &byName) == 0 && mine.st_dev == byName.st_dev &&
        mine.st_ino == byName.st_ino)
        ::unlink(path.constData());
    ::close(m_fd);
    m_fd = -1;
}
