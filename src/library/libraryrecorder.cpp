/*
 * Turns edits to watched TreeModels into LibraryChange values for one sink, and plays such changes
 * back into a PlayListCore's model. watch() ties a model to a class number. From then on, inserted
 * rows, rows about to be removed and changed records each become RowAdd, RowRemove or RowSet
 * changes. While m_paused is set, nothing is emitted. rowsOf() gives a whole model as RowAdd
 * changes. replayRows() applies a list of changes, skipping rows already present and gathering
 * rows bound for the end of the list so they go in as one append.
 */
#include "library/libraryrecorder.h"

#include "library/playlistcore.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"

#include <QSet>

LibraryRecorder::LibraryRecorder(Sink sink, QObject* parent) : QObject(parent), m_sink(std::move(sink)) {}

LibraryRecorder::~LibraryRecorder()
{
    // Detaches itself as record observer from every model still in m_classOf.
    for (auto it = m_classOf.cbegin(); it != m_classOf.cend(); ++it) it.key()->setRecordObserver(nullptr);
}

void LibraryRecorder::watch(int classId, TreeModel* model)
{
    if (!model) return;
    // Unwatching first means watching the same model twice leaves one set of connections, not two.
    unwatch(model);
    m_classOf.insert(model, classId);
    model->setRecordObserver(this);
    QVector<QMetaObject::Connection>& c = m_connections[model];
    c << connect(model, &QAbstractItemModel::rowsInserted, this,
                 [this, model](const QModelIndex& parent, int first, int last) { rowsInserted(model, parent, first, last); });
    c << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                 [this, model](const QModelIndex& parent, int first, int last) { rowsRemoving(model, parent, first, last); });
    // A destroyed model is only dropped from the maps; nothing is called on it.
    c << connect(model, &QObject::destroyed, this, [this, model] {
        m_classOf.remove(model);
        m_connections.remove(model);
    });
}

void LibraryRecorder::unwatch(TreeModel* model)
{
    if (!m_classOf.contains(model)) return;
    for (const QMetaObject::Connection& c : m_connections.value(model)) disconnect(c);
    m_connections.remove(model);
    m_classOf.remove(model);
    model->setRecordObserver(nullptr);
}

void LibraryRecorder::record(const LibraryChange& change)
{
    if (!m_paused) emitChange(change);
}

void LibraryRecorder::emitChange(const LibraryChange& change)
{
    if (m_sink) m_sink(change);
}

namespace {
LibraryChange addOf(int classId, const TreeItemDataImpl* d, const QString& parentUuid, const QString& beforeUuid)
{
    LibraryChange c;
    c.kind = LibraryChange::RowAdd;
    c.classId = classId;
    c.record = d->info();
    c.uuid = c.record.uuid;
    c.parentUuid = parentUuid;
    c.beforeUuid = beforeUuid;
    return c;
}
} // namespace

// Each inserted row carries its parent's uuid (empty at top level) and the uuid of the row just
// after the range. Example: rows 2 and 3 inserted before old row 4. Both name that row as
// beforeUuid; each replayed insert at its row pushes it down, so 2 and 3 keep their order.
void LibraryRecorder::rowsInserted(TreeModel* model, const QModelIndex& parent, int first, int last)
{
    if (m_paused) return;
    const int classId = m_classOf.value(model);
    const TreeItem* p = model->nodeOf(parent);
    const TreeItemDataImpl* pd = parent.isValid() ? p->data() : nullptr;
    const QString parentUuid = pd ? pd->uuid() : QString();
    // Past the last child this is null, giving an empty beforeUuid, which replay reads as
    // appending at the end.
    const TreeItem* after = p->child(last + 1);
    const QString beforeUuid = after && after->data() ? after->data()->uuid() : QString();
    for (int row = first; row <= last; ++row) {
        const TreeItem* node = p->child(row);
        if (!node || !node->data()) continue;
        emitChange(addOf(classId, node->data(), parentUuid, beforeUuid));
        // A top-level row comes with its files.
        const QString uuid = node->data()->uuid();
        // Children get no beforeUuid, so they are appended under their parent in the order listed.
        for (const TreeItem* child : node->children()) {
            if (child->data()) emitChange(addOf(classId, child->data(), uuid, QString()));
        }
    }
}

// Connected to rowsAboutToBeRemoved so the nodes and their uuids can still be read. Only the
// removed rows themselves are recorded, not their children.
void LibraryRecorder::rowsRemoving(TreeModel* model, const QModelIndex& parent, int first, int last)
{
    if (m_paused) return;
    const int classId = m_classOf.value(model);
    const TreeItem* p = model->nodeOf(parent);
    for (int row = first; row <= last; ++row) {
        const TreeItem* node = p->child(row);
        if (!node || !node->data()) continue;
        LibraryChange c;
        c.kind = LibraryChange::RowRemove;
        c.classId = classId;
        c.uuid = node->data()->uuid();
        emitChange(c);
    }
}

void LibraryRecorder::recordChanged(TreeModel* model, TreeItem* node)
{
    if (m_paused || !node->data()) return;
    LibraryChange c;
    c.kind = LibraryChange::RowSet;
    c.classId = m_classOf.value(model);
    // The whole record goes with a RowSet, so a replay sets every field rather than applying a
    // difference.
    c.record = node->data()->info();
    c.uuid = c.record.uuid;
    emitChange(c);
}

QVector<LibraryChange> LibraryRecorder::rowsOf(int classId, const TreeModel* model)
{
    QVector<LibraryChange> out;
    // Each top row is followed by its children, all without beforeUuid, so replaying the list
    // rebuilds the model in this order.
    for (const TreeItem* top : model->root()->children()) {
        if (!top->data()) continue;
        out << addOf(classId, top->data(), QString(), QString());
        const QString uuid = top->data()->uuid();
        for (const TreeItem* child : top->children()) {
            if (child->data()) out << addOf(classId, child->data(), uuid, QString());
        }
    }
    return out;
}

void LibraryRecorder::replayRows(PlayListCore& core, const QVector<LibraryChange>& changes)
{
    TreeModel* m = core.model();
    // Rows added at the end of the list, gathered to go in together.
    QVector<TreeModel::Branch> tail;
    QHash<QString, int> tailTop;      // uuid -> its branch
    QHash<QString, int> tailChild;    // uuid -> the branch it is a file of
    // keepRowsOnDisk may drop branches from tail before the rest go in. Clearing the indexes
    // afterwards makes later changes find those rows through the model.
    const auto flush = [&] {
        if (tail.isEmpty()) return;
        PlayListCore::keepRowsOnDisk(&tail);
        core.appendBranchesInOrder(tail);
        tail.clear();
        tailTop.clear();
        tailChild.clear();
    };
    // A single row placed now (false: its file is gone, or it has no place).
    const auto placeOne = [&](const FileItemInfo& r, const QModelIndex& parent, int row) {
        // The single row goes through the same keepRowsOnDisk check as gathered branches; if it
        // removes the row, nothing is placed.
        QVector<TreeModel::Branch> one{TreeModel::Branch{new TreeItemDataImpl(r), {}}};
        PlayListCore::keepRowsOnDisk(&one);
        if (one.isEmpty()) return;
        m->appendItem(one.first().top, parent, row);
    };
    // Taken by copy, so play_state can be changed without touching the caller's list.
    for (LibraryChange c : changes) {
        // As the library file keeps it: the row last started is not started
        // any more after a restart.
        if (c.record.play_state != 0) c.record.play_state = 1;
        switch (c.kind) {
        case LibraryChange::RowAdd: {
            // A row already known is skipped. This makes replaying changes that the library file
            // already holds harmless.
            if (tailTop.contains(c.uuid) || tailChild.contains(c.uuid) || m->findByUuid(c.uuid).isValid()) break;
            if (c.parentUuid.isEmpty()) {
                const QModelIndex before = c.beforeUuid.isEmpty() ? QModelIndex() : m->findByUuid(c.beforeUuid);
                // The pending tail goes in first, so rows reach the model in the order their
                // changes came.
                if (before.isValid() && !before.parent().isValid()) {
                    flush();
                    placeOne(c.record, QModelIndex(), before.row());
                    break;
                }
                tailTop.insert(c.uuid, tail.size());
                tail.append(TreeModel::Branch{new TreeItemDataImpl(c.record), {}});
                break;
            }
            // A file whose top row is still gathered joins that branch instead of being looked up
            // in the model.
            const auto pending = tailTop.constFind(c.parentUuid);
            if (pending != tailTop.constEnd()) {
                tail[pending.value()].children.append(new TreeItemDataImpl(c.record));
                tailChild.insert(c.uuid, pending.value());
                break;
            }
            const QModelIndex parent = m->findByUuid(c.parentUuid);
            // The parent must be found and must itself be top-level; otherwise the change is
            // dropped.
            if (!parent.isValid() || parent.parent().isValid()) break; // its folder is gone
            const QModelIndex before = c.beforeUuid.isEmpty() ? QModelIndex() : m->findByUuid(c.beforeUuid);
            // A beforeUuid under another parent is ignored, and the row is appended at the end
            // (-1).
            placeOne(c.record, parent, before.isValid() && before.parent() == parent ? before.row() : -1);
            break;
        }
        case LibraryChange::RowSet: {
            // A RowSet for a gathered row updates the data before it is appended.
            if (tailTop.contains(c.uuid)) {
                tail[tailTop.value(c.uuid)].top->assign(c.record);
                break;
            }
            if (tailChild.contains(c.uuid)) {
                for (TreeItemDataImpl* d : tail[tailChild.value(c.uuid)].children)
                    if (d->uuid() == c.uuid) d->assign(c.record);
                break;
            }
            if (TreeItemDataImpl* d = m->dataObject(m->findByUuid(c.uuid))) d->assign(c.record);
            break;
        }
        case LibraryChange::RowRemove: {
            // A gathered row must reach the model before findByUuid can find it for removal.
            if (tailTop.contains(c.uuid) || tailChild.contains(c.uuid)) flush();
            m->removeItem(m->findByUuid(c.uuid));
            break;
        }
        default:
            break;
        }
    }
    // Rows still gathered after the last change go in here.
    flush();
}
