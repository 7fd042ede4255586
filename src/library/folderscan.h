#pragma once
// The folder scan of a folder import: a breadth-first walk over a directory
// tree that reports, for every directory directly holding files with an
// accepted suffix, the directory once and then each such file, in listing
// order. It touches nothing but the file system and knows no threads: the
// caller builds the records and decides where they go.
#include "library/fileiteminfo.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The file-name suffixes (with their dot) a folder import, the add-files
// dialog and the command line accept, in lower case; a name's suffix is compared ignoring the case of its letters
// (cameras write "IMG_0001.MOV", "GX010001.MP4").
const QStringList& mediaSuffixes();
// Whether a file name ends in one of them (".mp4", ".MP4" and ".Mp4" yes).
bool hasMediaSuffix(const QString& fileName);

// Whether the library file can keep this text and give it back unchanged:
// no control characters (U+0000-U+001F, U+007F), no surrogate that is not
// part of a pair, no non-character U+FFFE/U+FFFF, and no U+FFFD, which is
// what a name that was not valid in the file system's encoding decodes to
// (such a path no longer names the file it was read from).
bool isStorableText(const QString& text);

// Whether the system can open a file by this whole path (its encoded form
// is shorter than the system's limit on path length).
bool fitsPathLength(const QString& path);

// The folder entry of a directory: a new record whose path and folder_path
// are dir, named after its whole last component ("Season.1" stays
// "Season.1": a folder name has no extension), dated by the directory's
// creation time.
FileItemInfo makeFolderEntry(const QString& dir);

class FolderScanReceiver
{
public:
    virtual ~FolderScanReceiver() = default;
    // The first accepted file of dir was met; its files follow.
    virtual void folderFound(const QString& dir) = 0;
    // An accepted file directly inside dir (the text folderFound was given).
    virtual void fileFound(const QString& filePath, const QString& dir) = 0;
    // An accepted file whose path the library file could not keep; the path
    // is empty when the name could not even be decoded.
    virtual void fileSkipped(const QString& filePath) { (void)filePath; }
};

// Walks root breadth first. Each directory is listed without hidden and
// system entries, "." and "..", names sorted case-sensitively with folders
// and files mixed; subdirectories join the end of the queue. A directory
// reached again through a link (a cycle, or a second way to the same place)
// is not entered again; an unreadable directory lists nothing. stop is
// looked at before every entry; returns false when it ended the walk.
bool scanFolderTree(const QString& root, const std::atomic<bool>& stop, FolderScanReceiver& receiver);
