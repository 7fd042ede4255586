/*
 * Reads and writes playlist files. M3U, M3U8 and PLS text is split into lines and each line is
 * decoded. Each entry becomes an absolute local path or an http(s) stream address, and any other
 * entry is counted as unusable. read checks the file's kind and size before parsing, while parse
 * works on bytes already in memory; both check the stop flag once per line. For writing,
 * shownEntries walks a PlayListCore's proxy in the order shown, toM3u8 turns the entries into
 * extended M3U text, and save writes that text through an atomic file.
 */
#include "library/playlistfile.h"

#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "platform/atomicfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTextCodec>
#include <QUrl>

namespace playlistfile {

namespace {

bool hasScheme(const QString& text)
{
    // Matches only at the start: "http:x" and "a+b:" match, "1a:" and "x" do not.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return scheme.match(text).hasMatch();
}

// One line as text: UTF-8 where the bytes are UTF-8 (a byte-order mark
// dropped), else the 8-bit encoding of old players' files.
QString lineText(const QByteArray& bytes, bool utf8Only)
{
    QByteArray line = bytes;
    if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
    if (line.endsWith('\r')) line.chop(1);
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    // The state counts bad bytes in invalidChars and a sequence left unfinished in remainingChars;
    // the check below uses both to choose between UTF-8 and the fallback.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString text = utf8->toUnicode(line.constData(), line.size(), &state);
    // A sequence cut off at the end of the line is as wrong as a bad one.
    if (state.invalidChars == 0 && state.remainingChars == 0) return text;
    // Not UTF-8 where it must be: marked so that it names nothing.
    if (utf8Only) return text + QChar(0);
    // Latin-1 maps every byte to one character, so this fallback cannot fail.
    return QString::fromLatin1(line);
}

// Where an entry points, or "" for an entry of another kind.
QString locate(const QString& raw, const QString& baseDir)
{
    const QString text = raw.trimmed();
    // A null marks a line that lineText could not read as UTF-8 where UTF-8 was required.
    if (text.isEmpty() || text.contains(QChar(0))) return QString();
    if (isStreamAddress(text)) return text;
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) return QString();
        const QString local = url.toLocalFile();
        return QFileInfo(local).isAbsolute() ? QDir::cleanPath(local) : QString();
    }
    if (QDir::isAbsolutePath(text)) return QDir::cleanPath(text);
    // "rtsp://", "smb://", "C:\…" and the like are not followed.
    if (hasScheme(text)) return QString();
    // A relative entry is resolved against the playlist's own folder: with baseDir "/m",
    // "sub/../a.mp3" gives "/m/a.mp3".
    return QDir::cleanPath(QDir(baseDir).absoluteFilePath(text));
}

Contents parseM3u(const QByteArray& data, const QString& baseDir, bool utf8Only, const std::atomic<bool>* stop)
{
    Contents out;
    QString pendingName;
    int from = 0;
    // The <= lets a last line with no newline be read. When the data ends in '\n', one empty slice
    // is read and skipped: for "a\n", from reaches 2, end becomes 2, and the empty line is passed
    // over.
    while (from <= data.size()) {
        if (stop && stop->load()) break;
        int end = data.indexOf('\n', from);
        if (end < 0) end = data.size();
        const QString line = lineText(data.mid(from, end - from), utf8Only).trimmed();
        from = end + 1;
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
                // "#EXTINF:<seconds>[ attributes],<name>"
                const int comma = line.indexOf(QLatin1Char(','));
                // "#EXTINF:123,Song" gives "Song"; a line without a comma leaves the name empty.
                pendingName = comma >= 0 ? line.mid(comma + 1).trimmed() : QString();
                // A name that could not be read: the entry keeps its file's name.
                if (pendingName.contains(QChar(0))) pendingName.clear();
            }
            continue;
        }
        const QString where = locate(line, baseDir);
        if (where.isEmpty()) {
            ++out.unusable;
        } else {
            out.entries.append(Entry{where, pendingName});
        }
        // A name applies only to the next entry line, usable or not; other '#' lines in between do
        // not clear it.
        pendingName.clear();
    }
    return out;
}

Contents parsePls(const QByteArray& data, const QString& baseDir, const std::atomic<bool>* stop)
{
    Contents out;
    // FileN=… and TitleN=…, in the order of N.
    QMap<qint64, QString> files;
    QMap<qint64, QString> titles;
    int from = 0;
    while (from <= data.size()) {
        if (stop && stop->load()) break;
        int end = data.indexOf('\n', from);
        if (end < 0) end = data.size();
        const QString line = lineText(data.mid(from, end - from), false).trimmed();
        from = end + 1;
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines with no '=' or with an empty key are skipped, such as the "[playlist]" header.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        bool ok = false;
        if (key.startsWith(QLatin1String("file"))) {
            // "File12" gives 12. A key whose suffix is not a number, such as "file" alone, fails
            // toLongLong and is ignored. A repeated N keeps its later value.
            const qint64 n = key.mid(4).toLongLong(&ok);
            if (ok) files.insert(n, value);
        } else if (key.startsWith(QLatin1String("title"))) {
            const qint64 n = key.mid(5).toLongLong(&ok);
            if (ok) titles.insert(n, value);
        }
    }
    // Entries follow ascending N whatever the order in the file; a file with no TitleN gets an
    // empty name.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString where = locate(it.value(), baseDir);
        if (where.isEmpty())
            ++out.unusable;
        else
            out.entries.append(Entry{where, titles.value(it.key())});
    }
    return out;
}

QString oneLine(QString text)
{
    // A line break inside a name or location would split the entry across M3U lines.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

bool isPlaylistFile(const QString& fileName)
{
    for (const char* s : {".m3u", ".m3u8", ".pls"}) {
        const QLatin1String suffix(s);
        // The name must be longer than the suffix, so a bare ".m3u" is not counted as a playlist.
        if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive)) return true;
    }
    return false;
}

bool isStreamAddress(const QString& text)
{
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    if (text.contains(QChar(0)) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString streamName(const QString& address)
{
    const QUrl url(address);
    const QString last = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), -1).trimmed();
    if (!last.isEmpty() && !last.contains(QChar(0))) return last;
    return address;
}

FileItemInfo streamRecord(const QString& address, const QString& name)
{
    FileItemInfo item;
    newFileItem(item);
    item.path = address;
    item.nick_name = name.trimmed().isEmpty() ? streamName(address) : oneLine(name.trimmed());
    item.seconds_local = uint32_t(QDateTime::currentSecsSinceEpoch());
    // The kind is judged from that last segment; only kind 2 makes the record audio, and any other
    // kind makes it video.
    const int kind = mediaKindForFileName(streamName(address));
    item.is_audio = kind == 2;
    item.is_video = kind != 2;
    return item;
}

Contents parse(const QByteArray& data, bool pls, const QString& baseDir, const std::atomic<bool>* stop)
{
    // Here bad UTF-8 lines in M3U data fall back to the 8-bit reading.
    return pls ? parsePls(data, baseDir, stop) : parseM3u(data, baseDir, false, stop);
}

Contents read(const QString& path, const std::atomic<bool>* stop)
{
    Contents out;
    const QFileInfo info(path);
    QFile file(path);
    // A folder, device or missing path is refused with a message before any open is tried.
    if (!info.isFile()) {
        out.readable = false;
        out.error = info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("no file at this path");
        return out;
    }
    if (info.size() > kMaxPlaylistBytes) {
        out.readable = false;
        out.error = QStringLiteral("too large");
        return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        out.readable = false;
        out.error = file.errorString();
        return out;
    }
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray data = file.read(kMaxPlaylistBytes + 1);
    if (data.size() > kMaxPlaylistBytes) {
        out.readable = false;
        out.error = QStringLiteral("too large");
        return out;
    }
    const QString lower = info.fileName().toLower();
    const QString base = info.absolutePath();
    // The lower-cased extension chooses the format, so ".PLS" counts as PLS; the content is not
    // examined.
    if (lower.endsWith(QLatin1String(".pls"))) return parsePls(data, base, stop);
    // .m3u8 is UTF-8 by its name; a .m3u may be in an older 8-bit encoding.
    return parseM3u(data, base, lower.endsWith(QLatin1String(".m3u8")), stop);
}

QByteArray toM3u8(const QList<ExportEntry>& entries)
{
    QByteArray out("#EXTM3U\n");
    for (const ExportEntry& e : entries) {
        // Any negative duration is written as -1, so unknown lengths all look the same.
        out += "#EXTINF:" + QByteArray::number(e.seconds >= 0 ? e.seconds : -1) + ',' +
               oneLine(e.name).toUtf8() + '\n';
        out += oneLine(e.location).toUtf8() + '\n';
    }
    return out;
}

bool save(const QString& path, const QList<ExportEntry>& entries, QString* error)
{
    platform::AtomicFile file(path);
    // The steps short-circuit, so commit runs only after open and write succeed; otherwise the
    // error text comes from the file's error.
    if (file.open() && file.write(toM3u8(entries)) && file.commit()) return true;
    if (error) *error = platform::errorText(file.error());
    return false;
}

QList<ExportEntry> shownEntries(const PlayListCore& list, int* cloudRows)
{
    QList<ExportEntry> out;
    int cloud = 0;
    const QSortFilterProxyModel* shown = list.proxy();
    const TreeModel* model = list.model();
    // Folder rows are left out, link rows are only counted into cloudRows, and each other row
    // becomes one entry with its duration, or -1 when it is 0.
    const auto take = [&](const QModelIndex& proxyIndex) {
        const TreeItemDataImpl* d = model->dataObject(shown->mapToSource(proxyIndex));
        if (!d || d->is_folder()) return;
        if (d->is_link()) {
            ++cloud;
            return;
        }
        out.append(ExportEntry{d->path(), d->nick_name(), d->duration() > 0 ? qint64(d->duration()) : -1});
    };
    // Only top rows and their direct children are visited, in the proxy's order, so a sorted or
    // find-narrowed list is exported as shown.
    for (int r = 0, n = shown->rowCount(); r < n; ++r) {
        const QModelIndex top = shown->index(r, 0);
        take(top);
        for (int c = 0, k = shown->rowCount(top); c < k; ++c) take(shown->index(c, 0, top));
    }
    if (cloudRows) *cloudRows = cloud;
    return out;
}

} // namespace playlistfile
