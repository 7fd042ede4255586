#pragma once
// LibraryChange: one change of the library as the journal keeps it.
//
// Every change is stated as the state it leaves, never as a step from the
// state before: "this row holds these fields", "this row is gone", "this
// classification has this name". Applying a change twice, or applying a run
// of changes to a library that already holds some of them, leaves the same
// library as applying them once. That is what makes the journal safe to
// replay after a crash at any point of a rewrite of the library file.
#include "library/fileiteminfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct LibraryChange
{
    enum Kind : quint8 {
        // The row (record.uuid) of classification classId is there, with its
        // fields, under the row parentUuid (empty: at the top level), before
        // the row beforeUuid (empty: at the end). Nothing happens when the row
        // is there already or its parent is not.
        RowAdd = 1,
        // The row holds these fields (where it is); nothing when it is gone.
        RowSet = 2,
        // The row uuid of classification classId is gone (with its files).
        RowRemove = 3,
        // Classification classId exists with this name (added at the end when
        // it did not); for id 0 the default classification's stored name.
        ClassPut = 4,
        // Classification classId is gone, with its rows.
        ClassRemove = 5,
        // A file was started: history texts path, class id, uuid, date (as
        // PlayHistory::recordPlay takes them).
        HistoryPlay = 6,
        // The history entry of uuid is gone.
        HistoryRemove = 7,
        // The history entry of uuid shows name.
        HistoryRename = 8,
        // The history is empty.
        HistoryClear = 9,
        // The panel shows classification classId, sorted by sortType (0: none
        // chosen), in cover mode or not.
        Settings = 10,
    };

    Kind kind = RowSet;
    int classId = 0;
    QString uuid;
    QString parentUuid;
    QString beforeUuid;
    FileItemInfo record;
    QString name;
    QStringList texts;
    int sortType = 0;
    bool cover = false;

    QByteArray encode() const;
    // False for bytes that are not a change this program knows.
    static bool decode(const QByteArray& bytes, LibraryChange* change);
};
