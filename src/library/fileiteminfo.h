#pragma once
// FileItemInfo: the one record of the library (a local file, a folder entry,
// a cloud link header or a file listed under a cloud link).
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

struct FileItemInfo
{
    int32_t id = -1;
    int32_t account_id = -1;
    int32_t show_id = -1;
    int32_t file_id = -1;
    int32_t order_num = 0;
    QString path;
    QString nick_name;
    QString cover_path;
    int64_t duration = 0;
    uint32_t seconds_local = 0;
    QString folder_path;
    bool is_exist = true;
    bool is_video = false;
    bool is_audio = false;
    bool is_folder = false;
    QString folder_nick_name;
    bool is_link = false;
    QString uuid;
    int32_t class_id = -1;
    bool is_recovery = false;
    QString link_url;
    int64_t file_size = 0;
    bool is_parent = false;
    int32_t play_state = 0;
};

Q_DECLARE_METATYPE(FileItemInfo)

// Resets every field to the value of a new record and gives it a fresh uuid.
void newFileItem(FileItemInfo& item);

// Where makeFileItem hands its results: the thumbnail queue and the pending
// list of the import pipeline. The application object installs itself; with
// no sink installed the record is only returned.
class FileItemSink
{
public:
    virtual ~FileItemSink() = default;
    virtual void queuePreview(const QString& path) = 0;
    // No row names the file any more: its thumbnail and length, when still
    // waiting, are not made.
    virtual void dropPreview(const QString& path) { Q_UNUSED(path) }
    // A row's file moved from one path to another (renamed, or its folder
    // was): its picture moves along, away from the caller's thread.
    virtual void moveCover(const QString& from, const QString& to)
    {
        Q_UNUSED(from)
        Q_UNUSED(to)
    }
    virtual void appendPending(const FileItemInfo& item) = 0;
};
void setFileItemSink(FileItemSink* sink);
FileItemSink* fileItemSink();

// Builds the record of one local file; folderPath is the folder entry's path
// for a folder import and empty for a single file. The record is handed to the
// sink (thumbnail queue first, then pending list) and returned.
FileItemInfo makeFileItem(const QString& filePath, const QString& folderPath);
// The same record, built only (nothing is handed to the sink).
FileItemInfo fileItemRecord(const QString& filePath, const QString& folderPath);

// What a record needs to know of a file or folder, read with one system call
// where the system allows: its size and its creation time (seconds since
// 1970; the status change time where the file system keeps no creation time).
struct FileFacts
{
    bool exists = false;
    int64_t size = 0;
    uint32_t created = 0;
};
FileFacts fileFacts(const QString& path);

// Media kind by file name through Qt's MIME database: 2 audio, 1 video, 0 other.
int mediaKindForFileName(const QString& fileName);
// Media kind of a record when it is played: 1 video, 2 audio, 0 other.
int mediaKindOf(const FileItemInfo& item);

// <private thumbnail folder>/<digest of the UTF-8 path>.jpg (thumbnailfolder.h)
QString thumbnailPath(const QString& filePath);

// Registers "FileItemInfo" (and the list type) with Qt's meta-type system.
void registerFileItemMetaTypes();
