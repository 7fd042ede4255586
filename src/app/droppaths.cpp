/*
 * Keeps only the local-file URLs whose paths are non-empty and absolute, cleaned and in drop
 * order. Null data or data without URLs gives an empty list.
 */
#include "app/droppaths.h"

#include <QDir>
#include <QMimeData>
#include <QUrl>

QStringList localPathsFromDrop(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QDir::isAbsolutePath(path)) paths << QDir::cleanPath(path);
    }
    return paths;
}
