#pragma once
// Small library records for tests.
#include "library/fileiteminfo.h"

#include <QFileInfo>

namespace qmptest {

// A video file record; inside the folder entry folderPath when given.
inline FileItemInfo rec(const QString& name, const QString& folderPath = QString())
{
    FileItemInfo r;
    newFileItem(r);
    r.nick_name = name;
    r.path = (folderPath.isEmpty() ? QString("/lib") : folderPath) + "/" + name;
    r.folder_path = folderPath;
    r.is_video = true;
    return r;
}

// A folder entry (or, with link, a link header) for path.
inline FileItemInfo folderRec(const QString& path, bool link = false)
{
    FileItemInfo r;
    newFileItem(r);
    r.path = r.folder_path = path;
    r.nick_name = r.folder_nick_name = QFileInfo(path).fileName();
    r.is_folder = true;
    r.is_link = link;
    if (link) r.link_url = path;
    return r;
}

} // namespace qmptest
