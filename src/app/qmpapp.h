#pragma once
// QMPApp: the application object. Every widget reaches it through qApp and asks
// it for window operations, which it hands to the main window through the
// AppWindow interface. It owns the Transport (the playback every view shows)
// and answers the transport's questions about the list (TransportHost).
#include "library/fileiteminfo.h"
#include "library/playlistcore.h"
#include "playback/transporthost.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>

class AppViews;
class AppWindow;
class EncNet;
class ImportProgress;
class LibraryLock;
class DesktopIntegration;
class MediaWorkers;
class Transport;
namespace platform {
class SingleInstance;
}
class QWidget;
class QThread;
class QThreadPool;

class QMPApp : public QApplication, public FileItemSink, public TransportHost
{
    Q_OBJECT
public:
    QMPApp(int& argc, char** argv);
    ~QMPApp() override;

    static QMPApp* instance() { return qobject_cast<QMPApp*>(qApp); }

    // Folder import with the progress dialog: returns when the dialog closed.
    // A playlist file (.m3u .m3u8 .pls) imports its entries the same way:
    // in order, each local file or http(s) address one row (named as the
    // playlist names it); entries that are missing, unreadable or of another
    // kind are counted in the dialog. Playlists listed in it are not followed.
    void importFolder(const QString& path);
    // Adds single files at once, without dialog (nothing is saved). Playlist
    // files among them import afterwards, each with the progress dialog.
    void addFiles(const QStringList& paths);
    void importLink(const QString& link, const QString& name);

    void quitApp();

    // Files and folders from outside the window (command line, a later start,
    // the desktop's controls): checked again here; what cannot be opened is
    // shown once in an information box, the rest opens as if added by hand.
    // Before the window exists they wait for it.
    // playFirst: the first file starts playing (not for drops on the list).
    void openPaths(const QStringList& absolutePaths, bool playFirst = true);
    // After holdLibrary: becomes the session's running player (claims its
    // name on the bus), or hands `paths` to the one that runs: then returns
    // false and the program should end. Decided before anything is read or
    // sent.
    bool becomeRunningPlayer(const QStringList& paths);
    // Takes the library for this player (a lock held until the end), before
    // the session's player name is claimed. False when another running
    // player holds it: the user is told (with the lock file and what to do),
    // and the program should end without touching the library. When no lock
    // can be made at all the user is told once that changes may not be kept
    // safely, and the player runs.
    bool holdLibrary();
    // Once this start is the player: reads the library file, builds the
    // windows (on the first turn of the event loop) and sends the version
    // check. Does nothing in tests that build the windows themselves.
    void startPlayer();
    DesktopIntegration* desktopIntegration() const;
    void revealInExplorer(const QString& path);
    void playLocalFile(const QString& path, int mediaKind);
    // uuid names the row asked for: while its address is being fetched,
    // only that row leaving (stopPlayFile with its uuid) or a newer start
    // cancels the request. title: the row's name, which the desktop is told
    // (the address names only the stream).
    void playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind,
                      const QString& uuid = QString(), const QString& title = QString());
    // The row of that uuid leaves the library: the window stops it if it
    // plays; a request for its address is cancelled and the controls come
    // back (whatever played before goes on).
    void stopPlayFile(const QString& uuid);
    // Ends the wait for a cloud file's address (the request is cancelled and
    // its answer dropped). False when none was awaited.
    bool cancelLinkPlay();
    // TransportHost: the neighbours and a random row of the list playing
    // (asked of the window's playlist panel), the length of the file that
    // started, and Stop calling off a cloud file's address request.
    void playNext() override;
    void playPrevious() override;
    void playRandom() override;
    void updateFileDuration(int64_t seconds) override;
    void cancelPendingStart() override;
    void switchDisplayMode(int type);
    void playPauseDisplayMode(int type, bool play);
    void toggleFullScreen();
    void toggleLiteMode();
    void toggleMaximized();
    void minimizeWindow();
    void switchPlayListHidden();
    void switchClassify(int id);
    void switchCoverModel(bool on);
    void switchSortType(int type);
    void addNewFileList(const QList<FileItemInfo>& records, int classId);
    // Brings the main window to the front.
    void raiseWindow();

    // The playback every view shows and drives (made at the first call).
    Transport* transport();
    // The loop mode, kept by the transport.
    int getLoopMode() const;
    void setLoopMode(int mode);
    bool isLiteMode() const { return liteMode; }
    bool isMaximizedMode() const { return maximized; }
    bool isFullScreenMode() const { return fullScreen; }
    // Set once the application quits (quitApp or destruction).
    bool isQuitting() const { return quitting.load(); }

    AppWindow* getMainWindow() const;
    ImportProgress* getScanDialog() const;

    // The widget layer (given by the program's entry point): the windows are
    // made through it. Not owned.
    static void setViews(AppViews* views);

    // The media worker processes: thumbnails, lengths, seek previews (the
    // views reach them as mediaRequests()).
    MediaWorkers* mediaWorkers() const { return workers; }
    // The one service client (GUI thread).
    EncNet* netClient() const;
    // Result code of a version check from a player below the service's minimum.
    static constexpr int kVersionTooOld = -10010;
    // Asks the service whether this version is still supported (at start-up).
    void startVersionCheck();
    // A link list answer as the lists take it: an answer that is not a list
    // becomes an error, so a refresh never wipes a link's rows for it.
    static LinkListReply linkListReply(const QString& linkUrl, int code, const std::string& message,
                                       const std::string& result);
    // The text shown for a failed service call: our own sentence, what
    // happened in words and the code ("…：云加密服务没有应答（-28）"),
    // then at most one short line of the service's own text (the message of
    // a protocol answer; a body that is not one is never shown).
    static QString serviceProblem(int code, const QString& message, const QString& sentence);
    // What a result code means, in words ("no answer", "redirected",
    // "refused"...), for serviceProblem.
    static QString serviceProblemWords(int code);
    // A service's text cut to one short line: markup, control and
    // direction characters removed, blanks folded, at most 200 characters.
    static QString shortServiceText(const QString& text);
    // "n entries could not be read and were skipped".
    static QString skippedEntriesText(int count);

    // Tests build the application object without windows and may route the
    // window's calls to a stand-in of their own.
    static void setAutoInitialize(bool on);
    void setWindowTargetForTesting(AppWindow* target);

    // FileItemSink: thumbnail queue and pending import records.
    void queuePreview(const QString& path) override;
    void dropPreview(const QString& path) override;
    void moveCover(const QString& from, const QString& to) override;
    void appendPending(const FileItemInfo& item) override;
    // Records in a group: one hand-over (and one wake of the delivery).
    void appendPending(const QList<FileItemInfo>& items);

private slots:
    void slot_Initialize();
    void slot_ScanDisk(QString path);
    void slot_recovery(QList<FileItemInfo> infos);
    void slot_LoadPreview();
    void slot_ListToTree();
    void slot_LoadLink(QString link, QString name);

private:
    // Import pipeline (producer and delivery run on the global thread pool).
    void scanTask(const QString& root, quint64 importTag);
    // The producer of a playlist import.
    void playlistTask(const QString& playlist, quint64 importTag);
    void deliveryTask();
    // GUI thread: one batch of records to the main window, in order.
    void deliverBatch(const QList<FileItemInfo>& batch, quint64 generation);
    void finishDelivery();
    // The cancel handler of the progress dialog.
    void cancelImport();
    // The producer has ended: delivery may finish once the list is empty.
    void endProducing();
    void startImportTask(std::function<void()> task);
    void ensureScanDialog();

    // Thumbnails and lengths of a run of files are done.
    void previewsDone(const QVariantMap& lengths);

    // Runs `call` with the main window: at once on the GUI thread, queued to
    // it from other threads; nothing happens without a window.
    void toWindow(std::function<void(AppWindow&)> call);
    AppWindow* windowTarget() const;
    // Messages go to the views' boxes unless someone else takes them.
    static void ensureMessageSink();

    AppWindow* testTarget = nullptr;
    void showOpenProblems(const QStringList& problems);
    QStringList waitingPaths;
    bool waitingPlayFirst = true;
    QPointer<DesktopIntegration> desktop;
    platform::SingleInstance* instanceGuard = nullptr;
    std::unique_ptr<LibraryLock> libraryLock;
    // Another player holds the library: no window is built.
    bool libraryRefused = false;

    void stopPreviewWorker();

    // The main window and the progress dialog, alive while their widgets are.
    AppWindow* mainWindow = nullptr;
    QPointer<QWidget> mainWidget;
    ImportProgress* scanDialog = nullptr;
    QPointer<QWidget> scanWidget;
    Transport* m_transport = nullptr;
    // Written by the producer, read by the GUI thread for the dialog.
    std::atomic<int> folderCount{0};
    std::atomic<int> fileCount{0};
    // Accepted files whose paths the library file could not keep.
    std::atomic<int> skippedCount{0};
    // Playlist entries not imported (missing, unreadable, another kind).
    std::atomic<int> notImportedCount{0};
    std::atomic<bool> stopScan{true};
    bool liteMode = false;
    bool maximized = false;
    bool fullScreen = false;
    QList<FileItemInfo> pendingItems;
    std::mutex pendingMutex;
    std::atomic<bool> importing{false};
    std::atomic<bool> quitting{false};

    // With pendingMutex: signalled when records arrive, the producer ends, a
    // batch was delivered, or the import is cancelled.
    std::condition_variable pendingReady;
    int batchesInFlight = 0;
    // Changes when an import is cancelled: batches of the old one are dropped.
    std::atomic<quint64> deliveryGeneration{0};
    quint64 importSerial = 0;
    std::atomic<quint64> currentImportTag{0};
    bool folderImportRunning = false;
    // Folders that arrived while another import ran, imported in turn.
    QStringList queuedFolders;
    void startQueuedImport();
    // Resets the import state, opens the dialog's import page; returns the import's tag.
    quint64 beginImport(const QString& source, const QString& kind);

    // Import tasks on the global pool, waited for at destruction.
    std::mutex tasksMutex;
    std::condition_variable tasksDone;
    int runningTasks = 0;

    // One media worker per processor, each on a thread of its own (not the
    // global pool, whose threads the import tasks need).
    MediaWorkers* workers = nullptr;
    EncNet* encNet = nullptr;
    quint64 linkPlayTicket = 0;
    // Set to cancel the cloud address request under way (GUI thread only),
    // and the row whose address it fetches.
    std::shared_ptr<std::atomic<bool>> linkPlayCancel;
    QString linkPlayUuid;
    // The link import under way (GUI thread only).
    quint64 linkImportTicket = 0;
    bool linkImportRunning = false;
    void slot_LinkListed(quint64 ticket, const QString& link, const QString& name, int code,
                         const QString& message, const QString& result);
};
