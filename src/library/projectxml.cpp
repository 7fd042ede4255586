#include "library/projectxml.h"

#include "bridge/bg.h"
#include "library/crashpoints.h"
#include "library/librarylog.h"
#include "library/playlistcore.h"
#include "library/rowpaths.h"
#include "library/librarysink.h"
#include "library/librarysource.h"
#include "library/librarywrites.h"
#include "library/recordscanner.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "library/xmlfeed.h"
#include "platform/atomicfile.h"
#include "platform/threadpriority.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kFileName = QStringLiteral("QuillMediaPlayer.xml");
// The version this program writes (the root's Version attribute).
const char* const kVersion = "1.0.0";
const QString kDefaultClassifyName = QStringLiteral("默认分类");
// A text that XML cannot hold (control characters, a carriage return, broken
// surrogates) is written with its exact UTF-16 code units in hexadecimal in
// this attribute, beside a readable approximation as the element's text.
const QString kExactAttribute = QStringLiteral("utf16");
const QString kClassNameExactAttribute = QStringLiteral("class_name_utf16");

// The 22 record elements, in the order written.
enum Field {
    F_id, F_account_id, F_show_id, F_file_id, F_order_num, F_path, F_nick_name, F_cover_path,
    F_duration, F_seconds_local, F_folder_path, F_is_exist, F_is_video, F_is_audio, F_is_folder,
    F_folder_nick_name, F_is_link, F_uuid, F_is_recovery, F_link_url, F_file_size, F_play_state,
    FieldCount
};
const QString& fieldName(int f)
{
    static const QString names[FieldCount] = {
        QStringLiteral("id"), QStringLiteral("account_id"), QStringLiteral("show_id"),
        QStringLiteral("file_id"), QStringLiteral("order_num"), QStringLiteral("path"),
        QStringLiteral("nick_name"), QStringLiteral("cover_path"), QStringLiteral("duration"),
        QStringLiteral("seconds_local"), QStringLiteral("folder_path"), QStringLiteral("is_exist"),
        QStringLiteral("is_video"), QStringLiteral("is_audio"), QStringLiteral("is_folder"),
        QStringLiteral("folder_nick_name"), QStringLiteral("is_link"), QStringLiteral("uuid"),
        QStringLiteral("is_recovery"), QStringLiteral("link_url"), QStringLiteral("file_size"),
        QStringLiteral("play_state")};
    return names[f];
}

// ---- texts XML cannot hold ----------------------------------------------------------

bool storable(const QString& text)
{
    const int n = text.size();
    const QChar* s = text.constData();
    for (int i = 0; i < n; ++i) {
        const ushort u = s[i].unicode();
        if (u >= 0x20 && u < 0xD800) continue;
        if (u == 0x9 || u == 0xA) continue;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (u >= 0xE000 && u <= 0xFFFD) continue;
        return false;
    }
    return true;
}

// The text with every character XML cannot hold replaced by U+FFFD.
QString approximation(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += c;
            out += text.at(++i);
        } else if ((u >= 0x20 && u < 0xD800) || u == 0x9 || u == 0xA || (u >= 0xE000 && u <= 0xFFFD)) {
            out += c;
        } else {
            out += QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

QString exactHex(const QString& text)
{
    QString out;
    out.reserve(text.size() * 4);
    for (const QChar c : text) out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out.toUpper();
}

// The text of exactHex, or a null string when hex is not such a text.
QString fromExactHex(const QStringRef& hex)
{
    if (hex.isEmpty() || hex.size() % 4 != 0) return QString();
    QString out;
    out.reserve(hex.size() / 4);
    for (int i = 0; i < hex.size(); i += 4) {
        bool ok = false;
        const uint u = hex.mid(i, 4).toUInt(&ok, 16);
        if (!ok) return QString();
        out += QChar(ushort(u));
    }
    return out;
}

// ---- writing --------------------------------------------------------------------------

} // namespace

// Where the document's bytes go: a device (tests, the benchmark) or the
// new library file.
class ProjectXmlOutput
{
public:
    virtual ~ProjectXmlOutput() = default;
    // All of the bytes, or false.
    virtual bool put(const QByteArray& bytes) = 0;
    virtual QString errorString() const = 0;
};

namespace {

using OutputSink = ProjectXmlOutput;

class DeviceSink : public OutputSink
{
public:
    explicit DeviceSink(QIODevice* device) : m_device(device) {}
    bool put(const QByteArray& bytes) override
    {
        errno = 0;
        // A short write is a failed one (a full disk, a size limit).
        if (m_device->write(bytes) == bytes.size()) return true;
        m_errno = errno;
        return false;
    }
    QString errorString() const override
    {
        return m_errno != 0 ? platform::errorText(m_errno) : m_device->errorString();
    }

private:
    QIODevice* m_device;
    int m_errno = 0;
};

class AtomicFileSink : public OutputSink
{
public:
    explicit AtomicFileSink(platform::AtomicFile* file) : m_file(file) {}
    bool put(const QByteArray& bytes) override { return m_file->write(bytes); }
    QString errorString() const override { return m_file->errorString(); }

private:
    platform::AtomicFile* m_file;
};

// The writer works into a text buffer that is handed to the sink in
// chunks: UTF-8, CR LF line ends, no leading empty line.
class ChunkedOutput
{
public:
    explicit ChunkedOutput(OutputSink* sink) : m_sink(sink) { m_text.reserve(kChunk + 4096); }
    QString* text() { return &m_text; }
    bool failed() const { return m_failed; }
    QString errorString() const { return m_sink->errorString(); }
    // Bytes handed to the sink so far.
    qint64 bytesWritten() const { return m_written; }

    void maybeFlush()
    {
        if (m_text.size() >= kChunk) flush();
    }
    void flush()
    {
        if (m_failed || m_text.isEmpty()) {
            m_text.truncate(0);
            return;
        }
        const QByteArray utf8 = m_text.toUtf8();
        m_text.truncate(0);
        const char* s = utf8.constData();
        int n = utf8.size();
        if (m_first) {
            m_first = false;
            if (n > 0 && s[0] == '\n') {
                ++s;
                --n;
            }
        }
        m_bytes.resize(0);
        m_bytes.reserve(n + n / 16 + 16);
        int from = 0;
        for (int i = 0; i < n; ++i) {
            if (s[i] != '\n') continue;
            m_bytes.append(s + from, i - from);
            m_bytes.append("\r\n", 2);
            from = i + 1;
        }
        m_bytes.append(s + from, n - from);
        if (!m_sink->put(m_bytes)) {
            m_failed = true;
            return;
        }
        m_written += m_bytes.size();
    }

private:
    static const int kChunk = 1 << 16;
    OutputSink* m_sink;
    QString m_text;
    QByteArray m_bytes;
    bool m_first = true;
    bool m_failed = false;
    qint64 m_written = 0;
};

void writeText(QXmlStreamWriter& w, const QString& name, const QString& text)
{
    if (storable(text)) {
        w.writeTextElement(name, text);
        return;
    }
    w.writeStartElement(name);
    w.writeAttribute(kExactAttribute, exactHex(text));
    w.writeCharacters(approximation(text));
    w.writeEndElement();
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

void writeInfo(QXmlStreamWriter& w, const FileItemInfo& r)
{
    w.writeStartElement(QStringLiteral("info"));
    w.writeTextElement(fieldName(F_id), QString::number(r.id));
    w.writeTextElement(fieldName(F_account_id), QString::number(r.account_id));
    w.writeTextElement(fieldName(F_show_id), QString::number(r.show_id));
    w.writeTextElement(fieldName(F_file_id), QString::number(r.file_id));
    w.writeTextElement(fieldName(F_order_num), QString::number(r.order_num));
    writeText(w, fieldName(F_path), r.path);
    writeText(w, fieldName(F_nick_name), r.nick_name);
    writeText(w, fieldName(F_cover_path), r.cover_path);
    w.writeTextElement(fieldName(F_duration), QString::number(qlonglong(r.duration)));
    w.writeTextElement(fieldName(F_seconds_local), QString::number(uint(r.seconds_local)));
    writeText(w, fieldName(F_folder_path), r.folder_path);
    w.writeTextElement(fieldName(F_is_exist), boolText(r.is_exist));
    w.writeTextElement(fieldName(F_is_video), boolText(r.is_video));
    w.writeTextElement(fieldName(F_is_audio), boolText(r.is_audio));
    w.writeTextElement(fieldName(F_is_folder), boolText(r.is_folder));
    writeText(w, fieldName(F_folder_nick_name), r.folder_nick_name);
    w.writeTextElement(fieldName(F_is_link), boolText(r.is_link));
    writeText(w, fieldName(F_uuid), r.uuid);
    w.writeTextElement(fieldName(F_is_recovery), boolText(r.is_recovery));
    writeText(w, fieldName(F_link_url), r.link_url);
    w.writeTextElement(fieldName(F_file_size), QString::number(qlonglong(r.file_size)));
    // The row last started is not started any more after a restart.
    w.writeTextElement(fieldName(F_play_state), r.play_state != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    w.writeEndElement();
}

// A copy with a buffer of its own, so the reader's text buffer stays unshared.
QString copyOf(const QString& t) { return t.isEmpty() ? QString() : QString(t.constData(), t.size()); }

// The rows of one folder repeat its path and name: they share one string.
const QString& shared(QString& last, const QString& t)
{
    if (last != t) last = copyOf(t);
    return last;
}

bool onlyWhitespace(QIODevice* device)
{
    if (!device->seek(0)) return false;
    char buf[4096];
    qint64 n;
    while ((n = device->read(buf, sizeof buf)) > 0) {
        for (qint64 i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
        }
    }
    return n == 0;
}

// Copies from to a new file to, all of it on the disk before it appears
// under its name; false with the reason when the copy is not complete.
bool copyCompletely(const QString& from, const QString& to, QString* why)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    // The copy holds what the library holds: the owner's alone.
    platform::AtomicFile out(to, platform::AtomicFile::Mode::OwnerOnly);
    if (!out.open()) {
        *why = out.errorString();
        return false;
    }
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            *why = in.errorString();
            out.cancel();
            return false;
        }
        if (n == 0) break;
        if (!out.write(block.constData(), n)) break;
    }
    if (!out.commit()) {
        *why = out.errorString();
        return false;
    }
    return true;
}

} // namespace

// ---- ProjectXml -------------------------------------------------------------------------

ProjectXml::ProjectXml(LibrarySource* source, LibrarySink* sink, QObject* parent)
    : QObject(parent), m_source(source), m_sink(sink)
{
}

QString ProjectXml::defaultFileName()
{
    bg::Interface* b = bg::bridge();
    const QString dir =
        QString::fromStdString(b->system().locationPath(b->appInfo().dataLocationId()));
    return dir + QLatin1Char('/') + kFileName;
}

// What is saved, taken on the thread that owns the library (the rows are
// values, so taking them is cheap) and written on another.
struct ProjectXml::Snapshot
{
    struct Classify
    {
        int id = 0;
        QString name;
        // Per top-level row: the row, then its files. Copies of the rows
        // themselves (short: a copy shares their texts); their records are
        // made on the writing thread.
        std::vector<TreeItemDataImpl> records;
        std::vector<int> childCounts;
    };
    std::vector<Classify> classes;
    QVector<QStringList> history;
    int currentClassifyId = 0;
    int sortType = 1;
    bool cover = false;
};

namespace {
// A save's snapshot taken in the background takes rows for this long in a
// turn of the event loop.
constexpr qint64 kTakeTurnNs = 6 * 1000 * 1000;
// ... and a small library whole, at once.
constexpr int kTakeAtOnceRows = 20000;
// Rows that keep coming, going or moving while a snapshot is taken make it
// start again this often; then the rest is taken in one go.
constexpr int kTakeRestarts = 8;

} // namespace

// What a snapshot keeps besides the rows: the classifications (empty, in
// ascending id order), the history and the settings.
void ProjectXml::takeHead(const LibrarySource& source, Snapshot* snap, QList<int>* idsOut)
{
    QList<int> ids = source.classifyIds();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    snap->classes.reserve(size_t(ids.size()));
    for (int id : ids) {
        Snapshot::Classify c;
        c.id = id;
        c.name = source.classifyName(id);
        snap->classes.push_back(std::move(c));
    }
    const int n = source.historyCount();
    snap->history.reserve(n);
    for (int i = 0; i < n; ++i) snap->history.append(source.historyRow(i));
    snap->currentClassifyId = source.currentClassifyId();
    snap->sortType = source.sortType();
    snap->cover = source.isCover();
    if (idsOut) *idsOut = ids;
}

int ProjectXml::takeTop(Snapshot* snap, size_t cls, const TreeItem* top)
{
    Snapshot::Classify& c = snap->classes[cls];
    const TreeItemDataImpl* d = top->data();
    if (!d) return 0;
    c.records.emplace_back(*d);
    int children = 0;
    for (const TreeItem* child : top->children()) {
        if (const TreeItemDataImpl* cd = child->data()) {
            c.records.emplace_back(*cd);
            ++children;
        }
    }
    c.childCounts.push_back(children);
    return 1 + children;
}

std::shared_ptr<const ProjectXml::Snapshot> ProjectXml::snapshot(const LibrarySource& source)
{
    auto snap = std::make_shared<Snapshot>();
    takeHead(source, snap.get(), nullptr);
    for (size_t i = 0; i < snap->classes.size(); ++i) {
        Snapshot::Classify& c = snap->classes[i];
        const TreeModel* model = source.classifyModel(c.id);
        if (!model) continue;
        c.records.reserve(size_t(model->rowTotal()));
        c.childCounts.reserve(size_t(model->rowCount()));
        for (const TreeItem* top : model->root()->children()) takeTop(snap.get(), i, top);
    }
    return snap;
}

// A snapshot being taken over several turns: the models it walks (their
// shape when it began) and where it stands.
struct ProjectXml::Taking
{
    quint64 serial = 0;
    std::function<void()> afterCommit;
    int restarts = 0;
    std::shared_ptr<Snapshot> snap;
    QList<int> ids;
    std::vector<const TreeModel*> models;
    std::vector<QPointer<const TreeModel>> alive;
    std::vector<quint64> shapes;
    size_t cls = 0;
    int top = 0;

    // Whether the classifications or the rows' places changed since it began.
    bool outdated(const LibrarySource& source) const
    {
        QList<int> now = source.classifyIds();
        std::sort(now.begin(), now.end());
        now.erase(std::unique(now.begin(), now.end()), now.end());
        if (now != ids) return true;
        for (size_t i = 0; i < models.size(); ++i) {
            if (!models[i]) continue;
            if (alive[i].isNull() || source.classifyModel(ids.at(int(i))) != models[i]) return true;
            if (models[i]->shapeSerial() != shapes[i]) return true;
        }
        return false;
    }
};

void ProjectXml::beginTaking()
{
    Taking& t = *m_taking;
    t.snap = std::make_shared<Snapshot>();
    takeHead(*m_source, t.snap.get(), &t.ids);
    t.models.clear();
    t.alive.clear();
    t.shapes.clear();
    for (Snapshot::Classify& c : t.snap->classes) {
        const TreeModel* model = m_source->classifyModel(c.id);
        t.models.push_back(model);
        t.alive.emplace_back(model);
        t.shapes.push_back(model ? model->shapeSerial() : 0);
        if (!model) continue;
        c.records.reserve(size_t(model->rowTotal()));
        c.childCounts.reserve(size_t(model->rowCount()));
    }
    t.cls = 0;
    t.top = 0;
}

bool ProjectXml::takeSome(qint64 budgetNs, int minRows)
{
    Taking& t = *m_taking;
    QElapsedTimer clock;
    clock.start();
    int taken = 0;
    int sinceLook = 0;
    while (t.cls < t.models.size()) {
        const TreeModel* model = t.models[t.cls];
        if (!model) {
            ++t.cls;
            continue;
        }
        const QList<TreeItem*>& tops = model->root()->children();
        while (t.top < tops.size()) {
            const int rows = takeTop(t.snap.get(), t.cls, tops.at(t.top++));
            taken += rows;
            sinceLook += rows;
            if (budgetNs < 0) continue;
            if (m_rowsPerTurn > 0) {
                if (taken >= m_rowsPerTurn) return false;
                continue;
            }
            if (sinceLook < 512 || taken < minRows) continue;
            sinceLook = 0;
            if (clock.nsecsElapsed() > budgetNs) return false;
        }
        ++t.cls;
        t.top = 0;
    }
    return true;
}

void ProjectXml::continueTaking(quint64 serial)
{
    if (!m_taking || m_taking->serial != serial) return;
    bool all = false;
    if (m_taking->outdated(*m_source)) {
        // Rows came, went or moved: taken again from the start (after a
        // few tries, at once).
        all = ++m_taking->restarts > kTakeRestarts;
        beginTaking();
    }
    if (!takeSome(all ? -1 : kTakeTurnNs, 0)) {
        QMetaObject::invokeMethod(this, [this, serial] { continueTaking(serial); }, Qt::QueuedConnection);
        return;
    }
    std::unique_ptr<Taking> done = std::move(m_taking);
    launchWrite(done->snap, done->afterCommit);
}

bool ProjectXml::writeDocument(const LibrarySource& source, QIODevice* device, QString* error, qint64* bytes)
{
    DeviceSink sink(device);
    return writeSnapshot(*snapshot(source), &sink, error, bytes);
}

bool ProjectXml::writeSnapshot(const Snapshot& snap, ProjectXmlOutput* sink, QString* error, qint64* bytes)
{
    ChunkedOutput out(sink);
    QXmlStreamWriter w(out.text());
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);

    w.writeStartElement(QStringLiteral("QuillMediaPlayer"));
    w.writeAttribute(QStringLiteral("Version"), QLatin1String(kVersion));

    w.writeStartElement(QStringLiteral("PlayListTreeWidgets"));
    for (const Snapshot::Classify& c : snap.classes) {
        w.writeStartElement(QStringLiteral("PlayListTreeWidget"));
        w.writeAttribute(QStringLiteral("class_id"), QString::number(c.id));
        if (storable(c.name)) {
            w.writeAttribute(QStringLiteral("class_name"), c.name);
        } else {
            w.writeAttribute(QStringLiteral("class_name"), approximation(c.name));
            w.writeAttribute(kClassNameExactAttribute, exactHex(c.name));
        }
        size_t next = 0;
        for (const int children : c.childCounts) {
            w.writeStartElement(QStringLiteral("parent"));
            writeInfo(w, c.records[next++].info());
            w.writeStartElement(QStringLiteral("child"));
            for (int k = 0; k < children; ++k) writeInfo(w, c.records[next++].info());
            w.writeEndElement();
            w.writeEndElement();
            out.maybeFlush();
            if (out.failed()) break;
        }
        w.writeEndElement();
        if (out.failed()) break;
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("HistoryTreeWidget"));
    static const QString historyNames[4] = {QStringLiteral("class_id"), QStringLiteral("uuid"),
                                            QStringLiteral("path"), QStringLiteral("date")};
    for (int i = 0, n = snap.history.size(); i < n && !out.failed(); ++i) {
        const QStringList& row = snap.history.at(i);
        w.writeStartElement(QStringLiteral("HistoryTreeWidgetItem"));
        for (int k = 0; k < 4; ++k) writeText(w, historyNames[k], row.value(k));
        w.writeEndElement();
        out.maybeFlush();
    }
    w.writeEndElement();

    w.writeStartElement(QStringLiteral("Others"));
    w.writeTextElement(QStringLiteral("classify_id"), QString::number(snap.currentClassifyId));
    w.writeTextElement(QStringLiteral("sort_type"), QString::number(snap.sortType));
    w.writeTextElement(QStringLiteral("is_cover"), boolText(snap.cover));
    w.writeEndElement();

    w.writeEndDocument();
    out.flush();
    if (bytes) *bytes = out.bytesWritten();
    if (out.failed()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

// One save on a thread of its own: the thread, and what it found (written
// by the thread before it ends, read after it was joined).
struct ProjectXml::Job
{
    quint64 serial = 0;
    std::thread thread;
    WriteResult result;
};

ProjectXml::WriteResult ProjectXml::writeFile(const QString& name, const Snapshot& snap, bool keepAsideFirst)
{
    WriteResult r;
    // Saving replaces what is at the path (through a link, its target): a
    // device, a pipe or a folder there is never replaced by the library.
    const QFileInfo there(name);
    if (there.exists() && !there.isFile()) {
        r.error = tr("媒体库文件的位置不是普通文件：%1").arg(QDir::toNativeSeparators(name));
        qCWarning(lcLibrary).noquote() << "library not written: not a regular file:" << name;
        return r;
    }
    if (keepAsideFirst && !keepAside(name, &r)) return r;

    // The library holds link keys: the owner's alone.
    platform::AtomicFile file(name, platform::AtomicFile::Mode::OwnerOnly);
    if (!file.open()) {
        r.error = file.errorString();
        qCWarning(lcLibrary).noquote() << "Error opening file for writing." << name << r.error;
        return r;
    }
    AtomicFileSink sink(&file);
    QString error;
    qint64 bytes = 0;
    const bool written = writeSnapshot(snap, &sink, &error, &bytes);
    noteLibraryBytes(bytes);
    if (!written) {
        file.cancel();
        qCWarning(lcLibrary).noquote() << "Error writing" << name << error;
        r.error = error;
        return r;
    }
    libraryCrashPoint("replace-library-written");
    // The new file replaces the old one only when the disk holds every byte.
    if (!file.commit()) {
        r.error = file.errorString();
        qCWarning(lcLibrary).noquote() << "Error writing" << name << r.error;
        return r;
    }
    libraryCrashPoint("replace-library-renamed");
    r.ok = true;
    return r;
}

bool ProjectXml::keepAside(const QString& name, WriteResult* r)
{
    if (!QFileInfo::exists(name)) {
        // Gone in the meantime: nothing left to keep.
        r->asideSettled = true;
        return true;
    }
    const QFileInfo fi(name);
    const QString stem = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
    QString aside = stem + suffix;
    for (int i = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++i)
        aside = stem + QLatin1Char('-') + QString::number(i) + suffix;
    // A copy keeps the library in place should this save fail. When no
    // copy can be made (a full disk, a file that cannot be read) the
    // original stays where it is and nothing is saved over it: the library
    // path is never left empty. The next save tries again.
    QString why;
    if (!copyCompletely(name, aside, &why)) {
        r->error = tr("无法备份未能完整读取的媒体库文件：%1").arg(QDir::toNativeSeparators(name));
        if (!why.isEmpty()) r->error += QLatin1Char('\n') + why;
        qCWarning(lcLibrary).noquote() << "could not keep the earlier library aside" << name << why;
        return false;
    }
    r->asideSettled = true;
    r->keptAside = aside;
    qCWarning(lcLibrary).noquote() << "earlier library kept as" << aside;
    return true;
}

bool ProjectXml::apply(const WriteResult& r)
{
    m_error = r.error;
    m_keptAside = r.keptAside;
    if (r.asideSettled) m_keepAside = false;
    if (!r.keptAside.isEmpty())
        showUserMessage(tr("提示"), tr("媒体库文件未能完整读取，原文件已另存为：\n%1")
                                           .arg(QDir::toNativeSeparators(r.keptAside)));
    return r.ok;
}

bool ProjectXml::write()
{
    waitForWrite();
    if (!m_source) {
        m_error = QStringLiteral("no library to write");
        m_keptAside.clear();
        return false;
    }
    return apply(writeFile(fileName(), *snapshot(*m_source), m_keepAside));
}

bool ProjectXml::startWrite(std::function<void()> afterCommit)
{
    if (isWriting()) return false;
    if (!m_source) {
        m_error = QStringLiteral("no library to write");
        m_keptAside.clear();
        return false;
    }
    m_taking.reset(new Taking);
    // Each save has a number of its own: a late notice of one that was
    // already finished never passes for a later one.
    m_taking->serial = ++m_jobSerial;
    m_taking->afterCommit = std::move(afterCommit);
    beginTaking();
    // A small library is taken whole now; a large one over the next turns.
    if (!takeSome(kTakeTurnNs, kTakeAtOnceRows)) {
        const quint64 serial = m_taking->serial;
        QMetaObject::invokeMethod(this, [this, serial] { continueTaking(serial); }, Qt::QueuedConnection);
        return true;
    }
    std::unique_ptr<Taking> done = std::move(m_taking);
    launchWrite(done->snap, done->afterCommit);
    return true;
}

void ProjectXml::launchWrite(std::shared_ptr<const Snapshot> snap, std::function<void()> afterCommit)
{
    auto job = std::make_shared<Job>();
    job->serial = m_jobSerial;
    const quint64 serial = job->serial;
    Job* const raw = job.get();
    const QString name = fileName();
    const bool keepAsideFirst = m_keepAside;
    m_job = job;
    raw->thread = std::thread([this, raw, serial, snap, name, keepAsideFirst, afterCommit] {
        platform::lowerThisThreadPriority();
        try {
            raw->result = writeFile(name, *snap, keepAsideFirst);
            if (raw->result.ok && afterCommit) afterCommit();
        } catch (const std::exception& e) {
            raw->result = WriteResult();
            raw->result.error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            raw->result = WriteResult();
            raw->result.error = QStringLiteral("unknown error");
        }
        QMetaObject::invokeMethod(this, [this, serial] { finishWrite(serial); }, Qt::QueuedConnection);
    });
}

void ProjectXml::finishWrite(quint64 serial)
{
    // Already finished by waitForWrite() when its notice comes.
    if (!m_job || m_job->serial != serial) return;
    if (m_job->thread.joinable()) m_job->thread.join();
    const WriteResult result = m_job->result;
    m_job.reset();
    emit written(apply(result));
}

void ProjectXml::waitForWrite()
{
    if (m_taking) {
        // The rest of the snapshot now, on this thread.
        if (m_taking->outdated(*m_source)) beginTaking();
        takeSome(-1, 0);
        std::unique_ptr<Taking> done = std::move(m_taking);
        launchWrite(done->snap, done->afterCommit);
    }
    if (m_job) finishWrite(m_job->serial);
}


// ---- reading ------------------------------------------------------------------------

namespace {
// Records handed to the sink at a time. A run ends only before a top-level
// record, so a folder row and its files always arrive together; runs let
// the sink fill its lists while the rest of the file is still being read.
constexpr int kRecordsPerStep = 2048;
// The longest the window's thread spends handing rows over in one turn.
constexpr qint64 kTurnNs = 8 * 1000 * 1000;
constexpr int kHistoryPerStep = 1024;
// Steps read and not yet made into rows, at most.
constexpr size_t kStepsAhead = 4;
// The longest text one element may hold (characters).
constexpr int kMaxElementText = 64 * 1024;
// The largest top-level row (a folder with its files) read straight from the bytes.
constexpr int kMaxPlainParent = 64 * 1024 * 1024;
std::atomic<bool> s_plainRowReading{true};
std::atomic<qint64> s_plainRowsRead{0};
} // namespace

void ProjectXml::setPlainRowReading(bool on) { s_plainRowReading = on; }
qint64 ProjectXml::plainRowsRead() { return s_plainRowsRead; }

// What the reader found, one sink call (or a run of history entries).
struct ProjectXml::Step
{
    enum Kind { AddClassify, RenameDefault, Records, History, Settings };
    Kind kind = Records;
    // Drops the rows no sink took.
    void dropRows()
    {
        for (const TreeModel::Branch& b : branches) {
            delete b.top;
            qDeleteAll(b.children);
        }
        branches.clear();
    }
    int id = 0;
    QString name;
    // Rows of classification id, in document order (owned until handed over).
    QVector<TreeModel::Branch> branches;
    // The same as read, before the rows are made of them: the records, and
    // for each whether it starts a branch (else it is a file of the last).
    QVector<FileItemInfo> records;
    QVector<char> startsBranch;
    int rows = 0;
    QVector<QString> history; // path, class id, uuid, date; per entry
    int sortType = 1;
    bool cover = false;
};


class ProjectXml::Reader
{
public:
    using Step = ProjectXml::Step;

    // Two threads: one reads the file into records, the other makes the
    // rows of them and looks at the disk, so the two halves of the work
    // overlap; what was read reaches take() in document order.
    explicit Reader(const QString& fileName) : m_readName(fileName), m_debug(lcLibrary().isDebugEnabled())
    {
        // Both keep their priority: the window's thread frees what the row
        // maker allocated, and a row maker put behind other work while it
        // holds the allocator's lock would hold up the window with it.
        m_builder = std::thread([this] { build(); });
        m_thread = std::thread([this] {
            try {
                m_ok = readFile();
                postHistory();
            } catch (const std::exception& e) {
                // Out of memory on a hostile file, say: what was read stays,
                // the file is kept aside as any unreadable one.
                qCWarning(lcLibrary).noquote() << "library file" << m_readName << "not read:" << e.what();
                m_ok = false;
                m_keepAside = true;
            } catch (...) {
                qCWarning(lcLibrary).noquote() << "library file" << m_readName << "not read";
                m_ok = false;
                m_keepAside = true;
            }
            std::lock_guard<std::mutex> g(m_rawMutex);
            m_readDone = true;
            m_rawReady.notify_one();
        });
    }
    ~Reader()
    {
        m_stop = true;
        {
            std::lock_guard<std::mutex> g(m_rawMutex);
            m_rawRoom.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
        if (m_builder.joinable()) m_builder.join();
        for (Step& step : m_steps) step.dropRows();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const QString& fileName() const { return m_readName; }
    // Waits for steps and takes all there are; false once the file is read
    // and every step was taken.
    bool take(std::deque<Step>* out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_steps.empty() || m_done; });
        if (m_steps.empty()) return false;
        for (Step& s : m_steps) out->push_back(std::move(s));
        m_steps.clear();
        return true;
    }
    // The same without waiting: whatever is there now; *done when the file
    // is read and every step was taken.
    void takeNow(std::deque<Step>* out, bool* done)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (Step& s : m_steps) out->push_back(std::move(s));
        m_steps.clear();
        *done = m_done;
        m_wakeAsked = false;
    }
    // Called on the reading thread when steps come after takeNow() found
    // none, and when the file is read (once each time).
    void setWake(std::function<void()> wake)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_wake = std::move(wake);
    }
    // After take() returned false.
    bool ok() const { return m_ok && !m_buildFailed; }
    bool incomplete() const { return m_keepAside || m_buildFailed; }

private:
    bool readFile();
    // The building thread: rows made of what the reading thread posts, in
    // order, handed on to take().
    void build();
    static void makeRows(Step* step);
    void deliver(Step&& step);
    void post(Step&& step);
    void postHistory();
    bool readDocument(QIODevice* device);
    void readPlayListTreeWidgets();
    void readPlayListTreeWidget(int classId);
    void readPlayListTreeItemParent(int classId);
    void readPlayListTreeItemChild(int classId);
    void readInfo(int classId, bool isParent);
    // The top-level rows at the start of a classification that are written
    // the plain way, read straight from the bytes.
    void readPlainParents(int classId);
    void setField(FileItemInfo& r, int f, const QString& t);
    void keepRecord(FileItemInfo&& r, int classId, bool isParent);
    void readHistoryTreeWidget();
    void readHistoryTreeWidgetItem();
    void readOthers();
    QString readText();
    // The current element's text into m_text, whose buffer is reused from
    // one element to the next; same rules as readText().
    const QString& readTextInPlace();
    void handOver(int classId);
    // What this version cannot take in: the file is kept aside before the
    // next save replaces it (said once in the log).
    void notUnderstood(const QString& what)
    {
        if (!m_foreign)
            qCWarning(lcLibrary).noquote() << "library file" << m_readName << "holds" << what
                                           << "which this version does not know; it is kept aside at the next save";
        m_foreign = true;
        m_keepAside = true;
    }
    void skipUnknown()
    {
        notUnderstood(QStringLiteral("element ") + m_reader->name());
        m_feed->skipElement();
    }
    // The current element carries no attribute (the writer gives it none).
    void noAttributes()
    {
        const QXmlStreamAttributes attrs = m_reader->attributes();
        if (!attrs.isEmpty()) notUnderstood(QStringLiteral("attribute ") + attrs.first().name() + QStringLiteral(" of ") + m_reader->name());
    }
    // Dropped before the end: nobody waits for the rest, so reading ends here.
    bool stopped()
    {
        if (!m_stop) return false;
        m_reader->raiseError(QStringLiteral("reading stopped"));
        return true;
    }

    const QString m_readName;
    const bool m_debug;
    std::thread m_thread;
    std::thread m_builder;
    // From the reading thread to the building one.
    std::mutex m_rawMutex;
    std::condition_variable m_rawReady;
    std::condition_variable m_rawRoom;
    std::deque<Step> m_raw;
    bool m_readDone = false;
    bool m_buildFailed = false;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Step> m_steps;
    bool m_done = false;
    std::function<void()> m_wake;
    bool m_wakeAsked = false;
    // Set when the reader is dropped before the end: reading ends early.
    std::atomic<bool> m_stop{false};

    // The reading thread's own.
    bool m_ok = false;
    bool m_keepAside = false;
    QXmlStreamReader* m_reader = nullptr;
    XmlFeed* m_feed = nullptr;
    std::unique_ptr<RecordScanner> m_scanner;
    // Rows of the classification being read, handed over in runs.
    QVector<FileItemInfo> m_pendingRecords;
    QVector<char> m_pendingStarts;
    int m_pendingRows = 0;
    // Whether a top-level row of the classification was read (files go under it).
    bool m_underTop = false;
    // History entries read and not yet handed over (four texts each).
    QVector<QString> m_history;
    QList<int> m_classesSeen;
    QString m_text;
    bool m_textCut = false;
    bool m_foreign = false;
    QString m_last_folder_path;
    QString m_last_folder_nick_name;
};

std::unique_ptr<ProjectXml::Reader>& ProjectXml::readAheadSlot()
{
    static std::unique_ptr<Reader> slot;
    return slot;
}

void ProjectXml::readAhead(const QString& fileName)
{
    const QString name = fileName.isEmpty() ? defaultFileName() : fileName;
    std::unique_ptr<Reader>& slot = readAheadSlot();
    if (slot && slot->fileName() == name) return;
    slot.reset(new Reader(name));
}

void ProjectXml::dropReadAhead() { readAheadSlot().reset(); }

// A read under way: the reading thread and the steps taken from it that
// are still to be handed over.
struct ProjectXml::ReadState
{
    std::unique_ptr<Reader> reader;
    std::deque<Step> waiting;
    int shownClass = -1;
    ~ReadState()
    {
        for (Step& step : waiting) step.dropRows();
    }
};

// The file is read on a thread of its own while the calling thread hands
// what was read to the sink, step by step in document order; read() returns
// when both are done. Reading a large library thus costs about as much as
// the slower of the two instead of both together.
bool ProjectXml::read()
{
    if (!startReading()) return false;
    std::deque<Step> steps;
    while (m_read->reader->take(&steps)) {
        for (Step& step : steps) handOver(step);
        steps.clear();
    }
    return endReading();
}

bool ProjectXml::startReading()
{
    if (m_read) return false;
    const QString name = fileName();
    m_read.reset(new ReadState);
    std::unique_ptr<Reader>& ahead = readAheadSlot();
    if (ahead && ahead->fileName() == name) m_read->reader.swap(ahead);
    else m_read->reader.reset(new Reader(name));
    m_readOk = false;
    return true;
}

bool ProjectXml::endReading()
{
    m_keepAside = m_read->reader->incomplete();
    m_readOk = m_read->reader->ok();
    m_read.reset();
    return m_readOk;
}

void ProjectXml::handOver(Step& step)
{
    if (!m_sink) {
        step.dropRows();
        return;
    }
    switch (step.kind) {
    case Step::AddClassify:
        m_sink->addClassify(step.id, step.name);
        break;
    case Step::RenameDefault:
        m_sink->renameDefaultClassify(step.name);
        break;
    case Step::Records: {
        QVector<TreeModel::Branch> branches;
        branches.swap(step.branches);
        m_sink->addRows(branches, step.id);
        break;
    }
    case Step::History:
        for (int i = 0; i + 3 < step.history.size(); i += 4)
            m_sink->appendHistory(step.history.at(i), step.history.at(i + 1), step.history.at(i + 2),
                                  step.history.at(i + 3));
        break;
    case Step::Settings:
        m_sink->applySortType(step.sortType);
        m_sink->applyCoverModel(step.cover);
        m_sink->selectClassify(step.id);
        break;
    }
}

bool ProjectXml::startRead(int shownClassId)
{
    if (!startReading()) return false;
    m_read->shownClass = shownClassId;
    // The reading thread asks for a turn when steps come; the asking is
    // queued to this object, so it is dropped with it.
    const QPointer<ProjectXml> self(this);
    m_read->reader->setWake([self] {
        QMetaObject::invokeMethod(self.data(), [self] { if (self) self->consume(); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(this, [this] { consume(); }, Qt::QueuedConnection);
    return true;
}

int ProjectXml::nextWaiting() const
{
    // Document order, except that the rows of the shown classification go
    // before rows of others already read: what the user sees fills first.
    const Step& head = m_read->waiting.front();
    if (head.kind != Step::Records || head.id == m_read->shownClass) return 0;
    for (size_t i = 1; i < m_read->waiting.size(); ++i) {
        const Step& s = m_read->waiting[i];
        if (s.kind == Step::AddClassify || s.kind == Step::RenameDefault) return int(i);
        if (s.kind == Step::Records && s.id == m_read->shownClass) return int(i);
        if (s.kind == Step::Settings) break;
    }
    return 0;
}

void ProjectXml::consume()
{
    if (!m_read) return;
    QElapsedTimer turn;
    turn.start();
    bool done = false;
    m_read->reader->takeNow(&m_read->waiting, &done);
    // A turn of the event loop stays short: the rest waits for the next one.
    while (!m_read->waiting.empty()) {
        if (turn.nsecsElapsed() > kTurnNs) {
            QMetaObject::invokeMethod(this, [this] { consume(); }, Qt::QueuedConnection);
            return;
        }
        const int i = nextWaiting();
        Step step = std::move(m_read->waiting[size_t(i)]);
        m_read->waiting.erase(m_read->waiting.begin() + i);
        handOver(step);
        if (m_read->waiting.empty()) m_read->reader->takeNow(&m_read->waiting, &done);
        if (!m_read) return; // the sink ended the read
    }
    if (!done) return; // the reading thread asks again when it has more
    emit readFinished(endReading());
}

bool ProjectXml::finishRead()
{
    if (!m_read) return m_readOk;
    // The steps already taken first, then the rest as it comes.
    while (!m_read->waiting.empty()) {
        Step step = std::move(m_read->waiting.front());
        m_read->waiting.pop_front();
        handOver(step);
    }
    std::deque<Step> steps;
    while (m_read->reader->take(&steps)) {
        for (Step& step : steps) handOver(step);
        steps.clear();
    }
    const bool ok = endReading();
    emit readFinished(ok);
    return ok;
}

bool ProjectXml::peekSettings(const QString& fileName, Settings* settings)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    // The settings are the file's last element: its last few kilobytes hold them.
    const qint64 tail = 16 * 1024;
    if (file.size() > tail && !file.seek(file.size() - tail)) return false;
    const QByteArray end = file.read(tail);
    const int from = end.lastIndexOf("<Others>");
    if (from < 0) return false;
    const int to = end.indexOf("</Others>", from);
    if (to < 0) return false;
    QXmlStreamReader xml(end.mid(from, to + 9 - from));
    if (!xml.readNextStartElement()) return false;
    Settings found;
    // As the read takes them (readOthers).
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        bool ok = false;
        if (name == QLatin1String("classify_id")) {
            const int v = xml.readElementText(QXmlStreamReader::SkipChildElements).toInt(&ok);
            found.classifyId = ok ? v : 0;
        } else if (name == QLatin1String("sort_type")) {
            const int v = xml.readElementText(QXmlStreamReader::SkipChildElements).toInt(&ok);
            found.sortType = ok ? v : 0;
        } else if (name == QLatin1String("is_cover")) {
            found.cover = xml.readElementText(QXmlStreamReader::SkipChildElements) == QLatin1String("true");
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) return false;
    if (found.sortType < 1 || found.sortType > 3) found.sortType = 1;
    *settings = found;
    return true;
}

bool ProjectXml::Reader::readFile()
{
    const QFileInfo info(m_readName);
    if (info.exists() && !info.isFile()) {
        // A pipe or a device would never end (and a folder holds no
        // library): nothing is read, and nothing there is kept aside.
        qCWarning(lcLibrary).noquote() << "library file is not a regular file, not read:" << m_readName;
        return false;
    }
    QFile file(m_readName);
    // Carriage returns are dropped as text mode would (XmlFeed).
    if (!file.open(QIODevice::ReadOnly)) {
        // No library yet (the first start) is nothing to warn about.
        if (file.exists())
            qCWarning(lcLibrary).noquote() << "Error opening file for reading." << m_readName << file.errorString();
        else
            qCInfo(lcLibrary).noquote() << "Error opening file for reading." << m_readName << file.errorString();
        // There but not readable: keep it rather than save over it.
        if (QFileInfo::exists(m_readName)) m_keepAside = true;
        return false;
    }
    // Room for the count of rows per file, made here rather than while the
    // rows go into the lists (a library row takes a kilobyte or more).
    rowpaths::reserve(int(std::min<qint64>(file.size() / 1024, 1 << 22)));
    const bool ok = readDocument(&file);
    if (!ok && !m_keepAside && !onlyWhitespace(&file)) m_keepAside = true;
    return ok;
}

void ProjectXml::Reader::post(Step&& step)
{
    // History read earlier goes first: the order of the file is kept.
    if (step.kind != Step::History) postHistory();
    std::unique_lock<std::mutex> lock(m_rawMutex);
    m_raw.push_back(std::move(step));
    if (m_raw.size() == 1) m_rawReady.notify_one();
    // Reading runs only a few steps ahead of making rows: the records that
    // wait are memory the rows do not keep.
    m_rawRoom.wait(lock, [this] { return m_raw.size() <= kStepsAhead || m_buildFailed || m_stop; });
}

void ProjectXml::Reader::makeRows(Step* step)
{
    QVector<TreeModel::Branch> branches;
    for (int i = 0; i < step->records.size(); ++i) {
        auto* row = new TreeItemDataImpl(step->records.at(i));
        if (step->startsBranch.at(i) || branches.isEmpty())
            branches.append(TreeModel::Branch{row, {}});
        else
            branches.last().children.append(row);
    }
    // Freed here, by the thread that uses them: the window's thread would
    // wait for this thread's allocator to free them.
    QVector<FileItemInfo>().swap(step->records);
    QVector<char>().swap(step->startsBranch);
    // The look at the disk is made here, off the window's thread.
    PlayListCore::keepRowsOnDisk(&branches);
    step->branches.swap(branches);
}

void ProjectXml::Reader::build()
{
    try {
        for (;;) {
            Step step;
            {
                std::unique_lock<std::mutex> lock(m_rawMutex);
                m_rawReady.wait(lock, [this] { return !m_raw.empty() || m_readDone; });
                if (m_raw.empty()) break;
                step = std::move(m_raw.front());
                m_raw.pop_front();
            }
            m_rawRoom.notify_one();
            // Nobody waits for the rest once the reader is dropped.
            if (m_stop) continue;
            if (step.kind == Step::Records) makeRows(&step);
            deliver(std::move(step));
        }
    } catch (...) {
        qCWarning(lcLibrary).noquote() << "library file" << m_readName << "not read: out of memory";
        // The reading thread stops at its next record; what it posted is
        // dropped with the reader.
        m_stop = true;
        std::unique_lock<std::mutex> lock(m_rawMutex);
        m_buildFailed = true;
        m_rawRoom.notify_one();
        m_rawReady.wait(lock, [this] { return m_readDone; });
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_done = true;
    m_ready.notify_one();
    if (m_wake) m_wake();
}

void ProjectXml::Reader::deliver(Step&& step)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_steps.push_back(std::move(step));
    if (m_steps.size() == 1) m_ready.notify_one();
    if (m_wake && !m_wakeAsked) {
        m_wakeAsked = true;
        m_wake();
    }
}

void ProjectXml::Reader::postHistory()
{
    if (m_history.isEmpty()) return;
    Step step;
    step.kind = Step::History;
    step.history.swap(m_history);
    post(std::move(step));
}

bool ProjectXml::Reader::readDocument(QIODevice* device)
{
    QXmlStreamReader xml;
    XmlFeed feed(device, &xml, QByteArrayLiteral("PlayListTreeWidget"));
    m_reader = &xml;
    m_feed = &feed;
    struct Reset
    {
        Reader* r;
        ~Reset()
        {
            r->m_reader = nullptr;
            r->m_feed = nullptr;
        }
    } reset{this};

    // The library never declares a document type: a file that does is not
    // one of ours, and its entities could expand a small file into more
    // memory than the machine has. It is refused before anything in it is
    // expanded, as any unreadable file.
    for (;;) {
        const QXmlStreamReader::TokenType token = m_feed->next();
        if (token == QXmlStreamReader::StartElement) break;
        if (token == QXmlStreamReader::DTD) {
            qCWarning(lcLibrary).noquote() << "library file" << m_readName << "declares a document type: not read";
            m_keepAside = true;
            return false;
        }
        if (token == QXmlStreamReader::Invalid || xml.atEnd()) {
            qCDebug(lcLibrary) << "no root element" << xml.errorString();
            return false;
        }
    }
    qCDebug(lcLibrary).noquote() << "root" << xml.name() << "Version"
                                 << xml.attributes().value(QStringLiteral("Version"));
    // Another program's document, or one a later version of ours wrote, is
    // read as far as it goes, but what it holds beyond that would be lost by
    // the next save: it is kept aside first, as a broken one.
    if (xml.name() != QLatin1String("QuillMediaPlayer") || !xml.namespaceUri().isEmpty())
        notUnderstood(QStringLiteral("root ") + xml.qualifiedName());
    for (const QXmlStreamAttribute& a : xml.attributes()) {
        if (a.name() != QLatin1String("Version"))
            notUnderstood(QStringLiteral("root attribute ") + a.name());
        else if (a.value() != QLatin1String(kVersion))
            notUnderstood(QStringLiteral("version ") + a.value());
    }
    while (m_feed->nextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("PlayListTreeWidgets"))
            readPlayListTreeWidgets();
        else if (name == QLatin1String("HistoryTreeWidget"))
            readHistoryTreeWidget();
        else if (name == QLatin1String("Others"))
            readOthers();
        else
            skipUnknown();
    }
    if (xml.hasError()) {
        qCWarning(lcLibrary).noquote() << "library file" << m_readName << "read up to line"
                                       << xml.lineNumber() << ":" << xml.errorString();
        m_keepAside = true;
    }
    return true;
}

void ProjectXml::Reader::readPlayListTreeWidgets()
{
    QXmlStreamReader& xml = *m_reader;
    noAttributes();
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "readPlayListTreeWidgets" << xml.name();
        if (xml.name() != QLatin1String("PlayListTreeWidget")) {
            skipUnknown();
            continue;
        }
        const QXmlStreamAttributes attrs = xml.attributes();
        for (const QXmlStreamAttribute& a : attrs) {
            const QStringRef n = a.name();
            if (n != QLatin1String("class_id") && n != QLatin1String("class_name") && n != kClassNameExactAttribute)
                notUnderstood(QStringLiteral("classification attribute ") + n);
        }
        bool given = false;
        int id = attrs.value(QStringLiteral("class_id")).toInt(&given);
        if (!given) {
            if (attrs.hasAttribute(QStringLiteral("class_id"))) notUnderstood(QStringLiteral("classification id"));
            id = 0;
        }
        QString name = fromExactHex(attrs.value(kClassNameExactAttribute));
        if (name.isNull()) {
            if (attrs.hasAttribute(kClassNameExactAttribute)) notUnderstood(QStringLiteral("classification name"));
            name = attrs.value(QStringLiteral("class_name")).toString();
        }
        if (id < 0) {
            // Not an id this program gives; what it holds stays in the copy
            // kept aside before the next save.
            qCWarning(lcLibrary) << "library file: classification with id" << id << "not read";
            m_keepAside = true;
            m_feed->skipElement();
            continue;
        }
        Step step;
        step.id = id;
        step.name = name;
        if (id == 0) {
            if (given && !name.isEmpty() && name != kDefaultClassifyName) {
                step.kind = Step::RenameDefault;
                post(std::move(step));
            }
        } else if (!m_classesSeen.contains(id)) {
            step.kind = Step::AddClassify;
            post(std::move(step));
        }
        if (!m_classesSeen.contains(id)) m_classesSeen.append(id);
        m_underTop = false;
        if (s_plainRowReading && !m_debug && m_feed->atFence()) readPlainParents(id);
        readPlayListTreeWidget(id);
        handOver(id);
    }
}

void ProjectXml::Reader::handOver(int classId)
{
    Step step;
    step.kind = Step::Records;
    step.id = classId;
    step.records.swap(m_pendingRecords);
    step.startsBranch.swap(m_pendingStarts);
    m_pendingRecords.reserve(kRecordsPerStep + 1);
    m_pendingStarts.reserve(kRecordsPerStep + 1);
    step.rows = m_pendingRows;
    m_pendingRows = 0;
    post(std::move(step));
}

void ProjectXml::Reader::readPlayListTreeWidget(int classId)
{
    QXmlStreamReader& xml = *m_reader;
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "readPlayListTreeWidget" << xml.name();
        if (xml.name() == QLatin1String("parent"))
            readPlayListTreeItemParent(classId);
        else
            skipUnknown();
    }
}

void ProjectXml::Reader::readPlayListTreeItemParent(int classId)
{
    QXmlStreamReader& xml = *m_reader;
    noAttributes();
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "readPlayListTreeItemParent" << xml.name();
        const QStringRef name = xml.name();
        if (name == QLatin1String("info"))
            readInfo(classId, true);
        else if (name == QLatin1String("child"))
            readPlayListTreeItemChild(classId);
        else
            skipUnknown();
    }
}

void ProjectXml::Reader::readPlayListTreeItemChild(int classId)
{
    QXmlStreamReader& xml = *m_reader;
    noAttributes();
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "readPlayListTreeItemChild" << xml.name();
        if (xml.name() == QLatin1String("info"))
            readInfo(classId, false);
        else
            skipUnknown();
    }
}

QString ProjectXml::Reader::readText()
{
    return copyOf(readTextInPlace());
}

const QString& ProjectXml::Reader::readTextInPlace()
{
    QXmlStreamReader& xml = *m_reader;
    const QXmlStreamAttributes attrs = xml.attributes();
    QString exact;
    if (!attrs.isEmpty()) {
        for (const QXmlStreamAttribute& a : attrs)
            if (a.name() != kExactAttribute) notUnderstood(QStringLiteral("attribute ") + a.name());
        exact = fromExactHex(attrs.value(kExactAttribute));
        if (exact.isNull() && attrs.hasAttribute(kExactAttribute)) notUnderstood(QStringLiteral("exact text"));
    }
    // As QXmlStreamReader::readElementText(SkipChildElements), into a kept buffer.
    m_text.truncate(0);
    for (;;) {
        switch (m_feed->next()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: {
            const QStringRef t = xml.text();
            if (m_text.size() + t.size() > kMaxElementText) {
                // No path, name or address comes near this: the file is not
                // one this program wrote; reading stops here.
                xml.raiseError(QStringLiteral("element text longer than %1 characters").arg(kMaxElementText));
                m_text.truncate(0);
                m_textCut = true;
                return m_text;
            }
            m_text.append(t.constData(), t.size());
            break;
        }
        case QXmlStreamReader::StartElement:
            skipUnknown();
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            break;
        case QXmlStreamReader::EndElement:
            if (!exact.isNull()) m_text = exact;
            return m_text;
        default:
            if (xml.hasError() || xml.atEnd()) {
                if (!exact.isNull()) m_text = exact;
                return m_text;
            }
            break;
        }
    }
}

void ProjectXml::Reader::readInfo(int classId, bool isParent)
{
    QXmlStreamReader& xml = *m_reader;
    if (stopped()) return;
    noAttributes();
    FileItemInfo r;
    r.class_id = classId;
    r.is_parent = isParent;
    int expected = 0;
    while (m_feed->nextStartElement()) {
        const QStringRef name = xml.name();
        // The writer keeps the order: try the next field first.
        int f = -1;
        if (expected < FieldCount && name == fieldName(expected)) {
            f = expected;
        } else {
            for (int i = 0; i < FieldCount; ++i) {
                if (name == fieldName(i)) {
                    f = i;
                    break;
                }
            }
        }
        if (f < 0) {
            skipUnknown();
            continue;
        }
        expected = f + 1;
        setField(r, f, readTextInPlace());
    }
    // A record whose text was cut short is not taken.
    if (m_textCut) return;
    keepRecord(std::move(r), classId, isParent);
}

void ProjectXml::Reader::setField(FileItemInfo& r, int f, const QString& t)
{
    bool ok = false;
    auto toInt = [&]() { const int v = t.toInt(&ok); return ok ? v : 0; };
    auto toLong = [&]() { const qlonglong v = t.toLongLong(&ok); return ok ? v : 0; };
    const bool flag = t == QLatin1String("true");
    switch (f) {
    case F_id: r.id = toInt(); break;
    case F_account_id: r.account_id = toInt(); break;
    case F_show_id: r.show_id = toInt(); break;
    case F_file_id: r.file_id = toInt(); break;
    case F_order_num: r.order_num = toInt(); break;
    case F_path: r.path = copyOf(t); break;
    case F_nick_name: r.nick_name = copyOf(t); break;
    case F_cover_path: r.cover_path = copyOf(t); break;
    case F_duration: r.duration = toLong(); break;
    case F_seconds_local: {
        const uint v = t.toUInt(&ok);
        r.seconds_local = ok ? v : 0;
        break;
    }
    case F_folder_path: r.folder_path = shared(m_last_folder_path, t); break;
    case F_is_exist: r.is_exist = flag; break;
    case F_is_video: r.is_video = flag; break;
    case F_is_audio: r.is_audio = flag; break;
    case F_is_folder: r.is_folder = flag; break;
    case F_folder_nick_name: r.folder_nick_name = shared(m_last_folder_nick_name, t); break;
    case F_is_link: r.is_link = flag; break;
    case F_uuid: r.uuid = copyOf(t); break;
    case F_is_recovery: r.is_recovery = flag; break;
    case F_link_url: r.link_url = copyOf(t); break;
    case F_file_size: r.file_size = toLong(); break;
    case F_play_state: r.play_state = toInt(); break;
    default: break;
    }
}

void ProjectXml::Reader::keepRecord(FileItemInfo&& r, int classId, bool isParent)
{
    // Every row needs an identity of its own to be found, played and deleted.
    if (r.uuid.isEmpty()) {
        FileItemInfo fresh;
        newFileItem(fresh);
        r.uuid = fresh.uuid;
    }
    if (isParent && m_pendingRows >= kRecordsPerStep) handOver(classId);
    // A file before any top-level row of the run has none to go under.
    const bool starts = isParent || m_pendingRecords.isEmpty() || !m_underTop;
    if (starts) m_underTop = m_underTop || isParent;
    m_pendingRecords.append(std::move(r));
    m_pendingStarts.append(starts ? 1 : 0);
    ++m_pendingRows;
}

void ProjectXml::Reader::readPlainParents(int classId)
{
    if (!m_scanner) {
        std::array<QByteArray, RecordScanner::kFields> names;
        for (int f = 0; f < FieldCount; ++f) names[size_t(f)] = fieldName(f).toLatin1();
        m_scanner.reset(new RecordScanner(names, kMaxElementText));
    }
    XmlFeed& feed = *m_feed;
    while (!m_stop) {
        const char* after = nullptr;
        const RecordScanner::Result result = m_scanner->scanParent(feed.raw(), feed.raw() + feed.rawSize(), &after);
        if (result == RecordScanner::NeedMore) {
            // A folder of many files is one element: it is read whole (up
            // to a size no library row comes near).
            // Near the end of the file fewer bytes may come than asked for:
            // reading goes on while any came.
            const int have = feed.rawSize();
            if (have >= kMaxPlainParent) break;
            feed.needRaw(std::min(kMaxPlainParent, have + std::max(have, 1 << 20)));
            if (feed.rawSize() <= have) break;
            continue;
        }
        if (result == RecordScanner::NotPlain) break;
        for (int i = 0; i < m_scanner->records(); ++i) {
            FileItemInfo r;
            r.class_id = classId;
            r.is_parent = i == 0;
            for (int f = 0; f < FieldCount; ++f) setField(r, f, m_scanner->text(i, f));
            keepRecord(std::move(r), classId, i == 0);
        }
        s_plainRowsRead += m_scanner->records();
        feed.take(int(after - feed.raw()));
    }
    // What follows, if anything, is the XML reader's.
    feed.leaveFence();
}

void ProjectXml::Reader::readHistoryTreeWidget()
{
    QXmlStreamReader& xml = *m_reader;
    noAttributes();
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "readHistoryTreeWidgetItem" << xml.name();
        if (xml.name() == QLatin1String("HistoryTreeWidgetItem"))
            readHistoryTreeWidgetItem();
        else
            skipUnknown();
    }
}

void ProjectXml::Reader::readHistoryTreeWidgetItem()
{
    QXmlStreamReader& xml = *m_reader;
    if (stopped()) return;
    noAttributes();
    QString classId, uuid, path, date;
    while (m_feed->nextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("class_id"))
            classId = readText();
        else if (name == QLatin1String("uuid"))
            uuid = readText();
        else if (name == QLatin1String("path"))
            path = readText();
        else if (name == QLatin1String("date"))
            date = readText();
        else
            skipUnknown();
    }
    m_history << path << classId << uuid << date;
    if (m_history.size() >= 4 * kHistoryPerStep) postHistory();
}

void ProjectXml::Reader::readOthers()
{
    QXmlStreamReader& xml = *m_reader;
    int classifyId = 0;
    int sortType = 1;
    bool isCover = false;
    noAttributes();
    while (m_feed->nextStartElement()) {
        if (m_debug) qCDebug(lcLibrary).noquote() << "Others" << xml.name();
        const QStringRef name = xml.name();
        bool ok = false;
        if (name == QLatin1String("classify_id")) {
            const int v = readText().toInt(&ok);
            classifyId = ok ? v : 0;
        } else if (name == QLatin1String("sort_type")) {
            const int v = readText().toInt(&ok);
            sortType = ok ? v : 0;
        } else if (name == QLatin1String("is_cover")) {
            isCover = readText() == QLatin1String("true");
        } else {
            skipUnknown();
        }
    }
    // Only the three sort types exist; anything else sorts by time.
    if (sortType < 1 || sortType > 3) sortType = 1;
    Step step;
    step.kind = Step::Settings;
    step.sortType = sortType;
    step.cover = isCover;
    step.id = classifyId;
    post(std::move(step));
}

ProjectXml::~ProjectXml()
{
    // A snapshot still being taken is dropped (the source may be going
    // already: its owner waits for the save first, waitForWrite()).
    m_taking.reset();
    // A save under way ends first; nobody is left to hear of it.
    if (m_job && m_job->thread.joinable()) m_job->thread.join();
}
