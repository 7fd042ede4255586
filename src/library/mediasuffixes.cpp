#include "library/mediasuffixes.h"

#include "library/folderscan.h"

#include <QMimeDatabase>
#include <QMimeType>

QStringList acceptedMediaMimeTypes()
{
    QMimeDatabase db;
    QStringList types;
    for (const QString& suffix : mediaSuffixes()) {
        for (const QMimeType& type : db.mimeTypesForFileName(QStringLiteral("x") + suffix)) {
            if (type.isDefault()) continue;
            types << type.name() << type.aliases();
        }
    }
    types.removeDuplicates();
    types.sort();
    return types;
}
