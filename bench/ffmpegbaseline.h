#pragma once
// The baseline of the thumbnail and preview benchmarks: the external ffmpeg
// program, one run per picture, started and awaited the way a Qt program
// runs a tool.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// "ffmpeg" on PATH; empty when there is none.
inline QString findFfmpegProgram() { return QStandardPaths::findExecutable(QStringLiteral("ffmpeg")); }

// The arguments the player used for one thumbnail before it had its own
// media workers.
inline QStringList previewArguments(const QString& media, const QString& image)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-i"),       media,
            QStringLiteral("-ss"),      QStringLiteral("00:00:00"),
            QStringLiteral("-vf"),      QStringLiteral("scale=60:40"),
            QStringLiteral("-vframes"), QStringLiteral("1"),
            image,                      QStringLiteral("-y")};
}

// Runs the program once, its streams at the null device; false when it did
// not end within 30 s.
inline bool runFfmpeg(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, arguments);
    return p.waitForFinished(30000);
}
