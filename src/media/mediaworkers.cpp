#include "media/mediaworkers.h"

#include "library/diskrename.h"
#include "library/fileiteminfo.h"
#include "library/rowpaths.h"
#include "library/thumbnailfolder.h"
#include "mediaworker/mediaprotocol.h"
#include "platform/workerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {

// How long finished files gather before the window hears of them while more
// are coming: one notice per run, not one per file.
constexpr int kNoticeGatherMs = 150;
// A worker program found missing is looked for again after this long.
constexpr qint64 kMissingLookAgainMs = 2000;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// How often a worker with a request in hand is looked at (its processor time).
constexpr int kLookMs = 100;

QByteArray field(const QString& path) { return QByteArray::fromStdString(mediaprotocol::escape(QFile::encodeName(path).toStdString())); }

QString partOf(const QString& image, qint64 pid) { return image + QStringLiteral(".part-") + QString::number(pid); }

// Whether pid is a media worker that runs now (of this player or another of
// this user's): its temporary files may be in use.
bool isRunningWorker(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0) return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The name as the system keeps it: its first 15 bytes.
    return comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("quillmediawork");
}

} // namespace

struct MediaWorkers::Slot
{
    platform::WorkerProcess process;
    std::thread thread;
    std::atomic<qint64> pid{-1};
    std::atomic<bool> busy{false};
    quint64 serial = 0;
};

MediaWorkers::MediaWorkers(int workerCount, QObject* parent) : MediaRequests(parent), m_count(qMax(1, workerCount)) {}

MediaWorkers::~MediaWorkers() { stop(); }

QString MediaWorkers::findProgram()
{
    const QString named = qEnvironmentVariable("QMP_MEDIA_WORKER");
    if (!named.isEmpty()) {
        const QFileInfo fi(named);
        return fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/quillmediaworker"));
    return beside.isFile() && beside.isExecutable() ? beside.absoluteFilePath() : QString();
}

int MediaWorkers::removeLeftoverParts(const QString& folder)
{
    if (folder.isEmpty()) return 0;
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.part-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool ok = false;
        const qint64 pid = name.mid(name.lastIndexOf(QLatin1String(".part-")) + 6).toLongLong(&ok);
        if (!ok || isRunningWorker(pid)) continue;
        if (QFile::remove(dir.filePath(name))) ++removed;
    }
    return removed;
}

void MediaWorkers::startThreads()
{
    // With m_mutex held.
    if (m_started.exchange(true) || m_stopping) return;
    for (int i = 0; i < m_count; ++i) {
        m_slots.emplace_back(new Slot);
        Slot* slot = m_slots.back().get();
        slot->thread = std::thread([this, slot, i] { run(slot, i == 0); });
    }
}

void MediaWorkers::queueFile(const QString& path, quint64 tag)
{
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_stopping) return;
    startThreads();
    m_queue.push(path, tag);
    m_ready.notify_one();
}

void MediaWorkers::queueFiles(const QStringList& paths, quint64 tag)
{
    if (paths.isEmpty()) return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_stopping) return;
    startThreads();
    for (const QString& path : paths) m_queue.push(path, tag);
    m_ready.notify_all();
}

void MediaWorkers::dropTag(quint64 tag)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_queue.dropTag(tag);
}

void MediaWorkers::dropPath(const QString& path)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_queue.dropPath(path);
    if (m_inHand.contains(path)) m_droppedInHand.insert(path);
}

void MediaWorkers::moveCover(const QString& from, const QString& to)
{
    if (from.isEmpty() || to.isEmpty() || from == to) return;
    // The same file under a new name says the same of itself.
    const auto tags = m_tags.constFind(from);
    if (tags != m_tags.constEnd()) m_tags.insert(to, *tags);
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_stopping) return;
    startThreads();
    if (m_inHand.contains(from)) {
        m_movesAfter.insert(from, to);
        return;
    }
    m_moves.emplace_back(from, to);
    m_ready.notify_one();
}

void MediaWorkers::preferPaths(const QStringList& paths)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_queue.prefer(paths);
}

int MediaWorkers::waitingFiles() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_queue.size();
}

bool MediaWorkers::isWaiting(const QString& path) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_queue.contains(path);
}

void MediaWorkers::setTimeLimits(int cpuMs, int blockedMs, int wallMs)
{
    m_cpuLimitMs.store(qMax(1, cpuMs));
    m_blockedLimitMs.store(qMax(1, blockedMs));
    m_wallLimitMs.store(qMax(1, wallMs));
}

QList<qint64> MediaWorkers::workerPids(bool busyOnly) const
{
    QList<qint64> pids;
    std::lock_guard<std::mutex> g(m_mutex);
    for (const auto& s : m_slots) {
        const qint64 p = s->pid.load();
        if (p > 0 && (!busyOnly || s->busy.load())) pids << p;
    }
    return pids;
}

bool MediaWorkers::requestFrame(const QString& path, int second, const QSize& size, QImage* cached)
{
    const QImage image = m_frames.find(path, second, size);
    if (!image.isNull()) {
        if (cached) *cached = image;
        return true;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_stopping) return false;
    startThreads();
    m_frameWaiting = true;
    m_frame = Frame{path, second, size};
    m_ready.notify_one();
    return false;
}

bool MediaWorkers::takeJob(Job* job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping) return false;
        if (!m_moves.empty() && !m_moving) {
            m_moving = true;
            job->kind = Job::Move;
            job->path = m_moves.front().first;
            job->to = m_moves.front().second;
            m_moves.pop_front();
            return true;
        }
        if (m_frameWaiting) {
            m_frameWaiting = false;
            job->kind = Job::Frame;
            job->path = m_frame.path;
            job->second = m_frame.second;
            job->size = m_frame.size;
            ++m_busy;
            return true;
        }
        if (m_queue.take(&job->path, &job->tag, &job->again)) {
            job->kind = Job::File;
            ++m_inHand[job->path];
            ++m_busy;
            return true;
        }
        m_ready.wait(lock);
    }
}

QList<QByteArray> MediaWorkers::ask(Slot* slot, const QByteArray& request, const QString& image, bool* workerFailed)
{
    platform::WorkerProcess& p = slot->process;
    *workerFailed = false;
    auto fail = [&](bool restart) {
        const qint64 pid = p.pid();
        p.stop();
        slot->pid = -1;
        // A worker cut off while writing leaves at most its own temporary
        // file, never half a picture at the image's name.
        if (!image.isEmpty() && pid > 0) QFile::remove(partOf(image, pid));
        if (restart && !m_stopping) {
            ++m_restarts;
            *workerFailed = true;
        }
        return QList<QByteArray>();
    };
    // A worker that ended while idle (killed from outside) is replaced
    // before the request, which it never saw.
    if (p.isRunning() && p.hasEnded()) {
        slot->pid = -1;
        ++m_restarts;
    }
    if (!p.isRunning()) {
        const QString program = findProgram();
        m_missingAtMs = program.isEmpty() ? steadyMs() : -1;
        if (program.isEmpty()) return {};
        QStringList arguments{QStringLiteral("--parent"), QString::number(::getpid())};
        if (m_memoryMb.load() > 0) arguments << QStringLiteral("--memory-mb") << QString::number(m_memoryMb.load());
        if (!p.start(program, arguments)) return {};
        slot->pid = p.pid();
    }
    // stop() may have come between the start and here: then it interrupts
    // nothing, so look again.
    if (m_stopping) return fail(false);
    const QByteArray id = QByteArray::number(++slot->serial);
    slot->busy = true;
    bool answered = false;
    QByteArray line;
    if (p.writeLine(id + ' ' + request)) {
        // The limits count the worker's own processor time, not the clock's:
        // at the lowest priority on a busy machine a file may take minutes
        // and still be read. A worker whose time stands still is blocked.
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer still;
        still.start();
        const qint64 cpuAtStart = p.cpuTimeMs();
        qint64 cpuSeen = cpuAtStart;
        for (;;) {
            const auto r = p.readLine(&line, kLookMs, int(mediaprotocol::kMaxAnswerLine));
            if (r == platform::WorkerProcess::Read::Line) {
                answered = true;
                break;
            }
            if (r == platform::WorkerProcess::Read::Ended || clock.elapsed() > m_wallLimitMs.load()) break;
            const qint64 cpu = p.cpuTimeMs();
            if (cpu < 0 || cpuAtStart < 0) {
                // Its time cannot be read: the clock's time stands for it.
                if (clock.elapsed() > m_cpuLimitMs.load()) break;
                continue;
            }
            if (cpu > cpuSeen) {
                cpuSeen = cpu;
                still.restart();
            }
            if (cpu - cpuAtStart > m_cpuLimitMs.load() || still.elapsed() > m_blockedLimitMs.load()) break;
        }
    }
    slot->busy = false;
    if (!answered) return fail(true);
    QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 2 || fields.first() != id) return fail(true);
    fields.removeFirst();
    return fields;
}

void MediaWorkers::run(Slot* slot, bool first)
{
    try {
        // Left by workers killed in an earlier run, or in another player.
        if (first) removeLeftoverParts(thumbnailFolder());
        Job job;
        while (takeJob(&job)) {
            if (job.kind == Job::File)
                serveFile(slot, job);
            else if (job.kind == Job::Frame)
                serveFrame(slot, job);
            else if (job.kind == Job::Move)
                serveMove(job);
            job = Job();
        }
    } catch (...) {
        // Nothing may leave the thread; the worker ends with it.
    }
    slot->process.stop();
    slot->pid = -1;
}

bool MediaWorkers::programKnownMissing() const
{
    const qint64 at = m_missingAtMs.load();
    return at >= 0 && steadyMs() - at < kMissingLookAgainMs;
}

void MediaWorkers::serveFile(Slot* slot, const Job& job)
{
    if (!slot->process.isRunning() && programKnownMissing()) {
        finishFile(job.path, -1);
        return;
    }
    const QString image = thumbnailPath(job.path);
    const bool haveImage = QFileInfo::exists(image);
    const QByteArray request = haveImage ? "length " + field(job.path) : "cover " + field(job.path) + ' ' + field(image);
    bool workerFailed = false;
    const QList<QByteArray> a = ask(slot, request, haveImage ? QString() : image, &workerFailed);
    qint64 ms = -1;
    bool ok = false;
    // A music file's answer ends with its four tags.
    const bool lengthAnswer = haveImage && (a.size() == 2 || a.size() == 6) && a[0] == "length";
    const bool coverAnswer = !haveImage && (a.size() == 3 || a.size() == 7) && a[0] == "cover";
    if (lengthAnswer) ms = a[1].toLongLong(&ok);
    if (coverAnswer) ms = a[2].toLongLong(&ok);
    if ((lengthAnswer || coverAnswer) && a.size() >= 6) takeTags(job.path, a.mid(a.size() - 4));
    if (workerFailed) {
        // Timed out, crashed or killed: perhaps only the machine was busy,
        // or the worker was ended from outside. Once more, after the rest.
        std::lock_guard<std::mutex> g(m_mutex);
        const bool dropped = m_droppedInHand.contains(job.path);
        if (!job.again && !dropped && !m_stopping && !m_queue.isTagDropped(job.tag)) {
            m_queue.pushAgain(job.path, job.tag);
            releaseInHand(job.path);
            --m_busy;
            m_ready.notify_one();
            return;
        }
    }
    finishFile(job.path, ok && ms >= 0 ? ms / 1000 : -1);
}

void MediaWorkers::takeTags(const QString& path, const QList<QByteArray>& fields)
{
    QStringList texts;
    for (const QByteArray& f : fields) {
        std::string raw;
        if (!f.startsWith('=') || !mediaprotocol::unescape(f.mid(1).toStdString(), &raw)) return;
        // Tags are UTF-8 as the decoder library gives them; anything else
        // comes out as replacement characters.
        texts << QString::fromUtf8(raw.data(), int(raw.size()));
    }
    const MediaTags tags = MediaTags::fromFields(texts[0], texts[1], texts[2], texts[3]);
    // Told with the files done: the picture is in place by then.
    QMetaObject::invokeMethod(this, [this, path, tags] {
        m_tags.insert(path, tags);
        emit tagsRead(path);
    }, Qt::QueuedConnection);
}

bool MediaWorkers::audioTags(const QString& path, MediaTags* tags) const
{
    const auto it = m_tags.constFind(path);
    if (it == m_tags.constEnd()) return false;
    if (tags) *tags = *it;
    return true;
}

void MediaWorkers::requestTags(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || m_tags.contains(path)) return;
    queueFile(path, 0);
    preferPaths({path});
}

void MediaWorkers::serveFrame(Slot* slot, const Job& job)
{
    bool workerFailed = false;
    const QList<QByteArray> a = ask(slot,
                                    "frame " + field(job.path) + ' ' + QByteArray::number(job.second) + ' ' +
                                        QByteArray::number(job.size.width()) + ' ' +
                                        QByteArray::number(job.size.height()),
                                    QString(), &workerFailed);
    QImage image;
    if ((a.size() == 2 || a.size() == 3) && a[0] == "frame" && a[1] != "-")
        image = QImage::fromData(QByteArray::fromBase64(a[1]), "JPEG");
    // The second the picture shows (its key frame's), kept with it.
    bool shownOk = false;
    const int shown = a.size() == 3 ? a[2].toInt(&shownOk) : -1;
    if (!image.isNull())
        image.setText(QString::fromLatin1(kShownSecondKey),
                      QString::number(shownOk && shown >= 0 && shown <= job.second ? shown : job.second));
    const QString path = job.path;
    const int second = job.second;
    const QSize size = job.size;
    QMetaObject::invokeMethod(this, [this, path, second, size, image] {
        m_frames.insert(path, second, size, image);
        emit frameReady(path, second, image);
    }, Qt::QueuedConnection);
    std::lock_guard<std::mutex> g(m_mutex);
    --m_busy;
}

void MediaWorkers::serveMove(const Job& job)
{
    const QString fromImage = thumbnailPath(job.path);
    const QString toImage = thumbnailPath(job.to);
    // Asked now, after the lists changed: a row that moved on again (or
    // went) since leaves its picture to nobody, and the row at the new name
    // has its own request queued.
    const bool fromNamed = rowpaths::isNamed(job.path);
    const bool toNamed = rowpaths::isNamed(job.to);
    bool changed = false;
    if (toNamed && !QFileInfo::exists(toImage)) {
        // An existing picture is never replaced.
        if (fromNamed)
            changed = QFile::copy(fromImage, toImage);
        else
            changed = diskrename::renameNoReplace(fromImage, toImage) == diskrename::Result::Done;
    }
    if (!fromNamed && QFileInfo::exists(fromImage)) changed = QFile::remove(fromImage) || changed;
    std::lock_guard<std::mutex> g(m_mutex);
    m_moving = false;
    if (!m_moves.empty()) m_ready.notify_one();
    if (changed) scheduleNotice();
}

void MediaWorkers::releaseInHand(const QString& path)
{
    auto it = m_inHand.find(path);
    if (it != m_inHand.end() && --it.value() <= 0) {
        m_inHand.erase(it);
        m_droppedInHand.remove(path);
        // Moves that waited for this request, in the order they came.
        QList<QString> targets = m_movesAfter.values(path);
        m_movesAfter.remove(path);
        for (int i = targets.size() - 1; i >= 0; --i) m_moves.emplace_back(path, targets.at(i));
        if (!targets.isEmpty()) m_ready.notify_one();
    }
}

void MediaWorkers::finishFile(const QString& path, qint64 seconds)
{
    std::lock_guard<std::mutex> g(m_mutex);
    --m_busy;
    releaseInHand(path);
    if (seconds >= 0) m_doneLengths.insert(path, seconds);
    scheduleNotice();
}

void MediaWorkers::scheduleNotice()
{
    const bool idle = m_busy == 0 && m_queue.isEmpty() && m_moves.empty();
    if (m_noticeQueued && !idle) return;
    m_noticeQueued = true;
    // The last of a run is told at once, a run still going after a pause.
    QMetaObject::invokeMethod(this, [this, idle] {
        if (idle)
            deliverFiles();
        else
            QTimer::singleShot(kNoticeGatherMs, this, [this] { deliverFiles(); });
    }, Qt::QueuedConnection);
}

void MediaWorkers::deliverFiles()
{
    QVariantMap lengths;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_noticeQueued) return;
        m_noticeQueued = false;
        lengths.swap(m_doneLengths);
    }
    if (m_stopping) return;
    emit coversChanged();
    emit filesDone(lengths);
}

void MediaWorkers::stop()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stopping.store(true);
        m_queue.clear();
        m_moves.clear();
        m_movesAfter.clear();
        m_frameWaiting = false;
        m_ready.notify_all();
    }
    for (auto& s : m_slots) s->process.interrupt();
    for (auto& s : m_slots)
        if (s->thread.joinable()) s->thread.join();
}
