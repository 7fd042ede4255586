/*
 * Builds one list's view and delegate over the model and proxy owned by a PlayListCore. It also
 * serves as that core's PlayListHost, passing its play, stop and reveal requests on to QMPApp.
 * Delegate clicks reach the core through slots, and a rename goes out to a ReNameWidget and
 * returns through slot_newname. A find first records which folders are open, then narrows the
 * proxy and opens the found folders when they are few enough; ending the find restores the
 * recorded folders. Watched marks reach the WatchStore as one batch per request.
 */
#include "ui/playlist/playlisttreemanager.h"

#include "app/qmpapp.h"
#include "library/findproxymodel.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "player/mediaplayer.h"
#include "ui/dialogs/renamewidget.h"
#include "playback/transport.h"
#include "player/watchstore.h"
#include "ui/playlist/messageboxsink.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"

#include <QSortFilterProxyModel>

PlayListTreeManager::PlayListTreeManager(QObject* parent) : QObject(parent)
{
    // This runs for every manager, but installIfNone means only the first call installs anything.
    MessageBoxSink::installIfNone();
    // The core holds the model and the proxy.
    m_core = new PlayListCore(this);
    // From here on the core's host requests land in the private overrides below; the destructor
    // clears this link.
    m_core->setHost(this);
    // The view has no parent yet, and m_view is a QPointer, so it reads null once the page stack
    // that took the view over deletes it.
    m_view = new TreeView;
    m_delegate = new TreeDelegate(this);

    m_view->setModel(m_core->proxy());
    m_view->setItemDelegate(m_delegate);
    m_delegate->setView(m_view);
    m_delegate->setProxy(m_core->proxy());

    connect(m_delegate, &TreeDelegate::sig_open, this, &PlayListTreeManager::slot_open_dir);
    connect(m_delegate, &TreeDelegate::sig_del, this, &PlayListTreeManager::slot_del);
    connect(m_delegate, &TreeDelegate::sig_play, this, &PlayListTreeManager::slot_play);
    connect(m_delegate, &TreeDelegate::sig_rename, this, &PlayListTreeManager::slot_rename);
    connect(m_core, &PlayListCore::sig_playFileHistory, this, &PlayListTreeManager::sig_playFileHistory);
    connect(m_delegate, &TreeDelegate::sig_mark, this, &PlayListTreeManager::slot_mark);
    // The delegate passes a source-model folder, while the view's request carries none and
    // continues over the whole shown list.
    connect(m_delegate, &TreeDelegate::sig_continue, this, [this](const QModelIndex& folder) {
        continueWatching(folder);
    });
    connect(m_view, &TreeView::sig_continue, this, [this] { continueWatching(); });
    // A long list sorted by name a moment after it was asked for: the
    // current row stays in sight.
    connect(m_core->findProxy(), &FindProxyModel::sortedByNameLater, this, [this] {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid()) m_view->scrollTo(current);
    });

    m_rename = new ReNameWidget;
    connect(this, &PlayListTreeManager::sig_getNewName, m_rename, &ReNameWidget::slot_getNewName);
    connect(m_rename, &ReNameWidget::sig_newname, this, &PlayListTreeManager::slot_newname);
}

PlayListTreeManager::~PlayListTreeManager()
{
    delete m_rename;
    // The view belongs to the page stack once the panel placed it there;
    // a view nobody took over goes with its manager.
    if (m_view && !m_view->parent()) delete m_view.data();
    else if (m_view) m_view->setModel(nullptr);
    // The core is a child of this object and is deleted after this body runs; clearing the host
    // keeps it from calling into a half-destroyed manager.
    m_core->setHost(nullptr);
}

TreeView* PlayListTreeManager::view() const { return m_view.data(); }
TreeModel* PlayListTreeManager::model() const { return m_core->model(); }
QSortFilterProxyModel* PlayListTreeManager::proxy() const { return m_core->proxy(); }

void PlayListTreeManager::setCoverMode(bool on)
{
    m_delegate->setCoverMode(on);
    repaintRows();
}

void PlayListTreeManager::rememberOpenFolders()
{
    FindProxyModel* proxy = m_core->findProxy();
    // During a find the view shows the narrowed list, so recording then would overwrite the
    // folders that were open before the find began.
    if (proxy->isFinding() || !m_view) return;
    m_openBeforeFind.clear();
    for (int r = 0, n = proxy->rowCount(); r < n; ++r) {
        const QModelIndex idx = proxy->index(r, 0);
        // The folder is stored as a source index because proxy rows change when the filter does.
        if (m_view->isExpanded(idx)) m_openBeforeFind.append(QPersistentModelIndex(proxy->mapToSource(idx)));
    }
}

void PlayListTreeManager::showFound(bool wasFinding, bool changed, int rows)
{
    FindProxyModel* proxy = m_core->findProxy();
    if (proxy->isFinding()) {
        if (changed && m_view) {
            // For example, a background find reporting 25000 rows leaves the folders closed, while
            // setFindText passes 0 and always opens them.
            if (rows >= 0 && rows <= kOpenRowsLimit) m_view->expandAll();
            const QModelIndex current = m_view->currentIndex();
            if (current.isValid())
                m_view->scrollTo(current);
            else
                m_view->scrollToTop();
        }
        return;
    }
    // The folders are restored only when a find has just ended. Remembered folders deleted
    // meanwhile have invalid indexes and are skipped.
    if (wasFinding && m_view) {
        m_view->collapseAll();
        for (const QPersistentModelIndex& folder : qAsConst(m_openBeforeFind)) {
            if (folder.isValid()) m_view->expand(proxy->mapFromSource(folder));
        }
        m_openBeforeFind.clear();
        showPlayingRow();
    }
}

int PlayListTreeManager::setFindText(const QString& text)
{
    FindProxyModel* proxy = m_core->findProxy();
    const bool wasFinding = proxy->isFinding();
    // This must come before the proxy narrows so it still sees the whole view.
    rememberOpenFolders();
    const bool changed = proxy->setFindText(text);
    if (!proxy->isFinding()) {
        showFound(wasFinding, changed, -1);
        return -1;
    }
    // A list narrowed at once is a short one: its folders open.
    showFound(wasFinding, changed, 0);
    return proxy->shownFileCount();
}

void PlayListTreeManager::startFind(const QString& text)
{
    FindProxyModel* proxy = m_core->findProxy();
    rememberOpenFolders();
    const bool wasFinding = proxy->isFinding();
    // Each start replaces the listener, and the lambda disconnects itself, so it runs at most once
    // per start.
    disconnect(m_findApplied);
    // wasFinding is captured now, because by the time findApplied fires, isFinding already
    // reflects the new text.
    m_findApplied = connect(proxy, &FindProxyModel::findApplied, this, [this, wasFinding](int files, int rows) {
        disconnect(m_findApplied);
        showFound(wasFinding, true, rows);
        emit sig_findApplied(m_core->findProxy()->isFinding() ? files : -1);
    });
    proxy->findInBackground(text);
}

QString PlayListTreeManager::findText() const { return m_core->findProxy()->findText(); }


void PlayListTreeManager::collapseAll()
{
    if (m_view) m_view->collapseAll();
}

void PlayListTreeManager::expandAll()
{
    if (m_view) m_view->expandAll();
}

void PlayListTreeManager::showPlayingRow()
{
    QSortFilterProxyModel* proxy = m_core->proxy();
    // The row the core last started is looked up by uuid and mapped into the proxy. If it is
    // absent or filtered out, the current row is used and the selection stays as it is.
    QModelIndex row = proxy->mapFromSource(m_core->findByUuid(m_core->lastStartedUuid()));
    if (!row.isValid()) {
        row = m_view->currentIndex();
        if (!row.isValid()) return;
    } else {
        m_view->setCurrentIndex(row);
    }
    // The parent folder is opened first, otherwise scrollTo could not centre a row hidden inside a
    // closed folder.
    if (row.parent().isValid()) m_view->expand(row.parent());
    m_view->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

void PlayListTreeManager::slot_play(const QModelIndex& index) { m_core->play(index); }
void PlayListTreeManager::slot_del(const QModelIndex& index) { m_core->remove(index); }
void PlayListTreeManager::slot_open_dir(const QModelIndex& index) { m_core->reveal(index); }

void PlayListTreeManager::slot_rename(const QModelIndex& index)
{
    TreeItemDataImpl* d = m_core->model()->dataObject(index);
    if (!d) return;
    // The core's suggested name goes to the dialog, and the index travels with it so it comes back
    // in slot_newname.
    emit sig_getNewName(d->link_url(), m_core->renameOffer(index), index);
}

void PlayListTreeManager::slot_newname(QString name, QModelIndex index)
{
    TreeItemDataImpl* d = m_core->model()->dataObject(index);
    // The kind and old path are taken before applyRename, which may change the row. If the rename
    // fails, the dialog stays open.
    const bool local = d && !d->is_link();
    const QString oldPath = d ? d->path() : QString();
    if (m_core->applyRename(name, index)) {
        m_rename->close();
        repaintRows();
        // The row data is read again after the rename; sig_renamed fires only for a local row
        // whose path actually changed.
        d = m_core->model()->dataObject(index);
        if (local && d && d->path() != oldPath) emit sig_renamed(oldPath, d->path());
    }
}

// ---- requests of the core ---------------------------------------------------------

void PlayListTreeManager::playLocalFile(const QString& path, int mediaKind)
{
    if (QMPApp* app = QMPApp::instance()) app->playLocalFile(path, mediaKind);
}

void PlayListTreeManager::playLinkFile(int id, int accountId, int showId, const QString& linkUrl, int mediaKind,
                                       const QString& uuid, const QString& title)
{
    if (QMPApp* app = QMPApp::instance())
        app->playLinkFile(id, accountId, showId, linkUrl, mediaKind, uuid, title);
}

void PlayListTreeManager::stopPlayFile(const QString& uuid)
{
    if (QMPApp* app = QMPApp::instance()) app->stopPlayFile(uuid);
}

void PlayListTreeManager::revealInExplorer(const QString& path)
{
    if (QMPApp* app = QMPApp::instance()) app->revealInExplorer(path);
}

void PlayListTreeManager::setCurrentRow(const QModelIndex& proxyIndex)
{
    if (m_view) m_view->setCurrentIndex(proxyIndex);
}

QString PlayListTreeManager::playingLocalPath() const
{
    // The playback of the window this list is shown in, else of the main window.
    MainWindow* window = m_view ? qobject_cast<MainWindow*>(m_view->window()) : nullptr;
    if (!window) {
        QMPApp* app = QMPApp::instance();
        AppWindow* main = app ? app->getMainWindow() : nullptr;
        window = main ? qobject_cast<MainWindow*>(main->widget()) : nullptr;
    }
    Transport* transport = window ? window->transport() : nullptr;
    MediaPlayer* player = transport ? transport->mediaPlayer() : nullptr;
    // An empty string means there is no player or it is stopped.
    if (!player || player->isStoped()) return QString();
    return player->currentPath();
}

void PlayListTreeManager::repaintRows()
{
    if (m_view) m_view->viewport()->update();
}

void PlayListTreeManager::slot_mark(const QList<QPersistentModelIndex>& rows, bool watched)
{
    WatchStore* store = watchStore();
    if (!store) return;
    QStringList keys;
    TreeModel* model = m_core->model();
    for (const QPersistentModelIndex& row : rows) {
        // Rows from another model are skipped.
        if (!row.isValid() || row.model() != model) continue;
        const TreeItemDataImpl* d = model->dataObject(row);
        if (!d) continue;
        // A folder counts as the files directly inside it; only one level is walked, so a
        // subfolder's files are not marked.
        if (!d->is_folder()) {
            keys << TreeDelegate::watchKey(d);
            continue;
        }
        const int n = model->rowCount(row);
        for (int r = 0; r < n; ++r) {
            const TreeItemDataImpl* f = model->dataObject(model->index(r, 0, row));
            if (f && !f->is_folder()) keys << TreeDelegate::watchKey(f);
        }
    }
    // One change, one write, however many files.
    store->setWatched(keys, watched);
}

bool PlayListTreeManager::continueWatching(const QModelIndex& folder)
{
    WatchStore* store = watchStore();
    // If the folder is hidden by the current find, its proxy index is invalid, nothing plays, and
    // the call returns false.
    const QModelIndex proxyFolder = folder.isValid() ? m_core->proxy()->mapFromSource(folder) : QModelIndex();
    if (folder.isValid() && !proxyFolder.isValid()) return false;
    const QModelIndex file = m_core->firstShownFile(proxyFolder, [store](const QModelIndex& row) {
        const TreeItemDataImpl* d = TreeDelegate::rowData(row);
        // This takes the first shown file not marked Watched; with no store, any file qualifies.
        return d && (!store || store->mark(TreeDelegate::watchKey(d)).state != WatchStore::State::Watched);
    });
    if (!file.isValid()) return false;
    // This is called before play so that it applies to the file this call starts.
    if (QMPApp* app = QMPApp::instance()) app->transport()->setNextStartAtPlace();
    m_core->play(file);
    return true;
}
