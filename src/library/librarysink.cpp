/*
 * Default addRows: flattens each branch into records, the top row before its children, deletes the
 * items, and passes all records to addNewFileList.
 */
#include "library/librarysink.h"

#include "library/treeitemdataimpl.h"

void LibrarySink::addRows(const QVector<TreeModel::Branch>& rows, int classId)
{
    QList<FileItemInfo> records;
    for (const TreeModel::Branch& b : rows) {
        records << b.top->info();
        delete b.top;
        for (TreeItemDataImpl* c : b.children) {
            records << c->info();
            delete c;
        }
    }
    addNewFileList(records, classId);
}
