#pragma once
// What the application object asks of the import progress dialog: the modal
// window shown while a folder or a cloud link is imported.
#include <QString>

class QWidget;

class ImportProgress
{
public:
    virtual ~ImportProgress() = default;

    // The dialog itself.
    virtual QWidget* widget() = 0;
    // A new import from source (kind "目录", "播放列表" or "云加密链接").
    virtual void beginImport(const QString& source, const QString& kind) = 0;
    // Running counts of the import, shown while it runs.
    virtual void setCounts(int folders, int files) = 0;
    // Files left out because the library file could not keep their paths.
    virtual void setSkippedCount(int skipped) = 0;
    // Playlist entries left out: missing, unreadable or not media.
    virtual void setNotImportedCount(int count) { Q_UNUSED(count) }
    // The import has ended: the dialog says "完成".
    virtual void slot_ImportFinished() = 0;
    // Shows the dialog modally; returns when it was closed.
    virtual void runModal() = 0;
};
