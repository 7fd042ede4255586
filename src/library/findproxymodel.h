#pragma once
// FindProxyModel: the sort proxy of a classification's list, which can also
// narrow the list to the rows found by a typed text. While no text is set it
// passes every row, exactly like a plain QSortFilterProxyModel.
//
// With a text set (see FindWords), the list keeps the rows whose name holds
// every word, and the folder rows that hold such a row; a folder whose own
// name is found keeps all its files. Names are compared through their folded
// form, kept with each row (TreeItemDataImpl::findKey), so a new text costs
// one pass over the rows and no folding.
#include "library/findtext.h"

#include <QSortFilterProxyModel>
#include <QVector>

#include <atomic>
#include <thread>

class TreeItem;
class TreeModel;

class FindProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit FindProxyModel(QObject* parent = nullptr);
    ~FindProxyModel() override;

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
    // Makes the folded names of every row, so the first text typed finds
    // them ready.
    void prepareNames() const;
    // The same on a thread of its own, for the rows without a folded name
    // now: the window keeps answering while a large list is folded. The
    // names reach their rows on this thread, in slices, and namesPrepared()
    // follows. Returns false when every row had its folded name already.
    // A text set meanwhile still works (its rows fold as they are asked).
    bool prepareNamesInBackground();
    bool isPreparingNames() const { return m_preparing; }

signals:
    void namesPrepared();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // Only top-level rows have sort keys; the files of a folder keep their
    // model order (as the plain proxy leaves them), without asking the model.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool nameFound(const TreeItem* node) const;
    void forgetParent() const { m_lastParent = nullptr; }

    TreeModel* m_tree = nullptr;
    QString m_text;
    FindWords m_words;
    // The files of a folder are asked for one after another: whether the
    // folder's own name was found is kept for the last one asked.
    mutable const TreeItem* m_lastParent = nullptr;
    mutable bool m_lastParentFound = false;

    // The background fold. The names are taken in tree order (each top-level
    // row, then its files; a row folded already as a null text) and handed
    // back in that order, as long as no row was inserted or removed since
    // (then the fold starts again for what is left).
    void handOverNames(int top, int child, int index);
    void foldAgainLater();
    QVector<QString> m_foldNames;  // this thread only
    QVector<QString> m_folded;     // this thread only
    quint64 m_treeChanges = 0;     // rows inserted, removed, reset
    quint64 m_foldTakenAt = 0;
    std::thread m_folder;
    std::atomic<bool> m_stopFolding{false};
    bool m_preparing = false;
};
