#include "library/folderscan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <QTextCodec>

#include <deque>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

const QStringList& mediaSuffixes()
{
    static const QStringList list = {".mp4", ".mov", ".mkv",  ".avi", ".wmv", ".m4v", ".mts",
                                     ".vob", ".webm", ".ogv", ".3gp", ".flv", ".f4v", ".swf",
                                     ".mpg", ".rmvb", ".rm",  ".mp3", ".wav", ".m4a", ".wma",
                                     ".aac", ".flac", ".ac3", ".amr", ".ogg"};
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

// Qt's listing leaves out names that are not valid in the file system's
// encoding (they could not be named again through a QString). Such files
// are counted here, so the user learns that they were left out.
int countUndecodableMediaFiles(const QString& dir)
{
    int count = 0;
#ifdef Q_OS_UNIX
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d) return 0;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    while (dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' || e->d_type == DT_DIR) continue;
        bool wide = false;
        for (const char* c = name; *c; ++c) wide |= (static_cast<unsigned char>(*c) >= 0x80);
        if (!wide) continue;
        const QByteArray bytes(name);
        // The suffix is plain ASCII: test it on the bytes.
        const int dot = bytes.lastIndexOf('.');
        if (dot < 0 || !hasMediaSuffix(QString::fromLatin1(bytes.mid(dot)))) continue;
        QTextCodec::ConverterState state;
        utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0) ++count;
    }
    ::closedir(d);
#else
    Q_UNUSED(dir)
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
    // Where each entered directory really is: a link back to an ancestor (or
    // a second way to a directory already walked) is not entered again.
    QSet<QString> entered;
    while (!queue.empty()) {
        if (stop.load()) return false;
        const QString dir = queue.front();
        queue.pop_front();
        const QString real = QFileInfo(dir).canonicalFilePath();
        if (real.isEmpty() || entered.contains(real)) continue;
        entered.insert(real);

        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (int i = countUndecodableMediaFiles(dir); i > 0; --i) receiver.fileSkipped(QString());
        bool firstMatch = true;
        for (const QFileInfo& e : entries) {
            if (stop.load()) return false;
            if (e.isDir()) {
                queue.push_back(e.absoluteFilePath());
                continue;
            }
            if (!hasMediaSuffix(e.fileName())) continue;
            const QString path = e.absoluteFilePath();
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
