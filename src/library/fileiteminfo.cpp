#include "library/fileiteminfo.h"

#include "bridge/bg.h"
#include "library/thumbnailfolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <cerrno>
#include <QUuid>

#include <QFile>
#include <QHash>

#include <atomic>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {
std::atomic<FileItemSink*> g_sink{nullptr};
}

void newFileItem(FileItemInfo& item)
{
    item = FileItemInfo();
    item.uuid = QUuid::createUuid().toString();
}

void setFileItemSink(FileItemSink* sink) { g_sink.store(sink); }
FileItemSink* fileItemSink() { return g_sink.load(); }

namespace {
int askMimeDatabase(const QString& fileName)
{
    // QMimeDatabase is thread-safe; one instance per thread is cheap.
    static thread_local QMimeDatabase db;
    const auto kindOf = [](const QString& name) {
        if (name.startsWith(QLatin1String("audio/"))) return 2;
        if (name.startsWith(QLatin1String("video/"))) return 1;
        return 0;
    };
    const int kind = kindOf(db.mimeTypeForFile(fileName, QMimeDatabase::MatchDefault).name());
    if (kind != 0) return kind;
    // A suffix that names other files too (".ts" is also a translation
    // source): the media meaning wins, video before audio.
    int other = 0;
    for (const QMimeType& type : db.mimeTypesForFileName(fileName)) {
        const int k = kindOf(type.name());
        if (k == 1) return 1;
        if (k == 2) other = 2;
    }
    return other;
}
} // namespace

int mediaKindForFileName(const QString& fileName)
{
    // Asking the database costs tens of microseconds (it compiles a regular
    // expression for each of its irregular patterns on every call), and an
    // import asks for every file. No audio or video pattern looks at more than
    // the last suffix, so the answer is kept per suffix (exact case, as some
    // patterns are case-sensitive) and found again for the next "*.mkv".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1) return askMimeDatabase(fileName);
    static thread_local QHash<QString, int> bySuffix;
    const QString suffix = fileName.mid(dot + 1);
    auto it = bySuffix.constFind(suffix);
    if (it != bySuffix.constEnd()) return it.value();
    const int kind = askMimeDatabase(QStringLiteral("file.") + suffix);
    if (bySuffix.size() < 4096) bySuffix.insert(suffix, kind);
    return kind;
}

FileFacts fileFacts(const QString& path)
{
    FileFacts f;
#ifdef Q_OS_LINUX
    struct statx st;
    const QByteArray native = QFile::encodeName(path);
    if (::statx(AT_FDCWD, native.constData(), 0, STATX_SIZE | STATX_BTIME | STATX_CTIME, &st) == 0) {
        f.exists = true;
        f.size = int64_t(st.stx_size);
        const int64_t secs = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
        f.created = secs > 0 ? uint32_t(secs) : 0;
        return f;
    }
    if (errno != ENOSYS) return f;
#endif
    const QFileInfo fi(path);
    if (!fi.exists()) return f;
    f.exists = true;
    f.size = fi.size();
    QDateTime born = fi.birthTime();
    if (!born.isValid()) born = fi.metadataChangeTime();
    f.created = born.isValid() ? uint32_t(born.toSecsSinceEpoch()) : 0;
    return f;
}

int mediaKindOf(const FileItemInfo& item)
{
    if (item.is_video) return 1;
    if (item.is_audio) return 2;
    return 0;
}

QString thumbnailPath(const QString& filePath)
{
    // The bridge's digest rule (MD5 of the UTF-8 path, in lower-case hex),
    // made here without the copies a std::string round trip takes.
    const QByteArray hex = QCryptographicHash::hash(filePath.toUtf8(), QCryptographicHash::Md5).toHex();
    const QString folder = thumbnailFolder();
    QString out;
    out.reserve(folder.size() + 1 + hex.size() + 4);
    out += folder;
    out += QLatin1Char('/');
    out += QLatin1String(hex);
    out += QLatin1String(".jpg");
    return out;
}

FileItemInfo makeFileItem(const QString& filePath, const QString& folderPath)
{
    const FileItemInfo item = fileItemRecord(filePath, folderPath);
    if (FileItemSink* sink = g_sink.load()) {
        sink->queuePreview(item.path);
        sink->appendPending(item);
    }
    return item;
}

FileItemInfo fileItemRecord(const QString& filePath, const QString& folderPath)
{
    FileItemInfo item;
    newFileItem(item);
    const QFileInfo fi(filePath);
    item.path = fi.absoluteFilePath();
    item.nick_name = fi.fileName();
    item.cover_path = thumbnailPath(item.path);
    item.duration = 0;
    const FileFacts facts = fileFacts(item.path);
    item.seconds_local = facts.created;
    item.folder_path = folderPath;
    item.is_folder = false;
    item.file_size = facts.size;
    // The MIME database is asked with the bare file name, so the name decides.
    const int kind = mediaKindForFileName(fi.fileName());
    item.is_audio = kind == 2;
    item.is_video = kind == 1;
    return item;
}

void registerFileItemMetaTypes()
{
    qRegisterMetaType<FileItemInfo>("FileItemInfo");
    qRegisterMetaType<QList<FileItemInfo>>("QList<FileItemInfo>");
}
