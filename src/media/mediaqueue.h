#pragma once
// MediaQueue: the files waiting for a media worker, and the order they are
// served in. Plain data (the caller locks): rows on screen first, then the
// queued files, the lanes of the imports that queued them taking turns, so
// that a file added after a large import does not wait for all of it; last
// the files asked for a second time after a worker failed on them.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>

class MediaQueue
{
public:
    // Queues path under tag (the import that asks, 0 for single files). A
    // path already waiting is not queued twice: it moves to the later tag.
    void push(const QString& path, quint64 tag);
    // Queues path once more after every other file, under the tag it was
    // asked for with (nothing happens when that tag was dropped meanwhile,
    // or when the path waits already).
    void pushAgain(const QString& path, quint64 tag);
    // Drops the waiting paths of a tag (a tag other than 0 stays dropped:
    // what its import still queues is not taken), or one path.
    void dropTag(quint64 tag);
    void dropPath(const QString& path);
    // These paths, when waiting, go before all others (in this order); not
    // those waiting for their second try.
    void prefer(const QStringList& paths);
    // The next path to serve, the tag it waits under, and whether it is its
    // second try; false when none waits.
    bool take(QString* path, quint64* tag = nullptr, bool* again = nullptr);
    bool isEmpty() const { return m_waiting.isEmpty(); }
    int size() const { return m_waiting.size(); }
    bool contains(const QString& path) const { return m_waiting.contains(path); }
    bool isTagDropped(quint64 tag) const { return tag != 0 && m_droppedTags.contains(tag); }
    void clear();

private:
    // path -> the tag it waits under. Lanes and the preferred list hold
    // paths in order; an entry that no longer matches is skipped when reached.
    QHash<QString, quint64> m_waiting;
    QSet<QString> m_preferred;
    std::deque<QString> m_urgent;
    std::map<quint64, std::deque<QString>> m_lanes;
    // Second tries, in the order the failures came; a path here waits under
    // its tag in m_waiting and is in m_again.
    std::deque<QString> m_againOrder;
    QSet<QString> m_again;
    quint64 m_lastLane = 0;
    bool m_served = false;
    QSet<quint64> m_droppedTags;
};
