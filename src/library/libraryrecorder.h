#pragma once
// LibraryRecorder: turns what happens to the lists into journal changes.
//
// It watches the model of every classification: rows inserted become
// RowAdd changes (a top-level row with the files it brings along), rows
// about to be removed RowRemove, a record changed in place (play state,
// length, rename) RowSet. Classifications, the history and the settings are
// told by their owner (record()). While paused (a load, a replay: what comes
// in is what the files hold already) nothing is recorded.
//
// replay() applies changes back to the lists, as they were recorded; every
// change states the state it leaves, so a change already in the lists
// changes nothing.
#include "library/librarychange.h"
#include "library/treemodel.h"

#include <QHash>
#include <QModelIndex>
#include <QObject>
#include <QVector>

#include <functional>

class LibraryJournal;
class PlayListCore;

class LibraryRecorder : public QObject, private TreeModel::RecordObserver
{
    Q_OBJECT
public:
    // Where the changes go (a journal's append; tests collect them).
    using Sink = std::function<void(const LibraryChange&)>;
    explicit LibraryRecorder(Sink sink, QObject* parent = nullptr);
    ~LibraryRecorder() override;

    void watch(int classId, TreeModel* model);
    void unwatch(TreeModel* model);
    void setPaused(bool paused) { m_paused = paused; }
    bool isPaused() const { return m_paused; }
    // A change the lists cannot see (classifications, history, settings).
    void record(const LibraryChange& change);

    // The RowAdd changes of the rows of a model as they are now (a list
    // written whole to the journal).
    static QVector<LibraryChange> rowsOf(int classId, const TreeModel* model);

    // Applies the row changes of one list (RowAdd, RowSet, RowRemove; others
    // are ignored). Rows added at the end come in together, in one
    // insertion. As from the library file, a local row whose file is gone
    // while its folder is there is not added, and a play state of 2 comes
    // back as 1.
    static void replayRows(PlayListCore& core, const QVector<LibraryChange>& changes);

private:
    void recordChanged(TreeModel* model, TreeItem* node) override;
    void rowsInserted(TreeModel* model, const QModelIndex& parent, int first, int last);
    void rowsRemoving(TreeModel* model, const QModelIndex& parent, int first, int last);
    void emitChange(const LibraryChange& change);

    Sink m_sink;
    bool m_paused = false;
    QHash<TreeModel*, int> m_classOf;
    QHash<TreeModel*, QVector<QMetaObject::Connection>> m_connections;
};
