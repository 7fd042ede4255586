#pragma once
// Where thumbnails are written: a folder of this user's own inside the system
// temporary directory, so that no other local user can put a file or a link
// at a thumbnail's name before the converter writes there.
#include <QString>

// The folder (made on first use, mode 0700). It is "quillmediaplayer-
// thumbnails-<uid>" in the temporary directory, the same in every run so the
// pictures are found again (its mode set back to 0700 when it is anything
// else); when that name is taken by something that is not a folder of this
// user's own (another user's folder, a link), or ours cannot be written, a
// fresh private folder is made for this run instead.
QString thumbnailFolder();
// The same decision for a given temporary directory, made afresh.
QString openThumbnailFolder(const QString& tempDir);
