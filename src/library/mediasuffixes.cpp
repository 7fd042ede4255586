#include "library/mediasuffixes.h"

#include <QMimeDatabase>
#include <QMimeType>

const QStringList& acceptedMediaSuffixes()
{
    static const QStringList suffixes = {
        ".mp4", ".mov", ".mkv", ".avi", ".wmv", ".m4v", ".mts", ".vob", ".webm",
        ".ogv", ".3gp", ".flv", ".f4v", ".swf", ".mpg", ".rmvb", ".rm",
        ".mp3", ".wav", ".m4a", ".wma", ".aac", ".flac", ".ac3", ".amr", ".ogg"};
    return suffixes;
}

bool isAcceptedMediaFile(const QString& fileName)
{
    for (const QString& suffix : acceptedMediaSuffixes())
        if (fileName.size() > suffix.size() && fileName.endsWith(suffix, Qt::CaseInsensitive))
            return true;
    return false;
}

QStringList acceptedMediaMimeTypes()
{
    QMimeDatabase db;
    QStringList types;
    for (const QString& suffix : acceptedMediaSuffixes()) {
        for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("x") + suffix)) {
            if (type.isDefault()) continue;
            types << type.name() << type.aliases();
        }
    }
    types.removeDuplicates();
    types.sort();
    return types;
}
