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

class LibrarySink;
class LibrarySource;
class QIODevice;
class QXmlStreamReader;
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
    // copy aside): the format alone, for tests and the benchmark.
    static bool writeDocument(const LibrarySource& source, QIODevice* device, QString* error = nullptr);

private:
    bool readDocument(QIODevice* device);
    void readPlayListTreeWidgets();
    void readPlayListTreeWidget(int classId);
    void readPlayListTreeItemParent(int classId);
    void readPlayListTreeItemChild(int classId);
    void readInfo(int classId, bool isParent);
    void readHistoryTreeWidget();
    void readHistoryTreeWidgetItem();
    void readOthers();
    QString readText();
    // The current element's text into m_text, whose buffer is reused from
    // one element to the next; same rules as readText().
    const QString& readTextInPlace();
    void handOver(int classId);
    bool keepAside(const QString& name);

    LibrarySource* m_source = nullptr;
    LibrarySink* m_sink = nullptr;
    QString m_fileName;
    QString m_error;
    QString m_readName;
    QXmlStreamReader* m_reader = nullptr;
    // Records of the classification being read, handed over when it ends.
    QList<FileItemInfo> m_pending;
    QList<int> m_classesSeen;
    bool m_keepAside = false;
    QString m_keptAside;
    bool m_debug = false;
    QString m_text;
    QString m_last_folder_path;
    QString m_last_folder_nick_name;
};
