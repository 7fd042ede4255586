#pragma once
// LibrarySink: where the library file hands what it reads, in document order.
// For each stored classification: addClassify (once per id, never for id 0),
// then addNewFileList with its records; then appendHistory per history entry;
// and, when the file has its settings, applySortType, applyCoverModel and
// selectClassify, in that order. The playlist panel implements it (or an
// adapter over it); tests record the calls.
#include "library/fileiteminfo.h"
#include "library/treemodel.h"

#include <QList>
#include <QString>
#include <QVector>

class LibrarySink
{
public:
    virtual ~LibrarySink() = default;

    // A stored classification other than the default one (id > 0).
    virtual void addClassify(int id, const QString& name) = 0;
    // The default classification (id 0) is stored under another name: it
    // keeps id 0 and takes that name.
    virtual void renameDefaultClassify(const QString& name) = 0;
    // The records of classification classId, in document order; a record's
    // is_parent flag tells a top-level row from a file inside the row before
    // it (the manager's addItems builds the tree from it). A large
    // classification comes in several runs, each beginning with a top-level
    // record; more calls for one id also come when the file repeats a
    // classification. Calls arrive on the thread that called read().
    virtual void addNewFileList(const QList<FileItemInfo>& records, int classId) = 0;
    // The same records as rows already made (and already checked against
    // the disk, as PlayListCore::keepRowsOnDisk does): the sink takes over
    // their objects. By default they are handed to addNewFileList as records.
    virtual void addRows(const QVector<TreeModel::Branch>& rows, int classId);
    // One stored history entry, oldest last (append at the end).
    virtual void appendHistory(const QString& path, const QString& classId, const QString& uuid,
                               const QString& date) = 0;
    virtual void applySortType(int sortType) = 0;
    virtual void applyCoverModel(bool isCover) = 0;
    virtual void selectClassify(int classifyId) = 0;
};
