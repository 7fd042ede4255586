#pragma once
// Placeholder main window: every slot the application object invokes by name
// exists; the real layout and modes replace this.
#include "library/fileiteminfo.h"

#include <QMainWindow>

#include <cstdint>

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Called by the application object by name, hence invokable.
    Q_INVOKABLE void showFullScreenMode() {}
    Q_INVOKABLE void showMaximizedMode(bool fromFullScreen) { Q_UNUSED(fromFullScreen) showMaximized(); }
    Q_INVOKABLE void showNormalMode(bool fromFullScreen) { Q_UNUSED(fromFullScreen) showNormal(); }
    Q_INVOKABLE void setPlayListShown(bool shown) { Q_UNUSED(shown) }
    Q_INVOKABLE void loadLibrary() {}
    Q_INVOKABLE void saveLibrary() {}

signals:
    void sig_importFilelistFinished();

public slots:
    void slot_StartPlayFile(QString file_path, int type) { Q_UNUSED(file_path) Q_UNUSED(type) }
    void slot_WaitPlayFile(bool wait) { Q_UNUSED(wait) }
    void slot_SwitchDisplayMode(int type) { Q_UNUSED(type) }
    void slot_PlayPauseDisplayMode(int type, bool play) { Q_UNUSED(type) Q_UNUSED(play) }
    void slot_SwitchLiteMode(bool is_lite) { Q_UNUSED(is_lite) }
    void slot_SwitchPlayListHidden() {}
    void slot_Temp() {}
    void slot_AddNewFileList(QList<FileItemInfo> add_list, int cur_id) { Q_UNUSED(add_list) Q_UNUSED(cur_id) }
    void slot_AddNewFileItem(FileItemInfo file_item) { Q_UNUSED(file_item) }
    void slot_TreeWidgetUpdatOpen(bool open) { Q_UNUSED(open) }
    void slot_next_or_previous(int index) { Q_UNUSED(index) }
    void slot_randomPlayFile() {}
    void slot_StopPlayFile(QString uuid) { Q_UNUSED(uuid) }
    void slot_upDatePreview() {}
    void slot_updateFileDuration(int64_t dur) { Q_UNUSED(dur) }
    void slot_SwithClassify(int classify_id) { Q_UNUSED(classify_id) }
    void slot_SwithSortType(int sort_type) { Q_UNUSED(sort_type) }
    void slot_SwithCoverModel(bool is_cover) { Q_UNUSED(is_cover) }
};
