#include "app/qmpapp.h"

#include "app/appviews.h"
#include "app/appwindow.h"
#include "bridge/logcategories.h"
#include "app/commandline.h"
#include "app/desktopintegration.h"
#include "app/importprogress.h"
#include "media/mediaworkers.h"
#include "app/playbackmemory.h"
#include "app/uilanguage.h"
#include "app/windowmemory.h"
#include "bridge/bg.h"
#include "bridge/threadguard.h"
#include "library/folderscan.h"
#include "library/librarylock.h"
#include "library/playlistcore.h"
#include "library/playlistfile.h"
#include "library/projectxml.h"
#include "library/usermessage.h"
#include "platform/atomicfile.h"
#include "platform/reveal.h"
#include "net/encnet.h"
#include "platform/singleinstance.h"
#include "platform/terminationwatcher.h"
#include "playback/transport.h"
#include "player/playaddress.h"
#include "player/resumestore.h"
#include "player/watchstore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QMetaObject>
#include <QSessionManager>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {
bool g_autoInitialize = true;
// The widget layer, given by the program's entry point.
AppViews* g_views = nullptr;

// Records handed to the GUI thread in one queued call: large enough that a
// big import does not flood the event queue with one call per record, small
// enough that the window keeps answering between two batches.
constexpr int kDeliveryBatch = 2000;
// Files a folder scan hands over at a time.
constexpr int kScanGroup = 64;

// The import whose producer runs on this thread (0 elsewhere): the paths
// makeFileItem queues for thumbnails are marked with it.
thread_local quint64 t_importTag = 0;
}

void QMPApp::setAutoInitialize(bool on) { g_autoInitialize = on; }
void QMPApp::setWindowTargetForTesting(AppWindow* target) { testTarget = target; }
void QMPApp::setViews(AppViews* views) { g_views = views; }

AppWindow* QMPApp::windowTarget() const
{
    if (testTarget) return testTarget;
    return mainWidget ? mainWindow : nullptr;
}

QMPApp::QMPApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // The translation is in place before the first widget or message exists.
    UiLanguage::apply(UiLanguage::choose(UiLanguage::fromArguments(arguments())));
    // Records (and durations) cross queued connections to the main window.
    registerFileItemMetaTypes();
    qRegisterMetaType<int64_t>("int64_t");
    // Records built by makeFileItem come here: thumbnail queue, pending list.
    setFileItemSink(this);

    // Nothing the user did is lost on the ways out that bypass the title
    // bar: a request from outside (SIGTERM, SIGINT, SIGHUP) quits the
    // orderly way; the session's end and any other end of the event loop
    // save what changed.
    auto* watcher = new platform::TerminationWatcher(this);
    // Nobody is there to answer a message box on these ways out (and one
    // would hold the exit up): what the save has to say goes to the log.
    connect(watcher, &platform::TerminationWatcher::terminationRequested, this, [this] {
        setUserMessageSink(nullptr);
        quitApp();
    });
    connect(this, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { toWindow([](AppWindow& w) { w.flushLibrary(); }); });
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        setUserMessageSink(nullptr);
        toWindow([](AppWindow& w) { w.flushLibrary(); });
    });

    // The process-wide service client lives on the GUI thread, so that its
    // outcomes are delivered here. (The version check is sent by
    // startPlayer(), never by a start that hands over.)
    encNet = new EncNet(this);
    // Link folders are refreshed through it.
    const QPointer<EncNet> net(encNet);
    PlayListCore::setDefaultLinkListFetcher(
        [net](const QString& linkUrl, std::function<void(const LinkListReply&)> done) {
            if (!net) return;
            net->getLinkList(linkUrl.toStdString(), [linkUrl, done](int code, const std::string& message,
                                                                    const std::string& result) {
                done(linkListReply(linkUrl, code, message, result));
            });
        });

    // The workers start with the first file that needs one.
    workers = new MediaWorkers(QThread::idealThreadCount(), this);
    connect(workers, &MediaWorkers::filesDone, this, &QMPApp::previewsDone);
    setMediaRequests(workers);
}

LinkListReply QMPApp::linkListReply(const QString& linkUrl, int code, const std::string& message,
                                    const std::string& result)
{
    LinkListReply r;
    r.code = code;
    const QString sentence = tr("云加密链接无法刷新");
    if (code == 0 && !EncNet::isLinkListResult(result)) {
        // A reply that only looks like success keeps the link's rows.
        r.code = -10;
        r.message = serviceProblem(r.code, QString(), sentence);
    } else if (code == 0) {
        // The list itself stays out of the log.
        r.replyText = QStringLiteral("(%1 bytes)").arg(result.size());
        int skipped = 0;
        r.records = EncNet::parseLinkList(result, linkUrl.toStdString(), &skipped);
        if (skipped > 0) r.message = skippedEntriesText(skipped);
    } else {
        r.message = serviceProblem(code, QString::fromStdString(message), sentence);
    }
    return r;
}

QString QMPApp::skippedEntriesText(int count)
{
    return tr("%1 个文件的信息无法读取，已跳过").arg(count);
}

QString QMPApp::shortServiceText(const QString& text)
{
    constexpr int kShown = 200;
    // Only the start of a long text is looked at: what is shown is short.
    QString t = text.left(4 * kShown);
    // Markup: tags (and a tag cut off at the end) go.
    static const QRegularExpression tag(QStringLiteral("<[^>]*(>|$)"));
    t.replace(tag, QStringLiteral(" "));
    QString out;
    out.reserve(t.size());
    for (const QChar c : t) {
        const ushort u = c.unicode();
        const bool blank = c.isSpace() || c.category() == QChar::Other_Control ||
                           c.category() == QChar::Other_Format || u == 0x2028 || u == 0x2029;
        if (blank) {
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    out = out.trimmed();
    if (out.size() > kShown) {
        out.truncate(kShown);
        if (out.at(out.size() - 1).isHighSurrogate()) out.chop(1);
        out += QChar(0x2026);
    }
    return out;
}

QString QMPApp::serviceProblemWords(int code)
{
    if (code > 0) return tr("云加密服务拒绝了请求");
    if (code == -10) return tr("云加密服务的应答无法读取");
    if (code <= -100 && code >= -599) {
        // An HTTP status.
        const int status = -code;
        if (status >= 300 && status < 400) return tr("云加密服务要求转到别的地址，未跟随");
        if (status == 404 || status == 410) return tr("云加密服务上没有所请求的地址");
        if (status == 429) return tr("云加密服务正忙");
        if (status >= 400 && status < 500) return tr("云加密服务拒绝了请求");
        if (status >= 500) return tr("云加密服务出错");
        return tr("云加密服务的应答无法使用");
    }
    // A transport failure (libcurl's number): no answer came.
    switch (-code) {
    case 3: return tr("云加密服务的地址无效");
    case 5:
    case 6: return tr("找不到云加密服务的主机");
    case 7: return tr("无法连接云加密服务");
    case 28: return tr("云加密服务没有应答");
    case 35: return tr("无法与云加密服务建立安全连接");
    case 18:
    case 52:
    case 55:
    case 56: return tr("与云加密服务的连接中断了");
    case 60: return tr("云加密服务的证书不受信任");
    case 42: return tr("请求已取消");
    default: return tr("无法与云加密服务通信");
    }
}

QString QMPApp::serviceProblem(int code, const QString& message, const QString& sentence)
{
    // Texts of our own service client that mean nothing to a user.
    static const QSet<QString> internal{QStringLiteral("net result empty !"), QStringLiteral("invalid net params"),
                                        QStringLiteral("net_url field is empty!"),
                                        QCoreApplication::translate("BaseNet", "net result empty !"),
                                        QCoreApplication::translate("EncNet", "the service's answer cannot be used")};
    // What happened, in words, then the code; then at most one short line
    // of the service's own text.
    QString words;
    QString detail;
    if (code == -1) {
        // Our own client's reason (a newer protocol, an address refused
        // before sending), unless it is one of its inner texts.
        words = internal.contains(message.trimmed()) ? QString() : shortServiceText(message);
        if (words.isEmpty()) words = tr("云加密服务的应答无法使用");
    } else if (code < -1 && code > -100 && code != -10) {
        // No answer: the client says why (a certificate's fault, a time-out)
        // or the number does.
        words = shortServiceText(message);
        if (words.isEmpty()) words = serviceProblemWords(code);
    } else {
        words = serviceProblemWords(code);
        if (code > 0) {
            detail = message;
        } else if (code <= -100 && code >= -599 && message.size() <= 64 * 1024) {
            // An HTTP status: its body is shown only when it is the
            // protocol's answer, and then only its message.
            const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
            if (doc.isObject()) detail = doc.object().value(QStringLiteral("errmsg")).toString();
        }
        // A body that is not the protocol's answer (code -10) is never shown.
    }
    detail = internal.contains(detail.trimmed()) ? QString() : shortServiceText(detail);
    QString text = tr("%1：%2（%3）").arg(sentence, words).arg(code);
    if (!detail.isEmpty()) text += QLatin1Char('\n') + detail;
    return text;
}

void QMPApp::startVersionCheck()
{
    // Only a player too old for the service hears about it; every other
    // outcome (no service, a refusal, a broken answer) stays silent.
    encNet->versionCheck([](int code, const std::string& message, const std::string&) {
        if (code != kVersionTooOld) return;
        ensureMessageSink();
        showUserMessage(QCoreApplication::translate("QMPApp", "提示"),
                        shortServiceText(QString::fromStdString(message)));
    });
}

QMPApp::~QMPApp()
{
    ProjectXml::dropReadAhead();
    PlayListCore::setDefaultLinkListFetcher(nullptr);
    stopPreviewWorker();
    // Imports still under way stop at their next look and are waited for.
    stopScan = true;
    {
        std::lock_guard<std::mutex> g(pendingMutex);
        pendingReady.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(tasksMutex);
        tasksDone.wait(lock, [this] { return runningTasks == 0; });
    }
    setFileItemSink(nullptr);
    // The bus objects go while the application and its bus connection still stand.
    delete desktop.data();
    delete instanceGuard;
    instanceGuard = nullptr;
    delete scanWidget.data();
    delete mainWidget.data();
    // The player goes with the windows that showed it, while the
    // application still stands.
    delete m_transport;
    m_transport = nullptr;
}

AppWindow* QMPApp::getMainWindow() const { return mainWidget ? mainWindow : nullptr; }
DesktopIntegration* QMPApp::desktopIntegration() const { return desktop.data(); }
ImportProgress* QMPApp::getScanDialog() const { return scanWidget ? scanDialog : nullptr; }

Transport* QMPApp::transport()
{
    if (!m_transport) {
        m_transport = new Transport(this);
        m_transport->setHost(this);
        // The list draws each row's mark from it.
        setWatchStore(m_transport->watchStore());
    }
    return m_transport;
}

int QMPApp::getLoopMode() const { return m_transport ? m_transport->loopMode() : 0; }
void QMPApp::setLoopMode(int mode) { transport()->setLoopMode(mode); }

void QMPApp::raiseWindow()
{
    toWindow([](AppWindow& w) { w.bringToFront(); });
}

void QMPApp::stopPreviewWorker()
{
    quitting = true;
    // A request in hand is cut off: the workers end now, with the player.
    workers->stop();
    std::lock_guard<std::mutex> g(pendingMutex);
    pendingReady.notify_all();
}

void QMPApp::ensureScanDialog()
{
    if (scanWidget || !g_views) return;
    scanDialog = g_views->createImportProgress(getMainWindow(), [this] { cancelImport(); });
    scanWidget = scanDialog ? scanDialog->widget() : nullptr;
}

void QMPApp::slot_Initialize()
{
    if (mainWidget || libraryRefused || !g_views) return;
    // A window closed before took its player with it: a new window gets a
    // new playback.
    if (m_transport && !m_transport->mediaPlayer()) {
        delete m_transport;
        m_transport = nullptr;
    }
    Transport* playback = transport();
    mainWindow = g_views->createMainWindow(playback);
    mainWidget = mainWindow ? mainWindow->widget() : nullptr;
    if (!mainWidget) return;
    // Volume, mute and loop mode as the last run left them.
    new PlaybackMemory(playback, mainWidget.data());
    // Size, place and maximised state as the last run left them.
    auto* windowMemory = new WindowMemory(this, mainWidget.data(), mainWidget.data());
    const bool keptMaximized = windowMemory->restore();
    mainWidget->show();
    if (keptMaximized && !maximized) toggleMaximized();
    // The import progress dialog, child of the main window, wired to the
    // window's sig_importFilelistFinished and to the cancel handler.
    ensureScanDialog();
    mainWindow->loadLibrary();

    desktop = new DesktopIntegration(this, playback, this);
    desktop->registerOnBus();
    if (!waitingPaths.isEmpty()) {
        // On the next turn, with the window and the library in place.
        const QStringList paths = waitingPaths;
        const bool playFirst = waitingPlayFirst;
        waitingPaths.clear();
        QTimer::singleShot(0, this, [this, paths, playFirst] { openPaths(paths, playFirst); });
    }
}

void QMPApp::startPlayer()
{
    if (!g_autoInitialize || libraryRefused) return;
    // A service address that is not https is never used: said at start-up in the
    // log, and to the user at the first cloud operation.
    const QString addressProblem = EncNet::serviceAddressProblem();
    if (!addressProblem.isEmpty()) {
        BG_LOG_E("%s", addressProblem.toUtf8().constData());
        qCWarning(lcNet).noquote() << addressProblem;
    }
    // The library file is read while the windows are being built; the
    // playlist panel takes over what was read when it loads the library.
    ProjectXml::readAhead();
    // The windows are built on the first turn of the event loop.
    QMetaObject::invokeMethod(this, &QMPApp::slot_Initialize, Qt::QueuedConnection);
    startVersionCheck();
}

bool QMPApp::becomeRunningPlayer(const QStringList& paths)
{
    if (!instanceGuard) {
        instanceGuard = new platform::SingleInstance(this);
        connect(instanceGuard, &platform::SingleInstance::openRequested, this, [this](const QStringList& handed) {
            openPaths(handed);
            toWindow([](AppWindow& w) { w.bringToFront(); });
        });
    }
    return instanceGuard->start(paths) != platform::SingleInstance::Role::HandedOver;
}

bool QMPApp::holdLibrary()
{
    const QString file = ProjectXml::defaultFileName();
    if (!libraryLock) libraryLock.reset(new LibraryLock(file));
    const LibraryLock::Result result = libraryLock->tryLock();
    const QString lockFile = QDir::toNativeSeparators(libraryLock->lockFileName());
    if (result == LibraryLock::Result::NotPossible) {
        // Runs all the same (the library is read and may be saved), but
        // nothing keeps a second player from writing it meanwhile.
        const QString text = tr("无法在媒体库所在的文件夹中建立锁文件（%1）：%2\n"
                                "本次运行中对媒体库的更改可能无法安全保存。")
                                 .arg(lockFile, platform::errorText(libraryLock->error()));
        std::fprintf(stderr, "quillmediaplayer: %s\n", text.toLocal8Bit().constData());
        ensureMessageSink();
        showUserMessage(tr("提示"), text);
        return true;
    }
    if (result != LibraryLock::Result::HeldElsewhere) return true;
    libraryRefused = true;
    const qint64 pid = libraryLock->holderPid();
    QString text = pid > 0 ? tr("另一个正在运行的播放器占用着媒体库（进程 %1），本次启动将退出。").arg(pid)
                           : tr("另一个正在运行的播放器占用着媒体库，本次启动将退出。");
    text += QLatin1Char('\n') + tr("请先关闭那个播放器（它可能在另一个桌面会话中运行），然后再启动。锁文件：%1")
                                    .arg(lockFile);
    std::fprintf(stderr, "quillmediaplayer: %s\n", text.toLocal8Bit().constData());
    ensureMessageSink();
    showUserMessage(tr("提示"), text);
    return false;
}

void QMPApp::openPaths(const QStringList& absolutePaths, bool playFirst)
{
    if (!windowTarget()) {
        if (waitingPaths.isEmpty()) waitingPlayFirst = playFirst;
        waitingPaths << absolutePaths;
        return;
    }
    const CommandLine::Sorted sorted = CommandLine::sortPaths(absolutePaths);
    // What can be opened starts first; the box naming the rest waits for a click.
    // Streams become rows at once; the first plays unless a file does.
    if (!sorted.streams.isEmpty()) {
        const bool playStream = playFirst && sorted.files.isEmpty();
        toWindow([=](AppWindow& w) { w.openStreams(sorted.streams, playStream); });
    }
    // Playlists import like folders, after them.
    const QStringList imports = sorted.folders + sorted.playlists;
    if (!sorted.files.isEmpty() || !imports.isEmpty())
        toWindow([=](AppWindow& w) { w.openPaths(sorted.files, imports, playFirst); });
    // Subtitles go to the video playing, or to the one this same opening
    // starts once it plays.
    if (!sorted.subtitles.isEmpty()) {
        const bool awaitStart = playFirst && !sorted.files.isEmpty();
        toWindow([=](AppWindow& w) { w.openSubtitleFiles(sorted.subtitles, awaitStart); });
    }
    if (!sorted.problems.isEmpty()) showOpenProblems(sorted.problems);
}

void QMPApp::showOpenProblems(const QStringList& problems)
{
    ensureMessageSink();
    showUserMessage(tr("提示"), tr("以下路径无法打开：\n%1").arg(problems.join('\n')));
}

void QMPApp::toWindow(std::function<void(AppWindow&)> call)
{
    if (QThread::currentThread() == thread()) {
        if (AppWindow* w = windowTarget()) call(*w);
        return;
    }
    // From a worker thread: run on the GUI thread, with the window there is then.
    if (!windowTarget()) return;
    QMetaObject::invokeMethod(
        this,
        [this, call] {
            if (AppWindow* w = windowTarget()) call(*w);
        },
        Qt::QueuedConnection);
}

void QMPApp::ensureMessageSink()
{
    if (!userMessageSink() && g_views) setUserMessageSink(g_views->messageSink());
}

// ---- imports --------------------------------------------------------------------

void QMPApp::startImportTask(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> g(tasksMutex);
        ++runningTasks;
    }
    QThreadPool::globalInstance()->start([this, task] {
        bg::runGuarded("import task", task);
        std::lock_guard<std::mutex> g(tasksMutex);
        --runningTasks;
        tasksDone.notify_all();
    });
}

void QMPApp::importFolder(const QString& path)
{
    if (!windowTarget() || path.isEmpty() || quitting) return;
    if (folderImportRunning) {
        // A folder handed over from outside (another start of the player, a
        // drop) while an import runs waits for its turn instead of being lost.
        queuedFolders << path;
        return;
    }
    const bool playlist = playlistfile::isPlaylistFile(path) && !QFileInfo(path).isDir();
    const quint64 tag = beginImport(path, playlist ? tr("播放列表") : tr("目录"));
    if (playlist)
        startImportTask([this, path, tag] { playlistTask(path, tag); });
    else
        startImportTask([this, path, tag] { scanTask(path, tag); });
    slot_ListToTree();

    // The running counts, while the dialog is open.
    QTimer counts;
    connect(&counts, &QTimer::timeout, this, [this] {
        if (scanWidget) scanDialog->setCounts(folderCount.load(), fileCount.load());
    });
    counts.start(150);
    // Returns when the dialog was closed.
    if (scanWidget) scanDialog->runModal();
    folderImportRunning = false;
    startQueuedImport();
}

quint64 QMPApp::beginImport(const QString& source, const QString& kind)
{
    // The state every import with the progress dialog starts from.
    folderImportRunning = true;
    ensureScanDialog();
    {
        std::lock_guard<std::mutex> g(pendingMutex);
        pendingItems.clear();
    }
    folderCount = 0;
    fileCount = 0;
    skippedCount = 0;
    notImportedCount = 0;
    stopScan = false;
    if (scanWidget) scanDialog->beginImport(source, kind);
    importing = true;
    const quint64 tag = ++importSerial;
    currentImportTag = tag;
    return tag;
}

void QMPApp::startQueuedImport()
{
    if (queuedFolders.isEmpty() || quitting) return;
    const QString next = queuedFolders.takeFirst();
    QTimer::singleShot(0, this, [this, next] { importFolder(next); });
}

void QMPApp::scanTask(const QString& root, quint64 importTag)
{
    // The folder entries and file records go to the pending list, and the
    // files to the thumbnail queue, in groups: a hand-over per file would
    // wake the delivery (and the workers) for each, and the scan would wait
    // its turn for every one of them.
    class Receiver : public FolderScanReceiver
    {
    public:
        Receiver(QMPApp* app, quint64 tag) : app(app), tag(tag) {}
        void folderFound(const QString& dir) override
        {
            records.append(makeFolderEntry(dir));
            ++app->folderCount;
        }
        void fileFound(const QString& filePath, const QString& dir) override
        {
            records.append(fileItemRecord(filePath, dir));
            previews.append(records.last().path);
            ++app->fileCount;
            if (previews.size() >= kScanGroup) handOver();
        }
        void fileSkipped(const QString& filePath) override
        {
            Q_UNUSED(filePath)
            ++app->skippedCount;
        }
        void handOver()
        {
            app->workers->queueFiles(previews, tag);
            app->appendPending(records);
            previews.clear();
            records.clear();
        }

    private:
        QMPApp* app;
        const quint64 tag;
        QList<FileItemInfo> records;
        QStringList previews;
    } receiver(this, importTag);
    t_importTag = importTag;
    // Whatever stops the scan, the import ends the orderly way.
    bg::runGuarded("folder scan", [&] { scanFolderTree(root, stopScan, receiver); });
    receiver.handOver();
    t_importTag = 0;
    endProducing();
}

void QMPApp::playlistTask(const QString& playlist, quint64 importTag)
{
    t_importTag = importTag;
    bg::runGuarded("playlist import", [&] {
        // Only the playlist and the files it lists are looked at; a playlist
        // listed in it is counted, not read.
        const playlistfile::Contents contents = playlistfile::read(playlist, &stopScan);
        if (!contents.readable) {
            qCWarning(lcApp).noquote() << "playlist not read:" << playlist << contents.error;
            ++notImportedCount;
        }
        notImportedCount += contents.unusable;
        for (const playlistfile::Entry& entry : contents.entries) {
            if (stopScan) break;
            if (!isStorableText(entry.location) || !isStorableText(entry.name)) {
                ++skippedCount;
                continue;
            }
            if (playlistfile::isStreamAddress(entry.location)) {
                appendPending(playlistfile::streamRecord(entry.location, entry.name));
                ++fileCount;
                continue;
            }
            const QFileInfo info(entry.location);
            if (!info.isFile() || !info.isReadable() || !hasMediaSuffix(info.fileName()) ||
                playlistfile::isPlaylistFile(info.fileName()) || !fitsPathLength(entry.location)) {
                ++notImportedCount;
                continue;
            }
            FileItemInfo record = fileItemRecord(entry.location, QString());
            if (!entry.name.trimmed().isEmpty()) record.nick_name = entry.name.trimmed();
            queuePreview(record.path);
            appendPending(record);
            ++fileCount;
        }
    });
    t_importTag = 0;
    endProducing();
}

void QMPApp::endProducing()
{
    std::lock_guard<std::mutex> g(pendingMutex);
    importing = false;
    pendingReady.notify_all();
}

void QMPApp::slot_ScanDisk(QString path)
{
    importing = true;
    const quint64 tag = ++importSerial;
    startImportTask([this, path, tag] { scanTask(path, tag); });
}

void QMPApp::slot_recovery(QList<FileItemInfo> infos)
{
    importing = true;
    startImportTask([this, infos] {
        bg::runGuarded("recovery", [&] {
            for (const FileItemInfo& i : infos) appendPending(i);
        });
        endProducing();
    });
}

void QMPApp::slot_ListToTree()
{
    startImportTask([this] {
        // A delivery that breaks off still closes the import.
        if (!bg::runGuarded("import delivery", [this] { deliveryTask(); }))
            QMetaObject::invokeMethod(this, [this] { finishDelivery(); }, Qt::QueuedConnection);
    });
}

void QMPApp::deliveryTask()
{
    const quint64 generation = deliveryGeneration.load();
    std::unique_lock<std::mutex> lock(pendingMutex);
    for (;;) {
        // Sleeps until there is something to do: records (once the last batch
        // was delivered), the producer's end, or quitting.
        pendingReady.wait(lock, [this] {
            return quitting.load() || (batchesInFlight == 0 && (!pendingItems.isEmpty() || !importing.load()));
        });
        if (quitting) return;
        if (pendingItems.isEmpty()) {
            if (!importing) break;
            continue;
        }
        QList<FileItemInfo> batch;
        if (pendingItems.size() <= kDeliveryBatch) {
            batch.swap(pendingItems);
        } else {
            batch = pendingItems.mid(0, kDeliveryBatch);
            pendingItems.erase(pendingItems.begin(), pendingItems.begin() + kDeliveryBatch);
        }
        ++batchesInFlight;
        lock.unlock();
        QMetaObject::invokeMethod(
            this, [this, batch, generation] { deliverBatch(batch, generation); }, Qt::QueuedConnection);
        lock.lock();
    }
    lock.unlock();
    // Posted after the last batch, so it runs after every record was added.
    QMetaObject::invokeMethod(this, [this] { finishDelivery(); }, Qt::QueuedConnection);
}

void QMPApp::deliverBatch(const QList<FileItemInfo>& batch, quint64 generation)
{
    {
        // The lists place the batch's new rows together.
        PlayListCore::BatchScope scope;
        for (const FileItemInfo& r : batch) {
            // Nothing reaches the window once the import was cancelled.
            if (generation != deliveryGeneration.load()) break;
            if (AppWindow* w = windowTarget()) w->slot_AddNewFileItem(r);
        }
    }
    std::lock_guard<std::mutex> g(pendingMutex);
    --batchesInFlight;
    pendingReady.notify_all();
}

void QMPApp::finishDelivery()
{
    // Saved in the background: the window keeps answering.
    toWindow([](AppWindow& w) { w.saveLibrary(); });
    if (scanWidget) {
        scanDialog->setCounts(folderCount.load(), fileCount.load());
        scanDialog->setSkippedCount(skippedCount.load());
        scanDialog->setNotImportedCount(notImportedCount.load());
        scanDialog->slot_ImportFinished();
    }
}

void QMPApp::cancelImport()
{
    if (linkImportRunning) {
        // The link's answer is no longer awaited: the import ends now.
        linkImportRunning = false;
        ++linkImportTicket;
        endProducing();
    }
    stopScan = true;
    ++deliveryGeneration;
    {
        std::lock_guard<std::mutex> g(pendingMutex);
        pendingItems.clear();
        pendingReady.notify_all();
    }
    // The thumbnails and lengths this import asked for are not made.
    workers->dropTag(currentImportTag.load());
}

void QMPApp::addFiles(const QStringList& paths)
{
    if (!windowTarget() || quitting) return;
    {
        std::lock_guard<std::mutex> g(pendingMutex);
        pendingItems.clear();
    }
    int skipped = 0;
    QStringList playlists;
    for (const QString& p : paths) {
        const QFileInfo info(p);
        if (info.isFile() && playlistfile::isPlaylistFile(info.fileName())) {
            playlists << info.absoluteFilePath();
            continue;
        }
        // A path the library file could not keep would break it at the next
        // start; one longer than the system takes could not be opened again.
        if (!isStorableText(info.absoluteFilePath()) || !fitsPathLength(info.absoluteFilePath())) {
            ++skipped;
            continue;
        }
        // Only regular files, after following links: a pipe or a device
        // holds no media, and reading it may never end.
        if (!info.isFile()) {
            qCWarning(lcApp).noquote() << "not a regular file, not added:" << p;
            continue;
        }
        makeFileItem(p, QString());
    }
    QList<FileItemInfo> items;
    {
        std::lock_guard<std::mutex> g(pendingMutex);
        items.swap(pendingItems);
    }
    {
        PlayListCore::BatchScope scope;
        for (const FileItemInfo& r : qAsConst(items))
            if (AppWindow* w = windowTarget()) w->slot_AddNewFileItem(r);
    }
    if (skipped > 0)
        showUserMessage(tr("提示"), tr("%1 个文件的路径含有无法保存的字符，未添加").arg(skipped));
    // Each playlist with its progress dialog, one after the other.
    for (const QString& playlist : qAsConst(playlists)) importFolder(playlist);
}

void QMPApp::importLink(const QString& link, const QString& name)
{
    if (!windowTarget() || link.isEmpty() || folderImportRunning || quitting) return;
    beginImport(link, tr("云加密链接"));
    const quint64 ticket = ++linkImportTicket;
    linkImportRunning = true;
    // The link task: the request runs on the service client's own threads
    // (never the global pool, where it would wait behind this import's
    // delivery task) and its answer comes back here, on the GUI thread.
    encNet->getLinkList(link.toStdString(), [this, ticket, link, name](int code, const std::string& message,
                                                                        const std::string& result) {
        slot_LinkListed(ticket, link, name, code, QString::fromStdString(message),
                        QString::fromStdString(result));
    });
    slot_ListToTree();
    // Returns when the dialog was closed.
    if (scanWidget) scanDialog->runModal();
    folderImportRunning = false;
    startQueuedImport();
}

void QMPApp::slot_LoadLink(QString link, QString name)
{
    // The link's files without dialog and without delivery (the caller takes
    // them from the pending list).
    if (link.isEmpty() || quitting) return;
    importing = true;
    const quint64 ticket = ++linkImportTicket;
    linkImportRunning = true;
    encNet->getLinkList(link.toStdString(), [this, ticket, link, name](int code, const std::string& message,
                                                                        const std::string& result) {
        slot_LinkListed(ticket, link, name, code, QString::fromStdString(message),
                        QString::fromStdString(result));
    });
}

void QMPApp::slot_LinkListed(quint64 ticket, const QString& link, const QString& name, int code,
                             const QString& message, const QString& result)
{
    // A cancelled import has already ended: its late answer changes nothing.
    if (ticket != linkImportTicket || !linkImportRunning) return;
    linkImportRunning = false;
    if (code != 0) {
        ensureMessageSink();
        showUserMessage(tr("提示"), serviceProblem(code, message, tr("云加密链接无法导入")));
        endProducing();
        return;
    }
    FileItemInfo header;
    newFileItem(header);
    header.path = link;
    header.folder_path = link;
    header.nick_name = name;
    header.folder_nick_name = name;
    header.is_folder = true;
    header.is_link = true;
    header.link_url = link;
    header.is_parent = true;
    appendPending(header);
    ++folderCount;
    int skipped = 0;
    const QList<FileItemInfo> files = EncNet::parseLinkList(result.toStdString(), link.toStdString(), &skipped);
    for (const FileItemInfo& f : files) {
        appendPending(f);
        ++fileCount;
    }
    endProducing();
    if (skipped > 0) {
        ensureMessageSink();
        showUserMessage(tr("提示"), skippedEntriesText(skipped));
    }
}

void QMPApp::quitApp()
{
    stopPreviewWorker();
    // What changed since the last good save is written (after a save under
    // way); an unchanged library is not written again.
    toWindow([](AppWindow& w) { w.flushLibrary(); });
    toWindow([](AppWindow& w) { w.closeWindow(); });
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
    // The newest start wins: an address still being fetched is not wanted.
    cancelLinkPlay();
    toWindow([=](AppWindow& w) { w.slot_WaitPlayFile(true); });
    toWindow([=](AppWindow& w) { w.slot_StartPlayFile(path, mediaKind); });
}

void QMPApp::playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind,
                          const QString& uuid, const QString& title)
{
    if (!windowTarget()) return;
    // Only the newest request may start playback: a late answer for an
    // earlier click (or for a row deleted since) is dropped, and an earlier
    // request still under way is cancelled.
    const quint64 ticket = ++linkPlayTicket;
    if (linkPlayCancel) linkPlayCancel->store(true);
    linkPlayCancel = std::make_shared<std::atomic<bool>>(false);
    linkPlayUuid = uuid;
    toWindow([=](AppWindow& w) { w.slot_WaitPlayFile(true); });
    encNet->getPlayAuthority(
        id, accountId, showId, linkUrl.toStdString(),
        [this, ticket, mediaKind, id, linkUrl, title](int code, const std::string& message,
                                               const std::string& result) {
            if (ticket != linkPlayTicket) return;
            linkPlayCancel.reset();
            linkPlayUuid.clear();
            QString address;
            QString problem;
            if (code == 0) {
                address = QString::fromStdString(EncNet::parsePlayAddress(result));
                // Only an https address with its stream key is played.
                if (!player::isCloudStreamAddress(address))
                    problem = serviceProblem(-10, QString(), tr("云加密服务未返回可播放的地址"));
            } else {
                problem = serviceProblem(code, QString::fromStdString(message), tr("云加密文件无法播放"));
            }
            if (!problem.isEmpty()) {
                // The service's own text is shown, never handed to the player
                // as an address; the controls come back.
                toWindow([=](AppWindow& w) { w.slot_WaitPlayFile(false); });
                ensureMessageSink();
                showUserMessage(tr("提示"), problem);
                return;
            }
            // A cloud file's place is remembered by its link and file id,
            // never by its address (which carries the stream key).
            const QString resumeKey = ResumeStore::cloudKey(linkUrl, QString::number(id));
            toWindow([=](AppWindow& w) {
                w.slot_SetResumeKey(resumeKey);
                w.slot_SetPlayTitle(title);
                w.slot_StartPlayFile(address, mediaKind);
            });
        },
        linkPlayCancel);
}

bool QMPApp::cancelLinkPlay()
{
    if (!linkPlayCancel) return false;
    ++linkPlayTicket;
    linkPlayCancel->store(true);
    linkPlayCancel.reset();
    linkPlayUuid.clear();
    return true;
}

void QMPApp::stopPlayFile(const QString& uuid)
{
    if (linkPlayCancel && !uuid.isEmpty() && uuid == linkPlayUuid) {
        // The row asked for leaves before its address came: the request is
        // cancelled and the controls come back, as after a failed request.
        // The row does not play yet, so nothing is stopped.
        cancelLinkPlay();
        toWindow([=](AppWindow& w) { w.slot_WaitPlayFile(false); });
        return;
    }
    toWindow([=](AppWindow& w) { w.slot_StopPlayFile(uuid); });
}

EncNet* QMPApp::netClient() const { return encNet; }
void QMPApp::playNext() { toWindow([=](AppWindow& w) { w.slot_next_or_previous(1); }); }
void QMPApp::playPrevious() { toWindow([=](AppWindow& w) { w.slot_next_or_previous(-1); }); }
void QMPApp::playRandom() { toWindow([](AppWindow& w) { w.slot_randomPlayFile(); }); }
void QMPApp::switchDisplayMode(int type) { toWindow([=](AppWindow& w) { w.slot_SwitchDisplayMode(type); }); }
void QMPApp::playPauseDisplayMode(int type, bool play)
{
    toWindow([=](AppWindow& w) { w.slot_PlayPauseDisplayMode(type, play); });
}

void QMPApp::toggleFullScreen()
{
    if (!windowTarget()) return;
    const bool wasOn = fullScreen;
    fullScreen = !fullScreen;
    if (!wasOn) {
        toWindow([](AppWindow& w) { w.showFullScreenMode(); });
    } else {
        toWindow([=](AppWindow& w) { w.setPlayListShown(true); });
        if (maximized)
            toWindow([=](AppWindow& w) { w.showMaximizedMode(true); });
        else
            toWindow([=](AppWindow& w) { w.showNormalMode(true); });
    }
}

void QMPApp::toggleLiteMode()
{
    if (!windowTarget()) return;
    liteMode = !liteMode;
    const bool lite = liteMode;
    toWindow([lite](AppWindow& w) { w.slot_SwitchLiteMode(lite); });
}

void QMPApp::toggleMaximized()
{
    if (!windowTarget()) return;
    const bool wasOn = maximized;
    maximized = !maximized;
    if (!wasOn)
        toWindow([=](AppWindow& w) { w.showMaximizedMode(false); });
    else
        toWindow([](AppWindow& w) { w.showNormalWindow(); });
}

void QMPApp::minimizeWindow() { toWindow([](AppWindow& w) { w.showMinimizedWindow(); }); }

void QMPApp::switchPlayListHidden() { toWindow([](AppWindow& w) { w.slot_SwitchPlayListHidden(); }); }
void QMPApp::switchClassify(int id) { toWindow([=](AppWindow& w) { w.slot_SwithClassify(id); }); }
void QMPApp::switchCoverModel(bool on) { toWindow([=](AppWindow& w) { w.slot_SwithCoverModel(on); }); }
void QMPApp::switchSortType(int type) { toWindow([=](AppWindow& w) { w.slot_SwithSortType(type); }); }
void QMPApp::addNewFileList(const QList<FileItemInfo>& records, int classId)
{
    toWindow([=](AppWindow& w) { w.slot_AddNewFileList(records, classId); });
}
void QMPApp::updateFileDuration(int64_t seconds)
{
    toWindow([=](AppWindow& w) { w.slot_updateFileDuration(seconds); });
}

void QMPApp::cancelPendingStart() { cancelLinkPlay(); }

void QMPApp::queuePreview(const QString& path)
{
    workers->queueFile(path, t_importTag);
}

void QMPApp::dropPreview(const QString& path) { workers->dropPath(path); }

void QMPApp::moveCover(const QString& from, const QString& to)
{
    workers->moveCover(from, to);
    // The file's watched mark and place go with it too.
    if (m_transport)
        m_transport->watchStore()->moveFile(ResumeStore::localKey(from), ResumeStore::localKey(to));
}

void QMPApp::appendPending(const FileItemInfo& item)
{
    std::lock_guard<std::mutex> g(pendingMutex);
    pendingItems.append(item);
    if (pendingItems.size() == 1) pendingReady.notify_all();
}

void QMPApp::appendPending(const QList<FileItemInfo>& items)
{
    if (items.isEmpty()) return;
    std::lock_guard<std::mutex> g(pendingMutex);
    const bool wasEmpty = pendingItems.isEmpty();
    pendingItems += items;
    if (wasEmpty) pendingReady.notify_all();
}

// ---- thumbnails -------------------------------------------------------------------

// The workers start with the first request and serve the whole run: there is
// nothing more to start.
void QMPApp::slot_LoadPreview() {}

void QMPApp::previewsDone(const QVariantMap& lengths)
{
    if (quitting) return;
    // Lengths first, so that the repaint the notice brings shows them.
    toWindow([=](AppWindow& w) {
        if (!lengths.isEmpty()) w.slot_setFileDurations(lengths);
        w.slot_upDatePreview();
    });
}
