#pragma once
// ResumeStore: where files stopped before their end, so that playing one
// again can offer to continue from there.
//
// The positions live in a small JSON file of their own (by default
// "resume-positions.json" in the data directory), rewritten whole and
// atomically after every change. The writing (and its wait for the disk)
// happens on a thread of the store's own, never on the caller's: writes
// follow each other in the order of the changes, a later state is never
// overwritten by an earlier one (a state not yet written when a newer one
// comes is skipped), and the store's end waits for the last one. At most capacity() files are kept; the one
// least recently touched goes first. Each file is known by a key:
// localKey(path) for a file on disk, cloudKey(link, fileId) for a file
// under a cloud link. Keys never hold a stream address (those carry keys).
//
// The file is read again whenever another process has replaced it since our
// last look, so two running players do not undo each other's changes.
// Everything but the writing runs on the thread that owns the store.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace platform {
class LatestWriter;
}

class ResumeStore : public QObject
{
    Q_OBJECT
public:
    // A position is kept only past the first kMarginMs and more than
    // kMarginMs before the end.
    static constexpr qint64 kMarginMs = 30000;
    static constexpr int kDefaultCapacity = 3000;
    // A larger file is not ours (or is damaged): it is not read.
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    // Longer keys are not kept (no path or link is this long).
    static constexpr int kMaxKeyLength = 8192;

    explicit ResumeStore(const QString& filePath, QObject* parent = nullptr);
    // Waits for the writes under way.
    ~ResumeStore() override;

    // <data directory>/resume-positions.json
    static QString defaultFilePath();
    static QString localKey(const QString& path);
    static QString cloudKey(const QString& link, const QString& fileId);

    // A file stopped at `positionMs` of `durationMs`:
    //  - past the first 30 s and more than 30 s before the end: kept;
    //  - within the last 30 s (it was as good as finished): forgotten;
    //  - within the first 30 s, or without a known duration: what was kept
    //    before stays (a quick look does not lose a place).
    void noteStop(const QString& key, qint64 positionMs, qint64 durationMs);
    // The file played to its end, or its place is no longer wanted.
    void forget(const QString& key);
    // Where the file stopped, in milliseconds; -1 when nothing is kept.
    qint64 position(const QString& key);

    // Several files' places forgotten together: one write.
    void forgetMany(const QStringList& keys);
    // Files that moved (renamed, or their folder was): their places go to
    // the new keys, in one write. A place already kept at a new key stays.
    void moveMany(const QVector<QPair<QString, QString>>& moves);
    // The place kept in memory, without looking at the file (for painting):
    // position and duration in milliseconds, false when none is kept.
    bool peek(const QString& key, qint64* positionMs, qint64* durationMs) const;

    int count();
    int capacity() const { return cap; }
    // Drops the oldest entries at once when there are more than `n`.
    void setCapacity(int n);
    QString filePath() const { return path; }
    // False when the last write that ended failed (the file is then
    // unchanged); after waitForWrites(), the last write of all.
    bool lastSaveOk() const;
    // Waits until every change made so far is on the disk (or failed).
    void waitForWrites();

signals:
    // The places in memory changed (a stop noted, a place forgotten or
    // moved, the file read again).
    void changed();

private:
    struct Entry
    {
        qint64 position = 0;
        qint64 duration = 0;
        // Milliseconds since the epoch of the last change; orders the entries.
        qint64 touched = 0;
    };

    void refresh();
    void load();
    void save();
    void trim();
    qint64 nextStamp();
    bool validKey(const QString& key) const;

    QString path;
    int cap = kDefaultCapacity;
    QHash<QString, Entry> entries;
    bool loaded = false;
    // What the file looked like when we last read or wrote it.
    QDateTime seenModified;
    qint64 seenSize = -1;
    qint64 lastStamp = 0;
    // The writes, in order, on a thread of their own.
    std::unique_ptr<platform::LatestWriter> writer;
    // The writer's count of finished writes when we last looked.
    quint64 seenWrites = 0;
};
