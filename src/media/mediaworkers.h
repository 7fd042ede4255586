#pragma once
// MediaWorkers: the player's media workers, one process per processor (the
// quillmediaworker program beside the player). They make the thumbnails,
// read the lengths of local files and the preview frames of the seek bar, so
// that decoding untrusted files never happens in the player's own process.
//
// Limits of one request: the processor time the worker spends on it (10 s;
// a worker at the lowest priority on a busy machine may take far longer by
// the clock and is left to finish), the time it may go without using the
// processor at all (30 s: a decoder blocked on a read that never ends), and
// a generous limit of the clock's time (10 minutes: one that wakes now and
// then and blocks again). A worker that passes one, crashes, answers
// nonsense or is killed from outside is ended and a fresh one takes its
// place at the next request; the file it had in hand is asked for once more
// after every other file, and only a second failure leaves it without
// picture and length. Each worker may take at most 1 GiB of address space
// beyond its start. Workers start on the first request and end with stop().
//
// Order of work: pictures that move with a renamed file, then a preview
// frame (only the latest one asked for), then the files of rows on screen,
// then the queued files, taking turns between the imports that queued them,
// so that a file added after a large import does not wait for all of it;
// last the second tries.
#include "media/framecache.h"
#include "media/mediaqueue.h"
#include "media/mediarequests.h"

#include <QHash>
#include <QImage>
#include <QMultiHash>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class MediaWorkers : public MediaRequests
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
    // The same for many files at once (a scan hands them over in groups).
    void queueFiles(const QStringList& paths, quint64 tag);
    // The files of an import, or single files, that have not begun are dropped.
    void dropTag(quint64 tag);
    // No row names the file any more: it is not served (nor tried again).
    void dropPath(const QString& path);
    // The file moved from `from` to `to`: its picture moves along (copied
    // while a row still names `from`; removed when `to` has one already and
    // no row names `from`). Done on a worker thread, after the request in
    // hand for `from` (if any) has ended.
    void moveCover(const QString& from, const QString& to);
    int waitingFiles() const;
    bool isWaiting(const QString& path) const;

    // MediaRequests (GUI thread).
    void preferPaths(const QStringList& paths) override;
    bool requestFrame(const QString& path, int second, const QSize& size, QImage* cached) override;
    bool audioTags(const QString& path, MediaTags* tags) const override;
    void requestTags(const QString& path) override;

    // Processor time one request may use, time it may go without using any,
    // and the clock's time it may take (milliseconds).
    void setTimeLimits(int cpuMs, int blockedMs, int wallMs = 600000);
    int cpuLimit() const { return m_cpuLimitMs.load(); }
    int blockedLimit() const { return m_blockedLimitMs.load(); }
    int wallLimit() const { return m_wallLimitMs.load(); }
    // Address space a worker may take beyond its start (MiB; 0 for no cap);
    // for workers started from now on.
    void setMemoryLimitMb(int mb) { m_memoryMb.store(mb); }
    int workerCount() const { return m_count; }
    // Workers ended and replaced so far (crashed, timed out, nonsense).
    int restarts() const { return m_restarts.load(); }
    // Process ids of the workers running now; of those with a request in
    // hand when busyOnly.
    QList<qint64> workerPids(bool busyOnly = false) const;
    // Bytes of preview frames kept.
    qint64 frameCacheBytes() const { return m_frames.bytes(); }
    // Ends every worker (a request in hand is cut off) and their threads.
    void stop();
    bool isStopped() const { return m_stopping.load(); }

    // Removes the temporary picture files ("<image>.part-<pid>") that
    // workers no longer running left in `folder` (killed while writing);
    // those of a media worker that runs are kept. Returns how many went.
    static int removeLeftoverParts(const QString& folder);

signals:
    // A run of files is done: their pictures are in place (or could not be
    // made); `lengths` maps each file whose length was read to its seconds.
    void filesDone(QVariantMap lengths);

private:
    struct Frame
    {
        QString path;
        int second = 0;
        QSize size;
    };
    struct Job
    {
        enum Kind { None, File, Frame, Move } kind = None;
        QString path;
        quint64 tag = 0;
        bool again = false;
        int second = 0;
        QSize size;
        QString to;
    };
    struct Slot;

    void run(Slot* slot, bool first);
    bool takeJob(Job* job);
    void serveFile(Slot* slot, const Job& job);
    void serveFrame(Slot* slot, const Job& job);
    void serveMove(const Job& job);
    // With m_mutex held: the request for path has ended; moves that waited
    // for it may go.
    void releaseInHand(const QString& path);
    void finishFile(const QString& path, qint64 seconds);
    // With m_mutex held: the window hears of what was done (at once when
    // nothing more is under way, else after a short gathering).
    void scheduleNotice();
    void deliverFiles();
    // Sends one request and waits for its answer; a worker that fails is
    // replaced (and the temporary file of `image`, when named, removed).
    // Returns the answer's fields after the id (empty on failure);
    // workerFailed tells a failure of the worker from no worker at all.
    QList<QByteArray> ask(Slot* slot, const QByteArray& request, const QString& image, bool* workerFailed);
    // Whether the worker program was found missing a moment ago: the files
    // asked for meanwhile end at once, without a look for it per file (it is
    // looked for again after a while: one installed meanwhile is found).
    bool programKnownMissing() const;

    const int m_count;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_cpuLimitMs{10000};
    std::atomic<int> m_blockedLimitMs{30000};
    std::atomic<int> m_wallLimitMs{600000};
    std::atomic<int> m_memoryMb{1024};
    std::atomic<int> m_restarts{0};
    // When the worker program was last found missing (-1: not missing).
    std::atomic<qint64> m_missingAtMs{-1};

    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    MediaQueue m_queue;
    bool m_frameWaiting = false;
    Frame m_frame;
    int m_busy = 0;
    // Pictures to move, in the order the files moved; one move at a time,
    // so that a chain of renames ends with the picture at the last name.
    std::deque<std::pair<QString, QString>> m_moves;
    bool m_moving = false;
    // Moves from a file whose request is in hand wait for it to end (the
    // picture is written at the old name meanwhile).
    QMultiHash<QString, QString> m_movesAfter;
    // Files whose request is in hand (one count per worker), and those of
    // them that no row names any more (not tried again).
    QHash<QString, int> m_inHand;
    QSet<QString> m_droppedInHand;
    // Finished files not yet told, and whether a notice is on its way.
    QVariantMap m_doneLengths;
    bool m_noticeQueued = false;

    // GUI thread only.
    FrameCache m_frames;
    // Tags of the music files read (by path).
    QHash<QString, MediaTags> m_tags;
    void takeTags(const QString& path, const QList<QByteArray>& fields);
    void startThreads();
};
