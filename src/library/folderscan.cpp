#include "library/folderscan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QSet>

#include <QTextCodec>

#include <deque>

#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

const QStringList& mediaSuffixes()
{
    static const QStringList list = {".mp4", ".mov", ".mkv",  ".avi", ".wmv", ".m4v", ".mts",
                                     ".vob", ".webm", ".ogv", ".3gp", ".flv", ".f4v", ".swf",
                                     ".mpg", ".rmvb", ".rm",  ".mp3", ".wav", ".m4a", ".wma",
                                     ".aac", ".flac", ".ac3", ".amr", ".ogg",
                                     // Transport streams of cameras and recorders, Matroska
                                     // audio and Opus, after the first 26.
                                     ".ts", ".m2ts", ".mka", ".opus"};
    return list;
}

bool hasMediaSuffix(const QString& fileName)
{
    static const QSet<QString> set(mediaSuffixes().begin(), mediaSuffixes().end());
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    // Letters folded in ASCII only: no other character becomes one of them.
    QString suffix = fileName.mid(dot);
    for (QChar& c : suffix) {
        if (c.unicode() > 0x7F) return false;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    }
    return set.contains(suffix);
}

bool isStorableText(const QString& text)
{
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < 0x20 || c == 0x7F || c == 0xFFFD || c == 0xFFFE || c == 0xFFFF) return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(text.at(i + 1).unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

#ifdef Q_OS_UNIX
namespace {

// Names the listing below cannot give as text: not valid UTF-8.
bool undecodable(const char* name)
{
    bool wide = false;
    for (const char* c = name; *c; ++c) wide |= (static_cast<unsigned char>(*c) >= 0x80);
    if (!wide) return false;
    // Invalid bytes decode to U+FFFD and do not come back: a cut-off
    // sequence at the end of the name included.
    const QByteArray bytes(name);
    return QString::fromUtf8(bytes).toUtf8() != bytes;
}

bool hasMediaSuffixBytes(const char* name)
{
    // The suffixes are plain ASCII: test them on the bytes.
    const char* dot = std::strrchr(name, '.');
    return dot && hasMediaSuffix(QString::fromLatin1(dot));
}

// Deeper than this, folders are not looked into (each level holds a
// descriptor open).
constexpr int kMaxCountDepth = 200;

// The media files in the folder `name` inside the open folder `parent` and
// in every folder below it, as the import would have taken them; reached by
// descriptors, so neither undecodable names nor the length of the whole
// path stand in the way.
int countMediaFilesBelow(int parent, const char* name, const std::atomic<bool>& stop, QSet<QPair<quint64, quint64>>& seen,
                         int depth)
{
    if (depth > kMaxCountDepth || stop.load()) return 0;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || seen.contains({quint64(st.st_dev), quint64(st.st_ino)})) {
        ::close(fd);
        return 0;
    }
    seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return 0;
    }
    int count = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.' || stop.load()) continue;
        struct stat entry{};
        if (::fstatat(::dirfd(d), e->d_name, &entry, 0) != 0) continue;
        if (S_ISDIR(entry.st_mode))
            count += countMediaFilesBelow(::dirfd(d), e->d_name, stop, seen, depth + 1);
        else if (S_ISREG(entry.st_mode) && hasMediaSuffixBytes(e->d_name))
            ++count;
    }
    ::closedir(d);
    return count;
}

} // namespace
#endif

bool fitsPathLength(const QString& path)
{
#ifdef Q_OS_UNIX
    // No UTF-16 unit takes more than three bytes: most paths need no encoding.
    if (path.size() * 3 < PATH_MAX) return true;
    return QFile::encodeName(path).size() < PATH_MAX;
#else
    Q_UNUSED(path)
    return true;
#endif
}

// Qt's listing leaves out names that are not valid in the file system's
// encoding (they could not be named again through a QString), and cannot
// look at an entry whose whole path is longer than the system takes. The
// media files among them, and in folders among them, are counted here, so
// the user learns that they were left out.
int countUnlistedMediaFiles(const QString& dir, const std::atomic<bool>& stop)
{
    int count = 0;
#ifdef Q_OS_UNIX
    const QByteArray dirBytes = QFile::encodeName(dir);
    DIR* d = ::opendir(dirBytes.constData());
    if (!d) return 0;
    QSet<QPair<quint64, quint64>> seen;
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' || stop.load()) continue;
        const bool tooLong = dirBytes.size() + 1 + qsizetype(std::strlen(name)) >= PATH_MAX;
        if (!tooLong && !undecodable(name)) continue;
        struct stat st{};
        if (::fstatat(::dirfd(d), name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode))
            count += countMediaFilesBelow(::dirfd(d), name, stop, seen, 1);
        else if (S_ISREG(st.st_mode) && hasMediaSuffixBytes(name))
            ++count;
    }
    ::closedir(d);
#else
    Q_UNUSED(dir)
    Q_UNUSED(stop)
#endif
    return count;
}

FileItemInfo makeFolderEntry(const QString& dir)
{
    FileItemInfo item;
    newFileItem(item);
    const QFileInfo fi(dir);
    item.path = dir;
    item.folder_path = dir;
    item.nick_name = fi.fileName();
    item.folder_nick_name = item.nick_name;
    item.is_folder = true;
    item.seconds_local = fileFacts(dir).created;
    return item;
}

bool scanFolderTree(const QString& root, const std::atomic<bool>& stop, FolderScanReceiver& receiver)
{
    std::deque<QString> queue;
    queue.push_back(QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
    // Which directory each entered one really is (device and inode, after
    // links): a link back to an ancestor (or a second way to a directory
    // already walked) is not entered again. One look per directory, however
    // deep it lies.
#ifdef Q_OS_UNIX
    QSet<QPair<quint64, quint64>> entered;
#else
    QSet<QString> entered;
#endif
    while (!queue.empty()) {
        if (stop.load()) return false;
        const QString dir = queue.front();
        queue.pop_front();
#ifdef Q_OS_UNIX
        struct stat st{};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const QPair<quint64, quint64> real(quint64(st.st_dev), quint64(st.st_ino));
#else
        const QString real = QFileInfo(dir).canonicalFilePath();
        if (real.isEmpty()) continue;
#endif
        if (entered.contains(real)) continue;
        entered.insert(real);

        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (int i = countUnlistedMediaFiles(dir, stop); i > 0; --i) receiver.fileSkipped(QString());
        bool firstMatch = true;
        for (const QFileInfo& e : entries) {
            if (stop.load()) return false;
            const QString path = e.absoluteFilePath();
            // An entry too long to open was counted above.
            if (!fitsPathLength(path)) continue;
            if (e.isDir()) {
                queue.push_back(path);
                continue;
            }
            if (!hasMediaSuffix(e.fileName())) continue;
            // Only regular files, after following links: a link to a pipe
            // or a device is listed under its own name, but holds no media
            // (and reading it may never end).
            if (!e.isFile()) continue;
            if (!isStorableText(path)) {
                receiver.fileSkipped(path);
                continue;
            }
            if (firstMatch) {
                receiver.folderFound(dir);
                firstMatch = false;
            }
            receiver.fileFound(path, dir);
        }
    }
    return !stop.load();
}
