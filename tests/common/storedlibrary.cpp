/*
 * Copies the library file and its journal into a temporary folder, loads both through a fresh
 * PlayListWidget pointed at the copy, and writes that panel as one library document into a UTF-8
 * string.
 */
#include "storedlibrary.h"

#include "library/libraryjournal.h"
#include "library/librarysource.h"
#include "library/projectxml.h"
#include "ui/playlist/playlistwidget.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

namespace qmptest {

QString storedLibrary(const QString& libraryFile)
{
    QTemporaryDir copy;
    const QString file = copy.path() + "/QuillMediaPlayer.xml";
    QFile::copy(libraryFile, file);
    QFile::copy(LibraryJournal::fileNameFor(libraryFile), LibraryJournal::fileNameFor(file));
    PlayListWidget panel;
    panel.libraryFile()->setFileName(file);
    panel.loadLibrary();
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The cast selects the LibrarySource side of the panel, which writeDocument reads.
    ProjectXml::writeDocument(static_cast<const LibrarySource&>(panel), &out);
    return QString::fromUtf8(out.data());
}

} // namespace qmptest
