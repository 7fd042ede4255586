// The player used end to end in its real window (Xvfb): a generated folder is
// imported through the add menu, a row is played by a double-click, the next
// button steps to the next file, a classification is made, the sort type and
// cover mode are chosen; quitting through the title bar saves, and the next
// start finds the rows, the history and the settings as they were. Screenshots
// of the list (text and cover mode), the history window, the classification
// editor and the sort popup go to QMP_SCREENSHOT_DIR.
#include "app/qmpapp.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "qmptest.h"
#include "storedlibrary.h"
#include "ui/dialogs/createclassifywidget.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playlist/classifywidget.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/playlistsortwidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest>

class TestLibraryE2E : public QObject
{
    Q_OBJECT
    QPointer<MainWindow> win;
    QString folder;
    QStringList files; // names in the folder, sorted
    QStringList playedUuids;
    QTimer dialogs;

    QMPApp* app() const { return QMPApp::instance(); }
    PlayListWidget* panel() const { return win->playList(); }
    QPushButton* button(QWidget* in, const char* name) const { return in->findChild<QPushButton*>(name); }
    PlayListTreeManager* manager(int id) const { return panel()->manager(id); }
    QString libraryPath() const { return ProjectXml::defaultFileName(); }

    // What the user sees of a widget: the screen's pixels at its place.
    QImage shot(QWidget* w, const QString& name)
    {
        QTest::qWait(300);
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        const QImage img = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        qmptest::saveScreenshot(img, name);
        return img;
    }
    void start()
    {
        QVERIFY(QMetaObject::invokeMethod(app(), "slot_Initialize"));
        win = qmptest::mainWindow();
        QVERIFY(win);
        QVERIFY(QTest::qWaitForWindowExposed(win));
        QVERIFY(panel());
    }
    // Double-clicks the file row with that name in the shown list.
    void doubleClickRow(const QString& name)
    {
        TreeView* view = manager(panel()->curClassId())->view();
        QSortFilterProxyModel* proxy = manager(panel()->curClassId())->proxy();
        view->expandAll();
        QModelIndex target;
        for (int r = 0; r < proxy->rowCount() && !target.isValid(); ++r) {
            const QModelIndex top = proxy->index(r, 0);
            for (int k = 0; k < proxy->rowCount(top); ++k)
                if (proxy->index(k, 0, top).data(Qt::ToolTipRole).toString() == name) target = proxy->index(k, 0, top);
        }
        QVERIFY2(target.isValid(), qPrintable(name));
        view->scrollTo(target);
        const QPoint at = view->visualRect(target).center();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

private slots:
    void initTestCase()
    {
        folder = qmptest::sandboxRoot() + "/media/holiday";
        QDir().mkpath(folder);
        files = QStringList{"a-clip.mp4", "b-clip.mp4", "c-song.mp3"};
        QVERIFY(qmptest::makeMedia(folder + "/" + files[0], "video", 2, "160x120"));
        QVERIFY(qmptest::makeMedia(folder + "/" + files[1], "video", 30, "160x120"));
        QVERIFY(qmptest::makeMedia(folder + "/" + files[2], "audio", 2));
        // The folder dialog picks the generated folder; message boxes (the
        // import's end) are accepted.
        connect(&dialogs, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
                fd->setDirectory(QFileInfo(folder).path());
                fd->selectFile(folder);
                static_cast<QDialog*>(fd)->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->accept();
            }
        });
        dialogs.start(100);
        start();
    }

    void importFolderThroughTheAddMenu()
    {
        QCOMPARE(manager(0)->model()->rowCount(), 0);
        button(panel(), "pushButton_add")->click();
        QMenu* menu = panel()->addMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction* importFolder = menu->actions().at(2);
        QCOMPARE(importFolder->text(), QString("导入文件夹"));
        menu->hide();
        importFolder->trigger();
        TreeModel* model = manager(0)->model();
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(model->index(0, 0)), 3, 30000);
        QCOMPARE(model->dataObject(model->index(0, 0))->path(), folder);
        // The import saved the library.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(libraryPath()), 10000);
    }

    void playARowThenNext()
    {
        doubleClickRow(files[0]);
        DisplayWidget* display = win->findChild<DisplayWidget*>();
        auto* pages = display->findChild<QStackedWidget*>("stackedWidget");
        QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 1, 30000);
        playedUuids << panel()->play_uuid();
        QVERIFY(!playedUuids[0].isEmpty());

        // The control bar's next button plays the next file of the list.
        ControlWidget* bar = win->findChild<ControlWidget*>();
        QPushButton* next = button(bar, "pushButton_next");
        QTRY_VERIFY_WITH_TIMEOUT(next->isEnabled(), 30000);
        next->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel()->play_uuid() != playedUuids[0], 10000);
        playedUuids << panel()->play_uuid();
        TreeModel* model = manager(0)->model();
        QCOMPARE(model->dataObject(model->findByUuid(playedUuids[1]))->nick_name(), files[1]);
        QCOMPARE(model->dataObject(model->findByUuid(playedUuids[1]))->play_state(), 2);
        QCOMPARE(model->dataObject(model->findByUuid(playedUuids[0]))->play_state(), 1);
        QCOMPARE(panel()->historyWidget()->historyCount(), 2);
        // The duration of the playing file reaches its row.
        QTRY_VERIFY_WITH_TIMEOUT(model->dataObject(model->findByUuid(playedUuids[1]))->duration() >= 29, 10000);
    }

    void listInTextAndCoverMode()
    {
        const QImage text = shot(panel(), "library-list-text");
        QVERIFY(!text.isNull());
        button(panel(), "pushButton_content_option")->click();
        QVERIFY(panel()->isCoverMode());
        const QImage cover = shot(panel(), "library-list-cover");
        QVERIFY(text != cover);
    }

    void historyWindow()
    {
        button(panel(), "pushButton_history")->click();
        HistoryWidget* h = panel()->historyWidget();
        QTRY_VERIFY(h->isVisible());
        auto* stack = panel()->findChild<QStackedWidget*>("stackedWidget");
        const QRect list(stack->mapToGlobal(QPoint(0, 0)), stack->size());
        QCOMPARE(h->frameGeometry().bottomRight(), list.bottomRight());
        QCOMPARE(h->width(), int(list.width() * 0.5 * 3));
        shot(h, "library-history");
        h->close();
    }

    void newClassificationAndItsEditor()
    {
        button(panel(), "pushButton_add")->click();
        QMenu* menu = panel()->addMenu();
        menu->hide();
        menu->actions().at(0)->trigger();
        CreateClassifyWidget* create = panel()->createClassifyWidget();
        QTRY_VERIFY(create->isVisible());
        // Centred over the main window.
        QVERIFY(qAbs(create->frameGeometry().center().x() - win->frameGeometry().center().x()) <= 2);
        auto* name = create->findChild<QLineEdit*>("lineEdit_name");
        name->setText("旅行");
        shot(create, "library-new-classification");
        button(create, "pushButton_ok")->click();
        QTRY_VERIFY(!create->isVisible());
        QCOMPARE(panel()->classIds(), QList<int>({0, 1}));
        QCOMPARE(panel()->curClassId(), 1);

        QPushButton* edit = button(panel(), "pushButton_class_edit");
        QVERIFY(edit->isEnabled());
        edit->click();
        ClassifyWidget* editor = panel()->classifyWidget();
        QTRY_VERIFY(editor->isVisible());
        QVERIFY(qAbs(editor->frameGeometry().center().x() - win->frameGeometry().center().x()) <= 2);
        QCOMPARE(editor->classifyCount(), 1);
        shot(editor, "library-classification-editor");
        editor->close();
        panel()->selectClassify(0);
    }

    void sortPopup()
    {
        QPushButton* sort = button(panel(), "pushButton_list_sort");
        sort->click();
        PlaylistSortWidget* popup = panel()->sortWidget();
        QTRY_VERIFY(popup->isVisible());
        shot(popup, "library-sort-popup");
        auto* byName = popup->findChild<QCheckBox*>("checkBox_name");
        QTest::mouseClick(byName, Qt::LeftButton);
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(panel()->currentSortType(), 2);
    }

    // A close that does not come from the title bar (the window manager's
    // close request) saves what changed too.
    void closingTheWindowOtherwiseSaves()
    {
        panel()->slot_classifyRename("出行", 1);
        QVERIFY(panel()->hasUnsavedChanges());
        win->windowHandle()->close();
        QTRY_VERIFY(!win->isVisible());
        QVERIFY(!panel()->hasUnsavedChanges());
        QVERIFY(qmptest::storedLibrary(libraryPath()).contains("class_name=\"出行\""));
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    // Quitting through the title bar saves what changed; the next start
    // finds it all.
    void quitAndStartAgain()
    {
        QPushButton* close = win->findChild<QPushButton*>("pushButton_close");
        QVERIFY(close);
        // A change just before the quit (the sort type chosen again).
        panel()->slot_sortType(1);
        panel()->slot_sortType(2);
        QVERIFY(panel()->hasUnsavedChanges());
        close->click();
        QTRY_VERIFY(!win->isVisible());
        QVERIFY(!panel()->hasUnsavedChanges());
        delete win.data();
        QVERIFY(!app()->getMainWindow());

        start();
        QCOMPARE(panel()->classIds(), QList<int>({0, 1}));
        QCOMPARE(panel()->classifyName(1), QString("出行"));
        TreeModel* model = manager(0)->model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->rowCount(model->index(0, 0)), 3);
        for (const QString& uuid : playedUuids) QVERIFY(model->findByUuid(uuid).isValid());
        QCOMPARE(model->dataObject(model->findByUuid(playedUuids[1]))->play_state(), 1);
        HistoryWidget* h = panel()->historyWidget();
        QCOMPARE(h->historyCount(), 2);
        QCOMPARE(h->historyRow(0).at(1), playedUuids[1]);
        QCOMPARE(h->historyRow(1).at(1), playedUuids[0]);
        QCOMPARE(panel()->currentSortType(), 2);
        QCOMPARE(panel()->sortWidget()->checkedType(), 2);
        QVERIFY(panel()->isCoverMode());
        QVERIFY(button(panel(), "pushButton_content_option")->isChecked());
        QCOMPARE(panel()->curClassId(), 0);
        shot(panel(), "library-list-restarted");
    }
};

QMP_APP_TEST_MAIN(TestLibraryE2E)
#include "tst_library.moc"
