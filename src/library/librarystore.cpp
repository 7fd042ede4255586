/*
 * Turns the recorder's changes into appends to a journal that is only used once start-up reading
 * is over. beginLoad reads and opens the journal on a worker thread. takeReplay and open join that
 * thread before touching m_read, m_opened or m_openError, so only one thread uses them at a time.
 * Until open succeeds, changes made during the load wait in m_early; open appends them first, or
 * drops them when the journal cannot be used. Syncs end on the journal's thread and are posted
 * back here to become synced().
 */
#include "library/librarystore.h"

#include "library/librarylog.h"

#include <algorithm>

#include <QFileInfo>
#include <QMetaObject>
#include <QMetaObject>
#include <QPointer>

LibraryStore::LibraryStore(QObject* parent)
    : QObject(parent), m_recorder(new LibraryRecorder([this](const LibraryChange& c) { take(c); }, this))
{
}

LibraryStore::~LibraryStore()
{
    if (m_reading.joinable()) m_reading.join();
    // The journal's thread ends (writing what waits) before this object goes.
    m_journal.reset();
}

void LibraryStore::beginLoad(const QString& libraryFile)
{
    // Runs once: a call while loading or after open does nothing, so a joinable m_reading is never
    // overwritten.
    if (m_loading || m_journal) return;
    m_loading = true;
    m_journalPath = LibraryJournal::fileNameFor(libraryFile);
    const QString path = m_journalPath;
    m_reading = std::thread([this, path] {
        m_read = LibraryJournal::read(path);
        using Status = LibraryJournal::ReadResult::Status;
        // A newer or unreadable journal is neither opened nor cut; open() sees the same status and
        // refuses it.
        if (m_read.status == Status::Newer || m_read.status == Status::Unreadable) return;
        auto journal = std::make_unique<LibraryJournal>(path);
        if (journal->open(m_read.goodBytes)) m_opened = std::move(journal);
        else m_openError = journal->errorString();
    });
}

QVector<LibraryChange> LibraryStore::takeReplay(Found* found)
{
    if (m_reading.joinable()) m_reading.join();
    QVector<LibraryChange> changes;
    if (found) {
        found->status = m_read.status;
        found->keptAside = m_read.keptAside;
        found->changes = m_read.changes.size();
    }
    changes.swap(m_read.changes);
    // The swap leaves m_read.changes empty, so a second call returns only m_early.
    changes += m_early;
    return changes;
}

bool LibraryStore::open()
{
    if (m_reading.joinable()) m_reading.join();
    if (m_journal) return true;
    m_loading = false;
    using Status = LibraryJournal::ReadResult::Status;
    if (m_read.status == Status::Newer || m_read.status == Status::Unreadable) {
        // Not ours to change: the whole file is saved instead.
        m_early.clear();
        return false;
    }
    std::unique_ptr<LibraryJournal> journal = std::move(m_opened);
    // No journal and no error means the reading thread never ran (no beginLoad), so the journal is
    // opened here instead.
    if (!journal && m_openError.isEmpty()) {
        journal = std::make_unique<LibraryJournal>(m_journalPath);
        if (!journal->open(m_read.goodBytes)) m_openError = journal->errorString();
    }
    if (!m_openError.isEmpty()) {
        qCWarning(lcLibrary).noquote() << "library changes are saved whole:" << m_openError;
        m_openError.clear();
        m_early.clear();
        return false;
    }
    const QPointer<LibraryStore> self(this);
    // The posted call checks self again, so a sync that ends after this object is gone reaches
    // nothing.
    journal->setSyncedCallback([self](quint64 upTo, bool ok) {
        // On the journal's thread: told on this object's.
        QMetaObject::invokeMethod(
            self.data(), [self, upTo, ok] { if (self) self->journalSynced(upTo, ok); }, Qt::QueuedConnection);
    });
    m_journal = std::move(journal);
    // m_appended keeps the last number returned; hasUnsavedChanges compares it with the journal's
    // synced number.
    for (const LibraryChange& c : qAsConst(m_early)) m_appended = m_journal->append(c);
    m_early.clear();
    m_read = LibraryJournal::ReadResult();
    return true;
}

void LibraryStore::take(const LibraryChange& change)
{
    if (m_journal) {
        m_appended = m_journal->append(change);
        return;
    }
    // With no journal and no load under way, the change is not kept anywhere.
    if (m_loading) m_early.append(change);
}

void LibraryStore::journalSynced(quint64 upTo, bool ok)
{
    // A late report of an earlier sync cannot move m_synced back.
    if (ok) m_synced = std::max(m_synced.load(), upTo);
    emit synced(ok);
}

bool LibraryStore::hasUnsavedChanges() const
{
    // While loading, only the changes held in memory count as unsaved.
    if (m_loading) return !m_early.isEmpty();
    return m_journal && m_journal->synced() < m_appended;
}

bool LibraryStore::syncNow()
{
    if (!m_journal) return false;
    const bool ok = m_journal->sync();
    if (ok) m_synced = std::max(m_synced.load(), m_journal->synced());
    return ok;
}

QString LibraryStore::errorString() const { return m_journal ? m_journal->errorString() : QString(); }

qint64 LibraryStore::journalBytes() const { return m_journal ? m_journal->size() : 0; }

qint64 LibraryStore::mark() { return m_journal ? m_journal->mark() : 0; }

bool LibraryStore::dropBefore(qint64 mark) { return m_journal && m_journal->dropBefore(mark); }

bool LibraryStore::wantsCompaction(qint64 libraryBytes, bool idle) const
{
    if (!m_journal) return false;
    // A journal of a few changes is never worth a rewrite of a large file;
    // one as large as a small library always is.
    constexpr qint64 kSmall = 64 * 1024;
    // Only journal bytes past the first 16 count; with none past them there is nothing to rewrite.
    const qint64 bytes = journalBytes() - 16;
    if (bytes <= 0) return false;
    // No library file yet (a first start): the journal's changes make one.
    if (libraryBytes <= 0) return true;
    if (idle) return bytes >= libraryBytes / 64;
    // Example: a 1 MB library is rewritten past 128 KB of journal, or past 16 KB when idle. A 200
    // KB library is rewritten past 64 KB, or past 3200 bytes when idle.
    return bytes >= std::max(libraryBytes / 8, kSmall);
}
