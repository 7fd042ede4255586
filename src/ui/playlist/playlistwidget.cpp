#include "ui/playlist/playlistwidget.h"

#include "app/dialogfolders.h"
#include "app/droppaths.h"
#include "app/qmpapp.h"
#include "library/findproxymodel.h"
#include "library/folderscan.h"
#include "library/playlistfile.h"
#include "library/treeitemdataimpl.h"
#include "library/librarysaver.h"
#include "library/projectxml.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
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
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QListView>
#include <QLoggingCategory>
#include <QMenu>

#include <limits>

// Panel traces; off unless enabled with QT_LOGGING_RULES="qmp.playlist.debug=true".
Q_LOGGING_CATEGORY(lcPanel, "qmp.playlist", QtWarningMsg)

namespace {
const QString kDefaultClassifyName = QStringLiteral("默认分类");
// The refresh button rests this long after a click.
constexpr int kRefreshLockMs = 1000;
// The longest a typed key waits for the list to be narrowed.
constexpr qint64 kFindWaitMs = 150;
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
    m_projectXml = new ProjectXml(this, this, this);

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
    // A text typed while this list's names were being folded is applied
    // when they are ready.
    connect(m->core()->findProxy(), &FindProxyModel::namesPrepared, this, [this, m] {
        if (m_findAfterNames && manager(cur_class_id) == m) slot_applyFind();
    });
    // Every change of the rows is saved a short while later.
    TreeModel* model = m->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::dataChanged, this, &PlayListWidget::slot_libraryChanged);
    connect(model, &QAbstractItemModel::modelReset, this, &PlayListWidget::slot_libraryChanged);
    // A new list looks and sorts like the others.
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
    ui->comboBox_class->setCurrentIndex(pos);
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

void PlayListWidget::renameDefaultClassify(const QString& name)
{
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
    if (!isFindOpen()) {
        if (PlayListTreeManager* m = manager(cur_class_id)) m->prepareFind();
        ui->widget_find->show();
    }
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
    m_findAfterNames = false;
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
    // While the list's names are still being folded the field keeps taking
    // keys; the text is applied once they are ready.
    if (m && m->core()->findProxy()->isPreparingNames()) {
        m_findAfterNames = true;
        return;
    }
    m_findAfterNames = false;
    QElapsedTimer clock;
    clock.start();
    const QString text = ui->lineEdit_find->text();
    if (m_findClassId >= 0 && m_findClassId != cur_class_id) {
        if (PlayListTreeManager* old = manager(m_findClassId)) old->setFindText(QString());
        m_findClassId = -1;
    }
    const int found = m ? m->setFindText(text) : -1;
    m_findClassId = found >= 0 ? cur_class_id : -1;
    if (found >= 0) {
        ui->label_find_count->setText(tr("找到 %n 个文件", nullptr, found));
        ui->label_find_count->show();
    } else {
        ui->label_find_count->hide();
    }
    m_lastFindMs = clock.elapsed();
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
    slot_libraryChanged();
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
    m_loading = true;
    bool ok = false;
    {
        // The lists fill in runs as the file is read; each is sorted once.
        PlayListCore::BatchScope scope;
        ok = m_projectXml->read();
    }
    m_loading = false;
    // What was just read is what the file holds.
    m_saver->markUnchanged();
    // The names are folded for finding in the background now, so the first
    // search finds them ready.
    for (auto& entry : tree_managers) entry.second->prepareFind();
    return ok;
}

bool PlayListWidget::saveLibrary() { return m_saver->saveNow(); }

void PlayListWidget::saveLibrarySoon() { m_saver->saveSoon(); }

void PlayListWidget::flushLibrary() { m_saver->flush(); }

bool PlayListWidget::hasUnsavedChanges() const { return m_saver->hasUnsavedChanges(); }

void PlayListWidget::setSaveDelay(int ms) { m_saver->setDelay(ms); }

void PlayListWidget::slot_libraryChanged()
{
    if (m_loading || !m_saver) return;
    m_saver->noteChange();
}

void PlayListWidget::openPaths(const QStringList& files, const QStringList& folders, bool playFirst)
{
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
