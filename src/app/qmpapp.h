#pragma once
// QMPApp: the application object. Every widget reaches it through qApp and asks
// it for window operations, which it forwards to the main window by slot name.
#include "library/fileiteminfo.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

class DesktopIntegration;
class MainWindow;
class QWidget;
namespace platform {
class SingleInstance;
}

class QMPApp : public QApplication, public FileItemSink
{
    Q_OBJECT
public:
    QMPApp(int& argc, char** argv);
    ~QMPApp() override;

    static QMPApp* instance() { return qobject_cast<QMPApp*>(qApp); }

    // Imports (their producers and delivery are built by the import code).
    void importFolder(const QString& path);
    void addFiles(const QStringList& paths);
    void importLink(const QString& link, const QString& name);

    void quitApp();

    // Files and folders from outside the window (command line, a later start,
    // the desktop's controls): checked again here; what cannot be opened is
    // shown once in an information box, the rest opens as if added by hand.
    // Before the window exists they wait for it.
    void openPaths(const QStringList& absolutePaths);
    // Becomes the session's running player, or hands `paths` to the one that
    // runs: then returns false and the program should end.
    bool becomeRunningPlayer(const QStringList& paths);
    DesktopIntegration* desktopIntegration() const;
    void revealInExplorer(const QString& path);
    void playLocalFile(const QString& path, int mediaKind);
    void playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind);
    void stopPlayFile(const QString& uuid);
    void playNext();
    void playPrevious();
    void playRandom();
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
    void updateFileDuration(int64_t seconds);

    int getLoopMode() const { return loopMode; }
    void setLoopMode(int mode) { loopMode = mode; }
    bool isLiteMode() const { return liteMode; }
    bool isMaximizedMode() const { return maximized; }
    bool isFullScreenMode() const { return fullScreen; }
    // Set once the application quits (quitApp or destruction).
    bool isQuitting() const { return quitting.load(); }

    MainWindow* getMainWindow() const;

    // Tests build the application object without windows and may route the
    // forwarded calls to an object of their own with the same slot names.
    static void setAutoInitialize(bool on);
    void setWindowTargetForTesting(QObject* target);

    // FileItemSink: thumbnail queue and pending import records.
    void queuePreview(const QString& path) override;
    void appendPending(const FileItemInfo& item) override;

private slots:
    void slot_Initialize();

private:
    // Invokes a main-window slot (or invokable operation) by name; nothing
    // happens without a window.
    template <typename... Args>
    bool forward(const char* slot, Args&&... args);
    QObject* windowTarget() const;

    QPointer<QObject> testTarget;
    void showOpenProblems(const QStringList& problems);
    QStringList waitingPaths;
    QPointer<DesktopIntegration> desktop;
    platform::SingleInstance* instanceGuard = nullptr;

    void stopPreviewWorker();

    QPointer<MainWindow> mainWindow;
    QPointer<QWidget> scanDialog;
    int folderCount = 0;
    int fileCount = 0;
    std::atomic<bool> stopScan{true};
    bool liteMode = false;
    bool maximized = false;
    bool fullScreen = false;
    int loopMode = 0;
    QList<FileItemInfo> pendingItems;
    std::mutex pendingMutex;
    std::atomic<bool> importing{false};
    QStringList previewQueue;
    std::mutex previewMutex;
    std::condition_variable previewReady;
    std::atomic<bool> quitting{false};
};
