#pragma once
// The MIME types of the media files the player takes in (the suffixes of
// the folder import and the add-files dialog), for the desktop.
#include <QList>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

// The MIME types a suffix (".mp4") stands for: its audio and video types,
// or, for a suffix with none (".swf", ".rm"), every type it names.
QList<QMimeType> mediaMimeTypesOf(const QMimeDatabase& db, const QString& suffix);

// By the system's MIME database: main names and their aliases, sorted, without repeats.
QStringList acceptedMediaMimeTypes();
