#pragma once
// LibraryJournal: the changes made to the library since its file was last
// written, appended to a file beside it ("QuillMediaPlayer.xml.journal"), so
// that a change costs what it changes instead of a rewrite of the library.
//
// The file: a 16-byte header (magic "QMPJRNL\n", format version, zero), then
// one record per change: payload length and CRC-32 of the payload (both
// 32-bit little-endian), then the payload (LibraryChange::encode()).
//
// Appends are buffered and written, then synced to the disk, in batches by a
// thread of its own (a change is saved once synced() covers it). At start-up
// read() takes the records back: a record cut short or damaged at the end (a
// crash in the middle of an append) is dropped; a damaged record with good
// records after it ends the reading there, and the bytes from it on are
// copied aside so nothing is thrown away; a journal of a newer format is not
// read, and this program neither writes to it nor replaces it.
//
// Replacing: after the library file was rewritten from a snapshot taken when
// the journal held `bytes` bytes, dropBefore(bytes) replaces the journal by
// one holding only the records appended since, atomically (a crash leaves
// either journal). Every change states the state it leaves
// (librarychange.h), so replaying a journal whose changes are already in the
// library file is harmless: a crash between the two replacements loses
// nothing.
#include "library/librarychange.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class LibraryJournal
{
public:
    static constexpr quint32 kFormatVersion = 1;

    // <library file>.journal
    static QString fileNameFor(const QString& libraryFile);

    struct ReadResult
    {
        enum Status {
            Missing,      // no journal: nothing to replay
            Complete,     // every record read
            TailDropped,  // a record cut short or damaged at the end was dropped
            ReadUpToDamage, // a damaged record with good ones after it: read up to it
            Newer,        // written by a newer format: not read, left alone
            Unreadable,   // there, but not a journal this program can open
        };
        Status status = Missing;
        QVector<LibraryChange> changes;
        // Bytes of the file that hold the header and the good records.
        qint64 goodBytes = 0;
        qint64 fileBytes = 0;
        // ReadUpToDamage: where the bytes from the damage on were copied.
        QString keptAside;
    };
    // Reads the journal at path. With keepAside, a damaged middle is copied
    // aside beside the journal (see keptAside).
    static ReadResult read(const QString& path, bool keepAside = true);

    explicit LibraryJournal(const QString& path);
    ~LibraryJournal();
    LibraryJournal(const LibraryJournal&) = delete;
    LibraryJournal& operator=(const LibraryJournal&) = delete;

    QString path() const { return m_path; }
    // Opens for appending after read(): a journal cut at goodBytes (what was
    // read), or a new one. False (errorString()) when it cannot be written.
    bool open(qint64 goodBytes);
    bool isOpen() const;
    QString errorString() const;

    // Takes a change: written and synced with the next batch (a few tenths
    // of a second later, or sooner when many come). Returns its number.
    quint64 append(const LibraryChange& change);
    // Every change taken so far is on the disk when this returns true.
    bool sync();
    // The number of the last change on the disk (0: none yet).
    quint64 synced() const;
    // Bytes of the journal, changes waiting included.
    qint64 size() const;
    // Called on the journal's thread after each batch reached the disk
    // (ok false: it could not be written; the changes stay waiting).
    void setSyncedCallback(std::function<void(quint64 upTo, bool ok)> callback);

    // The journal as it is now ends here: every change before is written
    // and synced; returns the byte where the next change begins.
    qint64 mark();
    // Replaces the journal by one holding only what was appended after the
    // byte from (a mark()), atomically. False (the journal as it was) when
    // that cannot be written.
    bool dropBefore(qint64 from);

private:
    void run();
    bool writeBatch(QByteArray bytes, quint64 last);
    static void crashPoint(const char* point);

    const QString m_path;
    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::thread m_thread;
    bool m_stop = false;
    QByteArray m_pending;
    quint64 m_appended = 0;   // number of the last change taken
    quint64 m_written = 0;    // number of the last change synced
    quint64 m_inFlight = 0;   // number of the last change the thread is writing
    bool m_failed = false;
    bool m_paused = false;    // a replacement is under way
    bool m_syncAsked = false; // a batch goes now, without its window
    qint64 m_fileBytes = 0;   // bytes on the disk
    QString m_error;
    std::function<void(quint64, bool)> m_onSynced;
};
