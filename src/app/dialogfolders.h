#pragma once
// DialogFolders: the folder each of the playlist's file dialogs opens in.
// It is the folder last used in that dialog (kept in the [dialogs] group of
// <config>/QuillMediaPlayer/settings.ini across restarts) while it is still
// there; otherwise, and the first time, the user's Videos folder, else Music,
// else home. Never the temporary folder, which holds the player's own
// thumbnails.
#include <QString>

class DialogFolders
{
public:
    enum class Dialog { AddFiles, ImportFolder };

    static QString startFolder(Dialog dialog);
    // After the dialog: `folder` is where the user ended up (for the add-files
    // dialog, the folder of the files chosen; for the folder dialog, the folder
    // that holds the one chosen, so the next import starts beside it).
    static void remember(Dialog dialog, const QString& folder);
    // The first-time folder: Videos, Music or home, the first that exists.
    static QString defaultFolder();
};
