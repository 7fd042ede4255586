#include "app/qmpapp.h"

#include "app/commandline.h"
#include "app/desktopintegration.h"
#include "platform/reveal.h"
#include "platform/singleinstance.h"
#include "ui/playlist/messageboxsink.h"
#include "ui/window/mainwindow.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace {
bool g_autoInitialize = true;
}

void QMPApp::setAutoInitialize(bool on) { g_autoInitialize = on; }
void QMPApp::setWindowTargetForTesting(QObject* target) { testTarget = target; }

QObject* QMPApp::windowTarget() const
{
    if (testTarget) return testTarget.data();
    return mainWindow.data();
}

QMPApp::QMPApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // Records (and durations) cross queued connections to the main window.
    registerFileItemMetaTypes();
    qRegisterMetaType<int64_t>("int64_t");
    // Records built by makeFileItem come here: thumbnail queue, pending list.
    setFileItemSink(this);

    // The windows are built on the first turn of the event loop.
    if (g_autoInitialize) QMetaObject::invokeMethod(this, "slot_Initialize", Qt::QueuedConnection);

    // Next in the start-up order, each added by the code that builds it:
    // the process-wide service client with its version check, then the
    // preview worker on the global thread pool.
}

QMPApp::~QMPApp()
{
    stopPreviewWorker();
    setFileItemSink(nullptr);
    // The bus objects go while the application and its bus connection still stand.
    delete desktop.data();
    delete instanceGuard;
    instanceGuard = nullptr;
    delete scanDialog.data();
    delete mainWindow.data();
}

MainWindow* QMPApp::getMainWindow() const { return mainWindow.data(); }
DesktopIntegration* QMPApp::desktopIntegration() const { return desktop.data(); }

void QMPApp::stopPreviewWorker()
{
    std::lock_guard<std::mutex> g(previewMutex);
    quitting = true;
    previewReady.notify_all();
}

void QMPApp::slot_Initialize()
{
    if (mainWindow) return;
    mainWindow = new MainWindow;
    mainWindow->show();
    // Here the import progress dialog is made (child of the main window) and
    // wired: the window's sig_importFilelistFinished to its slot_ImportFinished,
    // its sig_StopScanManual to the cancel handler.
    QMetaObject::invokeMethod(mainWindow.data(), "loadLibrary");

    desktop = new DesktopIntegration(this, mainWindow.data(), this);
    desktop->registerOnBus();
    if (!waitingPaths.isEmpty()) {
        const QStringList paths = waitingPaths;
        waitingPaths.clear();
        openPaths(paths);
    }
}

bool QMPApp::becomeRunningPlayer(const QStringList& paths)
{
    if (!instanceGuard) {
        instanceGuard = new platform::SingleInstance(this);
        connect(instanceGuard, &platform::SingleInstance::openRequested, this, [this](const QStringList& handed) {
            openPaths(handed);
            forward("bringToFront");
        });
    }
    return instanceGuard->start(paths) != platform::SingleInstance::Role::HandedOver;
}

void QMPApp::openPaths(const QStringList& absolutePaths)
{
    if (!windowTarget()) {
        waitingPaths << absolutePaths;
        return;
    }
    const CommandLine::Sorted sorted = CommandLine::sortPaths(absolutePaths);
    // What can be opened starts first; the box naming the rest waits for a click.
    if (!sorted.files.isEmpty() || !sorted.folders.isEmpty())
        forward("openPaths", Q_ARG(QStringList, sorted.files), Q_ARG(QStringList, sorted.folders));
    if (!sorted.problems.isEmpty()) showOpenProblems(sorted.problems);
}

void QMPApp::showOpenProblems(const QStringList& problems)
{
    MessageBoxSink::installIfNone();
    showUserMessage(tr("提示"), tr("以下路径无法打开：\n%1").arg(problems.join('\n')));
}

template <typename... Args>
bool QMPApp::forward(const char* slot, Args&&... args)
{
    QObject* target = windowTarget();
    if (!target) return false;
    const Qt::ConnectionType type =
        QThread::currentThread() == thread() ? Qt::AutoConnection : Qt::QueuedConnection;
    return QMetaObject::invokeMethod(target, slot, type, std::forward<Args>(args)...);
}

// The three imports are built with the import pipeline (producer tasks,
// pending list, delivery to the main window, progress dialog).
void QMPApp::importFolder(const QString& path) { Q_UNUSED(path) }
void QMPApp::addFiles(const QStringList& paths) { Q_UNUSED(paths) }
void QMPApp::importLink(const QString& link, const QString& name) { Q_UNUSED(link) Q_UNUSED(name) }

void QMPApp::quitApp()
{
    stopPreviewWorker();
    forward("saveLibrary");
    forward("close");
    quit();
}

void QMPApp::revealInExplorer(const QString& path)
{
    if (path.isEmpty()) return;
    platform::revealInFileManager(path);
}

void QMPApp::playLocalFile(const QString& path, int mediaKind)
{
    if (!windowTarget()) return;
    forward("slot_WaitPlayFile", Q_ARG(bool, true));
    forward("slot_StartPlayFile", Q_ARG(QString, path), Q_ARG(int, mediaKind));
}

void QMPApp::playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind)
{
    Q_UNUSED(id) Q_UNUSED(accountId) Q_UNUSED(showId) Q_UNUSED(linkUrl) Q_UNUSED(mediaKind)
    // Built with the service client: slot_WaitPlayFile(true), then the
    // play-address request whose answer starts the file.
}

void QMPApp::stopPlayFile(const QString& uuid) { forward("slot_StopPlayFile", Q_ARG(QString, uuid)); }
void QMPApp::playNext() { forward("slot_next_or_previous", Q_ARG(int, 1)); }
void QMPApp::playPrevious() { forward("slot_next_or_previous", Q_ARG(int, -1)); }
void QMPApp::playRandom() { forward("slot_randomPlayFile"); }
void QMPApp::switchDisplayMode(int type) { forward("slot_SwitchDisplayMode", Q_ARG(int, type)); }
void QMPApp::playPauseDisplayMode(int type, bool play)
{
    forward("slot_PlayPauseDisplayMode", Q_ARG(int, type), Q_ARG(bool, play));
}

void QMPApp::toggleFullScreen()
{
    if (!windowTarget()) return;
    const bool wasOn = fullScreen;
    fullScreen = !fullScreen;
    if (!wasOn) {
        forward("showFullScreenMode");
    } else {
        forward("setPlayListShown", Q_ARG(bool, true));
        if (maximized)
            forward("showMaximizedMode", Q_ARG(bool, true));
        else
            forward("showNormalMode", Q_ARG(bool, true));
    }
}

void QMPApp::toggleLiteMode()
{
    if (!windowTarget()) return;
    liteMode = !liteMode;
    forward("slot_SwitchLiteMode", Q_ARG(bool, liteMode));
}

void QMPApp::toggleMaximized()
{
    if (!windowTarget()) return;
    const bool wasOn = maximized;
    maximized = !maximized;
    if (!wasOn)
        forward("showMaximizedMode", Q_ARG(bool, false));
    else
        forward("showNormal");
}

void QMPApp::minimizeWindow() { forward("showMinimized"); }

void QMPApp::switchPlayListHidden() { forward("slot_SwitchPlayListHidden"); }
void QMPApp::switchClassify(int id) { forward("slot_SwithClassify", Q_ARG(int, id)); }
void QMPApp::switchCoverModel(bool on) { forward("slot_SwithCoverModel", Q_ARG(bool, on)); }
void QMPApp::switchSortType(int type) { forward("slot_SwithSortType", Q_ARG(int, type)); }
void QMPApp::addNewFileList(const QList<FileItemInfo>& records, int classId)
{
    forward("slot_AddNewFileList", Q_ARG(QList<FileItemInfo>, records), Q_ARG(int, classId));
}
void QMPApp::updateFileDuration(int64_t seconds)
{
    forward("slot_updateFileDuration", Q_ARG(int64_t, seconds));
}

void QMPApp::queuePreview(const QString& path)
{
    std::lock_guard<std::mutex> g(previewMutex);
    previewQueue.append(path);
    previewReady.notify_all();
}

void QMPApp::appendPending(const FileItemInfo& item)
{
    std::lock_guard<std::mutex> g(pendingMutex);
    pendingItems.append(item);
}
