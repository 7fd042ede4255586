#pragma once
// ProjectXml: the library file "QuillMediaPlayer.xml" in the data directory.
// write() stores every classification with its rows, the play history and the
// three view settings; read() hands them back, in document order, to a
// LibrarySink. No widget is involved: the playlist panel supplies a
// LibrarySource and a LibrarySink (or adapters over itself).
//
// Saving is atomic: the new file is written beside the old one and replaces it
// only when it is complete, so a crash or a full disk never leaves a broken
// library. A library file that exists but could not be read completely
// (unreadable, a syntax error half way, a classification that cannot be
// taken in) is copied aside under a dated name before the first save replaces
// it, and the user is told once where that copy is.
#include "library/fileiteminfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class LibrarySink;
class LibrarySource;
class QIODevice;
class QXmlStreamWriter;

class ProjectXml : public QObject
{
    Q_OBJECT
public:
    // source and sink are not owned and must outlive every read and write.
    explicit ProjectXml(LibrarySource* source, LibrarySink* sink, QObject* parent = nullptr);
    ~ProjectXml() override;

    // <data directory>/QuillMediaPlayer.xml
    static QString defaultFileName();
    // The file read and written: the default one unless set (tests and
    // benchmarks point it elsewhere).
    QString fileName() const { return m_fileName.isEmpty() ? defaultFileName() : m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }

    // Reads the file and hands its content to the sink. False when no root
    // element could be read (missing, empty or unreadable file).
    bool read();
    // Starts reading fileName (empty: the default file) in the background
    // now, so that the read() of that file that follows finds the work under
    // way: the player does so while it builds its window. A read ahead that
    // no read() takes over is ended by dropReadAhead() or at exit.
    static void readAhead(const QString& fileName = QString());
    static void dropReadAhead();
    // Writes the whole file from the source, atomically. False when the file
    // could not be written (errorString() says why); the old file is then
    // unchanged. Also false, without touching the file, when an unreadable
    // earlier library could not be kept aside first.
    bool write();
    QString errorString() const { return m_error; }

    // After read(): whether everything the file held was taken in. When not,
    // the next write() first keeps the original aside.
    bool readComplete() const { return !m_keepAside; }
    // Where the last write() kept the earlier, incompletely read library
    // (empty when it kept none).
    QString keptAsidePath() const { return m_keptAside; }

    // Writes the document for source to device (no atomic replacement, no
    // copy aside): the format alone, for tests and the benchmark. *bytes:
    // how many the device took.
    static bool writeDocument(const LibrarySource& source, QIODevice* device, QString* error = nullptr,
                              qint64* bytes = nullptr);

private:
    // Reads one library file on a thread of its own and queues what it finds,
    // in document order, for read() to hand to the sink.
    class Reader;
    // The read started by readAhead() and not yet taken over.
    static std::unique_ptr<Reader>& readAheadSlot();
    bool keepAside(const QString& name);

    LibrarySource* m_source = nullptr;
    LibrarySink* m_sink = nullptr;
    QString m_fileName;
    QString m_error;
    bool m_keepAside = false;
    QString m_keptAside;
};
