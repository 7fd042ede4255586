/*
 * Keeps LibraryChange records in an append-only file: a 16-byte header (magic, format version, a
 * zero word), then frames of a little-endian length, a CRC-32 and the encoded change. append
 * frames a change and queues it in memory under m_mutex; the thread that open starts (run) gathers
 * queued bytes into batches, writes and syncs them through writeBatch, and moves m_written up to
 * the number of changes appended so far. sync waits for everything appended before it, mark gives
 * the file's end after a sync, and dropBefore pauses that thread to replace the file with a fresh
 * header and the bytes from a given offset. read parses a file and tells a cut-off tail from
 * damage in the middle.
 */
#include "library/libraryjournal.h"

#include "library/crashpoints.h"
#include "library/librarylog.h"
#include "library/librarywrites.h"
#include "platform/filesync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMagic[8] = {'Q', 'M', 'P', 'J', 'R', 'N', 'L', '\n'};
// Eight bytes of magic, four of version, four of zero.
constexpr qint64 kHeaderBytes = 16;
// 16 << 20 is 16 MiB: a length above it is read as damage, not as a record.
constexpr quint32 kMaxRecordBytes = 16u << 20;
// A batch waits this long for more changes before it goes to the disk.
constexpr auto kBatchWindow = std::chrono::milliseconds(150);
// A batch stops waiting once this many bytes are queued.
constexpr int kBatchBytes = 256 * 1024;

quint32 le32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // Little-endian whatever the host: bytes 01 00 00 00 give 1.
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

void putLe32(QByteArray* out, quint32 v)
{
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out->append(b, 4);
}

quint32 crcOf(const char* data, quint32 n)
{
    // zlib's CRC-32, started from the seed that crc32(0, Z_NULL, 0) returns.
    return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), n));
}

QByteArray header()
{
    QByteArray h(kMagic, 8);
    putLe32(&h, LibraryJournal::kFormatVersion);
    putLe32(&h, 0);
    return h;
}

// The record at offset p of bytes, decoded into *change; false when there is
// no whole, intact record there.
bool recordAt(const QByteArray& bytes, qint64 p, LibraryChange* change, qint64* next)
{
    const qint64 n = bytes.size();
    // Eight bytes are needed for the length and the CRC alone.
    if (n - p < 8) return false;
    const quint32 len = le32(bytes.constData() + p);
    const quint32 crc = le32(bytes.constData() + p + 4);
    // A zero length is refused, and the payload must fit in what is left: with 100 bytes, p at 16
    // and len 80, 80 > 76 fails.
    if (len == 0 || len > kMaxRecordBytes || qint64(len) > n - p - 8) return false;
    const char* payload = bytes.constData() + p + 8;
    if (crcOf(payload, len) != crc) return false;
    // A payload whose CRC matches but that decode refuses also ends the read there.
    if (!LibraryChange::decode(QByteArray::fromRawData(payload, int(len)), change)) return false;
    *next = p + 8 + len;
    return true;
}

bool writeAll(int fd, const char* data, qint64 n, int* err)
{
    while (n > 0) {
        // write may take only part of the bytes; the loop goes on from where it stopped, and an
        // interrupted call is retried.
        const ssize_t put = ::write(fd, data, size_t(n));
        if (put < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        data += put;
        n -= put;
    }
    return true;
}

QString errorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

QString LibraryJournal::fileNameFor(const QString& libraryFile) { return libraryFile + QStringLiteral(".journal"); }

void LibraryJournal::crashPoint(const char* point) { libraryCrashPoint(point); }

LibraryJournal::ReadResult LibraryJournal::read(const QString& path, bool keepAside)
{
    ReadResult r;
    const QFileInfo info(path);
    // Neither a file nor a link: the default result. A dangling link goes on, fails to open and is
    // reported Unreadable.
    if (!info.exists() && !info.isSymLink()) return r;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcLibrary).noquote() << "library journal cannot be read, left alone:" << path;
        r.status = ReadResult::Unreadable;
        return r;
    }
    const QByteArray bytes = file.readAll();
    r.fileBytes = bytes.size();
    if (bytes.size() < kHeaderBytes) {
        // Made, and cut short before its header was whole: it holds nothing.
        if (!QByteArray(kMagic, 8).startsWith(bytes.left(8))) {
            r.status = ReadResult::Unreadable;
            return r;
        }
        // A file shorter than the header that begins with the magic was cut off while being made:
        // empty is Complete, a part is TailDropped.
        r.status = bytes.isEmpty() ? ReadResult::Complete : ReadResult::TailDropped;
        return r;
    }
    if (bytes.left(8) != QByteArray(kMagic, 8)) {
        qCWarning(lcLibrary).noquote() << "not a library journal, left alone:" << path;
        r.status = ReadResult::Unreadable;
        return r;
    }
    const quint32 version = le32(bytes.constData() + 8);
    if (version > kFormatVersion) {
        qCWarning(lcLibrary).noquote() << "library journal of a newer format" << version << "left alone:" << path;
        r.status = ReadResult::Newer;
        return r;
    }
    // Version 0 is never written, so it is not a journal.
    if (version == 0) {
        r.status = ReadResult::Unreadable;
        return r;
    }
    qint64 p = kHeaderBytes;
    for (;;) {
        LibraryChange c;
        qint64 next = 0;
        if (!recordAt(bytes, p, &c, &next)) break;
        r.changes.append(c);
        p = next;
    }
    r.goodBytes = p;
    // Every byte was read as a record.
    if (p == bytes.size()) {
        r.status = ReadResult::Complete;
        return r;
    }
    // Damage at p: at the end (an append a crash cut short) when no good
    // record follows it; in the middle otherwise.
    bool goodAfter = false;
    // Looks for an intact record at every later offset: one means the damage lies in the middle,
    // and records after it are still not read.
    for (qint64 q = p + 1; q + 8 < bytes.size() && !goodAfter; ++q) {
        LibraryChange c;
        qint64 next = 0;
        goodAfter = recordAt(bytes, q, &c, &next);
    }
    if (!goodAfter) {
        qCWarning(lcLibrary).noquote() << "library journal: last" << (bytes.size() - p) << "bytes cut short, dropped";
        r.status = ReadResult::TailDropped;
        return r;
    }
    r.status = ReadResult::ReadUpToDamage;
    qCWarning(lcLibrary).noquote() << "library journal damaged at byte" << p << ", read up to it:" << path;
    // Without keepAside the damaged bytes are only reported.
    if (!keepAside) return r;
    const QString stem = path + QStringLiteral("-damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    // Adds -1, -2 and so on until the name is free, counting a dangling link as taken.
    for (int i = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++i)
        aside = stem + QLatin1Char('-') + QString::number(i);
    QFile out(aside);
    // NewOnly never overwrites; only the bytes from the damage on are kept, readable by the owner
    // only, and synced.
    if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && out.write(bytes.mid(int(p))) == bytes.size() - p &&
        out.flush()) {
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        platform::syncFile(out.handle(), nullptr);
        r.keptAside = aside;
    } else {
        qCWarning(lcLibrary).noquote() << "library journal: the damaged part could not be kept aside:" << aside;
    }
    return r;
}

LibraryJournal::LibraryJournal(const QString& path) : m_path(path) {}

LibraryJournal::~LibraryJournal()
{
    {
        // m_stop set under the lock, so run sees it: it returns once the queue is empty, or after
        // a last failed write.
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
}

bool LibraryJournal::isOpen() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fd >= 0;
}

QString LibraryJournal::errorString() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_error;
}

bool LibraryJournal::open(qint64 goodBytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Already open: true, with no second writer thread.
    if (m_fd >= 0) return true;
    const QByteArray native = QFile::encodeName(m_path);
    int err = 0;
    // goodBytes is what read found intact: the file is kept up to there.
    if (goodBytes >= kHeaderBytes) {
        // Keep what was read; what follows it (a torn append) goes.
        const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && ::ftruncate(fd, goodBytes) == 0 && platform::syncFile(fd, &err) &&
            ::lseek(fd, 0, SEEK_END) == goodBytes) {
            m_fd = fd;
            m_fileBytes = goodBytes;
        } else {
            err = err ? err : errno;
            if (fd >= 0) ::close(fd);
        }
    } else {
        // A new journal: its header on the disk before it takes its name.
        const QString temp = m_path + QStringLiteral(".new");
        const QByteArray tempNative = QFile::encodeName(temp);
        const int fd = ::open(tempNative.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray h = header();
        if (fd >= 0 && writeAll(fd, h.constData(), h.size(), &err) && platform::syncFile(fd, &err) &&
            ::rename(tempNative.constData(), native.constData()) == 0) {
            platform::syncFolder(QFileInfo(m_path).absolutePath(), nullptr);
            noteLibraryBytes(h.size());
            m_fd = fd;
            m_fileBytes = h.size();
        } else {
            err = err ? err : errno;
            if (fd >= 0) ::close(fd);
            ::unlink(tempNative.constData());
        }
    }
    if (m_fd < 0) {
        m_error = errorText(err);
        qCWarning(lcLibrary).noquote() << "library journal cannot be written:" << m_path << m_error;
        return false;
    }
    // The writer starts only once m_fd is set, under the lock.
    m_thread = std::thread([this] { run(); });
    return true;
}

quint64 LibraryJournal::append(const LibraryChange& change)
{
    // Encoded and framed outside the lock.
    const QByteArray payload = change.encode();
    QByteArray frame;
    frame.reserve(payload.size() + 8);
    putLe32(&frame, quint32(payload.size()));
    putLe32(&frame, crcOf(payload.constData(), quint32(payload.size())));
    frame += payload;
    std::lock_guard<std::mutex> g(m_mutex);
    m_pending += frame;
    ++m_appended;
    // A batch that could not be written is tried again with the next change.
    m_failed = false;
    m_wake.notify_all();
    // The change's number: once synced() reaches it, the change is on the disk.
    return m_appended;
}

bool LibraryJournal::sync()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_fd < 0) return false;
    // Only changes appended before this call are waited for.
    const quint64 target = m_appended;
    m_failed = false;
    m_syncAsked = true;
    m_wake.notify_all();
    // Ends on success, on a failed batch, or when stopping; the return tells which.
    m_done.wait(lock, [&] { return m_written >= target || m_failed || m_stop; });
    return m_written >= target;
}

quint64 LibraryJournal::synced() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_written;
}

qint64 LibraryJournal::size() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Includes bytes still queued in memory.
    return m_fileBytes + m_pending.size();
}

void LibraryJournal::setSyncedCallback(std::function<void(quint64, bool)> callback)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_onSynced = std::move(callback);
}

void LibraryJournal::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // After a failure, queued bytes wait until an append or a sync clears m_failed.
        m_wake.wait(lock, [this] { return m_stop || (!m_pending.isEmpty() && !m_paused && !m_failed) || m_syncAsked; });
        // Stopping with bytes still queued writes them first.
        if (m_stop && m_pending.isEmpty()) return;
        // Paused or nothing queued: waiting sync calls are woken to check their condition again.
        if (m_paused || m_pending.isEmpty()) {
            m_syncAsked = false;
            m_done.notify_all();
            continue;
        }
        // A batch: the changes of the next moment go to the disk together.
        if (!m_syncAsked && !m_stop && m_pending.size() < kBatchBytes)
            m_wake.wait_for(lock, kBatchWindow,
                            [this] { return m_stop || m_syncAsked || m_pending.size() >= kBatchBytes; });
        // dropBefore may have paused the writer during the wait; the bytes stay queued.
        if (m_paused) continue;
        m_syncAsked = false;
        QByteArray bytes;
        bytes.swap(m_pending);
        // Taken under the same lock as the swap, so last counts every frame in bytes.
        const quint64 last = m_appended;
        // Non-zero while a batch is written: dropBefore waits for it to end.
        m_inFlight = last;
        // Unlocked while writing, so append never waits on the disk.
        lock.unlock();
        const bool ok = writeBatch(bytes, last);
        lock.lock();
        m_inFlight = 0;
        if (!ok) {
            // Kept for the next try (the next change, or a sync).
            m_pending.prepend(bytes);
            m_failed = true;
        }
        std::function<void(quint64, bool)> told = m_onSynced;
        m_done.notify_all();
        lock.unlock();
        // Called outside the lock, with last on success or the count already written on failure.
        if (told) told(ok ? last : m_written, ok);
        lock.lock();
        // At the end, a batch the disk refuses is tried once, not forever:
        // the owner was told, and what did not reach the disk stays unsaved.
        if (!ok && m_stop) return;
    }
}

bool LibraryJournal::writeBatch(QByteArray bytes, quint64 last)
{
    int fd;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        fd = m_fd;
    }
    int err = 0;
    // The end before writing, to cut a partly written batch back to.
    const qint64 before = ::lseek(fd, 0, SEEK_END);
    bool ok;
    if (hasLibraryCrashPointHook() && bytes.size() > 1) {
        // For the crash tests: a batch caught half written.
        const qint64 half = bytes.size() / 2;
        ok = writeAll(fd, bytes.constData(), half, &err);
        crashPoint("append-half-written");
        ok = ok && writeAll(fd, bytes.constData() + half, bytes.size() - half, &err);
    } else {
        ok = writeAll(fd, bytes.constData(), bytes.size(), &err);
    }
    if (ok) crashPoint("append-written");
    ok = ok && platform::syncFile(fd, &err);
    if (!ok) {
        // A part written: cut back, so the next batch starts on a record.
        if (before >= 0 && ::ftruncate(fd, before) == 0) ::lseek(fd, before, SEEK_SET);
        std::lock_guard<std::mutex> g(m_mutex);
        m_error = errorText(err);
        qCWarning(lcLibrary).noquote() << "library journal not written:" << m_path << m_error;
        return false;
    }
    noteLibraryBytes(bytes.size());
    crashPoint("append-synced");
    std::lock_guard<std::mutex> g(m_mutex);
    m_fileBytes += bytes.size();
    // Every change up to last is now on the disk.
    m_written = last;
    m_error.clear();
    return true;
}

qint64 LibraryJournal::mark()
{
    // After the sync the file's end follows every written change; a later dropBefore from here
    // keeps changes appended after the mark.
    sync();
    std::lock_guard<std::mutex> g(m_mutex);
    return m_fileBytes;
}

bool LibraryJournal::dropBefore(qint64 from)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_fd < 0) return false;
    // Appends wait in memory meanwhile; the batch under way ends first.
    m_paused = true;
    // Waits for the batch under way; run itself checks m_paused before taking the next one.
    m_done.wait(lock, [this] { return m_inFlight == 0; });
    const int oldFd = m_fd;
    // With the writer paused, the file's end cannot move until m_paused is cleared.
    const qint64 end = m_fileBytes;
    lock.unlock();

    int err = 0;
    bool ok = false;
    int fd = -1;
    const QString temp = m_path + QStringLiteral(".new");
    const QByteArray tempNative = QFile::encodeName(temp);
    const QByteArray native = QFile::encodeName(m_path);
    QByteArray kept;
    // An offset inside the header or past the end leaves the journal as it is.
    if (from >= kHeaderBytes && from <= end) {
        kept.resize(int(end - from));
        // pread does not move the descriptor's offset, which appends rely on.
        ok = ::pread(oldFd, kept.data(), size_t(kept.size()), from) == kept.size();
        if (!ok) err = errno;
    }
    if (ok) {
        fd = ::open(tempNative.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray h = header();
        ok = fd >= 0 && writeAll(fd, h.constData(), h.size(), &err) &&
             writeAll(fd, kept.constData(), kept.size(), &err) && platform::syncFile(fd, &err);
        if (fd < 0 && !err) err = errno;
    }
    if (ok) crashPoint("replace-journal-written");
    // Renamed only after the new file is synced: a crash leaves the old journal or the new one
    // whole.
    if (ok && ::rename(tempNative.constData(), native.constData()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok) {
        platform::syncFolder(QFileInfo(m_path).absolutePath(), nullptr);
        noteLibraryBytes(kHeaderBytes + kept.size());
        crashPoint("replace-journal-renamed");
    } else {
        if (fd >= 0) ::close(fd);
        ::unlink(tempNative.constData());
    }

    lock.lock();
    if (ok) {
        ::close(oldFd);
        m_fd = fd;
        ::lseek(m_fd, 0, SEEK_END);
        m_fileBytes = kHeaderBytes + kept.size();
    } else {
        m_error = errorText(err);
        qCWarning(lcLibrary).noquote() << "library journal not replaced:" << m_path << m_error;
    }
    // Queued appends now go on to the current file.
    m_paused = false;
    m_wake.notify_all();
    return ok;
}
