#include "ui/playlist/playlistwidget.h"

#include "app/dialogfolders.h"
#include "app/droppaths.h"
#include "app/qmpapp.h"
#include "library/findproxymodel.h"
#include "library/folderscan.h"
#include "library/playlistfile.h"
#include "library/treeitemdataimpl.h"
#include "library/librarysaver.h"
#include "library/librarystore.h"
#include "library/projectxml.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "platform/freememory.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/createclassifywidget.h"
#include "ui/dialogs/linkwidget.h"
#include "ui/dialogs/windowplacement.h"
#include "ui/playlist/classifywidget.h"
#include "ui/playlist/comboboxlineedit.h"
#include "ui/playlist/findlineedit.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/playlistsortwidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"
#include "ui_playlistwidget.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QShortcut>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

// Panel traces; off unless enabled with QT_LOGGING_RULES="qmp.playlist.debug=true".
Q_LOGGING_CATEGORY(lcPanel, "qmp.playlist", QtWarningMsg)

namespace {
const QString kDefaultClassifyName = QStringLiteral("默认分类");
// The refresh button rests this long after a click.
constexpr int kRefreshLockMs = 1000;
// The longest a typed key waits for the list to be narrowed.
constexpr qint64 kFindWaitMs = 150;
// While a large library comes in, the shown list takes its new rows this
// often (its view lays out every row again each time).
constexpr int kHeldRowsMs = 250;
// ... placing them for at most this long in a turn of the event loop.
constexpr qint64 kHeldRowsTurnNs = 6 * 1000 * 1000;
} // namespace

QStringList PlayListWidget::fileDialogExtensions() { return mediaSuffixes(); }

QString PlayListWidget::fileDialogFilter()
{
    QStringList patterns;
    for (const QString& ext : fileDialogExtensions()) patterns << QLatin1Char('*') + ext;
    // Playlist files add the files they list.
    const QString lists = QStringLiteral("*.m3u *.m3u8 *.pls");
    return tr("媒体文件 (%1)").arg(patterns.join(QLatin1Char(' ')) + QLatin1Char(' ') + lists) +
           QStringLiteral(";;") + tr("播放列表 (%1)").arg(lists) + QStringLiteral(";;") + tr("所有文件 (*)");
}

// What the library file reads reaches the panel through this sink: the same
// calls, marked as the load's own, so that they count as no change.
class PlayListWidget::LoadSink : public LibrarySink
{
public:
    explicit LoadSink(PlayListWidget* panel) : m_panel(panel) {}
    void addClassify(int id, const QString& name) override
    {
        Marked m(m_panel);
        m_panel->addClassify(id, name);
        m_panel->m_lastAddedClass = id;
    }
    void renameDefaultClassify(const QString& name) override
    {
        Marked m(m_panel);
        m_panel->renameDefaultClassify(name);
    }
    void addNewFileList(const QList<FileItemInfo>& records, int classId) override
    {
        Marked m(m_panel);
        m_panel->addNewFileList(records, classId);
    }
    void addRows(const QVector<TreeModel::Branch>& rows, int classId) override
    {
        Marked m(m_panel);
        m_panel->addRows(rows, classId);
    }
    void appendHistory(const QString& path, const QString& classId, const QString& uuid,
                       const QString& date) override
    {
        Marked m(m_panel);
        m_panel->appendHistory(path, classId, uuid, date);
    }
    void applySortType(int sortType) override
    {
        Marked m(m_panel);
        m_panel->m_settingsRead = true;
        m_panel->applySortType(sortType);
    }
    void applyCoverModel(bool isCover) override
    {
        Marked m(m_panel);
        m_panel->applyCoverModel(isCover);
    }
    void selectClassify(int classifyId) override
    {
        Marked m(m_panel);
        m_panel->selectClassify(classifyId);
    }

private:
    using Marked = PlayListWidget::LoadWork;
    PlayListWidget* m_panel;
};

PlayListWidget::LoadWork::LoadWork(PlayListWidget* p)
    : panel(p), was(p->m_applyingLoad), wasPaused(p->m_store ? p->m_store->recorder()->isPaused() : false)
{
    p->m_applyingLoad = true;
    if (p->m_store) p->m_store->recorder()->setPaused(true);
}

PlayListWidget::LoadWork::~LoadWork()
{
    panel->m_applyingLoad = was;
    if (panel->m_store) panel->m_store->recorder()->setPaused(wasPaused);
}

PlayListWidget::PlayListWidget(QWidget* parent) : QWidget(parent), ui(new Ui::PlayListWidget)
{
    // 1. Form, sheet, no focus.
    ui->setupUi(this);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/playlist-widget.css"));
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);

    // 2. Mode button checkable; editing needs a user classification.
    ui->pushButton_content_option->setCheckable(true);
    ui->pushButton_class_edit->setEnabled(false);

    // 3. The combo box: list view, default entry, elided read-only line edit.
    auto* listView = new QListView(ui->comboBox_class);
    ui->comboBox_class->setView(listView);
    m_defaultName = kDefaultClassifyName;
    ui->comboBox_class->addItem(shownClassifyName(m_defaultName));
    listView->setTextElideMode(Qt::ElideRight);
    auto* lineEdit = new ComboBoxLineEdit(ui->comboBox_class);
    ui->comboBox_class->setLineEdit(lineEdit);
    ui->comboBox_class->setInsertPolicy(QComboBox::NoInsert);
    lineEdit->textSelect(ui->comboBox_class->itemText(0));
    connect(ui->comboBox_class, &QComboBox::currentTextChanged, lineEdit, &ComboBoxLineEdit::textSelect);
    connect(ui->comboBox_class, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PlayListWidget::comboBox_class_changedIndex);

    // 4. The default classification.
    cur_class_id = 0;
    class_ids.append(0);
    PlayListTreeManager* def = createManager(0);
    ui->stackedWidget->setCurrentWidget(def->view());

    // 5. Sort popup.
    m_sortWidget = new PlaylistSortWidget;
    connect(m_sortWidget, &PlaylistSortWidget::sig_sortType, this, &PlayListWidget::slot_sortType);

    // 6. History window.
    m_historyWidget = new HistoryWidget;
    connect(this, &PlayListWidget::sig_playFileHistory, m_historyWidget, &HistoryWidget::slot_playFileHistory);
    connect(m_historyWidget, &HistoryWidget::sig_findHistoryFile, this, &PlayListWidget::slot_findHistoryFile);
    connect(m_historyWidget, &HistoryWidget::sig_historyChanged, this, &PlayListWidget::slot_libraryChanged);

    // 7. Classification editor; its delete question names the row count.
    m_classifyWidget = new ClassifyWidget;
    m_classifyWidget->setRowCountProvider([this](int id) {
        PlayListTreeManager* m = manager(id);
        if (!m) return 0;
        int rows = 0;
        const TreeModel* model = m->model();
        const int top = model->rowCount();
        for (int r = 0; r < top; ++r) {
            const QModelIndex idx = model->index(r, 0);
            const int children = model->rowCount(idx);
            rows += children > 0 ? children : 1;
        }
        return rows;
    });
    connect(this, &PlayListWidget::sig_newClassify, m_classifyWidget, &ClassifyWidget::slot_newClassify);
    connect(m_classifyWidget, &ClassifyWidget::sig_classifyRename, this, &PlayListWidget::slot_classifyRename);
    connect(m_classifyWidget, &ClassifyWidget::sig_classifyDelete, this, &PlayListWidget::slot_classifyDelete);

    // 8. Link dialog and new-classification dialog.
    m_linkWidget = new LinkWidget;
    connect(m_linkWidget, &LinkWidget::sig_addLink, this, &PlayListWidget::slot_addLink);
    m_createClassifyWidget = new CreateClassifyWidget;
    connect(m_createClassifyWidget, &CreateClassifyWidget::sig_CreateNewClassify, this,
            &PlayListWidget::slot_CreateNewClassify);

    // 9. The library file.
    m_loadSink.reset(new LoadSink(this));
    m_projectXml = new ProjectXml(this, m_loadSink.get(), this);
    connect(m_projectXml, &ProjectXml::readFinished, this, [this] { endLoad(false); });
    m_heldRowsTimer.setSingleShot(true);
    m_heldRowsTimer.setInterval(kHeldRowsMs);
    connect(&m_heldRowsTimer, &QTimer::timeout, this, [this] { placeHeldRows(false); });
    // The changes between rewrites of the file: created after the file's
    // object, so that it goes after it (a rewrite under way empties it).
    m_store = new LibraryStore(this);
    m_historyWidget->setChangeListener([this](const LibraryChange& c) { m_store->recorder()->record(c); });
    for (auto& entry : tree_managers) m_store->recorder()->watch(entry.first, entry.second->model());

    // 10. The find row: closed until asked for.
    ui->widget_find->hide();
    ui->label_find_count->hide();
    m_findTimer.setSingleShot(true);
    connect(&m_findTimer, &QTimer::timeout, this, &PlayListWidget::slot_applyFind);
    connect(ui->lineEdit_find, &QLineEdit::textChanged, this, [this] {
        // A short list is narrowed at once; a long one waits as long as its
        // last narrowing took (at most kFindWaitMs), so keys typed meanwhile
        // join this one.
        m_findTimer.start(int(qMin<qint64>(m_lastFindMs, kFindWaitMs)));
    });
    connect(ui->lineEdit_find, &FindLineEdit::sig_escape, this, &PlayListWidget::endFind);
    auto* findKey = new QShortcut(QKeySequence::Find, this);
    findKey->setContext(Qt::WindowShortcut);
    connect(findKey, &QShortcut::activated, this, &PlayListWidget::openFind);

    // When the file is written: a while after a change, in the background,
    // so the window keeps answering while a large library is written.
    m_saver = new LibrarySaver(m_projectXml, this);
    connect(m_saver, &LibrarySaver::saved, this, &PlayListWidget::sig_librarySaved);
}

PlayListWidget::~PlayListWidget()
{
    // A rewrite under way ends before the journal it empties goes.
    m_projectXml->waitForWrite();
    delete m_saver;
    m_saver = nullptr;
    // The lists go before the form that holds their views.
    for (auto& entry : tree_managers) delete entry.second;
    tree_managers.clear();
    delete m_sortWidget;
    delete m_historyWidget;
    delete m_classifyWidget;
    delete m_createClassifyWidget;
    delete m_linkWidget;
    delete ui;
}

QMenu* PlayListWidget::addMenu() const { return m_addMenu.data(); }

PlayListTreeManager* PlayListWidget::manager(int id) const
{
    auto it = tree_managers.find(id);
    return it == tree_managers.end() ? nullptr : it->second;
}

PlayListTreeManager* PlayListWidget::createManager(int id)
{
    auto* m = new PlayListTreeManager;
    connect(m, &PlayListTreeManager::sig_playFileHistory, this, &PlayListWidget::slot_historyConver);
    connect(m, &PlayListTreeManager::sig_renamed, this, &PlayListWidget::slot_renamedOnDisk);
    // A find made on another thread shows its count when it is applied.
    connect(m, &PlayListTreeManager::sig_findApplied, this, [this, m](int found) {
        if (manager(cur_class_id) == m && m_findClassId == cur_class_id) showFindCount(found);
    });
    // Every change of the rows is saved a short while later.
    TreeModel* model = m->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &PlayListWidget::slot_libraryChanged);
    if (m_store) m_store->recorder()->watch(id, model);
    // A new list looks and sorts like the others.
    if (m_loading) m->core()->setLoading(true);
    if (is_cover) m->setCoverMode(true);
    if (m_sorted) m->setSortType(sort_type);
    tree_managers[id] = m;
    ui->stackedWidget->addWidget(m->view());
    // After the menu has closed: the save dialog is modal.
    connect(m->view(), &TreeView::sig_exportPlaylist, this, &PlayListWidget::exportPlaylist, Qt::QueuedConnection);
    return m;
}

void PlayListWidget::updateEditButton()
{
    ui->pushButton_class_edit->setEnabled(ui->comboBox_class->count() != 1);
}

// ---- classifications -------------------------------------------------------------

void PlayListWidget::addClassify(int id, const QString& name)
{
    // A classification the file repeats keeps its first place and name; its
    // rows join it (addNewFileList).
    if (id >= 0 && manager(id)) {
        if (id == 0) renameDefaultClassify(name);
        return;
    }
    const int pos = ui->comboBox_class->count();
    ui->comboBox_class->insertItem(pos, name);
    if (id == -1) id = nextClassifyId();
    class_ids.append(id);
    createManager(id);
    recordClassify(id, name);
    // A library coming in shows the classification it was left on (the
    // others are added behind it); otherwise the new one is shown.
    if (!(m_applyingLoad && m_streamed) || id == m_wantedClass) ui->comboBox_class->setCurrentIndex(pos);
    emit sig_newClassify(name, id);
    updateEditButton();
    slot_libraryChanged();
}

int PlayListWidget::nextClassifyId() const
{
    // The last id plus one; a hand-edited library may hold a huge id or ids
    // out of order, so never overflow and never hand out an id in use.
    const int last = class_ids.last();
    if (last < std::numeric_limits<int>::max() && !class_ids.contains(last + 1)) return last + 1;
    int candidate = 1;
    while (class_ids.contains(candidate)) ++candidate;
    return candidate;
}

QString PlayListWidget::shownClassifyName(const QString& stored) const
{
    return stored == kDefaultClassifyName ? tr("默认分类") : stored;
}

void PlayListWidget::recordClassify(int id, const QString& name)
{
    LibraryChange c;
    c.kind = LibraryChange::ClassPut;
    c.classId = id;
    c.name = name;
    m_store->recorder()->record(c);
}

void PlayListWidget::recordSettings()
{
    LibraryChange c;
    c.kind = LibraryChange::Settings;
    c.classId = cur_class_id;
    c.sortType = m_sorted ? sort_type : 0;
    c.cover = is_cover;
    m_store->recorder()->record(c);
}

void PlayListWidget::renameDefaultClassify(const QString& name)
{
    recordClassify(0, name);
    m_defaultName = name;
    ui->comboBox_class->setItemText(0, shownClassifyName(name));
    slot_libraryChanged();
}

QString PlayListWidget::classifyName(int id) const
{
    const int pos = qMax(0, class_ids.indexOf(id));
    return pos == 0 ? m_defaultName : ui->comboBox_class->itemText(pos);
}

void PlayListWidget::slot_CreateNewClassify(QString name)
{
    // Its id must not be one the library still brings.
    if (refusedWhileLoading()) return;
    addClassify(-1, name);
    updateEditButton();
}

void PlayListWidget::comboBox_class_changedIndex(int index)
{
    if (index < 0 || index >= class_ids.size()) return;
    // The find belongs to the list it narrowed.
    if (class_ids.at(index) != m_findClassId) clearFind();
    cur_class_id = class_ids.at(index);
    if (PlayListTreeManager* m = manager(cur_class_id)) ui->stackedWidget->setCurrentWidget(m->view());
    recordSettings();
    slot_libraryChanged();
}

void PlayListWidget::selectClassify(int classify_id)
{
    const int pos = class_ids.indexOf(classify_id);
    if (pos < 0) return;
    ui->comboBox_class->setCurrentIndex(pos);
}

void PlayListWidget::slot_classifyRename(QString name, int id)
{
    const int pos = class_ids.indexOf(id);
    if (pos < 0) return;
    if (ui->comboBox_class->itemText(pos) == name) return;
    if (pos == 0) return renameDefaultClassify(name);
    recordClassify(id, name);
    ui->comboBox_class->setItemText(pos, name);
    slot_libraryChanged();
}

void PlayListWidget::slot_classifyDelete(int id)
{
    const int pos = class_ids.indexOf(id);
    // The default classification is never deleted.
    if (pos <= 0) return;
    // Playback stops only when the playing file belongs to this list.
    if (play_class_id == id) {
        if (QMPApp* app = QMPApp::instance()) app->stopPlayFile(m_play_uuid);
    }
    PlayListTreeManager* m = manager(id);
    LibraryChange removed;
    removed.kind = LibraryChange::ClassRemove;
    removed.classId = id;
    m_store->recorder()->record(removed);
    if (m) m_store->recorder()->unwatch(m->model());
    tree_managers.erase(id);
    class_ids.removeAt(pos);
    ui->comboBox_class->removeItem(pos);
    if (m) {
        // The list and its view go with the classification; nothing on disk
        // is touched.
        if (TreeView* view = m->view()) {
            ui->stackedWidget->removeWidget(view);
            view->setParent(nullptr);
        }
        delete m;
    }
    updateEditButton();
    slot_libraryChanged();
}

// ---- adding ------------------------------------------------------------------------

void PlayListWidget::appendFileItem(const FileItemInfo& item)
{
    if (m_loading) {
        // Added once every row is in, so its duplicate check sees them all.
        const int target = add_target_id;
        m_afterLoad.append([this, item, target] {
            const int was = add_target_id;
            add_target_id = target;
            appendFileItem(item);
            add_target_id = was;
        });
        return;
    }
    PlayListTreeManager* m = manager(add_target_id);
    if (!m) {
        qCDebug(lcPanel) << "record for a deleted classification dropped" << add_target_id;
        return;
    }
    // Its length may have been read before the record got here.
    if (!item.is_folder && !item.is_link && item.duration == 0 && !m_unplacedLengths.isEmpty()) {
        const auto it = m_unplacedLengths.constFind(item.path);
        if (it != m_unplacedLengths.constEnd()) {
            FileItemInfo withLength = item;
            withLength.duration = it.value();
            m_unplacedLengths.erase(it);
            m->addItem(withLength);
            return;
        }
    }
    m->addItem(item);
}

void PlayListWidget::setReadLengths(const QVariantMap& lengths)
{
    // Kept for records still on their way; a bound keeps paths no record
    // ever claims from piling up.
    constexpr int kMaxUnplaced = 200000;
    for (auto it = lengths.constBegin(); it != lengths.constEnd(); ++it) {
        const qint64 seconds = it.value().toLongLong();
        int rows = 0;
        for (auto& entry : tree_managers) rows += entry.second->setReadLength(it.key(), seconds);
        if (rows == 0 && seconds > 0) {
            if (m_unplacedLengths.size() >= kMaxUnplaced) m_unplacedLengths.clear();
            m_unplacedLengths.insert(it.key(), seconds);
        }
    }
    // A row that took a length announced it (dataChanged): the library is
    // saved as after a length learnt by playing.
}

void PlayListWidget::appendFileList(const QList<FileItemInfo>& items, int cur_id)
{
    if (m_loading && !m_applyingLoad) {
        m_afterLoad.append([this, items, cur_id] { appendFileList(items, cur_id); });
        return;
    }
    PlayListTreeManager* m = manager(cur_id);
    if (!m) {
        qCDebug(lcPanel) << "records for an unknown classification dropped" << cur_id;
        return;
    }
    m->addItems(items);
}

void PlayListWidget::addNewFileList(const QList<FileItemInfo>& records, int classId)
{
    appendFileList(records, classId);
}

void PlayListWidget::addRows(const QVector<TreeModel::Branch>& rows, int classId)
{
    PlayListTreeManager* m = manager(classId);
    if (!m) {
        qCDebug(lcPanel) << "rows for an unknown classification dropped" << classId;
        for (const TreeModel::Branch& b : rows) {
            delete b.top;
            qDeleteAll(b.children);
        }
        return;
    }
    if (!m_streamed) {
        m->core()->addBranches(rows);
        return;
    }
    // The shown list, once it has its first screen, takes rows a few times a
    // second; the others (their views hidden) take them as they come, after
    // any of theirs still held (the list shown may have changed meanwhile).
    if (m_heldRows.count(classId) > 0 || (classId == cur_class_id && m->model()->rowCount() > 0)) {
        m_heldRows[classId] += rows;
        if (!m_heldRowsTimer.isActive()) m_heldRowsTimer.start(kHeldRowsMs);
        return;
    }
    m->core()->appendBranchesInOrder(rows);
}

void PlayListWidget::placeHeldRows(bool all)
{
    placeSomeHeldRows(all);
    if (all) return;
    if (!m_heldRows.empty()) {
        m_heldRowsTimer.start(0);
        return;
    }
    // The file was read while rows were still held: the load ends now.
    if (m_endWhenPlaced) endLoad(false);
}

void PlayListWidget::placeSomeHeldRows(bool all)
{
    const LoadWork work(this);
    QElapsedTimer turn;
    turn.start();
    while (!m_heldRows.empty()) {
        const auto it = m_heldRows.begin();
        PlayListTreeManager* m = manager(it->first);
        QVector<TreeModel::Branch>& held = it->second;
        if (!m) {
            for (const TreeModel::Branch& b : qAsConst(held)) {
                delete b.top;
                qDeleteAll(b.children);
            }
            m_heldRows.erase(it);
            continue;
        }
        if (all) {
            m->core()->appendBranchesInOrder(held);
            m_heldRows.erase(it);
            continue;
        }
        // What a few milliseconds place (learnt from the runs before); the
        // rest in the next turns, so that no turn of the event loop is long.
        int rows = 0;
        int k = 0;
        while (k < held.size() && rows < m_heldRowsPerTurn) rows += 1 + held.at(k++).children.size();
        QVector<TreeModel::Branch> run = held.mid(0, k);
        held.remove(0, k);
        if (held.isEmpty()) m_heldRows.erase(it);
        QElapsedTimer clock;
        clock.start();
        m->core()->appendBranchesInOrder(run);
        const qint64 ns = std::max<qint64>(clock.nsecsElapsed(), 1);
        m_heldRowsPerTurn = int(qBound<qint64>(256, qint64(rows) * kHeldRowsTurnNs / ns, 1 << 16));
        if (turn.nsecsElapsed() >= kHeldRowsTurnNs) break;
    }
}

bool PlayListWidget::refusedWhileLoading()
{
    if (!m_loading) return false;
    showUserMessage(tr("提示"), tr("媒体库正在加载，请稍后再试。"));
    return true;
}

void PlayListWidget::slot_addLink(QString link, QString name)
{
    PlayListTreeManager* m = manager(cur_class_id);
    if (m && m->hasLinkUrl(link)) {
        showUserMessage(tr("提示"), tr("当前云链接已添加，请勿重复添加"));
        return;
    }
    if (QMPApp* app = QMPApp::instance()) app->importLink(link, name);
}

void PlayListWidget::buildAddMenu()
{
    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("menu_add"));
    QAction* create = m_addMenu->addAction(tr("新建分类"));
    QAction* files = m_addMenu->addAction(tr("添加文件"));
    QAction* folder = m_addMenu->addAction(tr("导入文件夹"));
    QAction* link = m_addMenu->addAction(tr("导入云加密链接"));
    QAction* address = m_addMenu->addAction(tr("打开网址"));
    address->setObjectName(QStringLiteral("action_open_address"));
    connect(address, &QAction::triggered, this, &PlayListWidget::showAddressDialog);
    connect(create, &QAction::triggered, this, [this] { m_createClassifyWidget->showOver(window()); });
    connect(files, &QAction::triggered, this, &PlayListWidget::addFilesFromDialog);
    connect(folder, &QAction::triggered, this, &PlayListWidget::importFolderFromDialog);
    connect(link, &QAction::triggered, this, &PlayListWidget::showLinkDialog);
}

void PlayListWidget::addFilesFromDialog()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("导入文件"), DialogFolders::startFolder(DialogFolders::Dialog::AddFiles), fileDialogFilter());
    if (paths.isEmpty()) return;
    DialogFolders::remember(DialogFolders::Dialog::AddFiles, QFileInfo(paths.first()).absolutePath());
    add_target_id = cur_class_id;
    if (QMPApp* app = QMPApp::instance()) app->addFiles(paths);
}

void PlayListWidget::importFolderFromDialog()
{
    const QString dir =
        QFileDialog::getExistingDirectory(this, tr("导入目录"),
                                          DialogFolders::startFolder(DialogFolders::Dialog::ImportFolder),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (dir.isEmpty()) return;
    // The next import opens beside this one.
    DialogFolders::remember(DialogFolders::Dialog::ImportFolder, QFileInfo(QDir::cleanPath(dir)).absolutePath());
    add_target_id = cur_class_id;
    if (QMPApp* app = QMPApp::instance()) app->importFolder(dir);
}

QInputDialog* PlayListWidget::addressDialog() const { return m_addressDialog.data(); }

void PlayListWidget::showAddressDialog()
{
    if (!m_addressDialog) {
        m_addressDialog = new QInputDialog(this);
        m_addressDialog->setObjectName(QStringLiteral("dialog_open_address"));
        m_addressDialog->setWindowTitle(tr("打开网址"));
        m_addressDialog->setLabelText(tr("输入以 http:// 或 https:// 开头的网址："));
        m_addressDialog->setOkButtonText(tr("确定"));
        m_addressDialog->setCancelButtonText(tr("取消"));
        m_addressDialog->setInputMode(QInputDialog::TextInput);
        const double s = QssManager::scaleFactor();
        m_addressDialog->resize(int(480 * s), m_addressDialog->sizeHint().height());
        connect(m_addressDialog, &QInputDialog::textValueSelected, this, &PlayListWidget::openAddress);
    }
    m_addressDialog->setTextValue(QString());
    add_target_id = cur_class_id;
    WindowPlacement::showCentred(m_addressDialog, window());
}

bool PlayListWidget::openAddress(const QString& text)
{
    const QString address = text.trimmed();
    if (!playlistfile::isStreamAddress(address) || !isStorableText(address)) {
        showUserMessage(tr("提示"), tr("请输入以 http:// 或 https:// 开头的有效网址"));
        return false;
    }
    openStreams({address}, true);
    return true;
}

void PlayListWidget::openStreams(const QStringList& addresses, bool playFirst)
{
    PlayListTreeManager* m = manager(cur_class_id);
    if (!m || addresses.isEmpty()) return;
    // An address that already is a row of the list keeps that one row.
    for (const QString& address : addresses) {
        if (m->core()->model()->findLocalFiles(address).isEmpty()) m->addItem(playlistfile::streamRecord(address));
    }
    if (playFirst) playRow(m, addresses.first());
}

void PlayListWidget::playRow(PlayListTreeManager* m, const QString& path)
{
    const QList<QModelIndex> rows = m->core()->model()->findLocalFiles(path);
    if (rows.isEmpty()) return;
    const QModelIndex index = rows.first();
    if (TreeView* view = m->view()) {
        const QModelIndex shown = m->core()->proxy()->mapFromSource(index);
        if (shown.parent().isValid()) view->expand(shown.parent());
        view->setCurrentIndex(shown);
    }
    m->core()->play(index);
}

void PlayListWidget::exportPlaylist()
{
    PlayListTreeManager* m = manager(cur_class_id);
    if (!m) return;
    const QString start = DialogFolders::startFolder(DialogFolders::Dialog::AddFiles) + QLatin1Char('/') +
                          ui->comboBox_class->currentText() + QStringLiteral(".m3u8");
    QString file = QFileDialog::getSaveFileName(this, tr("导出为播放列表"), start, tr("播放列表 (%1)").arg("*.m3u8"));
    if (file.isEmpty()) return;
    if (!file.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)) file += QStringLiteral(".m3u8");
    exportPlaylistTo(file);
}

bool PlayListWidget::exportPlaylistTo(const QString& file)
{
    PlayListTreeManager* m = manager(cur_class_id);
    if (!m) return false;
    int cloud = 0;
    const QList<playlistfile::ExportEntry> entries = playlistfile::shownEntries(*m->core(), &cloud);
    QString error;
    if (!playlistfile::save(file, entries, &error)) {
        showUserMessage(tr("提示"), tr("播放列表无法保存：%1\n%2").arg(error, QDir::toNativeSeparators(file)));
        return false;
    }
    QString text = tr("已导出 %1 个文件到 %2").arg(entries.size()).arg(QDir::toNativeSeparators(file));
    if (cloud > 0) text += QLatin1Char('\n') + tr("%1 个云加密文件未导出").arg(cloud);
    showUserMessage(tr("提示"), text);
    return true;
}

void PlayListWidget::showLinkDialog()
{
    add_target_id = cur_class_id;
    WindowPlacement::showCentred(m_linkWidget, window());
}

// ---- buttons -------------------------------------------------------------------------

void PlayListWidget::on_pushButton_add_clicked()
{
    if (!m_addMenu) buildAddMenu();
    const QPoint bottomLeft = ui->pushButton_add->mapToGlobal(QPoint(0, ui->pushButton_add->height()));
    const int shift = int(50 * QssManager::scaleFactor());
    m_addMenu->move(bottomLeft.x() - shift, bottomLeft.y());
    m_addMenu->show();
}

void PlayListWidget::on_pushButton_class_edit_clicked() { m_classifyWidget->showOver(window()); }

void PlayListWidget::on_pushButton_list_sort_clicked() { m_sortWidget->showUnder(ui->pushButton_list_sort); }

void PlayListWidget::on_pushButton_history_clicked() { m_historyWidget->showBeside(ui->stackedWidget); }

void PlayListWidget::on_pushButton_content_option_clicked()
{
    is_cover = !is_cover;
    for (auto& entry : tree_managers) entry.second->setCoverMode(is_cover);
    recordSettings();
    slot_libraryChanged();
}

void PlayListWidget::applyCoverModel(bool value)
{
    if (value == is_cover) return;
    ui->pushButton_content_option->toggle();
    on_pushButton_content_option_clicked();
}

void PlayListWidget::on_pushButton_refresh_clicked()
{
    qCDebug(lcPanel) << "on_pushButton_refresh_clicked()";
    ui->pushButton_refresh->setEnabled(false);
    QPointer<QPushButton> button = ui->pushButton_refresh;
    QTimer::singleShot(kRefreshLockMs, this, [button] {
        if (button) button->setEnabled(true);
    });
    if (PlayListTreeManager* m = manager(cur_class_id)) m->refreshLinks();
}

// ---- finding ---------------------------------------------------------------------

void PlayListWidget::on_pushButton_search_clicked()
{
    if (isFindOpen())
        endFind();
    else
        openFind();
}

bool PlayListWidget::isFindOpen() const { return !ui->widget_find->isHidden(); }

void PlayListWidget::openFind()
{
    if (!isFindOpen()) ui->widget_find->show();
    ui->lineEdit_find->setFocus(Qt::ShortcutFocusReason);
    ui->lineEdit_find->selectAll();
}

void PlayListWidget::endFind()
{
    clearFind();
    const bool hadFocus = ui->lineEdit_find->hasFocus();
    ui->widget_find->hide();
    if (hadFocus) window()->setFocus(Qt::OtherFocusReason);
}

void PlayListWidget::clearFind()
{
    m_findTimer.stop();
    {
        const QSignalBlocker quiet(ui->lineEdit_find);
        ui->lineEdit_find->clear();
    }
    ui->label_find_count->hide();
    if (m_findClassId < 0) return;
    if (PlayListTreeManager* m = manager(m_findClassId)) m->setFindText(QString());
    m_findClassId = -1;
}

void PlayListWidget::slot_applyFind()
{
    PlayListTreeManager* m = manager(cur_class_id);
    QElapsedTimer clock;
    clock.start();
    const QString text = ui->lineEdit_find->text();
    if (m_findClassId >= 0 && m_findClassId != cur_class_id) {
        if (PlayListTreeManager* old = manager(m_findClassId)) old->setFindText(QString());
        m_findClassId = -1;
    }
    if (m && m->model()->rowTotal() >= m_findInBackgroundFrom) {
        // A long list: its names are compared on another thread, and the
        // window keeps taking keys meanwhile.
        m_findClassId = cur_class_id;
        m->startFind(text);
        m_lastFindMs = 0;
        return;
    }
    showFindCount(m ? m->setFindText(text) : -1);
    m_lastFindMs = clock.elapsed();
}

void PlayListWidget::showFindCount(int found)
{
    m_findClassId = found >= 0 ? cur_class_id : -1;
    if (found >= 0) {
        ui->label_find_count->setText(tr("找到 %n 个文件", nullptr, found));
        ui->label_find_count->show();
    } else {
        ui->label_find_count->hide();
    }
}

// ---- sorting -----------------------------------------------------------------------

void PlayListWidget::slot_sortType(int type)
{
    if (type < 1 || type > 3) return;
    sort_type = type;
    m_sorted = true;
    // Every list follows the chosen order, so the popup, the lists and what
    // is saved agree.
    for (auto& entry : tree_managers) entry.second->setSortType(type);
    recordSettings();
    slot_libraryChanged();
}

void PlayListWidget::applySortType(int type)
{
    // The sort the file's settings ask for may be the one applied from them
    // when the load began: the lists are sorted already.
    if (m_loading && m_sorted && type == sort_type) return;
    checkSortType(type);
}

void PlayListWidget::checkSortType(int type)
{
    if (type < 1 || type > 3) return;
    m_sortWidget->setCheckedType(type);
    slot_sortType(type);
}

// ---- playing ---------------------------------------------------------------------------

void PlayListWidget::slot_historyConver(QString path, QString index)
{
    // The list that started the file is the shown one, except when the
    // file came from a list stepped in the background; take the sender's id.
    int classId = cur_class_id;
    if (auto* m = qobject_cast<PlayListTreeManager*>(sender())) {
        for (const auto& entry : tree_managers) {
            if (entry.second == m) {
                classId = entry.first;
                break;
            }
        }
    }
    play_class_id = classId;
    m_play_uuid = index;
    emit sig_playFileHistory(path, classId, index);
    slot_libraryChanged();
}

void PlayListWidget::slot_findHistoryFile(int cur_class, QString index)
{
    if (m_loading) {
        // The row may be one still to come: played once it is in.
        PlayListTreeManager* m = manager(cur_class);
        if (!m || !m->findByUuid(index).isValid()) {
            m_afterLoad.append([this, cur_class, index] { slot_findHistoryFile(cur_class, index); });
            return;
        }
    }
    const int pos = class_ids.indexOf(cur_class);
    if (pos < 0) return;
    ui->comboBox_class->setCurrentIndex(pos);
    if (PlayListTreeManager* m = manager(cur_class)) m->playByUuid(index);
}

bool PlayListWidget::showPlayingClassify()
{
    if (play_class_id < 0) return false;
    const int pos = class_ids.indexOf(play_class_id);
    if (pos < 0) return false;
    ui->comboBox_class->setCurrentIndex(pos);
    return manager(cur_class_id) != nullptr;
}

void PlayListWidget::stepPlayFile(int index)
{
    if (!showPlayingClassify()) return;
    manager(cur_class_id)->playNextOrPrevious(m_play_uuid, index);
}

void PlayListWidget::playRandomFile()
{
    if (!showPlayingClassify()) return;
    manager(cur_class_id)->playRandomRow();
}

void PlayListWidget::setFileDuration(int64_t dur)
{
    if (play_class_id < 0) return;
    PlayListTreeManager* m = manager(play_class_id);
    if (!m) return; // the classification was deleted while its file played
    m->updateDuration(m_play_uuid, dur);
    slot_libraryChanged();
}

void PlayListWidget::slot_renamedOnDisk(QString oldPath, QString newPath)
{
    // Every list that shows the renamed file or folder (or a file inside
    // it) follows, so no list keeps a dead path.
    for (auto& entry : tree_managers) entry.second->followRename(oldPath, newPath);
    // History entries of the rows that now have another name show it.
    const PlayHistory& history = m_historyWidget->history();
    QList<QPair<QString, QString>> renamed; // (uuid, name)
    for (int row = 0; row < history.count(); ++row) {
        const HistoryEntry& e = history.at(row);
        bool ok = false;
        const int classId = e.classId.toInt(&ok);
        PlayListTreeManager* m = ok ? manager(classId) : nullptr;
        TreeItemDataImpl* d = m ? m->model()->dataObject(m->findByUuid(e.uuid)) : nullptr;
        if (d && !d->is_link() && !d->is_folder() && d->nick_name() != e.path)
            renamed.append(qMakePair(e.uuid, d->nick_name()));
    }
    for (const auto& r : qAsConst(renamed)) m_historyWidget->renameEntry(r.first, r.second);
    slot_libraryChanged();
}

// ---- the library file -------------------------------------------------------------------

QList<int> PlayListWidget::classifyIds() const
{
    QList<int> ids;
    ids.reserve(int(tree_managers.size()));
    for (const auto& entry : tree_managers) ids.append(entry.first);
    return ids;
}

const TreeModel* PlayListWidget::classifyModel(int id) const
{
    PlayListTreeManager* m = manager(id);
    return m ? m->model() : nullptr;
}

int PlayListWidget::historyCount() const { return m_historyWidget->historyCount(); }

QStringList PlayListWidget::historyRow(int row) const { return m_historyWidget->historyRow(row); }

void PlayListWidget::appendHistory(const QString& path, const QString& classId, const QString& uuid,
                                   const QString& date)
{
    m_historyWidget->appendHistory(path, classId, uuid, date);
}

bool PlayListWidget::loadLibrary()
{
    if (m_loading) {
        const bool ok = m_projectXml->finishRead();
        endLoad(true);
        return ok;
    }
    beginLoad(false);
    bool ok = false;
    {
        const LoadWork work(this);
        // The lists fill in runs as the file is read; each is sorted once.
        PlayListCore::BatchScope scope;
        ok = m_projectXml->read();
    }
    endLoad(true);
    return ok;
}

void PlayListWidget::startLoadingLibrary()
{
    if (m_loading) return;
    beginLoad(true);
    if (!m_projectXml->startRead(m_wantedClass)) endLoad(true);
}

void PlayListWidget::beginLoad(bool streamed)
{
    m_loading = true;
    m_loaded = false;
    m_streamed = streamed;
    m_settingsRead = false;
    m_lastAddedClass = cur_class_id;
    m_wantedClass = cur_class_id;
    // The journal is read meanwhile.
    m_store->beginLoad(m_projectXml->fileName());
    for (auto& entry : tree_managers) entry.second->core()->setLoading(true);
    if (!streamed) return;
    // The settings the file ends with are applied first, so the rows come
    // into lists that are already sorted and shown as they will stay.
    ProjectXml::Settings hint;
    if (!ProjectXml::peekSettings(m_projectXml->fileName(), &hint)) return;
    const LoadWork work(this);
    applySortType(hint.sortType);
    applyCoverModel(hint.cover);
    m_wantedClass = hint.classifyId;
    selectClassify(hint.classifyId);
}

void PlayListWidget::endLoad(bool now)
{
    if (!m_loading) return;
    if (!now && !m_heldRows.empty()) {
        // The rows still held go in first, a few milliseconds a turn.
        m_endWhenPlaced = true;
        if (!m_heldRowsTimer.isActive()) m_heldRowsTimer.start(0);
        return;
    }
    m_endWhenPlaced = false;
    placeHeldRows(true);
    m_heldRowsTimer.stop();
    if (m_streamed && !m_settingsRead) {
        // No settings were read after all (a file cut short before its
        // end): the lists stay as the rows came, and the last classification
        // added is shown, as a load in one go leaves them.
        const LoadWork work(this);
        if (m_sorted) {
            for (auto& entry : tree_managers) entry.second->core()->unsort();
            m_sorted = false;
            sort_type = 1;
            m_sortWidget->setCheckedType(1);
        }
        applyCoverModel(false);
        const int pos = class_ids.indexOf(m_lastAddedClass);
        if (pos >= 0) ui->comboBox_class->setCurrentIndex(pos);
    }
    {
        const LoadWork work(this);
        for (auto& entry : tree_managers) entry.second->core()->setLoading(false);
        // The changes kept beside the file since it was last written, then
        // those made while it came in.
        LibraryStore::Found found;
        applyChanges(m_store->takeReplay(&found));
        tellJournalFound(found);
    }
    m_store->open();
    m_loading = false;
    m_streamed = false;
    m_loaded = true;
    // What the load brought is what the file holds; what the user changed
    // meanwhile is saved now that it is all in.
    if (m_store->active()) m_saver->useJournal(m_store);
    if (m_changedWhileLoading) {
        m_changedWhileLoading = false;
        m_saver->noteChange();
    }
    const QList<std::function<void()>> waiting = m_afterLoad;
    m_afterLoad.clear();
    for (const auto& run : waiting) run();
    // A find typed meanwhile is made again over every row (its count
    // included the rows that were in when it was applied).
    if (m_findClassId >= 0 && !ui->lineEdit_find->text().isEmpty()) slot_applyFind();
    // The reading's passing buffers are gone: their memory goes back.
    platform::releaseFreeMemory();
    emit sig_libraryLoaded();
}

void PlayListWidget::applyChanges(const QVector<LibraryChange>& changes)
{
    // Row changes of one list in a run are applied together.
    for (int i = 0; i < changes.size();) {
        const LibraryChange& c = changes.at(i);
        const bool row = c.kind == LibraryChange::RowAdd || c.kind == LibraryChange::RowSet ||
                         c.kind == LibraryChange::RowRemove;
        if (row) {
            int end = i + 1;
            while (end < changes.size() && changes.at(end).classId == c.classId &&
                   (changes.at(end).kind == LibraryChange::RowAdd || changes.at(end).kind == LibraryChange::RowSet ||
                    changes.at(end).kind == LibraryChange::RowRemove))
                ++end;
            if (PlayListTreeManager* m = manager(c.classId))
                LibraryRecorder::replayRows(*m->core(), changes.mid(i, end - i));
            i = end;
            continue;
        }
        switch (c.kind) {
        case LibraryChange::ClassPut:
            if (c.classId == 0)
                renameDefaultClassify(c.name);
            else if (manager(c.classId))
                slot_classifyRename(c.name, c.classId);
            else if (c.classId > 0)
                addClassify(c.classId, c.name);
            break;
        case LibraryChange::ClassRemove:
            slot_classifyDelete(c.classId);
            break;
        case LibraryChange::HistoryPlay:
        case LibraryChange::HistoryRemove:
        case LibraryChange::HistoryRename:
        case LibraryChange::HistoryClear:
            m_historyWidget->applyChange(c);
            break;
        case LibraryChange::Settings:
            if (c.sortType >= 1 && c.sortType <= 3) applySortType(c.sortType);
            applyCoverModel(c.cover);
            selectClassify(c.classId);
            break;
        default:
            break;
        }
        ++i;
    }
}

void PlayListWidget::tellJournalFound(const LibraryStore::Found& found)
{
    using Status = LibraryJournal::ReadResult::Status;
    if (found.status == Status::ReadUpToDamage) {
        showUserMessage(tr("提示"), tr("媒体库的更改记录有一处损坏：损坏处之前的更改已恢复，"
                                        "其后的部分已另存为：\n%1")
                                        .arg(QDir::toNativeSeparators(found.keptAside)));
    } else if (found.status == Status::Newer || found.status == Status::Unreadable) {
        showUserMessage(tr("提示"), tr("媒体库的更改记录无法读取（可能来自更新版本的播放器），"
                                        "本次未读取，也不会改动它。"));
    }
}

bool PlayListWidget::rewriteLibraryFile() { return !m_loading && m_saver->rewriteNow(); }

bool PlayListWidget::saveLibrary()
{
    // Never a library cut short: the rest is taken in first.
    if (m_loading) {
        m_projectXml->finishRead();
        endLoad(true);
    }
    return m_saver->saveNow();
}

void PlayListWidget::saveLibrarySoon()
{
    if (!m_loading) m_saver->saveSoon();
}

void PlayListWidget::flushLibrary()
{
    if (m_loading) {
        m_projectXml->finishRead();
        endLoad(true);
    }
    m_saver->flush();
}

void PlayListWidget::setSaveDelay(int ms) { m_saver->setDelay(ms); }

void PlayListWidget::setIdleDelay(int ms) { m_saver->setIdleDelay(ms); }

bool PlayListWidget::hasUnsavedChanges() const { return m_changedWhileLoading || m_saver->hasUnsavedChanges(); }

void PlayListWidget::slot_libraryChanged()
{
    if (m_applyingLoad || !m_saver) return;
    // A change made while the library comes in is saved once it is all in
    // (the journal keeps it meanwhile).
    if (m_loading) {
        m_changedWhileLoading = true;
        return;
    }
    m_saver->noteChange();
}

void PlayListWidget::openPaths(const QStringList& files, const QStringList& folders, bool playFirst)
{
    if (m_loading) {
        // A file already in the library is found in it once it is all in.
        m_afterLoad.append([this, files, folders, playFirst] { openPaths(files, folders, playFirst); });
        return;
    }
    QMPApp* app = QMPApp::instance();
    if (!app) return;
    const int target = cur_class_id;
    PlayListTreeManager* m = manager(target);
    if (!files.isEmpty() && m) {
        // A file that already is a row of the list (anywhere: at the top or
        // in its folder) keeps that one row; only the others are added.
        const TreeModel* model = m->core()->model();
        QStringList fresh;
        for (const QString& file : files) {
            if (model->findLocalFiles(QDir::cleanPath(file)).isEmpty()) fresh << file;
        }
        const QString first = QDir::cleanPath(files.first());
        const bool firstWasThere = !fresh.contains(files.first());
        if (!fresh.isEmpty()) {
            add_target_id = target;
            app->addFiles(fresh);
        }
        // The first file plays (as a double click would start it) when asked,
        // and also from a drop on the list when it was there already: the
        // drop then asks for that row.
        if (playFirst || firstWasThere) playRow(m, first);
    }
    for (const QString& folder : folders) {
        add_target_id = target;
        app->importFolder(folder); // each with its progress dialog, one after the other
    }
}

void PlayListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localPathsFromDrop(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlayListWidget::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPathsFromDrop(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (QMPApp* app = QMPApp::instance()) app->openPaths(paths, false);
}
