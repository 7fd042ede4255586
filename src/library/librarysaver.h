#pragma once
// LibrarySaver: when the library file is written.
//
// Every change to the library or its history is saved delay() (2 s) after
// the first change of a burst: later changes join that save and never push
// it back, so a session that changes something every second still saves
// every few seconds. Those saves run in the background (ProjectXml::
// startWrite), one at a time; a change made while one runs goes into the
// next, which starts as soon as the running one ends if the change has
// already waited delay(). The end of an import saves in the background at
// once (saveSoon). The orderly ways out (flush) wait for a save under way
// and write only when something changed since the last good save.
//
// A save that fails is told once and tried again at the next change and at
// the end. No widget is involved; the playlist panel owns one.
//
// With a journal in use (useJournal), a change is saved by the journal
// instead (librarystore.h): it reaches the disk with the journal's next
// batch, a moment later, and saved() follows; saveNow() and flush() sync the
// journal (nothing is written when nothing changed). The file itself is
// rewritten in the background only when the journal has grown past a part
// of it, or at an idle moment (no change for idleDelay()), and the journal
// is emptied up to the moment the rewrite took the lists. A rewrite that
// fails loses nothing (the journal keeps every change) and is tried again
// later.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class LibraryStore;
class ProjectXml;

class LibrarySaver : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultDelayMs = 2000;

    // file is not owned and must outlive this object.
    explicit LibrarySaver(ProjectXml* file, QObject* parent = nullptr);
    ~LibrarySaver() override;

    // Something the file keeps changed.
    void noteChange();
    // What is shown is what the file holds (it was just read): nothing waits.
    void markUnchanged();
    // Starts saving what changed now, in the background; when a save is
    // under way, as soon as it ends. Nothing happens when nothing changed.
    void saveSoon();
    // Saves now on the calling thread, after a save under way has ended.
    bool saveNow();
    // Waits for a save under way; then saves on the calling thread only when
    // something changed since the last good save.
    void flush();

    bool hasUnsavedChanges() const;
    // Time from the first change of a burst to its save (tests shorten it).
    void setDelay(int ms) { m_delayMs = ms; }
    int delay() const { return m_delayMs; }

    // Saves through the store's journal from now on (store not owned; it
    // must outlive this object and be open).
    void useJournal(LibraryStore* store);
    bool usesJournal() const { return m_store != nullptr; }
    // Rewrites the file from the lists in the background and empties the
    // journal up to now. False when none started (no journal in use, a
    // write under way).
    bool rewriteNow();
    static constexpr int kDefaultIdleMs = 5000;
    void setIdleDelay(int ms) { m_idle.setInterval(ms); }

signals:
    // A save ended; a failure was told to the user once.
    void saved(bool ok);

private:
    void startSave();
    void writtenInBackground(bool ok);
    void ended(bool ok, quint64 changesSaved);
    // Changes wait that no save has taken yet.
    bool changesWaiting() const { return m_changes != m_changesTaken; }

    void journalSynced(bool ok);
    void rewriteIfWanted(bool idle);
    void tellFailure(const QString& error);

    ProjectXml* m_file;
    LibraryStore* m_store = nullptr;
    QTimer m_idle;
    QTimer m_timer;
    int m_delayMs = kDefaultDelayMs;
    bool m_dirty = false;
    bool m_failureTold = false;
    // The next save starts as soon as the one under way ends.
    bool m_soon = false;
    // Changes counted since the start; the count the latest save took, and
    // the count the save under way (or the last one) was taken at.
    quint64 m_changes = 0;
    quint64 m_changesTaken = 0;
    quint64 m_changesSaving = 0;
    // Since the oldest change that no save has taken.
    QElapsedTimer m_waitingSince;
};
