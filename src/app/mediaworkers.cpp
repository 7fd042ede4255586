/*
 * Runs a pool of threads, each driving one worker process, to measure media lengths, write cover
 * images and render single frames. queueFile and requestFrame store work under m_mutex and wake a
 * thread. takeJob hands out the pending frame before any queued file; only one frame request is
 * held, and a newer one replaces it. ask sends one id-tagged line and reads one answer, stopping
 * the worker on any failure. File results gather in m_doneLengths and reach the object's thread as
 * filesDone; frames go to the m_frames cache and frameReady. stop clears the work, interrupts the
 * workers and joins the threads.
 */
#include "app/mediaworkers.h"

#include "library/fileiteminfo.h"
#include "mediaworker/mediaprotocol.h"
#include "platform/workerprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <unistd.h>

namespace {

// How long finished files gather before the window hears of them while more
// are coming: one notice per run, not one per file.
constexpr int kNoticeGatherMs = 150;

// The path goes out in the file system's encoding, escaped by mediaprotocol before it is joined
// into the space-separated request.
QByteArray field(const QString& path) { return QByteArray::fromStdString(mediaprotocol::escape(QFile::encodeName(path).toStdString())); }

} // namespace

// One thread and its worker process. pid and busy are atomic because workerPids reads them from
// other threads. serial numbers the requests so an answer can be matched to its request.
struct MediaWorkers::Slot
{
    platform::WorkerProcess process;
    std::thread thread;
    std::atomic<qint64> pid{-1};
    std::atomic<bool> busy{false};
    quint64 serial = 0;
};

// There is at least one worker, even for a count of zero or below.
MediaWorkers::MediaWorkers(int workerCount, QObject* parent) : QObject(parent), m_count(qMax(1, workerCount)) {}

MediaWorkers::~MediaWorkers() { stop(); }

// When QMP_MEDIA_WORKER is set, it alone decides: if it names no executable file, no worker is
// found, and the program beside the application is not tried.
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

// Threads start on the first request, once only. m_started stays true, so none are started again
// after stop.
void MediaWorkers::startThreads()
{
    // With m_mutex held.
    if (m_started.exchange(true) || m_stopping) return;
    for (int i = 0; i < m_count; ++i) {
        m_slots.emplace_back(new Slot);
        Slot* slot = m_slots.back().get();
        slot->thread = std::thread([this, slot] { run(slot); });
    }
}

// Empty paths and anything after stop are ignored. Each file wakes one waiting thread.
void MediaWorkers::queueFile(const QString& path, quint64 tag)
{
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_stopping) return;
    startThreads();
    m_queue.push(path, tag);
    m_ready.notify_one();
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

// With busyOnly set, only workers in the middle of a request are listed. A slot without a running
// worker (pid -1) is never listed.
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

// Returns the second that run wrote into the image. A missing, unreadable or negative value gives
// fallback.
int MediaWorkers::shownSecond(const QImage& frame, int fallback)
{
    bool ok = false;
    const int second = frame.text(QString::fromLatin1(kShownSecondKey)).toInt(&ok);
    return ok && second >= 0 ? second : fallback;
}

// The cache key is path, newline, second, @, width x height, e.g. "a.mkv\n42@320x180". A hit
// returns true with a copy. A miss queues the request and returns false; the picture arrives later
// through frameReady. m_frames is read without the mutex because it is only written in the queued
// call on this object's thread.
bool MediaWorkers::requestFrame(const QString& path, int second, const QSize& size, QImage* cached)
{
    const QString key = path + QLatin1Char('\n') + QString::number(second) + QLatin1Char('@') +
                        QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
    if (QImage* image = m_frames.object(key)) {
        if (cached) *cached = *image;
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

// Blocks until there is work or stop. Each job taken counts in m_busy; finishFile, or the frame
// branch of run, counts it down.
bool MediaWorkers::takeJob(Job* job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping) return false;
        if (m_frameWaiting) {
            m_frameWaiting = false;
            job->kind = Job::Frame;
            job->path = m_frame.path;
            job->second = m_frame.second;
            job->size = m_frame.size;
            ++m_busy;
            return true;
        }
        if (m_queue.take(&job->path)) {
            job->kind = Job::File;
            ++m_busy;
            return true;
        }
        m_ready.wait(lock);
    }
}

// Returns the answer's fields after the echoed id. It returns an empty list when no worker could
// be started or the exchange failed. A failure stops the process so the next request starts a
// fresh one, counted in m_restarts unless stopping.
QList<QByteArray> MediaWorkers::ask(Slot* slot, const QByteArray& request)
{
    platform::WorkerProcess& p = slot->process;
    auto fail = [&](bool restart) {
        p.stop();
        slot->pid = -1;
        if (restart && !m_stopping) ++m_restarts;
        return QList<QByteArray>();
    };
    // A worker that ended while idle (killed from outside) is replaced
    // before the request, which it never saw.
    if (p.isRunning() && p.hasEnded()) {
        slot->pid = -1;
        ++m_restarts;
    }
    // The worker is started on demand and given this process's id after --parent.
    if (!p.isRunning()) {
        const QString program = findProgram();
        if (program.isEmpty()) return {};
        if (!p.start(program, {QStringLiteral("--parent"), QString::number(::getpid())})) return {};
        slot->pid = p.pid();
    }
    // stop() may have come between the start and here: then it interrupts
    // nothing, so look again.
    if (m_stopping) return fail(false);
    // Each request carries a new id. For example, request "7 length <path>" must be answered "7
    // length 93000"; any other first field counts as a failed worker.
    const QByteArray id = QByteArray::number(++slot->serial);
    slot->busy = true;
    const bool sent = p.writeLine(id + ' ' + request);
    QByteArray line;
    const bool answered =
        sent && p.readLine(&line, m_limitMs.load(), int(mediaprotocol::kMaxAnswerLine)) == platform::WorkerProcess::Read::Line;
    slot->busy = false;
    if (!answered) return fail(true);
    QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 2 || fields.first() != id) return fail(true);
    fields.removeFirst();
    return fields;
}

void MediaWorkers::run(Slot* slot)
{
    try {
        Job job;
        while (takeJob(&job)) {
            if (job.kind == Job::File) {
                // If the image already exists, only the length is asked. Otherwise the worker
                // writes the cover to the image path and gives the length as the third field.
                const QString image = thumbnailPath(job.path);
                const bool haveImage = QFileInfo::exists(image);
                const QByteArray request = haveImage ? "length " + field(job.path)
                                                     : "cover " + field(job.path) + ' ' + field(image);
                const QList<QByteArray> a = ask(slot, request);
                qint64 ms = -1;
                bool ok = false;
                if (haveImage && a.size() == 2 && a[0] == "length") ms = a[1].toLongLong(&ok);
                // Milliseconds become whole seconds, e.g. 93500 gives 93. A failed or malformed
                // answer reports -1, which is counted but stores no length.
                if (!haveImage && a.size() == 3 && a[0] == "cover") ms = a[2].toLongLong(&ok);
                // A worker cut off while writing leaves at most its own
                // temporary file, never half a picture at the image's name.
                finishFile(job.path, ok && ms >= 0 ? ms / 1000 : -1);
            } else if (job.kind == Job::Frame) {
                const QList<QByteArray> a =
                    ask(slot, "frame " + field(job.path) + ' ' + QByteArray::number(job.second) + ' ' +
                                  QByteArray::number(job.size.width()) + ' ' + QByteArray::number(job.size.height()));
                QImage image;
                // A "-" in place of the data means no picture. The frame is still announced, with
                // a null image, so the caller hears of it.
                if ((a.size() == 2 || a.size() == 3) && a[0] == "frame" && a[1] != "-")
                    image = QImage::fromData(QByteArray::fromBase64(a[1]), "JPEG");
                // The second the picture shows (its key frame's), kept with it.
                bool shownOk = false;
                // The shown second is kept only if it is not past the second asked for. For
                // example, asking 42 with an answer of 40 stores 40, and an answer of 45 stores
                // 42.
                const int shown = a.size() == 3 ? a[2].toInt(&shownOk) : -1;
                if (!image.isNull())
                    image.setText(QString::fromLatin1(kShownSecondKey),
                                  QString::number(shownOk && shown >= 0 && shown <= job.second ? shown : job.second));
                const QString path = job.path;
                const int second = job.second;
                const QSize size = job.size;
                // The cache insert and the signal run on the object's thread. Failed frames are
                // announced but not cached, so a later request tries again.
                QMetaObject::invokeMethod(this, [this, path, second, size, image] {
                    if (!image.isNull()) {
                        const QString key = path + QLatin1Char('\n') + QString::number(second) + QLatin1Char('@') +
                                            QString::number(size.width()) + QLatin1Char('x') +
                                            QString::number(size.height());
                        m_frames.insert(key, new QImage(image));
                    }
                    emit frameReady(path, second, image);
                }, Qt::QueuedConnection);
                std::lock_guard<std::mutex> g(m_mutex);
                --m_busy;
            }
            // Reset so no path or size carries into the next job.
            job = Job();
        }
    } catch (...) {
        // Nothing may leave the thread; the worker ends with it.
    }
    // Reached on stop or after an exception, so the process ends with its thread and its pid is
    // cleared.
    slot->process.stop();
    slot->pid = -1;
}

// Called from worker threads.
void MediaWorkers::finishFile(const QString& path, qint64 seconds)
{
    std::lock_guard<std::mutex> g(m_mutex);
    --m_busy;
    if (seconds >= 0) m_doneLengths.insert(path, seconds);
    ++m_doneCount;
    const bool idle = m_busy == 0 && m_queue.isEmpty();
    // While a notice is pending, more files only add to m_doneLengths. The run's last file still
    // queues another notice, so the end is told at once.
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

// Runs on the object's thread. A second call for a batch already delivered finds m_noticeQueued
// cleared and returns. After stop, the lengths are dropped without a signal.
void MediaWorkers::deliverFiles()
{
    QVariantMap lengths;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_noticeQueued) return;
        m_noticeQueued = false;
        lengths.swap(m_doneLengths);
        m_doneCount = 0;
    }
    if (!m_stopping) emit filesDone(lengths);
}

// Clears the waiting work and wakes every thread so takeJob returns false. Each worker process is
// then interrupted and every thread joined here, so no run outlives the call.
void MediaWorkers::stop()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_stopping.exchange(true)) {
            // Already stopping: only the joining below is left (done once).
        }
        m_queue.clear();
        m_frameWaiting = false;
        m_ready.notify_all();
    }
    for (auto& s : m_slots) s->process.interrupt();
    for (auto& s : m_slots)
        if (s->thread.joinable()) s->thread.join();
}
