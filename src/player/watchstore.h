#pragma once
// WatchStore: which files were watched, kept across runs for every file,
// local or under a cloud link, with no limit on their number.
//
// A file is watched once playback reached its end or went past
// kWatchedFraction of its length (or the user marked it so); in progress
// while the ResumeStore beside this store keeps a place for it; otherwise
// new. Files are known by the ResumeStore's keys (localKey, cloudKey), so a
// renamed or moved file takes its mark along when its key is moved here.
// Removing a row from the library forgets nothing.
//
// The marks live in a JSON file of their own (by default
// "watched-files.json" in the data directory, beside the resume positions),
// never in the library file. The file is read on a thread of its own when
// the store is made; marks changed meanwhile are kept and merged with what
// it held. Every change made within one turn of the event loop goes out in
// one write: the file is rewritten whole and atomically, owner-only, on a
// thread of the store's own (the list is put into words there too), in the
// order of the changes; the store's end writes what is pending and waits.
//
// mark() is the lookup the painting code calls: it answers from memory,
// never from a file. Everything but the reading and writing runs on the
// thread that owns the store.
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class ResumeStore;
namespace platform {
class LatestWriter;
}

class WatchStore : public QObject
{
    Q_OBJECT
public:
    enum class State { New, InProgress, Watched };
    struct Mark
    {
        State state = State::New;
        // In progress: how far the kept place is into the file, 0…1.
        double fraction = 0;
    };

    static constexpr double kWatchedFraction = 0.9;
    // A larger file is not ours (or is damaged): it is not read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // Longer keys are not kept (no path or link is this long).
    static constexpr int kMaxKeyLength = 8192;

    // `resume`: where the places of files in progress are kept (not owned).
    explicit WatchStore(const QString& filePath, ResumeStore* resume = nullptr, QObject* parent = nullptr);
    // Writes what is pending and waits for it.
    ~WatchStore() override;

    // <data directory>/watched-files.json
    static QString defaultFilePath();
    // Whether a file that played to `positionMs` of `lengthMs` (or to its
    // end, `endReached`) counts as watched. An unknown length (0 or less)
    // only counts with the end reached.
    static bool reachesWatched(qint64 positionMs, qint64 lengthMs, bool endReached);

    Mark mark(const QString& key) const;
    bool isWatched(const QString& key) const { return m_watched.contains(key); }
    // Marks the files watched or not; unwatched also forgets their places
    // in the ResumeStore. One write for all of them.
    void setWatched(const QStringList& keys, bool watched);
    void setWatched(const QString& key, bool watched) { setWatched(QStringList{key}, watched); }
    // A file moved: its mark (and its place) go to the new key.
    void moveFile(const QString& fromKey, const QString& toKey);

    int count() const { return m_watched.size(); }
    // Grows with every change of a mark or a place: what was worked out
    // from the marks is still true while it stays.
    quint64 revision() const { return m_revision; }
    QString filePath() const { return m_path; }
    ResumeStore* resumeStore() const;

    // The file was read (and merged with the changes made meanwhile).
    bool isLoaded() const { return m_loaded; }
    // Waits for the file to be read and merges it at once.
    void waitForLoad();
    // Hands the pending changes to the writer now instead of at the end of
    // this turn of the event loop.
    void flush();
    // Waits until every change made so far is on the disk (or failed).
    void waitForWrites();
    // False when the last write that ended failed (the file is then unchanged).
    bool lastSaveOk() const;

signals:
    // A mark or a place changed.
    void changed();

private:
    struct Loader;
    void applyLoad();
    void touch();
    void scheduleFlush();
    bool validKey(const QString& key) const { return !key.isEmpty() && key.size() <= kMaxKeyLength; }

    QString m_path;
    QPointer<ResumeStore> m_resume;
    QSet<QString> m_watched;
    // Unmarked before the file was read: not taken from it.
    QSet<QString> m_removedEarly;
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_flushQueued = false;
    // Moves of marks not known before the file was read.
    QVector<QPair<QString, QString>> m_earlyMoves;
    QVector<QPair<QString, QString>> m_placeMoves;
    QStringList m_placesForgotten;
    quint64 m_revision = 0;
    std::unique_ptr<Loader> m_loader;
    std::unique_ptr<platform::LatestWriter> m_writer;
};

// The store the views look marks up in (installed by the application; none
// in tests that do not install one).
void setWatchStore(WatchStore* store);
WatchStore* watchStore();
