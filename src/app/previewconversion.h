#pragma once
// One thumbnail: the external ffmpeg program writes the first frame of a media
// file as a 60 x 40 JPEG.
#include <QString>
#include <QStringList>

// "ffmpeg" in the program's own folder, else the one found on PATH; empty
// when there is none.
QString findFfmpegProgram();

// The arguments of one conversion. ffmpeg reads only the named local file:
// it takes nothing from standard input and may open no protocol but "file"
// (a file that is really a playlist cannot make it fetch addresses).
QStringList previewArguments(const QString& media, const QString& image);

// Runs one conversion, its input and output not connected to anything; waits
// at most limitMs for it. A conversion that takes longer, or that crashes, is
// ended and whatever it left at image is removed, so that a later import
// tries again. Returns true when the program ran to its end by itself.
// cpu >= 0 keeps the conversion on that one processor (see
// platform::runQuietly): one conversion per processor, each single-threaded.
bool runPreviewConversion(const QString& program, const QString& media, const QString& image, int limitMs,
                          int cpu = -1);
