#include "library/thumbnailfolder.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// True when path is a real folder (not a link) owned by this user, closed to
// everybody else and open to us; sets the mode of our own folder to 0700 when
// it is anything else (open to others, or closed to our own writing, which
// would leave every file without its picture).
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) return false;
    return ::access(path.constData(), R_OK | W_OK | X_OK) == 0;
}
#endif

} // namespace

QString openThumbnailFolder(const QString& temp)
{
#ifdef Q_OS_UNIX
    const QString stable = temp + QStringLiteral("/quillmediaplayer-thumbnails-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(stable);
    if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(native)) return stable;
    }
    // Not ours, or ours but not to be written: a fresh private folder for
    // this run (the pictures are made again).
    QByteArray pattern = QFile::encodeName(stable + QStringLiteral("-XXXXXX"));
    if (char* made = ::mkdtemp(pattern.data())) return QFile::decodeName(made);
    qWarning("No private folder for thumbnails can be made in %s: files show no pictures",
             QFile::encodeName(temp).constData());
    return stable;
#else
    const QString stable = temp + QStringLiteral("/quillmediaplayer-thumbnails");
    QDir().mkpath(stable);
    return stable;
#endif
}

QString thumbnailFolder()
{
    static const QString folder = openThumbnailFolder(QDir::tempPath());
    return folder;
}
