#pragma once
// MediaWorkers: the player's media workers, one process per processor (the
// quillmediaworker program beside the player). They make the thumbnails,
// read the lengths of local files and the preview frames of the seek bar, so
// that decoding untrusted files never happens in the player's own process.
//
// A worker that crashes, answers nonsense or passes the time limit of one
// request is killed and a fresh one takes its place at the next request; the
// request in hand fails (no picture, no length). Workers start on the first
// request and end with stop().
//
// Order of work: a preview frame first (only the latest one asked for), then
// the thumbnails of rows on screen, then the queued files, taking turns
// between the imports that queued them, so that a file added after a large
// import does not wait for all of it.
#include "app/mediaqueue.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MediaWorkers : public QObject
{
    Q_OBJECT
public:
    explicit MediaWorkers(int workerCount, QObject* parent = nullptr);
    ~MediaWorkers() override;

    // The worker program: QMP_MEDIA_WORKER when it names an executable,
    // else "quillmediaworker" in the player's own folder; empty when there
    // is none (then every request fails at once).
    static QString findProgram();

    // Thumbnail (when none exists at its path) and length of a local file.
    // `tag` names the import that asked (0 for single files); a path that is
    // already waiting is not queued twice, it moves to the later asker.
    void queueFile(const QString& path, quint64 tag);
    // The files of an import, or single files, that have not begun are dropped.
    void dropTag(quint64 tag);
    void dropPath(const QString& path);
    // These files, when still waiting, go before every other file.
    void preferPaths(const QStringList& paths);
    int waitingFiles() const;

    // A preview frame of `path` at `second`, `size` pixels. A frame made
    // before comes back at once through `cached` (returns true); otherwise
    // it is asked for, replacing any earlier frame not begun, and arrives
    // through frameReady. GUI thread only. The picture is the key frame at
    // or before `second`; the second it shows is in the image's text under
    // kShownSecondKey (shownSecond()).
    static constexpr const char* kShownSecondKey = "qmp-shown-second";
    static int shownSecond(const QImage& frame, int fallback);
    bool requestFrame(const QString& path, int second, const QSize& size, QImage* cached);

    // Longest time one request may take (milliseconds).
    void setTimeLimit(int ms) { m_limitMs.store(ms); }
    int timeLimit() const { return m_limitMs.load(); }
    // Workers killed and replaced so far (crashed, timed out, nonsense).
    int restarts() const { return m_restarts.load(); }
    // Process ids of the workers running now; of those with a request in
    // hand when busyOnly.
    QList<qint64> workerPids(bool busyOnly = false) const;
    // Ends every worker (a request in hand is cut off) and their threads.
    void stop();
    bool isStopped() const { return m_stopping.load(); }

signals:
    // A run of files is done: their pictures are in place (or could not be
    // made); `lengths` maps each file whose length was read to its seconds.
    void filesDone(QVariantMap lengths);
    void frameReady(QString path, int second, QImage image);

private:
    struct Frame
    {
        QString path;
        int second = 0;
        QSize size;
    };
    struct Job
    {
        enum Kind { None, File, Frame } kind = None;
        QString path;
        int second = 0;
        QSize size;
    };
    struct Slot;

    void run(Slot* slot);
    bool takeJob(Job* job);
    void finishFile(const QString& path, qint64 seconds);
    void deliverFiles();
    // Sends one request and waits for its answer; a worker that fails is
    // replaced. Returns the answer's fields after the id (empty on failure).
    QList<QByteArray> ask(Slot* slot, const QByteArray& request);

    const int m_count;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_limitMs{10000};
    std::atomic<int> m_restarts{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    MediaQueue m_queue;
    bool m_frameWaiting = false;
    Frame m_frame;
    int m_busy = 0;
    // Finished files not yet told, and whether a notice is on its way.
    QVariantMap m_doneLengths;
    int m_doneCount = 0;
    bool m_noticeQueued = false;

    // GUI thread only.
    QCache<QString, QImage> m_frames{400};
    void startThreads();
};
