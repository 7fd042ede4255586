#pragma once
// HistoryWidget: the play-history window ("播放记录"). It shows the entries
// of a PlayHistory, newest first: one top-level item per entry with the
// classification id, uuid and name in the hidden columns 1 to 3 and a
// ListHistoryItem in column 0. The row widgets are made only for rows that
// come into view, so a history of many thousand entries costs one light tree
// item per entry at start-up.
#include "library/librarychange.h"
#include "library/playhistory.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTreeWidgetItem;
class ListHistoryItem;

namespace Ui {
class HistoryWidget;
}

class HistoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWidget(QWidget* parent = nullptr);
    ~HistoryWidget() override;

    // A row read from the library file, added at the bottom with its texts
    // unchanged (a uuid already listed is skipped).
    void appendHistory(const QString& path, const QString& classId, const QString& uuid, const QString& date);
    int historyCount() const;
    // The four texts the library file stores for a row: class id, uuid, path,
    // date. Empty for a row that does not exist.
    QStringList historyRow(int row) const;
    const PlayHistory& history() const { return m_history; }
    // The entry of that uuid shows name from now on (its file was renamed).
    void renameEntry(const QString& uuid, const QString& name);
    // Told of every change of the entries as the change it is (a play, a
    // deletion, a rename, a clearing; not a restore), for the journal.
    void setChangeListener(std::function<void(const LibraryChange&)> listener) { m_listener = std::move(listener); }
    // Applies a history change of the journal (HistoryPlay, HistoryRemove,
    // HistoryRename, HistoryClear); the listener is not told.
    void applyChange(const LibraryChange& change);

    // Geometry of the window for a list at `list` (global coordinates): one
    // and a half times its width, two thirds of its height, bottom-right
    // corners together.
    static QRect placementFor(const QRect& list);
    // Gives the window that size and place for `list` and shows it.
    void showBeside(const QWidget* list);

signals:
    void sig_findHistoryFile(int cur_class, QString index);
    // A play, a deletion or a clearing changed the rows (not a restore).
    void sig_historyChanged();

public slots:
    void slot_playFileHistory(QString path, int cur_class, QString index);
    void slot_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void slot_delete(QTreeWidgetItem* item);
    void on_pushButton_clear_clicked();
    void on_toolButton_close_clicked();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTreeWidgetItem* newItem(const HistoryEntry& entry) const;
    ListHistoryItem* attachWidget(QTreeWidgetItem* item, const HistoryEntry& entry);
    // Makes the widgets of the rows in view that have none yet.
    void updateRowWidgets();

    void tell(const LibraryChange& change);
    // A play with its date, as slot_playFileHistory makes it.
    void recordPlay(const QString& path, const QString& classId, const QString& uuid, const QString& date);
    void removeRow(int row);
    void clearAll();

    Ui::HistoryWidget* ui;
    PlayHistory m_history;
    std::function<void(const LibraryChange&)> m_listener;
    bool m_applying = false;
};
