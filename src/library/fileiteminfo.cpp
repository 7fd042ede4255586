#include "library/fileiteminfo.h"

#include "bridge/bg.h"
#include "library/thumbnailfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <atomic>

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

int mediaKindForFileName(const QString& fileName)
{
    // QMimeDatabase is thread-safe; one instance per thread is cheap.
    static thread_local QMimeDatabase db;
    const QString name = db.mimeTypeForFile(fileName, QMimeDatabase::MatchDefault).name();
    if (name.startsWith(QLatin1String("audio/"))) return 2;
    if (name.startsWith(QLatin1String("video/"))) return 1;
    return 0;
}

int mediaKindOf(const FileItemInfo& item)
{
    if (item.is_video) return 1;
    if (item.is_audio) return 2;
    return 0;
}

QString thumbnailPath(const QString& filePath)
{
    return thumbnailFolder() + "/" +
           QString::fromStdString(bg::bridge()->codec().digest(filePath.toUtf8().toStdString())) +
           ".jpg";
}

FileItemInfo makeFileItem(const QString& filePath, const QString& folderPath)
{
    FileItemInfo item;
    newFileItem(item);
    const QFileInfo fi(filePath);
    item.path = fi.absoluteFilePath();
    item.nick_name = fi.fileName();
    item.cover_path = thumbnailPath(item.path);
    item.duration = 0;
    QDateTime born = fi.birthTime();
    if (!born.isValid()) born = fi.metadataChangeTime();
    item.seconds_local = born.isValid() ? uint32_t(born.toSecsSinceEpoch()) : 0;
    item.folder_path = folderPath;
    item.is_folder = false;
    item.file_size = fi.size();
    // The MIME database is asked with the bare file name, so the name decides.
    const int kind = mediaKindForFileName(fi.fileName());
    item.is_audio = kind == 2;
    item.is_video = kind == 1;
    if (FileItemSink* sink = g_sink.load()) {
        sink->queuePreview(item.path);
        sink->appendPending(item);
    }
    return item;
}

void registerFileItemMetaTypes()
{
    qRegisterMetaType<FileItemInfo>("FileItemInfo");
    qRegisterMetaType<QList<FileItemInfo>>("QList<FileItemInfo>");
}
