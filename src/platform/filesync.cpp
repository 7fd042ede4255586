/*
 * Low-level checks and flushes used around an atomic rename: a size check through fstat, fsync
 * retried on EINTR, and a folder fsync through a read-only directory descriptor.
 */
#include "platform/filesync.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool fileHoldsBytes(int fd, qint64 bytes, int* error)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        if (error) *error = errno;
        return false;
    }
    if (error) *error = 0;
    return qint64(st.st_size) == bytes;
}

bool syncFile(int fd, int* error)
{
    int r;
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    if (error) *error = r == 0 ? 0 : errno;
    return r == 0;
}

bool syncFolder(const QString& folder, int* error)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    int err = 0;
    const bool ok = syncFile(fd, &err);
    ::close(fd);
    // Some file systems cannot sync a folder and say so; nothing is lost there.
    const bool unsupported = !ok && (err == EINVAL || err == EROFS);
    if (error) *error = unsupported ? 0 : err;
    return ok || unsupported;
}

bool isOutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

} // namespace platform
