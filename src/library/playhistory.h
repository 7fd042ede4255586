#pragma once
// PlayHistory: the play history of the library, newest first, without any
// widget. Each entry is the four texts the library file stores for it. An
// index from uuid to position keeps a play of a known file, and a restore,
// independent of the number of entries.
#include <QHash>
#include <QString>

#include <deque>

struct HistoryEntry
{
    QString path;     // the name the list shows (nick_name)
    QString classId;  // id of the classification it was played from, decimal text
    QString uuid;     // the file's uuid: the entry's key
    QString date;     // "yyyy-MM-dd HH:mm:ss" for plays; stored text for restored entries
};

class PlayHistory
{
public:
    int count() const { return int(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    // Row 0 is the newest entry. The row must be valid.
    const HistoryEntry& at(int row) const { return entries_[size_t(row)]; }
    // Row of the entry with that uuid (exact, case-sensitive), or -1.
    int indexOf(const QString& uuid) const;

    // A file was started. A known uuid moves to row 0 with the new date and
    // keeps its path and classification of its first recording; an unknown
    // one becomes a new row 0. Returns the row the uuid had before, or -1.
    int recordPlay(const QString& path, int classId, const QString& uuid, const QString& date);
    // An entry read from the library file, added at the end with its texts
    // unchanged. A uuid that is already listed is not added twice (the file
    // lists the newest first, so the first one read is kept); returns false then.
    bool append(const HistoryEntry& entry);
    void removeAt(int row);
    // The file of that uuid is now shown under another name. Returns the
    // entry's row, or -1 when no entry has that uuid.
    int rename(const QString& uuid, const QString& name);
    void clear();

    // The current local time as a play's date text.
    static QString nowText();

private:
    // Every entry has a position; row = position - front_. Rows added at the
    // top lower front_, so the positions of the other entries stay valid.
    qint64 positionOf(int row) const { return front_ + row; }
    int rowOf(qint64 position) const { return int(position - front_); }

    std::deque<HistoryEntry> entries_;
    QHash<QString, qint64> positions_;
    qint64 front_ = 0;
};
