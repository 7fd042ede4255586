#include "app/previewconversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QString findFfmpegProgram()
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("ffmpeg.exe");
#else
    const QString name = QStringLiteral("ffmpeg");
#endif
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
    if (beside.isFile() && beside.isExecutable()) return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QStringList previewArguments(const QString& media, const QString& image)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-i"),       media,
            QStringLiteral("-ss"),      QStringLiteral("00:00:00"),
            QStringLiteral("-vf"),      QStringLiteral("scale=60:40"),
            QStringLiteral("-vframes"), QStringLiteral("1"),
            image,                      QStringLiteral("-y")};
}

bool runPreviewConversion(const QString& program, const QString& media, const QString& image, int limitMs)
{
    QProcess p;
    // Nothing is read from the program: its output goes nowhere, so a talkative
    // conversion can never stall on a full pipe.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, previewArguments(media, image), QIODevice::ReadWrite);
    if (!p.waitForStarted(limitMs)) return false;
    if (p.waitForFinished(limitMs) && p.exitStatus() == QProcess::NormalExit) return true;
    p.kill();
    p.waitForFinished(5000);
    QFile::remove(image);
    return false;
}
