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
// True when path is a real folder (not a link) owned by this user and closed
// to everybody else; tightens the mode of our own folder when needed.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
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
    QByteArray pattern = QFile::encodeName(stable + QStringLiteral("-XXXXXX"));
    if (char* made = ::mkdtemp(pattern.data())) return QFile::decodeName(made);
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
