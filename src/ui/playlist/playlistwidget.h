#pragma once
// PlayListWidget: the playlist panel on the right of the main window. It shows
// the library one classification at a time (a combo box over a stack of one
// list per classification), starts the three kinds of adding, feeds the play
// history, remembers which classification and file are playing so the main
// window can step, stop or record a duration, and owns the library file.
//
// Nothing the user did is lost: every change to the library or the history
// is saved a short while after it happened (written on a thread of its own,
// so the window keeps answering; LibrarySaver says when), and at every
// orderly way out (flushLibrary). A failed save is told once and tried again
// at the next change and at quit.
#include "library/fileiteminfo.h"
#include "library/librarysink.h"
#include "library/librarysource.h"
#include "library/librarystore.h"
#include "library/treemodel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QHash>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace Ui {
class PlayListWidget;
}

class ClassifyWidget;
class CreateClassifyWidget;
class HistoryWidget;
class LibrarySaver;
class LinkWidget;
class PlayListTreeManager;
class PlaylistSortWidget;
class QInputDialog;
class ProjectXml;
class QMenu;
class TreeView;

class PlayListWidget : public QWidget, public LibrarySource, public LibrarySink
{
    Q_OBJECT
public:
    explicit PlayListWidget(QWidget* parent = nullptr);
    ~PlayListWidget() override;

    // The extensions of the "添加文件" dialog, in the dialog's order (those
    // of the folder import).
    static QStringList fileDialogExtensions();
    // "媒体文件 (*.mp4 *.mov ... *.opus);;所有文件 (*)"
    static QString fileDialogFilter();

    // ---- operations of the main window ----
    void appendFileItem(const FileItemInfo& item);
    void appendFileList(const QList<FileItemInfo>& items, int cur_id);
    void selectClassify(int classify_id) override;
    void applyCoverModel(bool is_cover) override;
    // Checks the option in the sort popup and sorts every list by that type.
    void checkSortType(int sort_type);
    void stepPlayFile(int index);
    void playRandomFile();
    void setFileDuration(int64_t dur);
    // Lengths (seconds) read from local files, by path: rows without a
    // length take them.
    void setReadLengths(const QVariantMap& lengths);
    // Reads the library file into the lists, all of it before it returns.
    bool loadLibrary();
    // The same while the window keeps answering: the file is read in the
    // background and its rows come into the lists in slices, the shown
    // classification first (its settings are looked up at the file's end
    // first). Meanwhile an operation that needs rows not read yet waits for
    // them (adding files, opening paths, playing a history entry) or is
    // refused with a word (renaming, a new classification); a save or a quit
    // first takes in the rest. sig_libraryLoaded() follows.
    void startLoadingLibrary();
    // Whether every row of the library file is in the lists
    // (sig_libraryLoaded tells when).
    bool isLibraryLoaded() const { return m_loaded; }
    bool isLoadingLibrary() const { return m_loading; }
    // Saves now, on this thread, after a save under way has ended.
    bool saveLibrary();
    // Starts saving what changed, in the background (the end of an import).
    void saveLibrarySoon();
    // Saves when anything changed since the last good save (orderly ways
    // out), after a save under way has ended.
    void flushLibrary();
    QString play_uuid() const { return m_play_uuid; }
    // The add menu's "添加文件" dialog and the link dialog (also the window's keys).
    void addFilesFromDialog();
    void showLinkDialog();
    // The add menu's "打开网址" dialog (made at its first use).
    void showAddressDialog();
    QInputDialog* addressDialog() const;
    // An address typed there: a stream row of the list shown, played; a text
    // that is no http(s) address is refused with a message.
    bool openAddress(const QString& text);
    // http(s) addresses from outside: rows of the list shown (an address
    // that already is one keeps it); with playFirst the first one plays.
    void openStreams(const QStringList& addresses, bool playFirst);
    // The list shown, as an .m3u8 file: asks where, then exportPlaylistTo().
    void exportPlaylist();
    // Writes the list shown to `file` (its files and streams in the order
    // shown, cloud rows counted and left out) and says how it went.
    bool exportPlaylistTo(const QString& file);
    // Files and folders from outside (command line, a later start, the
    // desktop's controls, drops): into the shown classification exactly as
    // the add menu adds them; with playFirst the first file then plays as a
    // double click would start it.
    void openPaths(const QStringList& files, const QStringList& folders, bool playFirst);

    // ---- the classifications ----
    // Adds a classification (id -1: the last id + 1) and shows it.
    void addClassify(int id, const QString& name) override;
    QString classifyName(int id) const override;

    // ---- read-only views (the library file, tests) ----
    int curClassId() const { return cur_class_id; }
    int addTargetId() const { return add_target_id; }
    int playClassId() const { return play_class_id; }
    bool isCoverMode() const { return is_cover; }
    int currentSortType() const { return sort_type; }
    QList<int> classIds() const { return class_ids; }
    PlayListTreeManager* manager(int id) const;
    ProjectXml* libraryFile() const { return m_projectXml; }
    HistoryWidget* historyWidget() const { return m_historyWidget; }
    PlaylistSortWidget* sortWidget() const { return m_sortWidget; }
    ClassifyWidget* classifyWidget() const { return m_classifyWidget; }
    CreateClassifyWidget* createClassifyWidget() const { return m_createClassifyWidget; }
    LinkWidget* linkWidget() const { return m_linkWidget; }
    QMenu* addMenu() const;

    // ---- finding in the shown classification ----
    // Opens the find row under the header and puts the cursor in its field
    // (the search button, Ctrl+F).
    void openFind();
    // Clears the field, shows the whole list and closes the row (Escape).
    void endFind();
    bool isFindOpen() const;
    // The classification narrowed by the field now, or -1.
    int findClassId() const { return m_findClassId; }
    // From how many rows a list is narrowed with its names compared on
    // another thread (tests change it).
    void setFindInBackgroundFrom(int rows) { m_findInBackgroundFrom = rows; }
    // Whether a change waits to be saved.
    bool hasUnsavedChanges() const;
    // The changes kept beside the library file between its rewrites.
    LibraryStore* libraryStore() const { return m_store; }
    // Rewrites the library file from the lists in the background and empties
    // the journal up to now (done by itself when the journal has grown, or
    // at an idle moment). False when no rewrite started (no journal in use,
    // the library still loading, a rewrite under way).
    bool rewriteLibraryFile();
    // How long without a change makes an idle moment (tests shorten it).
    void setIdleDelay(int ms);
    // Delay between the first change of a burst and its save (tests shorten it).
    void setSaveDelay(int ms);

protected:
    // Files and folders dropped on the list are added to the shown classification.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    void sig_playFileHistory(QString path, int cur_class, QString index);
    void sig_newClassify(QString name, int id);
    // A save failed (told to the user once) or succeeded again.
    void sig_librarySaved(bool ok);
    // Every row of the library file is in the lists.
    void sig_libraryLoaded();

public slots:
    void on_pushButton_class_edit_clicked();
    void on_pushButton_list_sort_clicked();
    void on_pushButton_content_option_clicked();
    void on_pushButton_add_clicked();
    void on_pushButton_history_clicked();
    void on_pushButton_refresh_clicked();
    void on_pushButton_search_clicked();
    void comboBox_class_changedIndex(int index);
    void slot_historyConver(QString path, QString index);
    void slot_findHistoryFile(int cur_class, QString index);
    void slot_sortType(int type);
    void slot_classifyRename(QString name, int id);
    void slot_classifyDelete(int id);
    void slot_CreateNewClassify(QString name);
    void slot_addLink(QString link, QString name);

private slots:
    void slot_renamedOnDisk(QString oldPath, QString newPath);
    void slot_libraryChanged();
    // Narrows the shown list to what the field holds now.
    void slot_applyFind();

private:
    int nextClassifyId() const;
    // LibrarySource
    QList<int> classifyIds() const override;
    const TreeModel* classifyModel(int id) const override;
    int historyCount() const override;
    QStringList historyRow(int row) const override;
    int currentClassifyId() const override { return cur_class_id; }
    int sortType() const override { return sort_type; }
    bool isCover() const override { return is_cover; }
    // LibrarySink
    void renameDefaultClassify(const QString& name) override;
    void addNewFileList(const QList<FileItemInfo>& records, int classId) override;
    void addRows(const QVector<TreeModel::Branch>& rows, int classId) override;
    void appendHistory(const QString& path, const QString& classId, const QString& uuid,
                       const QString& date) override;
    void applySortType(int sortType) override;

    // The library file hands what it reads here: the panel's own sink
    // calls, marked as the load's (they are no change to save).
    class LoadSink;
    friend class LoadSink;
    // While alive, what happens to the lists is the load's own (no change to
    // save, nothing for the journal).
    struct LoadWork
    {
        explicit LoadWork(PlayListWidget* p);
        ~LoadWork();
        LoadWork(const LoadWork&) = delete;
        LoadWork& operator=(const LoadWork&) = delete;
        PlayListWidget* panel;
        bool was;
        bool wasPaused;
    };
    LibraryStore* m_store = nullptr;
    void applyChanges(const QVector<LibraryChange>& changes);
    void tellJournalFound(const LibraryStore::Found& found);
    void recordClassify(int id, const QString& name);
    void recordSettings();
    std::unique_ptr<LoadSink> m_loadSink;
    bool m_applyingLoad = false;
    void beginLoad(bool streamed);
    // now: at once, else after the rows still held are placed.
    void endLoad(bool now);
    bool m_endWhenPlaced = false;
    // The rows of the shown list held back while the file streams in, so
    // that the view lays its rows out a few times a second, not per slice.
    std::map<int, QVector<TreeModel::Branch>> m_heldRows;
    QTimer m_heldRowsTimer;
    int m_heldRowsPerTurn = 4096;
    // A few milliseconds' worth of the held rows, the rest in the next turns
    // (all: everything now).
    void placeHeldRows(bool all);
    void placeSomeHeldRows(bool all);
    // What waits for the rest of the library (run when it is in).
    QList<std::function<void()>> m_afterLoad;
    bool m_streamed = false;
    bool m_settingsRead = false;
    int m_lastAddedClass = 0;
    // The classification the load shows (its settings, looked up first).
    int m_wantedClass = 0;
    // Refuses an operation the loading library cannot take yet; true when refused.
    bool refusedWhileLoading();

    PlayListTreeManager* createManager(int id);
    void updateEditButton();
    // Shows the playing classification; false when there is none.
    bool showPlayingClassify();
    void buildAddMenu();
    void importFolderFromDialog();
    // Starts the row of `path` in that list (as a double click does).
    void playRow(PlayListTreeManager* m, const QString& path);

    Ui::PlayListWidget* ui;
    int cur_class_id = 0;
    int add_target_id = 0;
    QList<int> class_ids;
    // The default classification's name as the library file keeps it: the
    // original Chinese name is stored whatever the interface language, and
    // only shown translated.
    QString m_defaultName;
    QString shownClassifyName(const QString& stored) const;
    std::map<int, PlayListTreeManager*> tree_managers;
    int play_class_id = -1;
    QString m_play_uuid;
    bool is_cover = false;
    int sort_type = 1;
    // Whether a sort type was chosen or restored (the lists are then sorted;
    // until then they keep their insertion order, which is time order).
    bool m_sorted = false;

    ProjectXml* m_projectXml = nullptr;
    PlaylistSortWidget* m_sortWidget = nullptr;
    HistoryWidget* m_historyWidget = nullptr;
    ClassifyWidget* m_classifyWidget = nullptr;
    LinkWidget* m_linkWidget = nullptr;
    CreateClassifyWidget* m_createClassifyWidget = nullptr;
    QPointer<QMenu> m_addMenu;
    QPointer<QInputDialog> m_addressDialog;

    // Clears the find of the list it narrows (the field too).
    void clearFind();
    // The count under the field (-1: none, the list is whole).
    void showFindCount(int found);

    // Typing restarts it; a burst of keys typed while a long list is being
    // narrowed is applied once, not key by key.
    QTimer m_findTimer;
    int m_findClassId = -1;
    int m_findInBackgroundFrom = 50000;
    qint64 m_lastFindMs = 0;

    LibrarySaver* m_saver = nullptr;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_changedWhileLoading = false;
    QHash<QString, qint64> m_unplacedLengths;
};
