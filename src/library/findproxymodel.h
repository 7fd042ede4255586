#pragma once
// FindProxyModel: the sort proxy of a classification's list, which can also
// narrow the list to the rows found by a typed text. While no text is set it
// passes every row, exactly like a plain QSortFilterProxyModel.
//
// With a text set (see FindWords), the list keeps the rows whose name holds
// every word, and the folder rows that hold such a row; a folder whose own
// name is found keeps all its files. Names are compared as findtext::fold
// folds them, without folding a name per text: most names are compared
// ignoring case, the few others through a folded copy kept with the row
// (TreeItemDataImpl::nameMatches).
#include "library/findtext.h"

#include <QSortFilterProxyModel>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <thread>
#include <vector>

class TreeItem;
class TreeModel;

class FindProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit FindProxyModel(QObject* parent = nullptr);

    // A TreeModel (another model passes every row).
    void setSourceModel(QAbstractItemModel* model) override;

    // Sets the typed text; an empty text, or one of white space only, shows
    // every row again. Returns whether the shown rows may have changed.
    bool setFindText(const QString& text);
    QString findText() const { return m_text; }
    bool isFinding() const { return !m_words.isEmpty(); }
    // Re-applies the text (a row's name changed without a notice).
    void refind();
    // Files shown (rows that are not folders), counted through the proxy.
    int shownFileCount() const;

    // Sets the text as setFindText() does, with the names compared on a
    // thread of its own: returns at once, and findApplied() follows once the
    // list shows the rows found (the window's thread only writes down what
    // was found and lets the proxy take it). A text given meanwhile replaces
    // the one under way; rows that come, go or are renamed meanwhile make
    // it start again. An empty text applies at once.
    void findInBackground(const QString& text);
    bool isFindingInBackground() const { return m_job != nullptr; }
    // Rows inserted, removed or renamed so far: what makes a find or a sort
    // by name under way start again (tests).
    quint64 changeCount() const { return m_changes; }
    // Tests: a background find takes the names of, and writes back what it
    // found into, at most this many rows a turn (0, the default: as many as
    // a few milliseconds allow).
    void setRowsPerTurn(int rows) { m_rowsPerTurn = rows; }

    // While one lives, a sort by name compares the top-level rows by their
    // place in an order worked out beforehand from the names themselves (the
    // same order): a sort of many rows then compares two numbers instead of
    // two names read from all over memory. The rows must not change meanwhile.
    class NameRanks
    {
    public:
        explicit NameRanks(FindProxyModel* proxy);
        ~NameRanks();
        NameRanks(const NameRanks&) = delete;
        NameRanks& operator=(const NameRanks&) = delete;

    private:
        FindProxyModel* m_proxy;
    };

    // Sorts the list by name: sort is what sorts (the proxy's own sort or
    // turning its dynamic sort on), run with the names' order worked out as
    // under NameRanks. A long list has that order worked out on a thread of
    // its own: the names are copied a few milliseconds a turn, ordered
    // elsewhere, and sort runs in a later turn, the list staying as it is
    // until then. Rows that come, go or change meanwhile make it start again
    // (after a few such starts, the order is worked out in one turn). A short
    // list is sorted at once.
    void sortByName(std::function<void()> sort);
    // Drops a sort by name under way (the sort was changed meanwhile).
    void dropNameSort();
    bool isSortingByName() const { return m_rankJob != nullptr; }
    // Tests: lists of at least this many top-level rows have their order
    // worked out on a thread (0: the default, a list too long to order in
    // a few milliseconds).
    static void setThreadedSortRows(int rows);

signals:
    // files: the files shown; rows: every row shown (folders, their files).
    void findApplied(int files, int rows);
    // A sort by name that was not made at once is made.
    void sortedByNameLater();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // Only top-level rows have sort keys; the files of a folder keep their
    // model order (as the plain proxy leaves them), without asking the model.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

public:
    // With nothing to find every row is shown: whether a folder has rows is
    // the model's answer, and asking makes the proxy keep no list of the
    // folder's rows (which every later sort would sort again).
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    ~FindProxyModel() override;

private:
    struct Job;
    struct RankJob;
    void takeRankNames(const std::shared_ptr<RankJob>& job);
    void rankJobDone(const std::shared_ptr<RankJob>& job);
    void restartRankJob(const std::shared_ptr<RankJob>& job);
    void joinEndedRankThreads(bool all);
    // A number for what a find writes into the rows, never handed out
    // before (when the numbers come round, every row's is cleared).
    quint16 nextGen();
    void dropFound();
    void startJob();
    // True when the job was dropped and a new one started in its place.
    bool restartIfStale(const std::shared_ptr<Job>& job, bool writing);
    void takeNames(const std::shared_ptr<Job>& job);
    void jobDone(const std::shared_ptr<Job>& job);
    void writeFound(const std::shared_ptr<Job>& job);
    bool nameFound(const TreeItem* node) const;
    void forgetParent() const { m_lastParent = nullptr; }

    TreeModel* m_tree = nullptr;
    QString m_text;
    FindWords m_words;
    // The files of a folder are asked for one after another: whether the
    // folder's own name was found is kept for the last one asked.
    mutable const TreeItem* m_lastParent = nullptr;
    mutable bool m_lastParentFound = false;
    // What a background find wrote into the rows holds for this number (0:
    // for none); the last number handed out, and how often they came round.
    quint16 m_gen = 0;
    quint16 m_genCounter = 0;
    quint32 m_genRound = 0;
    // Rows inserted, removed or renamed: counted, so a find taken before
    // knows it is out of date.
    quint64 m_changes = 0;
    std::shared_ptr<Job> m_job;
    QString m_wanted;
    bool m_wantedSet = false;
    std::vector<std::thread> m_threads;
    int m_rowsPerTurn = 0;
    // Per top-level source row, its place by name (equal names, equal
    // places); empty unless a NameRanks lives.
    std::vector<int> m_nameRank;
    std::shared_ptr<RankJob> m_rankJob;
    // Threads that order names, each with whether it has ended.
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> m_rankThreads;
};
