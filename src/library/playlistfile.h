#pragma once
// Playlist files (.m3u, .m3u8, .pls) and stream addresses as rows.
//
// Reading: the entries of a playlist in their order, each a local path
// (relative ones taken against the playlist's folder, file:// addresses
// turned into paths) or an http(s) address, with the name an #EXTINF line or
// a TitleN key gives it. Entries of any other kind (other protocols, empty
// names) are counted, not returned. Nothing but the playlist itself is read:
// whether a listed file is there is for the caller to find out.
//
// Writing: an .m3u8 (UTF-8, #EXTM3U, #EXTINF:<seconds>,<name> before each
// entry) that this reader and other players read back in the same order.
#include "library/fileiteminfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

class PlayListCore;

namespace playlistfile {

// Whether a file name ends in .m3u, .m3u8 or .pls (any letter case).
bool isPlaylistFile(const QString& fileName);
// An http:// or https:// address with a host: something the player streams.
bool isStreamAddress(const QString& text);
// The name of a stream's row: the last part of its path (decoded), or the
// whole address when the path names nothing.
QString streamName(const QString& address);
// A new record for a stream row: path = the address, no cover or length,
// a video unless its name says audio. `name` empty: streamName().
FileItemInfo streamRecord(const QString& address, const QString& name = QString());

struct Entry
{
    // A clean absolute local path or an http(s) address.
    QString location;
    // The name the playlist gives it ("" when none).
    QString name;
};

struct Contents
{
    QList<Entry> entries;
    // Entries that are neither a local path nor an http(s) address.
    int unusable = 0;
    // The playlist could not be read (missing, not a regular file, too large,
    // no permission): `error` says why and there are no entries.
    bool readable = true;
    QString error;
};

// Playlists larger than this are not read.
constexpr qint64 kMaxPlaylistBytes = 64 * 1024 * 1024;

// Reads the playlist at `path` (an absolute path). `stop` ends the reading
// early (what was read so far is returned).
Contents read(const QString& path, const std::atomic<bool>* stop = nullptr);
// The entries of a playlist's bytes; `pls` selects the .pls form, `baseDir`
// is where relative entries are taken from.
Contents parse(const QByteArray& data, bool pls, const QString& baseDir, const std::atomic<bool>* stop = nullptr);

struct ExportEntry
{
    QString location; // absolute path or address
    QString name;
    qint64 seconds = -1; // -1: unknown
};
QByteArray toM3u8(const QList<ExportEntry>& entries);
// Writes the .m3u8 atomically (a failed write leaves what was there);
// false with `error` in words.
bool save(const QString& path, const QList<ExportEntry>& entries, QString* error);
// The file rows of a list in the order shown (a folder's files in its
// place), local files and streams; cloud rows are left out and counted.
QList<ExportEntry> shownEntries(const PlayListCore& list, int* cloudRows);

} // namespace playlistfile
