/*
 * Keeps resume positions in a hash and mirrors it to a JSON file through a LatestWriter. Each
 * change first calls refresh(), which rereads the file only when its time or size differs from
 * what this store last read or wrote. It then edits the hash, trims it to the capacity by oldest
 * stamp, and hands a full snapshot to save(). Stamps from nextStamp() strictly increase, also
 * across reloads, because load() raises lastStamp to the newest stamp it read.
 */
#include "player/resumestore.h"

#include "bridge/logcategories.h"
#include "bridge/bg.h"
#include "platform/atomicfile.h"
#include "platform/latestwriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {
const char* const kFormat = "quill-resume-positions";
const int kVersion = 1;
} // namespace

ResumeStore::ResumeStore(const QString& filePath, QObject* parent)
    : QObject(parent), path(filePath), writer(new platform::LatestWriter(filePath, QStringLiteral("resume"), lcPlayer))
{
}

ResumeStore::~ResumeStore() = default;

bool ResumeStore::lastSaveOk() const
{
    return writer->state().lastOk;
}

void ResumeStore::waitForWrites() { writer->waitIdle(); }

QString ResumeStore::defaultFilePath()
{
    const std::string dir = bg::System().locationPath(bg::System::DataLocation);
    return QString::fromStdString(dir) + QStringLiteral("/resume-positions.json");
}

QString ResumeStore::localKey(const QString& filePath)
{
    if (filePath.isEmpty()) return QString();
    // A relative path is made absolute against the current directory and cleaned, so "a/../b.mkv"
    // and "b.mkv" give one key.
    return QStringLiteral("file:") + QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

QString ResumeStore::cloudKey(const QString& link, const QString& fileId)
{
    if (link.isEmpty() || fileId.isEmpty()) return QString();
    // The newline keeps ("ab","c") and ("a","bc") apart.
    return QStringLiteral("link:") + link + QLatin1Char('\n') + fileId;
}

bool ResumeStore::validKey(const QString& key) const
{
    return !key.isEmpty() && key.size() <= kMaxKeyLength;
}

void ResumeStore::noteStop(const QString& key, qint64 positionMs, qint64 durationMs)
{
    // With a duration of 600000 ms: a stop at 580000 leaves 20000, within the margin, so the place
    // is forgotten; a stop at 20000 changes nothing; a stop at 300000 is stored.
    if (!validKey(key) || durationMs <= 0 || positionMs < 0) return;
    positionMs = std::min(positionMs, durationMs);
    if (durationMs - positionMs <= kMarginMs) {
        forget(key);
        return;
    }
    if (positionMs <= kMarginMs) return;
    refresh();
    Entry& e = entries[key];
    e.position = positionMs;
    e.duration = durationMs;
    e.touched = nextStamp();
    // Trimming never drops this entry: its stamp is the newest.
    trim();
    save();
    emit changed();
}

void ResumeStore::forget(const QString& key)
{
    if (!validKey(key)) return;
    refresh();
    if (entries.remove(key) > 0) {
        save();
        emit changed();
    }
}

void ResumeStore::forgetMany(const QStringList& keys)
{
    refresh();
    int removed = 0;
    for (const QString& key : keys)
        if (validKey(key)) removed += entries.remove(key);
    if (removed > 0) {
        save();
        emit changed();
    }
}

void ResumeStore::moveMany(const QVector<QPair<QString, QString>>& moves)
{
    refresh();
    bool moved = false;
    for (const auto& m : moves) {
        if (!validKey(m.first) || !validKey(m.second) || m.first == m.second) continue;
        const auto it = entries.find(m.first);
        if (it == entries.end()) continue;
        const Entry e = *it;
        entries.erase(it);
        // If the new key already has a place, that place stays and the moved one is dropped, yet
        // the old key is still erased and a write follows.
        if (!entries.contains(m.second)) entries.insert(m.second, e);
        moved = true;
    }
    if (moved) {
        save();
        emit changed();
    }
}

bool ResumeStore::peek(const QString& key, qint64* positionMs, qint64* durationMs) const
{
    // Memory only, without refresh(), so another process's changes show up only after a refreshing
    // call.
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) return false;
    if (positionMs) *positionMs = it->position;
    if (durationMs) *durationMs = it->duration;
    return true;
}

qint64 ResumeStore::position(const QString& key)
{
    if (!validKey(key)) return -1;
    refresh();
    const auto it = entries.constFind(key);
    return it == entries.constEnd() ? -1 : it->position;
}

int ResumeStore::count()
{
    refresh();
    return entries.size();
}

void ResumeStore::setCapacity(int n)
{
    // Capacities below 1 become 1; a write follows only if trimming dropped entries.
    cap = std::max(1, n);
    refresh();
    const int before = entries.size();
    trim();
    if (entries.size() != before) {
        save();
        emit changed();
    }
}

qint64 ResumeStore::nextStamp()
{
    // Strictly increasing, so that order survives changes within one
    // millisecond and a clock set back.
    lastStamp = std::max(lastStamp + 1, QDateTime::currentMSecsSinceEpoch());
    return lastStamp;
}

void ResumeStore::trim()
{
    if (entries.size() <= cap) return;
    std::vector<std::pair<qint64, QString>> byAge;
    byAge.reserve(size_t(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) byAge.emplace_back(it->touched, it.key());
    const size_t drop = size_t(entries.size() - cap);
    // Moves the `drop` pairs with the smallest stamps (ties broken by key) to the front without a
    // full sort; those are removed.
    std::nth_element(byAge.begin(), byAge.begin() + long(drop), byAge.end());
    for (size_t i = 0; i < drop; ++i) entries.remove(byAge[i].second);
}

void ResumeStore::refresh()
{
    if (loaded) {
        const platform::LatestWriter::State written = writer->state();
        // Our own newer state is on its way to the file: what the file
        // holds now is older.
        if (!written.idle) return;
        // What our own writes left there is no news.
        if (written.goodWrites != seenWrites) {
            // The time and size the writer recorded for its last good write become the baseline
            // compared below.
            seenWrites = written.goodWrites;
            seenModified = written.modified;
            seenSize = written.size;
        }
    }
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    // A file that appeared, vanished, or changed in time or size since the baseline is read again
    // whole.
    if (loaded && modified == seenModified && size == seenSize) return;
    load();
    emit changed();
}

void ResumeStore::load()
{
    // Marked loaded with its baseline before reading, so a missing or unreadable file is not
    // reread until it changes.
    loaded = true;
    entries.clear();
    seenWrites = writer->state().goodWrites;
    QFile file(path);
    const QFileInfo info(path);
    seenModified = info.exists() ? info.lastModified() : QDateTime();
    seenSize = info.exists() ? info.size() : -1;
    if (!info.exists()) return;
    if (!info.isFile() || info.size() > kMaxFileBytes) {
        qCWarning(lcPlayer) << "resume: positions file ignored:" << path;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlayer) << "resume: cannot read" << path;
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    const QJsonObject root = doc.object();
    // A parse error or a foreign format leaves the store empty; the next save() rewrites the file.
    if (err.error != QJsonParseError::NoError || root.value("format").toString() != kFormat) {
        qCWarning(lcPlayer) << "resume: positions file unreadable, starting afresh:" << path;
        return;
    }
    for (const QJsonValue& v : root.value("positions").toArray()) {
        const QJsonObject o = v.toObject();
        const QString key = o.value("key").toString();
        const double pos = o.value("position").toDouble(-1);
        const double dur = o.value("duration").toDouble(-1);
        const double touched = o.value("touched").toDouble(0);
        // Only what noteStop() could have written.
        if (!validKey(key) || !(dur > 0) || !(pos > kMarginMs) || !(dur - pos > kMarginMs) || dur > 1e15)
            continue;
        Entry e;
        e.position = qint64(pos);
        e.duration = qint64(dur);
        e.touched = qint64(std::clamp(touched, 0.0, 1e15));
        auto it = entries.find(key);
        // For a key listed twice, the entry with the later stamp wins.
        if (it == entries.end() || it->touched < e.touched) entries.insert(key, e);
        lastStamp = std::max(lastStamp, e.touched);
    }
    trim();
}

void ResumeStore::save()
{
    std::vector<std::pair<qint64, QString>> byAge;
    byAge.reserve(size_t(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) byAge.emplace_back(it->touched, it.key());
    // Entries are written oldest first.
    std::sort(byAge.begin(), byAge.end());
    QJsonArray list;
    for (const auto& [touched, key] : byAge) {
        const Entry& e = entries[key];
        list.append(QJsonObject{{"key", key},
                                {"position", double(e.position)},
                                {"duration", double(e.duration)},
                                {"touched", double(touched)}});
    }
    const QJsonObject root{{"format", kFormat}, {"version", kVersion}, {"positions", list}};

    // The document is captured by value; the lambda given to the writer turns it into compact
    // bytes.
    writer->submit([doc = QJsonDocument(root)] { return doc.toJson(QJsonDocument::Compact); });
}
