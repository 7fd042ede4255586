#pragma once
// LibrarySource: what the library file reads when it is written. The playlist
// panel implements it (or an adapter over it); tests and benchmarks implement
// it over plain models. Nothing here involves a widget.
#include <QList>
#include <QString>
#include <QStringList>

class TreeModel;

class LibrarySource
{
public:
    virtual ~LibrarySource() = default;

    // The live classification ids, in ascending order (0, the default one,
    // first).
    virtual QList<int> classifyIds() const = 0;
    // The name shown for that classification.
    virtual QString classifyName(int id) const = 0;
    // The rows of that classification, walked in model (insertion) order;
    // null for a classification without a model (written with no rows).
    virtual const TreeModel* classifyModel(int id) const = 0;

    // The play history, newest first: number of entries and the four texts
    // kept for entry i, in this order: class id, uuid, path (the shown name),
    // date. Missing texts are written empty.
    virtual int historyCount() const = 0;
    virtual QStringList historyRow(int row) const = 0;

    // The three view settings: the shown classification id, the sort type
    // (1 time, 2 name, 3 type) and cover mode.
    virtual int currentClassifyId() const = 0;
    virtual int sortType() const = 0;
    virtual bool isCover() const = 0;
};
