#pragma once
// The media files the player takes in: the 26 suffixes of the add-files
// dialog, in its order (17 video, then 9 audio).
#include <QString>
#include <QStringList>

// ".mp4", ".mov", … ".ogg" (lower case, with the dot).
const QStringList& acceptedMediaSuffixes();
// Whether the file name ends in one of the accepted suffixes (any case).
bool isAcceptedMediaFile(const QString& fileName);
// The MIME types of the accepted suffixes by the system's MIME database,
// main names and their aliases, sorted, without repeats.
QStringList acceptedMediaMimeTypes();
