#pragma once
// How many rows of all the lists name each local file. The lists count their
// file rows in and out as they change (TreeModel files them); when the last
// row of a path goes, the work still waiting for that file is dropped (the
// file item sink hears of it), so that a file deleted from one list still
// gets its picture and length in another. Any thread.
#include <QString>

namespace rowpaths {

void add(const QString& path);
// The last row of path gone: FileItemSink::dropPreview(path), called after
// the count's lock is let go.
void remove(const QString& path);
// Room for that many paths, made ahead (a large library about to come in),
// so that counting its rows in never has to make room.
void reserve(int paths);
// Whether any row names path now.
bool isNamed(const QString& path);

} // namespace rowpaths
