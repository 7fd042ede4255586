#include "library/librarysaver.h"

#include "library/librarylog.h"
#include "library/librarystore.h"
#include "library/projectxml.h"
#include "library/usermessage.h"

#include <QFileInfo>

LibrarySaver::LibrarySaver(ProjectXml* file, QObject* parent) : QObject(parent), m_file(file)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(kDefaultIdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { rewriteIfWanted(true); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A save under way ends first; its end starts the next.
        if (m_file->isWriting()) return;
        if (changesWaiting()) startSave();
    });
    connect(m_file, &ProjectXml::written, this, &LibrarySaver::writtenInBackground);
}

LibrarySaver::~LibrarySaver() { m_timer.stop(); }

void LibrarySaver::useJournal(LibraryStore* store)
{
    m_store = store;
    m_timer.stop();
    connect(store, &LibraryStore::synced, this, &LibrarySaver::journalSynced);
}

bool LibrarySaver::hasUnsavedChanges() const { return m_store ? m_store->hasUnsavedChanges() : m_dirty; }

void LibrarySaver::journalSynced(bool ok)
{
    if (ok) {
        m_failureTold = false;
        emit saved(true);
        rewriteIfWanted(false);
        return;
    }
    tellFailure(m_store->errorString());
    emit saved(false);
}

void LibrarySaver::tellFailure(const QString& error)
{
    // Tried again at the next change and at the end; told once.
    qCWarning(lcLibrary).noquote() << "library not saved:" << error;
    if (m_failureTold) return;
    m_failureTold = true;
    showUserMessage(tr("提示"), tr("播放列表保存失败：%1\n下次修改或退出时将再次尝试保存。").arg(error));
}

void LibrarySaver::rewriteIfWanted(bool idle)
{
    if (!m_store || m_file->isWriting()) return;
    if (!m_store->wantsCompaction(QFileInfo(m_file->fileName()).size(), idle)) return;
    rewriteNow();
}

bool LibrarySaver::rewriteNow()
{
    if (!m_store || m_file->isWriting()) return false;
    // The file is rewritten from the lists as they are at the mark; once it
    // is on the disk, the journal keeps only what came after.
    const qint64 mark = m_store->mark();
    LibraryStore* store = m_store;
    return m_file->startWrite([store, mark] { store->dropBefore(mark); });
}

void LibrarySaver::noteChange()
{
    if (m_store) {
        // The journal has it; the file may be rewritten at the next pause.
        m_idle.start();
        return;
    }
    if (!changesWaiting()) m_waitingSince.start();
    ++m_changes;
    m_dirty = true;
    // The first change of a burst sets the time; later ones join it.
    if (!m_timer.isActive() && !m_file->isWriting()) m_timer.start(m_delayMs);
}

void LibrarySaver::markUnchanged()
{
    m_timer.stop();
    m_changesTaken = m_changesSaving = m_changes;
    m_dirty = false;
    m_soon = false;
}

void LibrarySaver::saveSoon()
{
    if (m_store) return rewriteIfWanted(false);
    if (!m_dirty) return;
    if (m_file->isWriting()) {
        m_soon = true;
        return;
    }
    m_timer.stop();
    startSave();
}

void LibrarySaver::startSave()
{
    m_soon = false;
    m_changesTaken = m_changesSaving = m_changes;
    if (!m_file->startWrite()) {
        // Nothing to write to (no source): reported as a failed save.
        ended(false, m_changesSaving);
    }
}

void LibrarySaver::writtenInBackground(bool ok)
{
    if (m_store) {
        // A rewrite: nothing is lost when it fails, the journal has it all.
        if (!ok) qCWarning(lcLibrary).noquote() << "library file not rewritten:" << m_file->errorString();
        return;
    }
    ended(ok, m_changesSaving);
    // What changed meanwhile follows: delay() after its first change, or at
    // once when it has waited that long already (or an import asked).
    if (m_soon && m_dirty) {
        m_timer.start(0);
    } else if (changesWaiting()) {
        const qint64 waited = m_waitingSince.isValid() ? m_waitingSince.elapsed() : 0;
        m_timer.start(int(qBound<qint64>(0, m_delayMs - waited, m_delayMs)));
    }
}

bool LibrarySaver::saveNow()
{
    if (m_store) {
        const bool ok = m_store->syncNow();
        journalSynced(ok);
        return ok;
    }
    m_timer.stop();
    // A save under way ends first (and is reported); this one writes
    // everything as it is now.
    m_file->waitForWrite();
    m_timer.stop();
    m_soon = false;
    m_changesTaken = m_changesSaving = m_changes;
    const bool ok = m_file->write();
    ended(ok, m_changesSaving);
    return ok;
}

void LibrarySaver::flush()
{
    m_file->waitForWrite();
    if (m_store) {
        // Nothing changed: nothing is written.
        if (m_store->hasUnsavedChanges()) saveNow();
        return;
    }
    if (m_dirty) {
        saveNow();
    } else {
        m_timer.stop();
    }
}

void LibrarySaver::ended(bool ok, quint64 changesSaved)
{
    if (ok) {
        // Saved up to the change it was taken at; later ones still wait.
        m_dirty = m_changes != changesSaved;
        m_failureTold = false;
        if (!m_file->keptAsidePath().isEmpty())
            qCInfo(lcLibrary).noquote() << "earlier library kept at" << m_file->keptAsidePath();
    } else {
        // Tried again at the next change and at the end; told once.
        m_dirty = true;
        qCWarning(lcLibrary).noquote() << "library not saved:" << m_file->errorString();
        if (!m_failureTold) {
            m_failureTold = true;
            showUserMessage(tr("提示"), tr("播放列表保存失败：%1\n下次修改或退出时将再次尝试保存。")
                                            .arg(m_file->errorString()));
        }
    }
    emit saved(ok);
}
