/*
 * Keeps the play history newest first in a deque, with a hash from uuid to a position number,
 * where row equals position minus front_; entries_ and positions_ must always change together.
 */
#include "library/playhistory.h"

#include <QDateTime>

int PlayHistory::indexOf(const QString& uuid) const
{
    const auto it = positions_.constFind(uuid);
    return it == positions_.constEnd() ? -1 : rowOf(it.value());
}

int PlayHistory::recordPlay(const QString& path, int classId, const QString& uuid, const QString& date)
{
    const int old = indexOf(uuid);
    HistoryEntry entry;
    if (old >= 0) {
        entry = entries_[size_t(old)];
        entry.date = date;
        // The old row goes first: removeAt may raise front_, and the new top's position is read
        // from front_ after that.
        removeAt(old);
    } else {
        entry.path = path;
        entry.classId = QString::number(classId);
        entry.uuid = uuid;
        entry.date = date;
    }
    --front_;
    entries_.push_front(entry);
    positions_.insert(uuid, front_);
    return old;
}

bool PlayHistory::append(const HistoryEntry& entry)
{
    if (positions_.contains(entry.uuid)) return false;
    // front_ + count() is one past the bottom entry's position, so no other entry is renumbered.
    positions_.insert(entry.uuid, positionOf(count()));
    entries_.push_back(entry);
    return true;
}

void PlayHistory::removeAt(int row)
{
    if (row < 0 || row >= count()) return;
    positions_.remove(entries_[size_t(row)].uuid);
    // Renumber the shorter side: the entries above shift down one position,
    // the ones below shift up one.
    if (row < count() / 2) {
        // Example: four entries at positions 0 to 3 with front_ 0; removing row 1 moves row 0 to
        // position 1 and front_ to 1, so rows 2 and 3 become 1 and 2.
        for (int r = 0; r < row; ++r) positions_[entries_[size_t(r)].uuid] += 1;
        entries_.erase(entries_.begin() + row);
        ++front_;
    } else {
        for (int r = row + 1; r < count(); ++r) positions_[entries_[size_t(r)].uuid] -= 1;
        entries_.erase(entries_.begin() + row);
    }
}

int PlayHistory::rename(const QString& uuid, const QString& name)
{
    const int row = indexOf(uuid);
    if (row >= 0) entries_[size_t(row)].path = name;
    return row;
}

void PlayHistory::clear()
{
    entries_.clear();
    positions_.clear();
    // Positions start from zero again.
    front_ = 0;
}

QString PlayHistory::nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
