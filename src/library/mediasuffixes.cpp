#include "library/mediasuffixes.h"

#include "library/folderscan.h"

#include <QMimeDatabase>
#include <QMimeType>

QList<QMimeType> mediaMimeTypesOf(const QMimeDatabase& db, const QString& suffix)
{
    QList<QMimeType> all;
    QList<QMimeType> media;
    for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("x") + suffix)) {
        if (type.isDefault()) continue;
        all << type;
        const QString name = type.name();
        if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) media << type;
    }
    // A suffix shared with other kinds of file (".ts", a translation
    // source) claims only its audio and video types.
    return media.isEmpty() ? all : media;
}

QStringList acceptedMediaMimeTypes()
{
    QMimeDatabase db;
    QStringList types;
    for (const QString& suffix : mediaSuffixes()) {
        for (const QMimeType& type : mediaMimeTypesOf(db, suffix)) types << type.name() << type.aliases();
    }
    types.removeDuplicates();
    types.sort();
    return types;
}
