/*
 * Saves a file by writing a uniquely named temporary file beside its target and renaming it over
 * the target only after every byte is checked and synced. open() follows a symbolic link to its
 * target, creates the temporary file and sets its permissions; write() pushes all bytes through;
 * commit() checks, syncs, closes, renames and syncs the folder; cancel() closes and unlinks
 * whatever temporary file is left. fail() keeps the first failure's errno, which errorText() turns
 * into interface text. A test observer behind its own mutex is told of each open.
 */
#include "platform/atomicfile.h"

#include "platform/filesync.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_observerLock;
std::function<void(const QString&)> g_observer;

// The file a save replaces: through a link, its target (the link stays).
QString resolveTarget(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isSymLink()) return fileName;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

} // namespace

AtomicFile::AtomicFile(const QString& fileName, Mode mode) : m_fileName(fileName), m_mode(mode) {}

AtomicFile::~AtomicFile() { cancel(); }

// Only the first failure's number is kept and a zero becomes EIO, so a failed save never reports
// error 0.
bool AtomicFile::fail(int err)
{
    if (!m_failed) m_error = err != 0 ? err : EIO;
    m_failed = true;
    return false;
}

bool AtomicFile::open()
{
    {
        // The observer is copied under the lock and called outside it, so it may itself call
        // setAtomicWriteObserver without deadlock.
        std::function<void(const QString&)> observer;
        {
            std::lock_guard<std::mutex> g(g_observerLock);
            observer = g_observer;
        }
        if (observer) observer(m_fileName);
    }
    // A temporary file left by an earlier open is dropped and the state reset, so open() may be
    // called again on the same object.
    cancel();
    m_failed = false;
    m_error = 0;
    m_written = 0;
    m_target = resolveTarget(m_fileName);
    const QString folder = QFileInfo(m_target).absolutePath();
    if (!QFileInfo::exists(folder)) QDir().mkpath(folder);

    // Beside the file, so that the rename stays within one file system.
    mode_t mode = 0666;
    if (m_mode == Mode::OwnerOnly) mode = 0600;
    // The name is the target plus 16 random hex digits and .tmp, as in
    // notes.json.00000a3f9c12b7e4.tmp; O_EXCL takes only a name nobody holds, O_NOFOLLOW refuses a
    // link at that name, and only a clash is retried, up to 100 times before EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("%1.%2.tmp").arg(m_target).arg(QRandomGenerator::global()->generate64(), 16,
                                                                          16, QLatin1Char('0'));
        const QByteArray encoded = QFile::encodeName(name);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        m_fd = fd;
        m_tempName = name;
        break;
    }
    if (m_fd < 0) return fail(EEXIST);

    // The mode given to open() was cut by the umask, so fchmod sets the final bits: a replaced
    // regular file of 0640 yields a new one of 0640 even under a umask that would give 0644.
    if (m_mode == Mode::OwnerOnly) {
        // Whatever the umask: exactly the owner's.
        ::fchmod(m_fd, 0600);
    } else {
        // A file replaced keeps the permissions it had.
        struct stat old{};
        if (::stat(QFile::encodeName(m_target).constData(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(m_fd, old.st_mode & 07777);
    }
    return true;
}

bool AtomicFile::write(const char* data, qint64 size)
{
    if (m_failed) return false;
    if (m_fd < 0) return fail(EBADF);
    while (size > 0) {
        // Each call takes at most 1 GiB and a short write only moves the pointer on, so 3 GiB
        // needs at least three calls.
        const ssize_t n = ::write(m_fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // A write that takes nothing would never end: the disk is full.
        if (n == 0) return fail(ENOSPC);
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

bool AtomicFile::commit()
{
    if (m_fd < 0 && !m_failed) fail(EBADF);
    if (m_failed) {
        cancel();
        return false;
    }
    int err = 0;
    // The disk took every byte, and they are on it, before the name moves.
    if (!fileHoldsBytes(m_fd, m_written, &err)) {
        fail(err != 0 ? err : ENOSPC);
        cancel();
        return false;
    }
    if (!syncFile(m_fd, &err)) {
        fail(err);
        cancel();
        return false;
    }
    // m_fd is cleared before close so that a later cancel() never closes the descriptor twice;
    // EINTR from close is not counted as a failure.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        fail(errno);
        cancel();
        return false;
    }
    const QByteArray from = QFile::encodeName(m_tempName);
    const QByteArray to = QFile::encodeName(m_target);
    if (::rename(from.constData(), to.constData()) != 0) {
        fail(errno);
        cancel();
        return false;
    }
    // With the temporary name cleared, the destructor's cancel() has nothing to unlink.
    m_tempName.clear();
    // The new name is an entry of the folder: on the disk too. A folder that
    // cannot be synced loses nothing written so far; it is only noted.
    const QString folder = QFileInfo(m_target).absolutePath();
    if (!syncFolder(folder, &err)) qWarning().noquote() << "[files] folder not synced:" << folder << errorText(err);
    return true;
}

void AtomicFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlink(QFile::encodeName(m_tempName).constData());
        m_tempName.clear();
    }
}

QString AtomicFile::errorString() const { return m_error != 0 ? errorText(m_error) : QString(); }

bool writeFileAtomically(const QString& fileName, const QByteArray& bytes, AtomicFile::Mode mode, int* error)
{
    AtomicFile file(fileName, mode);
    // A failure at any step stops the chain, and the object's destructor then removes the
    // temporary file.
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (error) *error = ok ? 0 : file.error();
    return ok;
}

QString errorText(int error)
{
    const char* text = nullptr;
    // Zero gives empty text; the listed numbers get fixed texts marked for translation, and any
    // other number is shown inside the general text.
    switch (error) {
    case 0: return QString();
    case ENOSPC: text = QT_TRANSLATE_NOOP("AtomicFile", "磁盘空间不足"); break;
    case EDQUOT: text = QT_TRANSLATE_NOOP("AtomicFile", "磁盘配额已用完"); break;
    case EACCES:
    case EPERM: text = QT_TRANSLATE_NOOP("AtomicFile", "没有写入该位置的权限"); break;
    case EROFS: text = QT_TRANSLATE_NOOP("AtomicFile", "该位置是只读的"); break;
    case EIO: text = QT_TRANSLATE_NOOP("AtomicFile", "磁盘读写出错"); break;
    case ENOENT: text = QT_TRANSLATE_NOOP("AtomicFile", "文件夹不存在"); break;
    case ENOTDIR: text = QT_TRANSLATE_NOOP("AtomicFile", "路径中有一部分不是文件夹"); break;
    case EISDIR: text = QT_TRANSLATE_NOOP("AtomicFile", "该位置是一个文件夹"); break;
    case EFBIG: text = QT_TRANSLATE_NOOP("AtomicFile", "文件超过了系统允许的大小"); break;
    case ENAMETOOLONG: text = QT_TRANSLATE_NOOP("AtomicFile", "路径太长"); break;
    case ELOOP: text = QT_TRANSLATE_NOOP("AtomicFile", "路径中的链接太多或形成了循环"); break;
    case EMFILE:
    case ENFILE: text = QT_TRANSLATE_NOOP("AtomicFile", "打开的文件太多"); break;
    case ENOMEM: text = QT_TRANSLATE_NOOP("AtomicFile", "内存不足"); break;
    case EBUSY:
    case ETXTBSY: text = QT_TRANSLATE_NOOP("AtomicFile", "该位置正被占用"); break;
    default:
        return QCoreApplication::translate("AtomicFile", "系统错误（%1）").arg(error);
    }
    return QCoreApplication::translate("AtomicFile", text);
}

void setAtomicWriteObserver(std::function<void(const QString&)> observer)
{
    std::lock_guard<std::mutex> g(g_observerLock);
    g_observer = std::move(observer);
}

} // namespace platform
