/*
 * Keeps the set of file keys marked as watched, backed by a JSON file that a Loader reads once on
 * its own thread and hands back through a queued applyLoad. Until that read is applied, changes
 * live only in memory, together with the removals and moves made early; applyLoad replays these on
 * the keys it read before merging, and the file is never written before then. Forgotten and moved
 * resume places are sent to the ResumeStore in batches at flush, which scheduleFlush runs once per
 * event-loop turn. mark combines both stores for display, and touch bumps a revision and emits
 * changed whenever either store changes.
 */
#include "player/watchstore.h"

#include "bridge/bg.h"
#include "bridge/logcategories.h"
#include "platform/atomicfile.h"
#include "platform/latestwriter.h"
#include "player/resumestore.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {
const char* const kFormat = "quill-watched-files";
const int kVersion = 1;

// A function-local QPointer becomes null when the store is destroyed, so watchStore then returns
// null.
QPointer<WatchStore>& installed()
{
    static QPointer<WatchStore> store;
    return store;
}
} // namespace

void setWatchStore(WatchStore* store) { installed() = store; }
WatchStore* watchStore() { return installed().data(); }

// Reads the file once, on a thread of its own, and then has the store take
// what it read on its own thread.
struct WatchStore::Loader
{
    Loader(const QString& path, int maxKey, WatchStore* store)
    {
        thread = std::thread([this, path, maxKey, store] {
            QSet<QString> keys = read(path, maxKey);
            {
                std::lock_guard<std::mutex> g(lock);
                result = std::move(keys);
                // done is set under the lock; applyLoad returns without effect until it is true.
                done = true;
            }
            // The store joins this thread before it goes, so it is there.
            QMetaObject::invokeMethod(store, [store] { store->applyLoad(); }, Qt::QueuedConnection);
        });
    }
    ~Loader() { join(); }
    void join()
    {
        if (thread.joinable()) thread.join();
    }

    // Every problem with the file yields an empty set, so the store keeps only what was marked in
    // memory.
    static QSet<QString> read(const QString& path, int maxKey)
    {
        QSet<QString> keys;
        const QFileInfo info(path);
        if (!info.exists()) return keys;
        if (!info.isFile() || info.size() > kMaxFileBytes) {
            qCWarning(lcPlayer) << "watched: file ignored:" << path;
            return keys;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcPlayer) << "watched: cannot read" << path;
            return keys;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
        const QJsonObject root = doc.object();
        // A document that is not an object gives an empty root, which fails the format check.
        if (err.error != QJsonParseError::NoError || root.value("format").toString() != kFormat) {
            qCWarning(lcPlayer) << "watched: file unreadable, starting afresh:" << path;
            return keys;
        }
        const QJsonArray list = root.value("watched").toArray();
        keys.reserve(list.size());
        for (const QJsonValue& v : list) {
            const QString key = v.toString();
            // Non-string entries turn into empty strings and are dropped, together with keys
            // longer than maxKey.
            if (!key.isEmpty() && key.size() <= maxKey) keys.insert(key);
        }
        return keys;
    }

    std::thread thread;
    std::mutex lock;
    QSet<QString> result;
    bool done = false;
};

namespace {
QByteArray watchedWords(const QSet<QString>& keys)
{
    QStringList sorted(keys.cbegin(), keys.cend());
    // Sorting makes the same set always serialise to the same bytes.
    std::sort(sorted.begin(), sorted.end());
    const QJsonObject root{{"format", kFormat}, {"version", kVersion}, {"watched", QJsonArray::fromStringList(sorted)}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
} // namespace

WatchStore::WatchStore(const QString& filePath, ResumeStore* resume, QObject* parent)
    : QObject(parent), m_path(filePath), m_resume(resume), m_writer(new platform::LatestWriter(filePath, QStringLiteral("watched"), lcPlayer))
{
    if (m_resume) {
        // The places are read now, once; painting only looks at memory.
        m_resume->count();
        // Changes to resume places can change marks, so they bump the revision too.
        connect(m_resume, &ResumeStore::changed, this, &WatchStore::touch);
    }
    // The loader starts last because its queued applyLoad uses this object.
    m_loader.reset(new Loader(filePath, kMaxKeyLength, this));
}

WatchStore::~WatchStore()
{
    // What was marked before the file was read is merged with it and
    // written too; nobody hears of it any more.
    blockSignals(true);
    m_loader->join();
    // The queued applyLoad may not have run yet; after the join the result is ready, and flush
    // writes the merged set.
    applyLoad();
    flush();
    m_writer.reset();
}

ResumeStore* WatchStore::resumeStore() const { return m_resume.data(); }

QString WatchStore::defaultFilePath()
{
    const std::string dir = bg::System().locationPath(bg::System::DataLocation);
    return QString::fromStdString(dir) + QStringLiteral("/watched-files.json");
}

bool WatchStore::reachesWatched(qint64 positionMs, qint64 lengthMs, bool endReached)
{
    if (endReached) return true;
    if (lengthMs <= 0 || positionMs < 0) return false;
    // The position must be strictly past the fraction; a zero or negative length counts only when
    // the end was reached.
    return double(positionMs) > kWatchedFraction * double(lengthMs);
}

WatchStore::Mark WatchStore::mark(const QString& key) const
{
    // A watched key reports fraction 1. Otherwise a resume place with a positive duration gives
    // progress clamped to 0..1: 30000 of 120000 gives 0.25.
    Mark m;
    if (m_watched.contains(key)) {
        m.state = State::Watched;
        m.fraction = 1;
        return m;
    }
    qint64 position = 0, duration = 0;
    if (m_resume && m_resume->peek(key, &position, &duration) && duration > 0) {
        m.state = State::InProgress;
        m.fraction = std::clamp(double(position) / double(duration), 0.0, 1.0);
    }
    return m;
}

void WatchStore::setWatched(const QStringList& keys, bool watched)
{
    bool any = false;
    for (const QString& key : keys) {
        if (!validKey(key)) continue;
        if (watched) {
            if (m_watched.contains(key)) continue;
            m_watched.insert(key);
            m_removedEarly.remove(key);
        } else {
            // Unwatching always forgets the resume place, even for a key that was not marked, and
            // this alone is enough to schedule a flush.
            m_placesForgotten << key;
            // A removal before the load is remembered so applyLoad drops the key from what it
            // read.
            if (!m_loaded) m_removedEarly.insert(key);
            if (!m_watched.remove(key)) continue;
        }
        any = true;
    }
    if (any) m_dirty = true;
    if (any || !m_placesForgotten.isEmpty()) {
        scheduleFlush();
        touch();
    }
}

// The resume place always moves; before the load, a key unknown in memory is replayed on the
// file's keys.
void WatchStore::moveFile(const QString& fromKey, const QString& toKey)
{
    if (!validKey(fromKey) || !validKey(toKey) || fromKey == toKey) return;
    // Where the file was in progress: its place moves along (all the moves
    // of one turn in one write of the resume file).
    m_placeMoves.append(qMakePair(fromKey, toKey));
    if (!m_loaded && !m_watched.contains(fromKey)) {
        // Not known yet: the file may hold it. Moved once it is read.
        m_earlyMoves.append(qMakePair(fromKey, toKey));
        scheduleFlush();
        return;
    }
    if (m_watched.remove(fromKey)) {
        m_watched.insert(toKey);
        m_removedEarly.remove(toKey);
        // The old key is recorded as removed so the file's copy cannot bring it back when the read
        // is merged.
        if (!m_loaded) m_removedEarly.insert(fromKey);
        m_dirty = true;
        touch();
    }
    scheduleFlush();
}

void WatchStore::touch()
{
    ++m_revision;
    emit changed();
}

void WatchStore::scheduleFlush()
{
    // Any number of changes within one event-loop turn lead to a single flush.
    if (m_flushQueued) return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void WatchStore::flush()
{
    m_flushQueued = false;
    // Resume forgets and moves also wait for the load, then go out in one call each.
    if (m_resume && m_loaded) {
        if (!m_placesForgotten.isEmpty()) m_resume->forgetMany(m_placesForgotten);
        m_placesForgotten.clear();
        if (!m_placeMoves.isEmpty()) m_resume->moveMany(m_placeMoves);
        m_placeMoves.clear();
    }
    // The file is not replaced before it was read: it would lose its marks.
    if (!m_loaded || !m_dirty) return;
    m_dirty = false;
    // The writer gets a copy of the set, and serialisation runs inside the submitted function.
    m_writer->submit([keys = m_watched] { return watchedWords(keys); });
}

void WatchStore::applyLoad()
{
    // Idempotent: reached from the queued call, the destructor and waitForLoad.
    if (m_loaded) return;
    QSet<QString> read;
    {
        std::lock_guard<std::mutex> g(m_loader->lock);
        if (!m_loader->done) return;
        read = std::move(m_loader->result);
        m_loader->result = QSet<QString>();
    }
    // Early removals apply first, then moves in order: if the file holds A and A was moved to B
    // before the load, A is dropped and B added.
    for (const QString& key : qAsConst(m_removedEarly)) read.remove(key);
    for (const auto& move : qAsConst(m_earlyMoves))
        if (read.remove(move.first)) read.insert(move.second);
    if (read.isEmpty()) {
        // Nothing kept yet: what was marked meanwhile is all there is.
    } else if (m_watched.isEmpty()) {
        m_watched = std::move(read);
    } else {
        m_watched.unite(read);
    }
    m_removedEarly.clear();
    m_earlyMoves.clear();
    m_loaded = true;
    // flush writes only if something was marked meanwhile, and it also sends the queued resume
    // work.
    flush();
    touch();
}

void WatchStore::waitForLoad()
{
    // Blocks the calling thread until the read has finished, then applies it at once.
    m_loader->join();
    applyLoad();
}

void WatchStore::waitForWrites() { m_writer->waitIdle(); }

bool WatchStore::lastSaveOk() const
{
    return m_writer->state().lastOk;
}
