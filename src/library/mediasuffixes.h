#pragma once
// The MIME types of the media files the player takes in (the suffixes of
// the folder import and the add-files dialog), for the desktop.
#include <QStringList>

// By the system's MIME database: main names and their aliases, sorted, without repeats.
QStringList acceptedMediaMimeTypes();
