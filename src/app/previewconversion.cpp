#include "app/previewconversion.h"

#include "platform/quietprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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

bool runPreviewConversion(const QString& program, const QString& media, const QString& image, int limitMs, int cpu)
{
    // Nothing is read from the program: its output goes nowhere, so a talkative
    // conversion can never stall on a full pipe.
    switch (platform::runQuietly(program, previewArguments(media, image), limitMs, cpu)) {
    case platform::QuietRun::Finished:
        return true;
    case platform::QuietRun::NotStarted:
        return false;
    case platform::QuietRun::Crashed:
    case platform::QuietRun::TimedOut:
        break;
    }
    // A killed or crashed conversion may have left half an image.
    QFile::remove(image);
    return false;
}
