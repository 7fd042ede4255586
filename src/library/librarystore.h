#pragma once
// LibraryStore: how the library's changes reach the disk between rewrites of
// the library file: a journal beside it (libraryjournal.h), fed by a
// LibraryRecorder watching the lists, synced in batches, replayed after the
// file at start-up, and emptied after the file was rewritten in the
// background when it grows past a part of it (compaction). A change thus
// writes what it changes; a quit with nothing changed writes nothing.
//
// Life of a start:
//   beginLoad()       the journal is read on a thread of its own while the
//                     library file streams in; changes the user makes
//                     meanwhile are kept in memory;
//   takeReplay()      after the file: the journal's changes to replay, then
//                     the ones made during the load (applied again: they
//                     are later than the journal's);
//   open()            the journal takes appends (what was kept in memory
//                     first). From then on every change is appended.
// A journal that cannot be used (a newer format, not a journal, not
// writable) is left alone: active() is false and the owner saves the whole
// file as before.
//
// No widget is involved; the playlist panel owns one.
#include "library/libraryjournal.h"
#include "library/libraryrecorder.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <thread>

class LibraryStore : public QObject
{
    Q_OBJECT
public:
    explicit LibraryStore(QObject* parent = nullptr);
    ~LibraryStore() override;

    LibraryRecorder* recorder() const { return m_recorder; }

    // Starts reading the journal of libraryFile; until open() changes are
    // kept in memory.
    void beginLoad(const QString& libraryFile);
    // What the start-up found in the journal, for the owner to tell.
    struct Found
    {
        LibraryJournal::ReadResult::Status status = LibraryJournal::ReadResult::Missing;
        QString keptAside;
        int changes = 0;
    };
    // The changes to apply after the library file: the journal's, then
    // those made while it was read (waits for the journal's reading).
    QVector<LibraryChange> takeReplay(Found* found);
    // Opens the journal for appends. False when it cannot be used (see
    // active()).
    bool open();
    bool active() const { return m_journal != nullptr; }
    bool isLoading() const { return m_loading; }

    // Changes not yet on the disk.
    bool hasUnsavedChanges() const;
    // Every change on the disk now (true) or not writable (false).
    bool syncNow();
    QString errorString() const;
    // Bytes of the journal (changes waiting included).
    qint64 journalBytes() const;

    // Compaction: the journal's end now (every change before it synced);
    // after the library file was rewritten from what the lists held at
    // that moment, dropBefore() empties the journal up to it. Both may run
    // on any thread.
    qint64 mark();
    bool dropBefore(qint64 mark);
    // Whether the journal has grown enough, next to a library file of
    // libraryBytes, to rewrite the file now: past an eighth of it; when idle,
    // past a sixty-fourth.
    bool wantsCompaction(qint64 libraryBytes, bool idle) const;

signals:
    // Changes reached the disk (ok), or could not be written (not ok: the
    // owner tells the user once; they stay waiting).
    void synced(bool ok);

private:
    void take(const LibraryChange& change);
    void journalSynced(quint64 upTo, bool ok);

    LibraryRecorder* m_recorder = nullptr;
    std::unique_ptr<LibraryJournal> m_journal;
    QString m_journalPath;
    bool m_loading = false;
    // The reading of the journal at start-up.
    std::thread m_reading;
    LibraryJournal::ReadResult m_read;
    // Opened by the reading thread once read (cut after its good records,
    // or made new), so that the syncs this takes are not waited for on the
    // window's thread; taken by open().
    std::unique_ptr<LibraryJournal> m_opened;
    QString m_openError;
    // Changes made while the library was loading.
    QVector<LibraryChange> m_early;
    // Numbers of the last change appended and the last one synced.
    quint64 m_appended = 0;
    std::atomic<quint64> m_synced{0};
};
