#pragma once
// TreeItemDataImpl: the data object of one row, holding its FileItemInfo.
// Accessors read and setters write the record field of the same name.
#include "library/fileiteminfo.h"

#include <QObject>
#include <QString>

#include <cstdint>

class TreeModel;
class TreeItem;

class TreeItemDataImpl : public QObject
{
    Q_OBJECT
public:
    explicit TreeItemDataImpl(const FileItemInfo& info, QObject* parent = nullptr);
    ~TreeItemDataImpl() override;

    virtual QString path() const { return m_info.path; }
    virtual int32_t order_num() const { return m_info.order_num; }
    virtual bool is_link() const { return m_info.is_link; }
    virtual bool is_video() const { return m_info.is_video; }
    virtual bool is_audio() const { return m_info.is_audio; }
    virtual QString nick_name() const { return m_info.nick_name; }
    virtual int32_t id() const { return m_info.id; }
    virtual int32_t account_id() const { return m_info.account_id; }
    virtual int32_t show_id() const { return m_info.show_id; }
    virtual QString link_url() const { return m_info.link_url; }
    virtual bool is_folder() const { return m_info.is_folder; }
    virtual QString folder_path() const { return m_info.folder_path; }
    virtual QString uuid() const { return m_info.uuid; }
    virtual FileItemInfo info() const { return m_info; }
    virtual int64_t duration() const { return m_info.duration; }
    virtual int32_t play_state() const { return m_info.play_state; }
    virtual QString cover_path() const { return m_info.cover_path; }
    virtual void set_play_state(int32_t state) { m_info.play_state = state; }
    virtual int64_t set_duration(int64_t seconds) { return m_info.duration = seconds; }
    // Renames the item on disk (local rows) or in the record (link rows).
    // A refused name is told to the user ("重命名失败") and returns false;
    // the record and the disk are then unchanged.
    virtual bool rename(const QString& new_name);
    // Whether confirming new_name would leave the row as it is: a local
    // row's file name, or a file's name without its extension (the name the
    // rename dialog offers); a link row's name.
    bool isUnchangedName(const QString& new_name) const;
    // path = folder + "/" + nick_name, folder_path = folder. Always true.
    virtual bool move_to_folder(const QString& folder);
    // Local rows only: a path equal to oldPath, or inside it, is rewritten
    // to newPath (the names follow the last path component). False when
    // nothing of this record refers to oldPath.
    bool followRename(const QString& oldPath, const QString& newPath);

    // Whether the row's file was found when it was loaded (a row whose disk
    // was away is kept, shown dimmed).
    bool is_exist() const { return m_info.is_exist; }

    // Sort keys, made once when first asked for (only top-level rows are
    // sorted): the fields they come from never change. The name key is
    // nick_name itself.
    const QString& timeKey() const;
    const QString& typeKey() const;
    const QString& nameKey() const { return m_info.nick_name; }
    // The name folded for finding rows (findtext::fold), made when first
    // asked for and again after the name changed.
    const QString& findKey() const;
    bool hasFindKey() const { return !m_findKey.isNull(); }
    // A folded form of `name` made elsewhere (on another thread); taken only
    // while the row still has that name and no folded form of its own.
    void takeFindKey(const QString& name, const QString& folded) const
    {
        if (m_findKey.isNull() && m_info.nick_name == name) m_findKey = folded;
    }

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

private:
    friend class TreeModel;
    bool renameLocal(const QString& new_name);
    bool renameLink(const QString& new_name);
    void keysChanged();
    // The file moved from oldPath to path: its thumbnail is looked for under
    // the new path, the old picture is handed to the sink to move there, and
    // the new path is queued for one.
    void coverFollows(const QString& oldPath);

    FileItemInfo m_info;
    mutable QString m_timeKey;
    mutable QString m_typeKey;
    mutable QString m_findKey;
    // The model and node this object is filed under (set by the model).
    TreeModel* m_model = nullptr;
    TreeItem* m_node = nullptr;
};
