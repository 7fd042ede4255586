/*
 * Mirrors a PlayHistory in a tree whose top-level item at index i stands for m_history.at(i), so
 * both must change together. Items are cheap (newItem); updateRowWidgets attaches a
 * ListHistoryItem only to rows in the viewport, and runs on show, viewport resize, scrolling and
 * after each change. A play, removal, rename or clearing updates m_history and the tree, reports a
 * LibraryChange through tell and emits sig_historyChanged. applyChange replays journal changes
 * through those same paths with m_applying set, so they are not reported back.
 */
#include "ui/playlist/historywidget.h"

#include "ui_historywidget.h"

#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/confirmbox.h"
#include "ui/playlist/listhistoryitem.h"

#include <QScrollBar>
#include <QShortcut>
#include <QTreeWidgetItem>

namespace {
constexpr int kRowHeight = 40;
}

HistoryWidget::HistoryWidget(QWidget* parent) : QWidget(parent), ui(new Ui::HistoryWidget)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    // The sheet paints the window's own ground.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/history-widget.css"));
    connect(ui->treeWidget_history, &QTreeWidget::itemDoubleClicked, this, &HistoryWidget::slot_itemDoubleClicked);
    ui->treeWidget_history->setColumnCount(4);
    ui->treeWidget_history->setHeaderHidden(true);
    // Columns 1 to 3 keep classId, uuid and path for lookups; only column 0, holding the row
    // widget, is seen.
    for (int c = 1; c <= 3; ++c) ui->treeWidget_history->setColumnHidden(c, true);
    // Every row is one height: the view then never measures rows one by one.
    ui->treeWidget_history->setUniformRowHeights(true);
    // A taller viewport shows more rows, which then need widgets.
    ui->treeWidget_history->viewport()->installEventFilter(this);
    // Escape closes the window like its close button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &HistoryWidget::on_toolButton_close_clicked);
    // Rows scrolled into view get their widgets here.
    connect(ui->treeWidget_history->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryWidget::updateRowWidgets);
}

HistoryWidget::~HistoryWidget() { delete ui; }

QTreeWidgetItem* HistoryWidget::newItem(const HistoryEntry& entry) const
{
    auto* item = new QTreeWidgetItem;
    item->setSizeHint(0, QSize(0, kRowHeight));
    item->setText(1, entry.classId);
    item->setText(2, entry.uuid);
    item->setText(3, entry.path);
    return item;
}

ListHistoryItem* HistoryWidget::attachWidget(QTreeWidgetItem* item, const HistoryEntry& entry)
{
    auto* row = new ListHistoryItem(entry.path, item);
    row->setDate(entry.date);
    ui->treeWidget_history->setItemWidget(item, 0, row);
    connect(row, &ListHistoryItem::sig_delete, this, &HistoryWidget::slot_delete);
    return row;
}

void HistoryWidget::updateRowWidgets()
{
    QTreeWidget* tree = ui->treeWidget_history;
    // Nothing is made while hidden; showEvent catches up once the window appears.
    if (!isVisible() || m_history.isEmpty()) return;
    const QRect view = tree->viewport()->rect();
    // The item at the viewport's top edge is the first visible row.
    QTreeWidgetItem* first = tree->itemAt(QPoint(0, view.top()));
    if (!first) return;
    int row = tree->indexOfTopLevelItem(first);
    // The tree index doubles as the m_history index. Example: viewport 400 px tall, rows of 40,
    // first row at 0: rows 0 to 9 get widgets, and row 9's bottom (399) reaches view.bottom()
    // (399), which ends the walk.
    for (QTreeWidgetItem* item = first; item && row < m_history.count(); ++row) {
        if (!tree->itemWidget(item, 0)) attachWidget(item, m_history.at(row));
        if (tree->visualItemRect(item).bottom() >= view.bottom()) break;
        item = tree->topLevelItem(row + 1);
    }
}

void HistoryWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    updateRowWidgets();
}

bool HistoryWidget::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->treeWidget_history->viewport() && e->type() == QEvent::Resize) updateRowWidgets();
    return QWidget::eventFilter(watched, e);
}

void HistoryWidget::appendHistory(const QString& path, const QString& classId, const QString& uuid,
                                  const QString& date)
{
    const HistoryEntry entry{path, classId, uuid, date};
    // A refused entry (a uuid already listed) adds no tree item, keeping tree and history in step.
    if (!m_history.append(entry)) return;
    ui->treeWidget_history->addTopLevelItem(newItem(entry));
    updateRowWidgets();
}

void HistoryWidget::tell(const LibraryChange& change)
{
    // While a journal change is applied, nothing is reported, so a replayed change is not recorded
    // twice.
    if (m_listener && !m_applying) m_listener(change);
}

void HistoryWidget::applyChange(const LibraryChange& change)
{
    m_applying = true;
    switch (change.kind) {
    case LibraryChange::HistoryPlay:
        // The texts are in the order recordPlay reports them: path, class id, uuid, date; a
        // missing one reads as an empty string.
        recordPlay(change.texts.value(0), change.texts.value(1), change.texts.value(2), change.texts.value(3));
        break;
    case LibraryChange::HistoryRemove:
        // An unknown uuid gives -1, which removeRow ignores.
        removeRow(m_history.indexOf(change.uuid));
        break;
    case LibraryChange::HistoryRename:
        renameEntry(change.uuid, change.name);
        break;
    case LibraryChange::HistoryClear:
        clearAll();
        break;
    default:
        break;
    }
    m_applying = false;
}

void HistoryWidget::renameEntry(const QString& uuid, const QString& name)
{
    // A negative row means no entry has that uuid; then nothing is reported or emitted.
    const int row = m_history.rename(uuid, name);
    QTreeWidgetItem* item = row >= 0 ? ui->treeWidget_history->topLevelItem(row) : nullptr;
    if (!item) return;
    LibraryChange c;
    c.kind = LibraryChange::HistoryRename;
    c.uuid = uuid;
    c.name = name;
    tell(c);
    item->setText(3, name);
    // The row widget shows the name it was made with: the row gets a new one.
    if (ui->treeWidget_history->itemWidget(item, 0)) ui->treeWidget_history->removeItemWidget(item, 0);
    updateRowWidgets();
    emit sig_historyChanged();
}

int HistoryWidget::historyCount() const { return m_history.count(); }

QStringList HistoryWidget::historyRow(int row) const
{
    if (row < 0 || row >= m_history.count()) return {};
    const HistoryEntry& e = m_history.at(row);
    return {e.classId, e.uuid, e.path, e.date};
}

QRect HistoryWidget::placementFor(const QRect& list)
{
    const int w = list.width();
    const int h = list.height();
    // Example: a list 400 x 600 gives a window 600 x 400.
    const QSize size(int(w * 0.5 * 3), int(h / 3.0 * 2));
    const QPoint bottomRight = list.topLeft() + QPoint(w, h);
    // Bottom-right corners meet: a list at (100, 50) sized 400 x 600 gives a window at (-100,
    // 250), so the window reaches to the left of the list.
    return QRect(bottomRight - QPoint(size.width(), size.height()), size);
}

void HistoryWidget::showBeside(const QWidget* list)
{
    if (list) {
        const QRect place = placementFor(QRect(list->mapToGlobal(QPoint(0, 0)), list->size()));
        setFixedSize(place.size());
        move(place.topLeft());
    }
    show();
    raise();
    activateWindow();
}

void HistoryWidget::slot_playFileHistory(QString path, int cur_class, QString index)
{
    // The class id is stored as text, the form the library file keeps.
    recordPlay(path, QString::number(cur_class), index, PlayHistory::nowText());
}

void HistoryWidget::recordPlay(const QString& path, const QString& classId, const QString& index,
                               const QString& date)
{
    QTreeWidget* tree = ui->treeWidget_history;
    // old is the index the same file had before, or negative if it is new; either way the entry is
    // now at index 0.
    const int old = m_history.recordPlay(path, classId.toInt(), index, date);
    LibraryChange c;
    c.kind = LibraryChange::HistoryPlay;
    c.texts = QStringList{path, classId, index, date};
    tell(c);
    QTreeWidgetItem* item = nullptr;
    if (old >= 0) {
        // Taking the item out of the tree destroys its row widget; the row at
        // the top gets a new one.
        item = tree->takeTopLevelItem(old);
    }
    // A new entry gets an item built from its data at the top of the history.
    if (!item) item = newItem(m_history.at(0));
    tree->insertTopLevelItem(0, item);
    updateRowWidgets();
    tree->viewport()->update();
    emit sig_historyChanged();
}

void HistoryWidget::slot_itemDoubleClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    if (!item) return;
    // Column 1 holds the class id and column 2 the uuid.
    emit sig_findHistoryFile(item->text(1).toInt(), item->text(2));
    close();
}

void HistoryWidget::slot_delete(QTreeWidgetItem* item)
{
    removeRow(ui->treeWidget_history->indexOfTopLevelItem(item));
}

void HistoryWidget::removeRow(int row)
{
    // An out-of-range row, such as -1 for an item not in the tree, changes nothing.
    if (row < 0 || row >= m_history.count()) return;
    LibraryChange c;
    c.kind = LibraryChange::HistoryRemove;
    // The uuid is read before the entry is removed.
    c.uuid = m_history.at(row).uuid;
    tell(c);
    m_history.removeAt(row);
    // The tree row at the same index goes too, so the rows below shift up in both.
    delete ui->treeWidget_history->takeTopLevelItem(row);
    updateRowWidgets();
    emit sig_historyChanged();
}

void HistoryWidget::on_pushButton_clear_clicked()
{
    // An empty history asks no question.
    if (m_history.isEmpty()) return;
    if (!ConfirmBox::ask(tr("提示"), tr("确定要清空全部播放记录吗?"), this)) return;
    clearAll();
}

void HistoryWidget::clearAll()
{
    LibraryChange c;
    c.kind = LibraryChange::HistoryClear;
    tell(c);
    m_history.clear();
    // Clearing the tree deletes every item and its row widget.
    ui->treeWidget_history->clear();
    emit sig_historyChanged();
}

void HistoryWidget::on_toolButton_close_clicked() { close(); }
