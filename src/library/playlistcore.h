#pragma once
// PlayListCore: the widget-free working unit behind one classification. It
// owns the classification's TreeModel and its sort proxy and carries out every
// operation on the rows: adding records, playing, deleting, locating,
// renaming, stepping to the neighbour in the shown order, random play, link
// folder refresh and small updates. What it needs from the rest of the
// program (playback, the file manager, the view) it asks of a PlayListHost.
#include "library/fileiteminfo.h"
#include "library/treemodel.h"

#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <random>

class FindProxyModel;
class QSortFilterProxyModel;
class TreeItemDataImpl;

class PlayListHost
{
public:
    virtual ~PlayListHost() = default;
    virtual void playLocalFile(const QString& path, int mediaKind) = 0;
    // uuid: the row asked for, so that only its leaving cancels the request;
    // title: the row's name.
    virtual void playLinkFile(int id, int accountId, int showId, const QString& linkUrl,
                              int mediaKind, const QString& uuid, const QString& title) = 0;
    // Stops playback when that uuid is the one playing (the receiver decides).
    virtual void stopPlayFile(const QString& uuid) = 0;
    virtual void revealInExplorer(const QString& path) = 0;
    // Makes the row (a proxy index) current in the view.
    virtual void setCurrentRow(const QModelIndex& proxyIndex) = 0;
    virtual void repaintRows() = 0;
    // The local file being played now (empty when none): it and the folders
    // holding it are not renamed under the player.
    virtual QString playingLocalPath() const { return QString(); }
};

// The service's answer to a link's file list: code 0 for success, the
// service's message otherwise; on success the reply text (for the log) and
// the records of the link's files, in the service's order.
struct LinkListReply
{
    int code = -1;
    // The error to tell; with code 0, a note on a list read in part.
    QString message;
    QString replyText;
    QList<FileItemInfo> records;
};
// Asks the service for the file list of one link and calls done with the
// answer (later, on the GUI thread). Supplied by the service client.
using LinkListFetcher =
    std::function<void(const QString& linkUrl, std::function<void(const LinkListReply&)> done)>;

class PlayListCore : public QObject
{
    Q_OBJECT
public:
    explicit PlayListCore(QObject* parent = nullptr);
    ~PlayListCore() override;

    TreeModel* model() const { return m_model; }
    QSortFilterProxyModel* proxy() const;
    FindProxyModel* findProxy() const { return m_proxy; }
    void setHost(PlayListHost* host) { m_host = host; }

    // Adds one record: a folder at the top level unless its path is there;
    // a file under its folder row (or at the top level), unless a row there
    // has its path. Top-level rows take the next order number.
    // While a BatchScope is open the new top-level rows are gathered and
    // placed when it closes (see BatchScope).
    void addItem(const FileItemInfo& record);
    // Adds a flat list whose is_parent flags carry the tree, in one insertion;
    // no duplicate check. A local record whose file is gone is dropped when
    // its folder is there (with the files of a dropped folder row); when its
    // folder cannot be reached (a disk that is away) it stays, with is_exist
    // false. Every local record kept gets is_exist as found on disk.
    void addItems(const QList<FileItemInfo>& records);
    // The rows of records in the shape addItems gives them (a record whose
    // is_parent is false goes under the top-level row before it).
    static QVector<TreeModel::Branch> branchesOf(const QList<FileItemInfo>& records);
    // addItems' look at the disk, for rows made elsewhere (any thread: it
    // touches no list): local rows whose file is gone while their folder is
    // there are dropped (a dropped top-level row with its files), the others
    // get is_exist as found.
    static void keepRowsOnDisk(QVector<TreeModel::Branch>* branches);
    // Adds rows as addItems does, taking over their objects.
    void addBranches(const QVector<TreeModel::Branch>& branches);
    // The same without holding the sort: for rows that come in several runs
    // while the list is shown, each placed as it comes (rows in the list's
    // own order cost one stretch at its end).
    void appendBranchesInOrder(const QVector<TreeModel::Branch>& branches);
    bool hasLinkUrl(const QString& link) const;
    QModelIndex findByUuid(const QString& uuid) const;

    // Row operations; every index is a model (source) index.
    void play(const QModelIndex& index);
    void remove(const QModelIndex& index);
    void reveal(const QModelIndex& index);
    // The name the rename dialog is opened with: a file's name without its
    // last extension, a folder's whole name.
    QString renameOffer(const QModelIndex& index) const;
    // Renames the row by the rename rules; the file being played, or a
    // folder holding it, is refused with the busy message.
    bool applyRename(const QString& name, const QModelIndex& index);

    void playByUuid(const QString& uuid);
    // Plays the neighbour, step +1 or -1, in the order shown by the proxy.
    // While the list is narrowed by a find and that row is not among the
    // rows found, the first (+1) or last (-1) file found plays.
    void playNextOrPrevious(const QString& uuid, int step);
    // The neighbour of a proxy index in the shown order (folders are
    // entered, empty folders skipped, no wrapping); invalid at either end.
    QModelIndex neighbour(const QModelIndex& proxyIndex, int step) const;
    // The first file row in the shown order (a model index) for which
    // `wanted` (given its model index) holds: within the folder at a proxy
    // index, or in the whole list (folders entered) for an invalid one.
    // Invalid when there is none.
    QModelIndex firstShownFile(const QModelIndex& proxyFolder,
                               const std::function<bool(const QModelIndex&)>& wanted) const;
    // Plays a file picked uniformly among the playable files of the list
    // (the files found while a find narrows it), never the one that played
    // last while there is another.
    void playRandomRow();

    // Reloads the file lists of all link folders through the fetcher. The
    // failures of one refresh are told together, in one message, once the
    // last answer is in.
    void refreshLinks();
    // Applies one answer to the link folder with that uuid; nothing happens
    // when that row is gone. A failed answer is told and changes nothing; a
    // good one replaces the folder's files, and a file the service still
    // lists (same id) keeps its uuid and play state.
    void applyLinkList(const QString& folderUuid, const LinkListReply& reply);
    void setLinkListFetcher(LinkListFetcher fetcher) { m_fetcher = std::move(fetcher); }
    // The fetcher every new core starts with (installed by the service client).
    static void setDefaultLinkListFetcher(LinkListFetcher fetcher);

    void updateDuration(const QString& uuid, int64_t seconds);
    // The length read from the file at path, for its rows that have none
    // yet (0); returns how many rows show that file.
    int setReadLength(const QString& path, int64_t seconds);
    // A file or folder was renamed on disk elsewhere: local rows at oldPath
    // or under it move to newPath. Returns the number of rows changed.
    int followRename(const QString& oldPath, const QString& newPath);
    void setSortType(int type);
    // The list's rows come in in runs (a library streaming in): a sort by
    // name, whose every run would land all over the list, is held until the
    // last run is in and made once then; renames are refused meanwhile
    // (rows inside a renamed folder may still be on their way).
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    // Back to the model's order, no sort applied.
    void unsort();

    int32_t nextOrderNumber() const { return m_nextOrder; }
    QString lastStartedUuid() const { return m_lastUuid; }
    // Random play draws from a generator seeded from std::random_device;
    // tests fix the seed.
    void setRandomSeed(quint32 seed) { m_rng.seed(seed); }

    // Adding many records one by one: while a scope is open (GUI thread),
    // addItem on any list gathers the new top-level rows (with the files
    // that fold under them) instead of inserting each on its own; when the
    // outermost scope closes every list places what it gathered as one
    // insertion, with the proxy's sorting held meanwhile and done once
    // after. Files for folders already in a list go in at once. The result
    // is the same rows in the same order as adding them one at a time, but
    // the cost grows with the number of rows instead of its square (each
    // single insertion makes the sort proxy re-map every row). Lists filled
    // with addItems in several runs are sorted once, when the scope closes.
    // Only addItem and addItems may be called on a list while its scope is
    // open.
    class BatchScope
    {
    public:
        BatchScope();
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;
    };
    // Places what an open scope gathered for this list now.
    void flushBatch();
    // The outermost scope closed: places what is left and sorts the list
    // if its sorting was held.
    void closeBatch();

signals:
    void sig_playFileHistory(QString name, QString uuid);

private:
    struct RefreshRound;
    // Sorts the list by name once and keeps it sorted (a long list once the
    // names' order is worked out, see FindProxyModel::sortByName).
    void sortByName();
    void applyLinkList(const QString& folderUuid, const LinkListReply& reply, RefreshRound* round, int request);
    void finishRound(RefreshRound& round);

    void addItemBatched(FileItemInfo r);
    // Appends in one insertion; a sorted proxy sorts once afterwards.
    void appendBranchesSortedOnce(const QVector<TreeModel::Branch>& branches);
    void gatherTop(const FileItemInfo& r);

    // A top-level row gathered by an open BatchScope, with its files.
    struct PendingTop
    {
        FileItemInfo record;
        QVector<FileItemInfo> children;
        QSet<QString> childPaths;
    };
    QVector<PendingTop> m_pending;
    QSet<QString> m_pendingTopPaths;
    // folder_path -> the first gathered folder row with it.
    QHash<QString, int> m_pendingFolders;
    bool m_enlisted = false;
    bool m_sortHeld = false;
    void enlist();

    bool isFolderAt(const QModelIndex& proxyIndex) const;
    // The last file in the shown order (a proxy index), or invalid.
    QModelIndex lastShownFile() const;
    int randomBelow(int n);

    bool m_loading = false;
    bool m_loadSortHeld = false;
    TreeModel* m_model = nullptr;
    FindProxyModel* m_proxy = nullptr;
    PlayListHost* m_host = nullptr;
    QString m_lastUuid;
    // The row last started (a source index), so that the next step need not
    // look it up by uuid among all rows; checked against the uuid's key.
    QPersistentModelIndex m_lastRow;
    TreeItemDataImpl::UuidKey m_lastKey;
    QModelIndex lastRow() const;
    int32_t m_nextOrder = 0;
    std::mt19937 m_rng;
    LinkListFetcher m_fetcher;
};
