#pragma once
// TreeItemDataImpl: the data of one row, holding its FileItemInfo.
// Accessors read and setters write the record field of the same name.
//
// A library holds a million of these, so the row is a plain value kept
// small: no QObject, no virtual functions, and nothing stored that can be
// made again from what is stored.
// - cover_path: when it is the thumbnail of the path (thumbnailPath(), the
//   rule every local file follows) or empty, only that fact is kept;
// - nick_name: when it is the last component of the path (every local file
//   and folder), it is read from the path;
// - uuid: Qt's text form (lower-case, in braces) is kept as its 16 bytes;
// - folder_path and folder_nick_name are shared with the folder's other rows
//   (the reader and the importers hand the same string to each);
// - the folded name used by find is kept only for names whose folding is more
//   than a change of letter case (compatibility forms such as full-width
//   letters); other names are compared ignoring case.
// Whatever does not follow these rules (a cover elsewhere, a uuid in another
// form, a cloud row's address) is kept as given, beside the row. info()
// gives back exactly the record the row was made from.
#include "library/fileiteminfo.h"

#include <QCoreApplication>
#include <QString>
#include <QStringRef>

#include <cstdint>
#include <memory>

class FindWords;
class TreeModel;
class TreeItem;

class TreeItemDataImpl
{
    Q_DECLARE_TR_FUNCTIONS(TreeItemDataImpl)
public:
    explicit TreeItemDataImpl(const FileItemInfo& info);
    ~TreeItemDataImpl();
    // A copy is a row of its own: it is not filed in any model.
    TreeItemDataImpl(const TreeItemDataImpl& other);
    TreeItemDataImpl& operator=(const TreeItemDataImpl&) = delete;

    QString path() const { return m_path; }
    int32_t order_num() const { return m_orderNum; }
    bool is_link() const { return has(IsLink); }
    bool is_video() const { return has(IsVideo); }
    bool is_audio() const { return has(IsAudio); }
    QString nick_name() const;
    int32_t id() const { return m_id; }
    int32_t account_id() const { return m_accountId; }
    int32_t show_id() const { return m_showId; }
    int32_t file_id() const { return m_fileId; }
    QString link_url() const;
    bool is_folder() const { return has(IsFolder); }
    QString folder_path() const { return m_folderPath; }
    QString folder_nick_name() const { return m_folderNick; }
    QString uuid() const;
    FileItemInfo info() const;
    int64_t duration() const { return m_duration; }
    int32_t play_state() const { return m_playState; }
    QString cover_path() const;
    uint32_t seconds_local() const { return m_secondsLocal; }
    int64_t file_size() const { return m_fileSize; }
    bool is_recovery() const { return has(IsRecovery); }
    // Takes every field of record; the row stays where it is (a change
    // replayed from the journal).
    void assign(const FileItemInfo& record);
    void set_play_state(int32_t state);
    int64_t set_duration(int64_t seconds);
    // Renames the item on disk (local rows) or in the record (link rows).
    // A refused name is told to the user ("重命名失败") and returns false;
    // the record and the disk are then unchanged.
    bool rename(const QString& new_name);
    // Whether confirming new_name would leave the row as it is: a local
    // row's file name, or a file's name without its extension (the name the
    // rename dialog offers); a link row's name.
    bool isUnchangedName(const QString& new_name) const;
    // path = folder + "/" + nick_name, folder_path = folder. Always true.
    bool move_to_folder(const QString& folder);
    // Local rows only: a path equal to oldPath, or inside it, is rewritten
    // to newPath (the names follow the last path component). False when
    // nothing of this record refers to oldPath.
    bool followRename(const QString& oldPath, const QString& newPath);

    // Whether the row's file was found when it was loaded (a row whose disk
    // was away is kept, shown dimmed).
    bool is_exist() const { return has(IsExist); }
    void set_exist(bool exists) { set(IsExist, exists); }
    // The record's class_id and is_parent as it was made (the model's
    // structure is what counts for a row in a model).
    int32_t class_id() const { return m_classId; }
    bool is_parent() const { return has(IsParent); }

    // The name without a copy (a view into the row's own text).
    QStringRef nameRef() const;
    // Whether the name holds every word of a find (words folded as
    // FindWords folds them), compared as findtext::fold compares.
    bool nameMatches(const FindWords& words) const;
    // Whether a folded name is kept for this row (see above).
    bool keepsFoldedName() const { return has(FoldedKept); }
    // The name as nameMatches() compares it, held for another thread: the
    // text (shared, so a rename meanwhile leaves it as it was), where the
    // name lies in it, and whether it is the folded copy (compared as it
    // is) or the name itself (compared ignoring case).
    struct FindName
    {
        QString text;
        int from = 0;
        int length = 0;
        bool folded = false;
        bool matches(const FindWords& words) const;
    };
    FindName findName() const;

    // Sort keys of top-level rows: time = order_num in base 2, 32 digits;
    // type = group ("0" link folder, "1" folder, "2" file) + time key.
    // Made when asked for (only the model's data() asks; sorting compares
    // the fields, see compareTime and compareType).
    QString timeKey() const;
    QString typeKey() const;
    QString nameKey() const { return nick_name(); }
    // <0, 0, >0 as the keys' text order.
    static int compareTime(const TreeItemDataImpl& a, const TreeItemDataImpl& b);
    static int compareType(const TreeItemDataImpl& a, const TreeItemDataImpl& b);
    static int compareName(const TreeItemDataImpl& a, const TreeItemDataImpl& b);

    // The text a file name's extension is kept as: "." + suffix of the last
    // path component, or empty for a name without a suffix.
    static QString keptExtension(const QString& path);
    // The characters a name may not contain: the ten special characters,
    // control characters, and lone surrogates.
    static bool hasSpecialCharacter(const QString& name);
    // The refusal of a rename when the entry is in use (or playing).
    static QString busyMessage(bool folder);
    // Whether path lies inside folder (not folder itself).
    static bool isUnderPath(const QString& path, const QString& folder);
    // A folder above this row was renamed from `from` to `to`: path and
    // folder_path inside it (folder_path also when equal) take the new
    // prefix. Returns whether anything changed.
    bool replacePathPrefix(const QString& from, const QString& to);

    // The uuid's identity for lookups: the 16 bytes of a uuid in Qt's text
    // form, else the text itself.
    struct UuidKey
    {
        quint64 hi = 0;
        quint64 lo = 0;
        QString text; // null for a uuid kept as bytes
        bool operator==(const UuidKey& o) const { return hi == o.hi && lo == o.lo && text == o.text; }
    };
    UuidKey uuidKey() const;
    static UuidKey uuidKeyOf(const QString& uuid);
    static uint hashOf(const UuidKey& key);

    // The node this row is filed under (set by the model; null outside one).
    TreeItem* node() const { return m_node; }

private:
    friend class TreeModel;
    enum Flag : uint32_t {
        IsExist = 1u << 0,
        IsVideo = 1u << 1,
        IsAudio = 1u << 2,
        IsFolder = 1u << 3,
        IsLink = 1u << 4,
        IsRecovery = 1u << 5,
        IsParent = 1u << 6,
        NameKept = 1u << 7,   // the name is not the path's last component
        CoverRule = 1u << 8,  // the cover is thumbnailPath(path)
        CoverKept = 1u << 9,  // the cover is another text, kept
        UuidKept = 1u << 10,  // the uuid is kept as text
        FoldedKept = 1u << 11 // a folded name is kept
    };
    bool has(Flag f) const { return (m_flags & f) != 0; }
    void set(Flag f, bool on) { m_flags = on ? (m_flags | f) : (m_flags & ~uint32_t(f)); }

    // What a few rows need beyond the common fields.
    struct Extra
    {
        QString nick;
        QString cover;
        QString uuid;
        QString linkUrl;
        QString folded;
        bool empty() const
        {
            return nick.isNull() && cover.isNull() && uuid.isNull() && linkUrl.isNull() && folded.isNull();
        }
    };
    Extra& extra();
    const Extra& ex() const;
    void dropExtraIfEmpty();

    void setName(const QString& nick);
    // A cover by the rule becomes the text it is now (before the path changes).
    void freezeCover();
    void setCover(const QString& cover);
    void setUuid(const QString& uuid);
    void setLinkUrl(const QString& link);
    void nameChanged();

    bool renameLocal(const QString& new_name);
    bool renameLink(const QString& new_name);
    // The record's lookup keys are about to change / have changed: the
    // model files the row again (only while it is in one).
    // Returns what endKeyChange() takes: the path the row was counted under.
    QString beginKeyChange();
    void endKeyChange(const QString& counted);
    void changed();
    // The file moved from oldPath to path: its thumbnail is looked for under
    // the new path, the old picture is handed to the sink to move there, and
    // the new path is queued for one.
    void coverFollows(const QString& oldPath);

    QString m_path;
    QString m_folderPath;
    QString m_folderNick;
    std::unique_ptr<Extra> m_extra;
    quint64 m_uuidHi = 0;
    quint64 m_uuidLo = 0;
    int64_t m_duration = 0;
    int64_t m_fileSize = 0;
    int32_t m_id = -1;
    int32_t m_accountId = -1;
    int32_t m_showId = -1;
    int32_t m_fileId = -1;
    int32_t m_orderNum = 0;
    uint32_t m_secondsLocal = 0;
    int32_t m_classId = -1;
    int32_t m_playState = 0;
    uint32_t m_flags = 0;
    // The node this object is filed under (set by the model).
    TreeItem* m_node = nullptr;
};
