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

#include <functional>
#include <memory>

class LibrarySink;
class LibrarySource;
class QIODevice;
class ProjectXmlOutput;
class QXmlStreamWriter;
class TreeItem;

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
    // The same without holding up this thread: the file is read on a thread
    // of its own and what was read reaches the sink on this object's thread
    // in slices, a few milliseconds of each turn of the event loop, so the
    // window keeps answering while a large library comes in. The rows of
    // shownClassId go before rows of other classifications read meanwhile.
    // readFinished() follows the last step. False, nothing started, while a
    // read is under way.
    bool startRead(int shownClassId = 0);
    bool isReading() const { return m_read != nullptr; }
    // Hands over everything still to come now, waiting for the reading
    // thread as needed (readFinished() is emitted before it returns).
    // Returns what read() would have.
    bool finishRead();
    // The three settings the file ends with, looked up at its end without
    // reading the rest: what a read will apply last, known before the rows
    // come. False when the end of the file holds none (the read may still
    // find them).
    struct Settings
    {
        int classifyId = 0;
        int sortType = 1;
        bool cover = false;
    };
    static bool peekSettings(const QString& fileName, Settings* settings);
    // Starts reading fileName (empty: the default file) in the background
    // now, so that the read() of that file that follows finds the work under
    // way: the player does so while it builds its window. A read ahead that
    // no read() takes over is ended by dropReadAhead() or at exit.
    static void readAhead(const QString& fileName = QString());
    static void dropReadAhead();
    // Rows written the way this program writes them are read straight from
    // the file's bytes rather than through the XML reader (the same rows, in
    // a fraction of the time); off only to compare the two. The count is of
    // rows read so since the program started.
    static void setPlainRowReading(bool on);
    static qint64 plainRowsRead();
    // Writes the whole file from the source, atomically, on the calling
    // thread (after a save under way has ended). False when the file could
    // not be written (errorString() says why); the old file is then
    // unchanged. Also false, without touching the file, when an unreadable
    // earlier library could not be kept aside first.
    bool write();
    // The same save without holding up the calling thread: what is saved is
    // taken now, the file is written on a thread of its own, and written()
    // follows on this object's thread. One save at a time: false, nothing
    // started, while one is under way (a change made meanwhile goes into the
    // next save). A large library's rows are taken over the next turns of
    // the event loop, a few milliseconds each, so the window keeps
    // answering: a row changed meanwhile may be saved as it is after the
    // change (as the next save would), and rows that come, go or move
    // meanwhile make the taking start again. The classifications' names,
    // the history and the settings are those of the start.
    // afterCommit runs on the writing thread once the new file is in place
    // and on the disk (not after a failed save).
    bool startWrite(std::function<void()> afterCommit = {});
    bool isWriting() const { return m_job != nullptr || m_taking != nullptr; }
    // Tests: a snapshot in the background takes at most this many rows a
    // turn (0, the default: as many as a few milliseconds allow, and a small
    // library whole at once).
    void setRowsPerTurn(int rows) { m_rowsPerTurn = rows; }
    // Waits for the save under way, if any; its written() comes before this
    // returns.
    void waitForWrite();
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

signals:
    // A save started by startWrite() has ended.
    void written(bool ok);
    // A read started by startRead() has handed over everything (ok as read()
    // returns it).
    void readFinished(bool ok);

private:
    // Reads one library file on a thread of its own and queues what it finds,
    // in document order, for read() to hand to the sink.
    class Reader;
    struct Step;
    struct ReadState;
    bool startReading();
    bool endReading();
    void handOver(Step& step);
    int nextWaiting() const;
    void consume();
    // The read started by readAhead() and not yet taken over.
    static std::unique_ptr<Reader>& readAheadSlot();
    struct Snapshot;
    struct Job;
    // What one save did, applied on the owner's thread.
    struct WriteResult
    {
        bool ok = false;
        QString error;
        QString keptAside;
        // The earlier library needs keeping aside no more.
        bool asideSettled = false;
    };
    static std::shared_ptr<const Snapshot> snapshot(const LibrarySource& source);
    static void takeHead(const LibrarySource& source, Snapshot* snap, QList<int>* ids);
    // One top-level row and its files into classification cls of snap;
    // returns the rows taken.
    static int takeTop(Snapshot* snap, size_t cls, const TreeItem* top);
    // A snapshot taken over several turns (startWrite).
    struct Taking;
    void beginTaking();
    // Takes rows for up to budgetNs (and at least minRows); true once all
    // are taken. A negative budget takes the rest.
    bool takeSome(qint64 budgetNs, int minRows);
    void continueTaking(quint64 serial);
    void launchWrite(std::shared_ptr<const Snapshot> snap, std::function<void()> afterCommit);
    static bool writeSnapshot(const Snapshot& snap, ProjectXmlOutput* sink, QString* error, qint64* bytes);
    // The whole save of snap to name; touches no member, so it runs on any thread.
    static WriteResult writeFile(const QString& name, const Snapshot& snap, bool keepAsideFirst);
    static bool keepAside(const QString& name, WriteResult* r);
    bool apply(const WriteResult& r);
    void finishWrite(quint64 serial);

    LibrarySource* m_source = nullptr;
    LibrarySink* m_sink = nullptr;
    QString m_fileName;
    QString m_error;
    bool m_keepAside = false;
    QString m_keptAside;
    std::shared_ptr<Job> m_job;
    std::unique_ptr<Taking> m_taking;
    int m_rowsPerTurn = 0;
    std::unique_ptr<ReadState> m_read;
    bool m_readOk = false;
    quint64 m_jobSerial = 0;
};
