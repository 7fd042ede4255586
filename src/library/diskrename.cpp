#include "library/diskrename.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace diskrename {

Result renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (src.isEmpty() || dst.isEmpty()) return Result::Failed;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return Result::Done;
    if (errno == EEXIST) return Result::TargetExists;
    // Only a file system (or kernel) without the flag falls through.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Result::Failed;
#endif
    return renameByLink(from, to);
}

Result renameByLink(const QString& from, const QString& to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (src.isEmpty() || dst.isEmpty()) return Result::Failed;
    // The target is never replaced: link() refuses an existing one.
    if (::link(src.constData(), dst.constData()) != 0)
        return errno == EEXIST ? Result::TargetExists : Result::Failed;
    if (::unlink(src.constData()) != 0) {
        // Keep the file under its old name only, as before.
        ::unlink(dst.constData());
        return Result::Failed;
    }
    return Result::Done;
}

} // namespace diskrename
