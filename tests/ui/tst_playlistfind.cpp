// Finding in the playlist panel: the search button and Ctrl+F open the find
// row, typing narrows the shown list (folders open, the count under the
// field), Escape or an empty field shows the whole list again with the
// playing row selected and in view, stepping goes through the rows found,
// switching the classification clears the field, nothing stored changes,
// and the list's menu closes and opens every folder.
#include "app/qmpapp.h"
#include "library/findproxymodel.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
#include "records.h"
#include "ui/playlist/findlineedit.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <memory>

using qmptest::folderRec;
using qmptest::rec;

class FindWindowRecorder : public WindowStub
{
public:
    QStringList calls;
    void slot_WaitPlayFile(bool) override {}
    void slot_StartPlayFile(QString path, int) override { calls << "start " + QFileInfo(path).fileName(); }
    void slot_StopPlayFile(QString) override {}
};

// Counts the keys that reach it from its children.
class KeyCatcher : public QWidget
{
public:
    int presses = 0, releases = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void keyReleaseEvent(QKeyEvent*) override { ++releases; }
};

namespace {
struct Quiet : UserMessageSink
{
    void information(const QString&, const QString&) override {}
};

// Folders "Folder 00".."Folder 19" of ten files each ("f00-0.mp4".. ); every
// folder's file 7 is also called "... Target"; the paths do not exist (rows
// of an unreachable disk stay).
QList<FileItemInfo> library()
{
    QList<FileItemInfo> all;
    for (int f = 0; f < 20; ++f) {
        const QString dir = QString("/nowhere/Folder %1").arg(f, 2, 10, QChar('0'));
        FileItemInfo folder = folderRec(dir);
        folder.is_parent = true;
        all << folder;
        for (int i = 0; i < 10; ++i) {
            QString name = QString("f%1-%2").arg(f, 2, 10, QChar('0')).arg(i);
            if (i == 7) name += " Target";
            all << rec(name + ".mp4", dir);
        }
    }
    return all;
}

QString nameAt(const QModelIndex& proxyIndex) { return proxyIndex.data(Qt::ToolTipRole).toString(); }
} // namespace

class TestPlayListFind : public QObject
{
    Q_OBJECT
    FindWindowRecorder window;
    Quiet quiet;
    std::unique_ptr<PlayListWidget> panel;

    QLineEdit* field() const { return panel->findChild<QLineEdit*>("lineEdit_find"); }
    QLabel* count() const { return panel->findChild<QLabel*>("label_find_count"); }
    QWidget* findRow() const { return panel->findChild<QWidget*>("widget_find"); }
    QComboBox* combo() const { return panel->findChild<QComboBox*>("comboBox_class"); }
    PlayListTreeManager* list(int id = 0) const { return panel->manager(id); }
    QString uuidOf(int id, const QString& name) const
    {
        const TreeModel* m = list(id)->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex top = m->index(r, 0);
            for (int c = 0; c < m->rowCount(top); ++c) {
                TreeItemDataImpl* d = m->dataObject(m->index(c, 0, top));
                if (d->nick_name() == name) return d->uuid();
            }
        }
        return QString();
    }
    // Typed key by key (text beyond ASCII is put in as an input method would).
    void type(const QString& text)
    {
        field()->clear();
        bool ascii = true;
        for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(field(), text);
        else
            field()->insert(text);
    }
    // Whether the row is selected, current and inside the visible part of the list.
    bool selectedAndInView(int id, const QString& uuid)
    {
        TreeView* view = list(id)->view();
        const QModelIndex row = list(id)->proxy()->mapFromSource(list(id)->findByUuid(uuid));
        return row.isValid() && view->currentIndex() == row && view->selectionModel()->isSelected(row) &&
               view->viewport()->rect().contains(view->visualRect(row));
    }

private slots:
    void initTestCase()
    {
        setUserMessageSink(&quiet);
        QMPApp::instance()->setWindowTargetForTesting(&window);
    }
    void init()
    {
        panel = std::make_unique<PlayListWidget>();
        panel->libraryFile()->setFileName(qmptest::sandboxRoot() + "/data/find-library.xml");
        panel->resize(300, 600);
        panel->appendFileList(library(), 0);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        window.calls.clear();
    }
    void cleanup() { panel.reset(); }

    void buttonAndShortcutOpenTheField()
    {
        QVERIFY(findRow()->isHidden());
        auto* button = panel->findChild<QPushButton*>("pushButton_search");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(findRow()->isVisible());
        QVERIFY(field()->hasFocus());
        QCOMPARE(field()->placeholderText(), QString("搜索当前分类"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(findRow()->isHidden());

        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        QTest::keySequence(panel.get(), QKeySequence::Find);
        QVERIFY(findRow()->isVisible());
        QVERIFY(field()->hasFocus());
    }

    // The same whether the list is narrowed at once or with its names
    // compared on another thread (a long list).
    void typingNarrowsTheListWithFoldersOpen_data()
    {
        QTest::addColumn<int>("inBackgroundFrom");
        QTest::newRow("at once") << 1000000;
        QTest::newRow("on another thread") << 0;
    }

    void typingNarrowsTheListWithFoldersOpen()
    {
        QFETCH(int, inBackgroundFrom);
        panel->setFindInBackgroundFrom(inBackgroundFrom);
        panel->openFind();
        type("target");
        QTRY_COMPARE(count()->text(), QString("找到 20 个文件"));
        QVERIFY(count()->isVisible());
        QSortFilterProxyModel* proxy = list()->proxy();
        QCOMPARE(proxy->rowCount(), 20);
        for (int r = 0; r < proxy->rowCount(); ++r) {
            const QModelIndex folder = proxy->index(r, 0);
            QVERIFY(list()->view()->isExpanded(folder));
            QCOMPARE(proxy->rowCount(folder), 1);
            QVERIFY(nameAt(proxy->index(0, 0, folder)).endsWith(" Target.mp4"));
        }
        // Sorting and cover mode keep the rows found, their folders open.
        panel->slot_sortType(2);
        panel->on_pushButton_content_option_clicked();
        QCOMPARE(proxy->rowCount(), 20);
        QCOMPARE(nameAt(proxy->index(0, 0)), QString("Folder 00"));
        QVERIFY(list()->view()->isExpanded(proxy->index(19, 0)));
        QCOMPARE(proxy->rowCount(proxy->index(19, 0)), 1);
        QCOMPARE(field()->text(), QString("target"));
        // Two words, case and width ignored.
        type("ＴＡＲＧＥＴ F03");
        QTRY_COMPARE(count()->text(), QString("找到 1 个文件"));
        QCOMPARE(proxy->rowCount(), 1);
        QCOMPARE(nameAt(proxy->index(0, 0, proxy->index(0, 0))), QString("f03-7 Target.mp4"));
        // An empty field shows everything again, folders closed as before.
        type("");
        QTRY_VERIFY(count()->isHidden());
        QCOMPARE(proxy->rowCount(), 20);
        QCOMPARE(proxy->rowCount(proxy->index(0, 0)), 10);
        QVERIFY(!list()->view()->isExpanded(proxy->index(0, 0)));
        QCOMPARE(panel->findClassId(), -1);
    }

    void clearingKeepsThePlayingRowSelectedAndInView()
    {
        const QString playing = uuidOf(0, "f15-3.mp4");
        list()->slot_play(list()->findByUuid(playing));
        QCOMPARE(window.calls, QStringList{"start f15-3.mp4"});
        panel->openFind();
        type("f02");
        QTRY_COMPARE(count()->text(), QString("找到 10 个文件"));
        list()->view()->setCurrentIndex(list()->proxy()->index(3, 0, list()->proxy()->index(0, 0)));
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(findRow()->isHidden());
        QVERIFY(field()->text().isEmpty());
        QCOMPARE(list()->proxy()->rowCount(), 20);
        QVERIFY(selectedAndInView(0, playing));
        QVERIFY(list()->view()->verticalScrollBar()->value() > 0);
    }

    // Next, previous and playing through go from one row found to the next.
    void steppingGoesThroughTheRowsFound()
    {
        panel->openFind();
        type("target");
        QTRY_COMPARE(count()->text(), QString("找到 20 个文件"));
        QSortFilterProxyModel* proxy = list()->proxy();
        list()->slot_play(proxy->mapToSource(proxy->index(0, 0, proxy->index(4, 0))));
        panel->stepPlayFile(1);
        panel->stepPlayFile(1);
        panel->stepPlayFile(-1);
        QCOMPARE(window.calls, (QStringList{"start f04-7 Target.mp4", "start f05-7 Target.mp4",
                                            "start f06-7 Target.mp4", "start f05-7 Target.mp4"}));
        QCOMPARE(panel->play_uuid(), uuidOf(0, "f05-7 Target.mp4"));
        // The field stays as it was.
        QCOMPARE(field()->text(), QString("target"));
    }

    void switchingTheClassificationClearsTheField()
    {
        panel->slot_CreateNewClassify("B");
        panel->appendFileList({rec("target b.mp4", "/nowhere/B")}, 1);
        panel->selectClassify(0);
        panel->openFind();
        type("target");
        QTRY_COMPARE(panel->findClassId(), 0);
        QCOMPARE(list(0)->proxy()->rowCount(), 20);
        panel->selectClassify(1);
        QVERIFY(field()->text().isEmpty());
        QVERIFY(count()->isHidden());
        QCOMPARE(panel->findClassId(), -1);
        QVERIFY(list(0)->findText().isEmpty());
        QCOMPARE(list(0)->proxy()->rowCount(), 20);
        QCOMPARE(list(0)->proxy()->rowCount(list(0)->proxy()->index(0, 0)), 10);
        // Typing now narrows the list shown.
        type("zzz");
        QTRY_COMPARE(panel->findClassId(), 1);
        QCOMPARE(list(1)->proxy()->rowCount(), 0);
        QVERIFY(list(0)->findText().isEmpty());
    }

    void nothingStoredChanges()
    {
        panel->saveLibrary();
        QVERIFY(!panel->hasUnsavedChanges());
        panel->openFind();
        type("target f1");
        QTRY_COMPARE(count()->text(), QString("找到 10 个文件"));
        panel->on_pushButton_content_option_clicked(); // cover mode is a stored setting...
        QVERIFY(panel->hasUnsavedChanges());
        panel->on_pushButton_content_option_clicked();
        panel->saveLibrary();
        type("f1");
        QTRY_COMPARE(count()->text(), QString("找到 100 个文件"));
        panel->endFind();
        QVERIFY(!panel->hasUnsavedChanges()); // ...finding is not
        QCOMPARE(list()->model()->rowCount(), 20);
    }

    // The main window seeks on arrow key releases and pauses on space: keys
    // typed in the field stay in the field.
    void keysTypedStayInTheField()
    {
        KeyCatcher window;
        auto* edit = new FindLineEdit(&window);
        QSignalSpy escape(edit, &FindLineEdit::sig_escape);
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_A, Qt::Key_Return}) {
            QTest::keyPress(edit, key);
            QTest::keyRelease(edit, key);
        }
        QCOMPARE(window.presses, 0);
        QCOMPARE(window.releases, 0);
        QCOMPARE(escape.count(), 0);
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(escape.count(), 1);
        QCOMPARE(window.presses, 0);
    }

    void menuClosesAndOpensEveryFolder()
    {
        TreeView* view = list()->view();
        QMenu menu;
        view->addFoldActions(&menu);
        const QList<QAction*> actions = menu.actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QString("全部折叠"));
        QCOMPARE(actions[1]->text(), QString("全部展开"));
        QSortFilterProxyModel* proxy = list()->proxy();
        actions[1]->trigger();
        for (int r = 0; r < proxy->rowCount(); ++r) QVERIFY(view->isExpanded(proxy->index(r, 0)));
        actions[0]->trigger();
        for (int r = 0; r < proxy->rowCount(); ++r) QVERIFY(!view->isExpanded(proxy->index(r, 0)));
    }
};

QMP_APP_TEST_MAIN(TestPlayListFind)
#include "tst_playlistfind.moc"
