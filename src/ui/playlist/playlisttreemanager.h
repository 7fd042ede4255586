#pragma once
// PlayListTreeManager: the list of one classification as the panel sees it.
// It builds and wires the model and sort proxy (held by its PlayListCore),
// the view, the delegate and the rename dialog; the row operations are the
// core's, and this class only connects them to the widgets and to QMPApp.
#include "library/fileiteminfo.h"
#include "library/playlistcore.h"

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>

#include <cstdint>

class QSortFilterProxyModel;
class ReNameWidget;
class TreeDelegate;
class TreeModel;
class TreeView;

class PlayListTreeManager : public QObject, private PlayListHost
{
    Q_OBJECT
public:
    explicit PlayListTreeManager(QObject* parent = nullptr);
    ~PlayListTreeManager() override;

    // The view, for the panel's page stack (which takes it over).
    TreeView* view() const;
    TreeModel* model() const;
    QSortFilterProxyModel* proxy() const;
    TreeDelegate* delegate() const { return m_delegate; }
    ReNameWidget* renameWidget() const { return m_rename; }
    PlayListCore* core() const { return m_core; }

    void addItem(const FileItemInfo& record) { m_core->addItem(record); }
    void addItems(const QList<FileItemInfo>& records) { m_core->addItems(records); }
    bool hasLinkUrl(const QString& link) const { return m_core->hasLinkUrl(link); }
    void playByUuid(const QString& uuid) { m_core->playByUuid(uuid); }
    void playNextOrPrevious(const QString& uuid, int step) { m_core->playNextOrPrevious(uuid, step); }
    void playRandomRow() { m_core->playRandomRow(); }
    void refreshLinks() { m_core->refreshLinks(); }
    void setSortType(int type) { m_core->setSortType(type); }
    void setCoverMode(bool on);
    void updateDuration(const QString& uuid, int64_t seconds) { m_core->updateDuration(uuid, seconds); }
    int setReadLength(const QString& path, int64_t seconds) { return m_core->setReadLength(path, seconds); }
    QModelIndex findByUuid(const QString& uuid) const { return m_core->findByUuid(uuid); }
    // Narrows the list to the rows found by text (an empty text shows every
    // row again). Found rows show with their folders open; when the list is
    // whole again the folders open before are open again, and the playing
    // row (or else the current one) is selected and in view. Nothing stored
    // changes. Returns the number of files found, or -1 when the list is
    // whole.
    int setFindText(const QString& text);
    // The same with the names compared on a thread of its own (a large
    // list): sig_findApplied follows with the files found (-1: the list is
    // whole again). The folders holding what was found are opened when that
    // makes at most kOpenRowsLimit rows; more would take the window a long
    // while to lay out, so they stay closed, shown with their counts.
    void startFind(const QString& text);
    static constexpr int kOpenRowsLimit = 20000;
    QString findText() const;
    void collapseAll();
    void expandAll();
    // Another list renamed a file or folder on disk: rows at that path, or
    // under it, take the new one.
    void followRename(const QString& oldPath, const QString& newPath) { m_core->followRename(oldPath, newPath); }

signals:
    void sig_playFileHistory(QString name, QString uuid);
    void sig_findApplied(int files);
    void sig_getNewName(QString link_url, QString name, QModelIndex index);
    // A local file or folder of this list was renamed on disk.
    void sig_renamed(QString oldPath, QString newPath);

public slots:
    void slot_play(const QModelIndex& index);
    void slot_del(const QModelIndex& index);
    void slot_open_dir(const QModelIndex& index);
    void slot_rename(const QModelIndex& index);
    void slot_newname(QString name, QModelIndex index);

private:
    // PlayListHost: the requests of the core.
    void playLocalFile(const QString& path, int mediaKind) override;
    void playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind,
                      const QString& uuid, const QString& title) override;
    void stopPlayFile(const QString& uuid) override;
    void revealInExplorer(const QString& path) override;
    void setCurrentRow(const QModelIndex& proxyIndex) override;
    void repaintRows() override;
    QString playingLocalPath() const override;

    // Selects the playing row (else the current one) and scrolls to it.
    void showPlayingRow();
    // Before a find: the folders open now, to open them again after.
    void rememberOpenFolders();
    // After the list changed to show what was found (or everything again).
    void showFound(bool wasFinding, bool changed, int rows);

    PlayListCore* m_core = nullptr;
    // The folders open when the find began (model indexes).
    QList<QPersistentModelIndex> m_openBeforeFind;
    QMetaObject::Connection m_findApplied;
    QPointer<TreeView> m_view;
    TreeDelegate* m_delegate = nullptr;
    ReNameWidget* m_rename = nullptr;
};
