// The playlist panel with the application object: classifications and their
// ids, the edit button, stepping and random play in the playing
// classification, the duplicate link check, history feeding and replay,
// deletion (what stops, what is dropped), renames followed across lists,
// sort type and cover mode over every list, and the library file: restore,
// saving a short while after a change, a failed save told once.
#include "app/qmpapp.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
#include "records.h"
#include "ui/dialogs/linkwidget.h"
#include "ui/dialogs/renamewidget.h"
#include "ui/playlist/classifywidget.h"
#include "ui/playlist/comboboxlineedit.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/listhistoryitem.h"
#include "ui/playlist/playlistsortwidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

#include <limits>
#include <memory>

using qmptest::folderRec;
using qmptest::rec;

// Receives what QMPApp forwards to the main window.
class WindowRecorder : public WindowStub
{
public:
    QStringList calls;
    void slot_WaitPlayFile(bool) override {}
    void slot_StartPlayFile(QString path, int) override { calls << "start " + QFileInfo(path).fileName(); }
    void slot_StopPlayFile(QString uuid) override { calls << "stop " + uuid; }
};

namespace {
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Messages : UserMessageSink
{
    QStringList seen;
    void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
};
} // namespace

class TestPlayListWidget : public QObject
{
    Q_OBJECT
    WindowRecorder window;
    Messages messages;
    std::unique_ptr<PlayListWidget> panel;
    QString libraryFile;
    QTemporaryDir media;

    QComboBox* combo() const { return panel->findChild<QComboBox*>("comboBox_class"); }
    QPushButton* button(const char* name) const { return panel->findChild<QPushButton*>(name); }
    QStackedWidget* stack() const { return panel->findChild<QStackedWidget*>("stackedWidget"); }
    QStringList comboTexts() const
    {
        QStringList t;
        for (int i = 0; i < combo()->count(); ++i) t << combo()->itemText(i);
        return t;
    }
    std::unique_ptr<PlayListWidget> newPanel()
    {
        auto p = std::make_unique<PlayListWidget>();
        p->libraryFile()->setFileName(libraryFile);
        return p;
    }
    // Plays the row holding uuid in classification id as a double-click does.
    void play(int id, const QString& uuid)
    {
        PlayListTreeManager* m = panel->manager(id);
        m->slot_play(m->findByUuid(uuid));
    }
    // A top-level record of an (empty) file that exists: records of missing
    // local files are dropped when a list is filled.
    FileItemInfo real(const QString& name)
    {
        const QString path = media.path() + "/" + name;
        QFile(path).open(QIODevice::WriteOnly);
        FileItemInfo r = rec(name, media.path());
        r.is_parent = true;
        return r;
    }
    // Two files in classification id: returns their uuids.
    QStringList twoFiles(int id, const QString& a, const QString& b)
    {
        const FileItemInfo ra = real(a), rb = real(b);
        panel->appendFileList({ra, rb}, id);
        return {ra.uuid, rb.uuid};
    }

private slots:
    void initTestCase()
    {
        setUserMessageSink(&messages);
        QMPApp::instance()->setWindowTargetForTesting(&window);
        libraryFile = qmptest::sandboxRoot() + "/data/library.xml";
    }
    void init()
    {
        QFile::remove(libraryFile);
        panel = newPanel();
        panel->resize(300, 600);
        window.calls.clear();
        messages.seen.clear();
    }
    void cleanup() { panel.reset(); }

    void newPanelHasOnlyTheDefaultClassification()
    {
        QCOMPARE(comboTexts(), QStringList{"默认分类"});
        QCOMPARE(panel->classIds(), QList<int>{0});
        QVERIFY(!button("pushButton_class_edit")->isEnabled());
        QVERIFY(button("pushButton_content_option")->isCheckable());
        QCOMPARE(panel->curClassId(), 0);
        QCOMPARE(panel->isCoverMode(), false);
        QCOMPARE(panel->currentSortType(), 1);
        QCOMPARE(panel->playClassId(), -1);
        QCOMPARE(stack()->count(), 1);
        panel->appendFileList({real("a.mp4")}, 0);
        panel->stepPlayFile(1);
        panel->playRandomFile();
        panel->setFileDuration(42);
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(PlayListWidget::fileDialogExtensions().size(), 30);
        QCOMPARE(PlayListWidget::fileDialogFilter(),
                 QString("媒体文件 (*.mp4 *.mov *.mkv *.avi *.wmv *.m4v *.mts *.vob *.webm *.ogv *.3gp *.flv *.f4v *.swf"
                         " *.mpg *.rmvb *.rm *.mp3 *.wav *.m4a *.wma *.aac *.flac *.ac3 *.amr *.ogg"
                         " *.ts *.m2ts *.mka *.opus *.m3u *.m3u8 *.pls);;播放列表 (*.m3u *.m3u8 *.pls);;所有文件 (*)"));
    }

    // 0..3, delete 2, create: the new one is 4 (last + 1) at position 3, and
    // everything that finds a classification by id uses that position.
    void idsAfterDeletingAndCreating()
    {
        for (const char* n : {"A", "B", "C"}) panel->slot_CreateNewClassify(n);
        QCOMPARE(panel->classIds(), QList<int>({0, 1, 2, 3}));
        QCOMPARE(panel->classifyWidget()->classifyCount(), 3);
        panel->slot_classifyDelete(2);
        panel->slot_CreateNewClassify("D");
        QCOMPARE(panel->classIds(), QList<int>({0, 1, 3, 4}));
        QCOMPARE(comboTexts(), QStringList({"默认分类", "A", "C", "D"}));
        QCOMPARE(panel->classifyName(4), QString("D"));
        QCOMPARE(panel->classifyName(2), QString("默认分类")); // gone: entry 0
        panel->selectClassify(0);
        panel->selectClassify(4);
        QCOMPARE(combo()->currentIndex(), 3);
        QCOMPARE(stack()->currentWidget(), panel->manager(4)->view());
        // Deleting the last id makes it free again.
        panel->slot_classifyDelete(4);
        panel->slot_CreateNewClassify("E");
        QCOMPARE(panel->classIds().last(), 4);
        // Empty and repeated names are taken as they come.
        panel->slot_CreateNewClassify("");
        panel->slot_CreateNewClassify("A");
        QCOMPARE(comboTexts().mid(4), QStringList({"", "A"}));
    }

    // Ids read from a hand-edited file: a huge last id or ids out of order
    // never give an overflowed or repeated id to a new classification.
    void newIdsStayUniqueAfterOddStoredIds()
    {
        panel->addClassify(std::numeric_limits<int>::max(), "huge");
        panel->slot_CreateNewClassify("next");
        QCOMPARE(panel->classIds(), QList<int>({0, std::numeric_limits<int>::max(), 1}));
        panel->addClassify(5, "five");
        panel->addClassify(2, "two");
        panel->slot_CreateNewClassify("after two");
        QCOMPARE(panel->classIds(), QList<int>({0, std::numeric_limits<int>::max(), 1, 5, 2, 3}));
    }

    void editButtonFollowsTheNumberOfClassifications()
    {
        QPushButton* edit = button("pushButton_class_edit");
        panel->slot_CreateNewClassify("A");
        QVERIFY(edit->isEnabled());
        panel->slot_CreateNewClassify("B");
        panel->slot_classifyDelete(1);
        QVERIFY(edit->isEnabled());
        panel->slot_classifyDelete(2);
        QVERIFY(!edit->isEnabled());
        // Unknown ids and the default classification are left alone.
        panel->slot_classifyDelete(0);
        panel->slot_classifyDelete(7);
        panel->slot_classifyRename("X", 7);
        QCOMPARE(comboTexts(), QStringList{"默认分类"});
    }

    void deletingTheShownClassificationShowsItsSuccessor()
    {
        for (const char* n : {"A", "B", "C"}) panel->slot_CreateNewClassify(n);
        panel->selectClassify(2);
        panel->slot_classifyDelete(2);
        QCOMPARE(panel->curClassId(), 3);
        QCOMPARE(stack()->currentWidget(), panel->manager(3)->view());
        panel->slot_classifyDelete(3);
        QCOMPARE(panel->curClassId(), 1);
        QCOMPARE(stack()->count(), 2); // views of deleted lists are gone
        panel->slot_classifyRename("A2", 1);
        QCOMPARE(comboTexts(), QStringList({"默认分类", "A2"}));
    }

    // Next after switching to another classification returns to the
    // playing one and plays the file after the playing one there.
    void steppingReturnsToThePlayingClassification()
    {
        panel->slot_CreateNewClassify("A");
        const QStringList a = twoFiles(1, "a1.mp4", "a2.mp4");
        panel->slot_CreateNewClassify("B");
        twoFiles(2, "b1.mp4", "b2.mp4");
        panel->selectClassify(1);
        play(1, a[0]);
        QCOMPARE(panel->playClassId(), 1);
        QCOMPARE(panel->play_uuid(), a[0]);
        panel->selectClassify(2);
        window.calls.clear();
        panel->stepPlayFile(1);
        QCOMPARE(combo()->currentIndex(), 1);
        QCOMPARE(panel->curClassId(), 1);
        QCOMPARE(window.calls, QStringList{"start a2.mp4"});
        QCOMPARE(panel->play_uuid(), a[1]);
        // No wrapping at the end; previous goes back.
        window.calls.clear();
        panel->stepPlayFile(1);
        panel->stepPlayFile(-1);
        QCOMPARE(window.calls, QStringList{"start a1.mp4"});
        // Random play stays in the playing classification.
        panel->selectClassify(2);
        window.calls.clear();
        panel->playRandomFile();
        QCOMPARE(panel->curClassId(), 1);
        QCOMPARE(window.calls.size(), 1);
        QVERIFY(window.calls[0] == "start a1.mp4" || window.calls[0] == "start a2.mp4");
        // The duration goes to the playing row, whatever list is shown.
        const QString playing = panel->play_uuid();
        panel->selectClassify(0);
        panel->setFileDuration(73);
        PlayListTreeManager* m = panel->manager(1);
        QCOMPARE(m->model()->dataObject(m->findByUuid(playing))->duration(), int64_t(73));
    }

    void duplicateLinkIsRefusedInTheShownClassificationOnly()
    {
        FileItemInfo link = folderRec("/cloud/show", true);
        link.link_url = "abc123";
        panel->appendFileList({link}, 0);
        panel->slot_addLink("abc123", "show");
        QCOMPARE(messages.seen, QStringList{"提示|当前云链接已添加，请勿重复添加"});
        messages.seen.clear();
        panel->slot_CreateNewClassify("A");
        panel->slot_addLink("abc123", "show");
        panel->slot_addLink("other", "show");
        // (the import itself may report that the service cannot be reached)
        QVERIFY2(!messages.seen.contains("提示|当前云链接已添加，请勿重复添加"), qPrintable(messages.seen.join("; ")));
    }

    void historyKeepsOneRowPerFile()
    {
        const QStringList u = twoFiles(0, "A.mp4", "B.mp4");
        play(0, u[0]);
        play(0, u[1]);
        play(0, u[0]);
        HistoryWidget* h = panel->historyWidget();
        QCOMPARE(h->historyCount(), 2);
        QCOMPARE(h->historyRow(0).mid(0, 3), QStringList({"0", u[0], "A.mp4"}));
        QCOMPARE(h->historyRow(1).mid(0, 3), QStringList({"0", u[1], "B.mp4"}));
        // Replaying a row from the history selects its classification.
        panel->slot_CreateNewClassify("X");
        window.calls.clear();
        panel->slot_findHistoryFile(0, u[1]);
        QCOMPARE(panel->curClassId(), 0);
        QCOMPARE(window.calls, QStringList{"start B.mp4"});
        // A row whose file left its list: the manager says so.
        panel->manager(0)->slot_del(panel->manager(0)->findByUuid(u[0]));
        panel->slot_findHistoryFile(0, u[0]);
        QVERIFY(messages.seen.contains("提示|无法找到该视频"));
    }

    // Deleting a classification stops playback only when the playing file is
    // one of its rows; afterwards its rows, records and durations go nowhere
    // and its history rows replay nothing.
    void deletedClassificationIsGoneForGood()
    {
        panel->slot_CreateNewClassify("A");
        const QStringList a = twoFiles(1, "a1.mp4", "a2.mp4");
        panel->slot_CreateNewClassify("B");
        play(1, a[0]);
        window.calls.clear();
        panel->slot_classifyDelete(2);
        QVERIFY(window.calls.isEmpty());
        QPointer<TreeView> view = panel->manager(1)->view();
        QPointer<PlayListTreeManager> m = panel->manager(1);
        panel->slot_classifyDelete(1);
        QCOMPARE(window.calls, QStringList{"stop " + a[0]});
        QVERIFY(!m);
        QVERIFY(!view);
        window.calls.clear();
        panel->setFileDuration(10);
        panel->stepPlayFile(1);
        panel->slot_findHistoryFile(1, a[0]);
        QVERIFY(window.calls.isEmpty());
        QVERIFY(messages.seen.isEmpty());
        QCOMPARE(panel->curClassId(), 0);
        // An import that targeted a deleted list delivers into nothing.
        panel->slot_CreateNewClassify("C");
        QCOMPARE(panel->classIds(), QList<int>({0, 1}));
        panel->appendFileList({real("late.mp4")}, 5);
        QCOMPARE(panel->manager(0)->model()->rowCount(), 0);
        QCOMPARE(panel->manager(1)->model()->rowCount(), 0);
    }

    // A folder renamed on disk from one list is renamed in every list that
    // shows it; the other lists' rows under it follow.
    void renameOnDiskIsFollowedByEveryList()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/trip";
        QDir().mkpath(folder);
        QFile(folder + "/a.mp4").open(QIODevice::WriteOnly);
        FileItemInfo f = folderRec(folder);
        f.is_parent = true;
        FileItemInfo a = rec("a.mp4", folder);
        panel->appendFileList({f, a}, 0);
        panel->slot_CreateNewClassify("A");
        FileItemInfo lone = rec("a.mp4", folder);
        lone.is_parent = true;
        panel->appendFileList({lone}, 1);

        PlayListTreeManager* m0 = panel->manager(0);
        m0->slot_newname("holiday", m0->model()->index(0, 0));
        QVERIFY(QFileInfo::exists(dir.path() + "/holiday/a.mp4"));
        TreeItemDataImpl* other = panel->manager(1)->model()->dataObject(panel->manager(1)->model()->index(0, 0));
        QCOMPARE(other->path(), dir.path() + "/holiday/a.mp4");
        QCOMPARE(other->folder_path(), dir.path() + "/holiday");
    }

    // A renamed file's history entries show its new name: the row renamed
    // and a row of the same file in another list, in the history's data,
    // its file and the row widget on screen; other entries keep theirs.
    void historyShowsTheNewNameOfARenamedFile()
    {
        const QStringList u = twoFiles(0, "song1.mp3", "other.mp3");
        panel->slot_CreateNewClassify("A");
        FileItemInfo same = real("song1.mp3");
        panel->appendFileList({same}, 1);
        play(1, same.uuid);
        play(0, u[1]);
        play(0, u[0]);
        HistoryWidget* h = panel->historyWidget();
        h->showBeside(stack());
        QVERIFY(QTest::qWaitForWindowExposed(h));

        PlayListTreeManager* m0 = panel->manager(0);
        m0->slot_newname("holiday", m0->findByUuid(u[0]));
        QVERIFY(QFileInfo::exists(media.path() + "/holiday.mp3"));
        QCOMPARE(h->historyRow(0).mid(0, 3), QStringList({"0", u[0], "holiday.mp3"}));
        QCOMPARE(h->historyRow(1).mid(0, 3), QStringList({"0", u[1], "other.mp3"}));
        QCOMPARE(h->historyRow(2).mid(0, 3), QStringList({"1", same.uuid, "holiday.mp3"}));
        auto* tree = h->findChild<QTreeWidget*>();
        QCOMPARE(tree->topLevelItem(0)->text(3), QString("holiday.mp3"));
        QCOMPARE(tree->topLevelItem(2)->text(3), QString("holiday.mp3"));
        // The row on screen shows it too.
        QTRY_VERIFY(tree->itemWidget(tree->topLevelItem(0), 0));
        QCOMPARE(static_cast<ListHistoryItem*>(tree->itemWidget(tree->topLevelItem(0), 0))->name(),
                 QString("holiday.mp3"));
        h->close();
        // The library file keeps the new names.
        QVERIFY(panel->saveLibrary());
        QFile f(libraryFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(f.readAll()).contains("song1"));
    }

    // The chosen sort type sorts every list, also one created afterwards,
    // and a restored one is kept and checked in the popup.
    void sortTypeAppliesToEveryList()
    {
        panel->appendFileList({real("b.mp4"), real("a.mp4")}, 0);
        panel->slot_CreateNewClassify("A");
        panel->appendFileList({real("d.mp4"), real("c.mp4")}, 1);
        panel->slot_sortType(2);
        QCOMPARE(panel->currentSortType(), 2);
        panel->slot_CreateNewClassify("B");
        panel->appendFileList({real("f.mp4"), real("e.mp4")}, 2);
        for (int id : {0, 1, 2}) {
            QSortFilterProxyModel* p = panel->manager(id)->proxy();
            const QString first = p->index(0, 0).data(Qt::ToolTipRole).toString();
            const QString second = p->index(1, 0).data(Qt::ToolTipRole).toString();
            QVERIFY2(first < second, qPrintable(QString("list %1: %2 before %3").arg(id).arg(first, second)));
        }
        panel->checkSortType(3);
        QCOMPARE(panel->currentSortType(), 3);
        QCOMPARE(panel->sortWidget()->checkedType(), 3);
        panel->checkSortType(9);
        QCOMPARE(panel->currentSortType(), 3);
    }

    void coverModeButtonSwitchesEveryList()
    {
        panel->slot_CreateNewClassify("A");
        QPushButton* mode = button("pushButton_content_option");
        QTest::mouseClick(mode, Qt::LeftButton);
        QVERIFY(panel->isCoverMode());
        QVERIFY(mode->isChecked());
        panel->slot_CreateNewClassify("B");
        for (int id : {0, 1, 2}) QVERIFY(panel->manager(id)->delegate()->coverMode());
        QTest::mouseClick(mode, Qt::LeftButton);
        QVERIFY(!mode->isChecked());
        for (int id : {0, 1, 2}) QVERIFY(!panel->manager(id)->delegate()->coverMode());
        panel->applyCoverModel(false);
        QVERIFY(!mode->isChecked());
    }

    void refreshButtonRestsForASecond()
    {
        QPushButton* refresh = button("pushButton_refresh");
        QElapsedTimer clock;
        clock.start();
        refresh->click();
        QVERIFY(!refresh->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 5000);
        QVERIFY2(clock.elapsed() >= 990, qPrintable(QString::number(clock.elapsed())));
    }

    void addMenuHasItsFourActionsUnderTheButton()
    {
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QPushButton* add = button("pushButton_add");
        add->click();
        QMenu* menu = panel->addMenu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QString("menu_add"));
        QStringList texts;
        for (QAction* a : menu->actions()) texts << a->text();
        // The four of the panel, then the address of a stream.
        QCOMPARE(texts, QStringList({"新建分类", "添加文件", "导入文件夹", "导入云加密链接", "打开网址"}));
        const QPoint under = add->mapToGlobal(QPoint(0, add->height()));
        // (the test platform may add a frame of a few pixels around a popup)
        QVERIFY2((menu->pos() - QPoint(under.x() - 50, under.y())).manhattanLength() <= 4,
                 qPrintable(QString("%1,%2").arg(menu->pos().x()).arg(menu->pos().y())));
        menu->hide();
        // The link entry opens the one link dialog; what it hands on reaches
        // the panel (here: a link the list already holds).
        LinkWidget* dialog = panel->linkWidget();
        QVERIFY(dialog && !dialog->parent());
        menu->actions().at(3)->trigger();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(messages.seen.isEmpty());
        FileItemInfo link = folderRec("/cloud/known", true);
        link.link_url = "known1";
        panel->appendFileList({link}, 0);
        dialog->findChild<QLineEdit*>("lineEdit_link_input")->setText("uuid=known1");
        dialog->findChild<QPushButton*>("pushButton_ok")->click();
        QCOMPARE(messages.seen, QStringList{"提示|当前云链接已添加，请勿重复添加"});
        QVERIFY(!dialog->isVisible());
        messages.seen.clear();
        // The link entry opens the link dialog for the shown classification.
        panel->slot_CreateNewClassify("A");
        menu->actions().at(3)->trigger();
        QVERIFY(panel->linkWidget()->isVisible());
        QCOMPARE(panel->addTargetId(), 1);
        panel->linkWidget()->close();
        add->click();
        QCOMPARE(panel->addMenu(), menu);
        menu->hide();
    }

    void comboShowsTheNameCutToItsWidth()
    {
        panel->show();
        panel->slot_CreateNewClassify(QString(60, QChar(0x5206)));
        auto* edit = qobject_cast<ComboBoxLineEdit*>(combo()->lineEdit());
        QVERIFY(edit);
        QVERIFY(!edit->isEnabled());
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->fullText(), QString(60, QChar(0x5206)));
        QVERIFY(edit->text().endsWith(QChar(0x2026)));
        QCOMPARE(panel->classifyName(1), QString(60, QChar(0x5206)));
        panel->selectClassify(0);
        QCOMPARE(edit->text(), QString("默认分类"));
    }

    // Classifications, rows, history and the three settings come back from
    // the file; the restored cover mode checks the button and covers every
    // list; the restored sort type is kept.
    void libraryComesBackFromTheFile()
    {
        QTemporaryDir dir;
        QFile(dir.path() + "/x.mp4").open(QIODevice::WriteOnly);
        FileItemInfo x = rec("x.mp4", dir.path());
        x.path = dir.path() + "/x.mp4";
        x.folder_path.clear();
        x.is_parent = true;
        panel->slot_CreateNewClassify("A");
        panel->slot_CreateNewClassify("B");
        panel->appendFileList({x}, 2);
        play(2, x.uuid);
        panel->slot_sortType(2);
        panel->applyCoverModel(true);
        panel->selectClassify(1);
        QVERIFY(panel->saveLibrary());
        QVERIFY(!panel->hasUnsavedChanges());

        panel = newPanel();
        QVERIFY(panel->loadLibrary());
        QCOMPARE(comboTexts(), QStringList({"默认分类", "A", "B"}));
        QCOMPARE(panel->classIds(), QList<int>({0, 1, 2}));
        QCOMPARE(panel->curClassId(), 1);
        QCOMPARE(panel->currentSortType(), 2);
        QCOMPARE(panel->sortWidget()->checkedType(), 2);
        QVERIFY(panel->isCoverMode());
        QVERIFY(button("pushButton_content_option")->isChecked());
        for (int id : {0, 1, 2}) QVERIFY(panel->manager(id)->delegate()->coverMode());
        QVERIFY(panel->manager(2)->findByUuid(x.uuid).isValid());
        QCOMPARE(panel->historyWidget()->historyCount(), 1);
        QCOMPARE(panel->classifyWidget()->classifyCount(), 2);
        QVERIFY(button("pushButton_class_edit")->isEnabled());
        QVERIFY(!panel->hasUnsavedChanges()); // reading is no change
    }

    // A library that streams in: its settings are applied before the first
    // row comes; what the user does meanwhile on rows still to come waits
    // for them (a history entry played, a file added that is in the library
    // already) or is refused with a word (a new classification, whose id the
    // file may still bring); once the last row is in, everything is there
    // once and the waiting operations ran.
    void streamedLoadKeepsWhatIsDoneMeanwhile()
    {
        QList<FileItemInfo> many;
        for (int i = 0; i < 5000; ++i) many << real(QString("m%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
        panel->appendFileList(many, 0);
        panel->slot_CreateNewClassify("A");
        panel->appendFileList({real("shown.mp4")}, 1);
        panel->slot_sortType(2);
        panel->applyCoverModel(true);
        QVERIFY(panel->saveLibrary());
        const FileItemInfo last = many.last();

        panel = newPanel();
        QSignalSpy loaded(panel.get(), &PlayListWidget::sig_libraryLoaded);
        panel->startLoadingLibrary();
        QVERIFY(panel->isLoadingLibrary());
        QCOMPARE(panel->manager(0)->model()->rowCount(), 0); // nothing read yet
        QCOMPARE(panel->currentSortType(), 2);
        QVERIFY(panel->isCoverMode());

        panel->slot_findHistoryFile(0, last.uuid);
        FileItemInfo again = last; // the same file, added again
        newFileItem(again);
        again.path = last.path;
        again.nick_name = last.nick_name;
        again.folder_path = last.folder_path;
        panel->appendFileItem(again);
        panel->slot_CreateNewClassify("C");
        QCOMPARE(messages.seen, QStringList{"提示|媒体库正在加载，请稍后再试。"});
        QVERIFY(window.calls.isEmpty());

        QVERIFY(loaded.wait(60000));
        QVERIFY(panel->isLibraryLoaded());
        QCOMPARE(comboTexts(), QStringList({"默认分类", "A"}));
        QCOMPARE(panel->curClassId(), 0); // shown to play its history entry
        QCOMPARE(panel->manager(0)->model()->rowCount(), many.size());
        QCOMPARE(panel->manager(1)->model()->rowCount(), 1);
        QVERIFY(!panel->manager(0)->findByUuid(again.uuid).isValid()); // no second row
        QCOMPARE(window.calls, QStringList{"start " + last.nick_name});
        // The list is sorted by name once every row is in.
        const QSortFilterProxyModel* proxy = panel->manager(0)->proxy();
        QCOMPARE(proxy->index(0, 0).data(Qt::ToolTipRole).toString(), QString("m0000.mp4"));
        QCOMPARE(proxy->index(many.size() - 1, 0).data(Qt::ToolTipRole).toString(), last.nick_name);
    }

    // A find typed while the library streams in (its names compared on
    // another thread) ends up showing, and counting, every row found once
    // the last row is in: rows that came after it was first applied too.
    void findTypedWhileRowsStillLoad()
    {
        QList<FileItemInfo> many;
        for (int i = 0; i < 6000; ++i) many << real(QString(i % 10 == 3 ? "hit%1.mp4" : "m%1.mp4").arg(i));
        panel->appendFileList(many, 0);
        QVERIFY(panel->saveLibrary());

        panel = newPanel();
        panel->setFindInBackgroundFrom(0);
        QSignalSpy loaded(panel.get(), &PlayListWidget::sig_libraryLoaded);
        panel->startLoadingLibrary();
        panel->openFind();
        panel->findChild<QLineEdit*>("lineEdit_find")->setText("hit");
        QVERIFY(loaded.wait(60000));
        auto* count = panel->findChild<QLabel*>("label_find_count");
        QTRY_COMPARE_WITH_TIMEOUT(count->text(), QString("找到 600 个文件"), 60000);
        QCOMPARE(panel->manager(0)->proxy()->rowCount(), 600);
        QCOMPARE(panel->manager(0)->model()->rowCount(), many.size());
    }

    // A save (or a quit) while the library streams in takes in the rest
    // first: the file never loses the rows still on their way.
    void saveWhileStreamingKeepsEveryRow()
    {
        QList<FileItemInfo> many;
        for (int i = 0; i < 3000; ++i) many << real(QString("s%1.mp4").arg(i));
        panel->appendFileList(many, 0);
        QVERIFY(panel->saveLibrary());
        const QByteArray before = fileBytes(libraryFile);

        panel = newPanel();
        panel->startLoadingLibrary();
        QVERIFY(panel->saveLibrary());
        QVERIFY(panel->isLibraryLoaded());
        QCOMPARE(panel->manager(0)->model()->rowCount(), many.size());
        QCOMPARE(fileBytes(libraryFile), before);
    }

    // Any change is saved a short while later, once for a burst of changes.
    // Lengths read at import reach the file's rows in every list, also a
    // record that arrives after its length, and are kept in the library file.
    void readLengthsReachEveryRowAndAreSaved()
    {
        const FileItemInfo a = real("a.mp4");
        panel->slot_CreateNewClassify("A");
        FileItemInfo again = a;
        again.uuid = "{a-again}";
        panel->appendFileList({a}, 0);
        panel->appendFileList({again}, 1);
        const FileItemInfo late = real("late.mp4");
        QVERIFY(panel->saveLibrary());
        panel->setReadLengths({{a.path, qlonglong(42)}, {late.path, qlonglong(7)}});
        QVERIFY(panel->hasUnsavedChanges());
        QCOMPARE(panel->manager(0)->model()->dataObject(panel->manager(0)->findByUuid(a.uuid))->duration(), int64_t(42));
        QCOMPARE(panel->manager(1)->model()->dataObject(panel->manager(1)->findByUuid(again.uuid))->duration(), int64_t(42));
        // The import's record comes after its length was read.
        panel->appendFileItem(late);
        QCOMPARE(panel->manager(0)->model()->dataObject(panel->manager(0)->findByUuid(late.uuid))->duration(), int64_t(7));
        QVERIFY(panel->saveLibrary());

        panel = newPanel();
        QVERIFY(panel->loadLibrary());
        QCOMPARE(panel->manager(0)->model()->dataObject(panel->manager(0)->findByUuid(a.uuid))->duration(), int64_t(42));
        QCOMPARE(panel->manager(0)->model()->dataObject(panel->manager(0)->findByUuid(late.uuid))->duration(), int64_t(7));
    }

    void changesAreSavedShortlyAfter()
    {
        panel->setSaveDelay(50);
        QSignalSpy saved(panel.get(), &PlayListWidget::sig_librarySaved);
        panel->slot_CreateNewClassify("A");
        panel->appendFileList({real("a.mp4")}, 1);
        panel->slot_classifyRename("B", 1);
        QVERIFY(panel->hasUnsavedChanges());
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(QFile::exists(libraryFile));
        QVERIFY(!panel->hasUnsavedChanges());
        QFile f(libraryFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("class_name=\"B\""));
        // The history counts as a change too.
        const QStringList u = twoFiles(0, "h.mp4", "i.mp4");
        QTRY_COMPARE(saved.count(), 2);
        play(0, u[0]);
        QTRY_COMPARE(saved.count(), 3);
        auto* rows = panel->historyWidget()->findChild<QTreeWidget*>("treeWidget_history");
        panel->historyWidget()->slot_delete(rows->topLevelItem(0));
        QCOMPARE(panel->historyWidget()->historyCount(), 0);
        QTRY_COMPARE(saved.count(), 4);
        QTest::qWait(150);
        QCOMPARE(saved.count(), 4);
    }

    // A save that fails is told once, kept pending and tried again at the
    // next change and at the end; it never passes for a success.
    void failedSaveIsToldOnceAndRetried()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        panel->libraryFile()->setFileName(dir.path() + "/file/library.xml");
        panel->setSaveDelay(20);
        QSignalSpy saved(panel.get(), &PlayListWidget::sig_librarySaved);
        panel->slot_CreateNewClassify("A");
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toBool(), false);
        QCOMPARE(messages.seen.size(), 1);
        QVERIFY(messages.seen[0].startsWith("提示|"));
        QVERIFY(panel->hasUnsavedChanges());
        panel->slot_CreateNewClassify("B");
        QTRY_COMPARE(saved.count(), 2);
        QCOMPARE(messages.seen.size(), 1);
        // The place becomes writable: the quit-time flush saves.
        panel->libraryFile()->setFileName(dir.path() + "/library.xml");
        panel->flushLibrary();
        QCOMPARE(saved.last().at(0).toBool(), true);
        QVERIFY(QFile::exists(dir.path() + "/library.xml"));
        QVERIFY(!panel->hasUnsavedChanges());
        panel->flushLibrary();
        QCOMPARE(saved.count(), 3); // nothing changed, nothing written
    }
};

QMP_APP_TEST_MAIN(TestPlayListWidget)
#include "tst_playlistwidget.moc"
