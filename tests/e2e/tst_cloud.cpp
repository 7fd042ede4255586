// A cloud link used end to end in the real window (Xvfb) against the
// reference service over TLS: the add menu opens the link dialog, the link is
// pasted and imported, a cloud video plays from the list and seeks, a refresh
// keeps the rows (and the history's way to them). Screenshots of the dialog,
// the playing window and the list with the link folder go to
// QMP_SCREENSHOT_DIR.
#include "app/desktopintegration.h"
#include "app/qmpapp.h"
#include "cloudservice.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "player/mediaplayer.h"
#include "qmptest.h"
#include "ui/dialogs/linkwidget.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playback/playprogressslider.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

class TestCloudE2E : public QObject
{
    Q_OBJECT
    qmptest::CloudService service;
    QPointer<MainWindow> win;
    QTimer boxes;
    QStringList boxTexts;

    QMPApp* app() const { return QMPApp::instance(); }
    PlayListWidget* panel() const { return win->playList(); }
    PlayListTreeManager* list() const { return panel()->manager(panel()->curClassId()); }
    TreeModel* model() const { return list()->model(); }
    ControlWidget* bar() const { return win->findChild<ControlWidget*>(); }
    QPushButton* button(QWidget* in, const char* name) const { return in->findChild<QPushButton*>(name); }

    // What the user sees of a widget: the screen's pixels at its place.
    QImage shot(QWidget* w, const QString& name)
    {
        QTest::qWait(400);
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        const QImage img = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        qmptest::saveScreenshot(img, name);
        return img;
    }
    QModelIndex fileRow(const QString& name) const
    {
        const QModelIndex folder = model()->index(0, 0);
        for (int i = 0; i < model()->rowCount(folder); ++i)
            if (model()->dataObject(model()->index(i, 0, folder))->nick_name() == name)
                return model()->index(i, 0, folder);
        return QModelIndex();
    }
    void doubleClick(const QModelIndex& row)
    {
        TreeView* view = list()->view();
        view->expandAll();
        const QModelIndex p = list()->proxy()->mapFromSource(row);
        view->scrollTo(p);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(p).center());
    }

private slots:
    void initTestCase()
    {
        const QString media = qmptest::sandboxRoot() + "/media/trip";
        QVERIFY(QDir().mkpath(media));
        QVERIFY(qmptest::makeMedia(media + "/clip.mp4", "video", 20, "640x360"));
        QVERIFY(qmptest::makeMedia(media + "/song.mp3", "audio", 3));
        QVERIFY2(service.start(qmptest::sandboxRoot() + "/media"), qPrintable(service.error()));
        service.configureClient();
        // Message boxes are read and accepted.
        connect(&boxes, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxTexts << box->text();
                box->accept();
            }
        });
        boxes.start(100);
        QVERIFY(QMetaObject::invokeMethod(app(), "slot_Initialize"));
        win = qmptest::mainWindow();
        QVERIFY(win);
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    void importThroughTheLinkDialog()
    {
        button(panel(), "pushButton_add")->click();
        QMenu* menu = panel()->addMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction* linkAction = menu->actions().at(3);
        QCOMPARE(linkAction->text(), QString("导入云加密链接"));
        menu->hide();
        linkAction->trigger();
        LinkWidget* dialog = panel()->linkWidget();
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(qAbs(dialog->frameGeometry().center().x() - win->frameGeometry().center().x()) <= 2);
        QVERIFY(qAbs(dialog->frameGeometry().center().y() - win->frameGeometry().center().y()) <= 2);

        // The user pastes the link and names it.
        auto* name = dialog->findChild<QLineEdit*>("lineEdit_link_name");
        auto* input = dialog->findChild<QLineEdit*>("lineEdit_link_input");
        QApplication::setActiveWindow(dialog);
        name->setFocus();
        name->insert("旅行");
        QApplication::clipboard()->setText(service.link("trip"));
        input->setFocus();
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(input->text(), service.link("trip"));
        QCOMPARE(input->echoMode(), QLineEdit::Normal);
        shot(dialog, "cloud-link-dialog");

        // "确定" runs the import (its progress dialog ends by itself).
        button(dialog, "pushButton_ok")->click();
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 1, 20000);
        QVERIFY(!dialog->isVisible());
        const QModelIndex folder = model()->index(0, 0);
        TreeItemDataImpl* header = model()->dataObject(folder);
        QVERIFY(header->is_link() && header->is_folder());
        QCOMPARE(header->nick_name(), QString("旅行"));
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(folder), 2, 20000);
        QVERIFY(fileRow("clip.mp4").isValid());
        QVERIFY(boxTexts.isEmpty());

        // The same link again is refused by the panel.
        linkAction->trigger();
        QTRY_VERIFY(dialog->isVisible());
        input->setText(service.link("trip"));
        button(dialog, "pushButton_ok")->click();
        QTRY_COMPARE(boxTexts, QStringList{"当前云链接已添加，请勿重复添加"});
        QCOMPARE(model()->rowCount(), 1);
        boxTexts.clear();
    }

    void cloudVideoPlaysAndSeeks()
    {
        const QModelIndex clip = fileRow("clip.mp4");
        QVERIFY(clip.isValid());
        const QString uuid = model()->dataObject(clip)->uuid();
        doubleClick(clip);
        auto* pages = win->findChild<DisplayWidget*>()->findChild<QStackedWidget*>("stackedWidget");
        QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 1, 30000);
        MediaPlayer* player = bar()->mediaPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(!player->isStoped() && player->position() > 500, 30000);
        QCOMPARE(panel()->play_uuid(), uuid);
        QCOMPARE(model()->dataObject(model()->findByUuid(uuid))->play_state(), 2);
        // The desktop is told the row's name, not the stream's.
        const QVariantMap meta = app()->desktopIntegration()->playerProperties().value("Metadata").toMap();
        QCOMPARE(meta.value("xesam:title").toString(), QString("clip.mp4"));
        QVERIFY(!meta.contains("xesam:url"));

        // Seek by clicking three quarters along the bar: the stream is read
        // from there on.
        auto* slider = bar()->findChild<PlayProgressSlider*>("horizontalSlider_play_progress");
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier,
                          QPoint(slider->width() * 3 / 4, slider->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > 13000, 10000);
        const qint64 after = player->position();
        QTRY_VERIFY_WITH_TIMEOUT(player->position() > after + 500, 10000); // and plays on
        const QImage img = shot(win, "cloud-playing");
        QVERIFY(!img.isNull());
        QVERIFY(boxTexts.isEmpty());
    }

    void refreshKeepsTheRowsAndTheHistory()
    {
        const QString uuid = panel()->play_uuid();
        QSignalSpy removed(model(), &QAbstractItemModel::rowsRemoved);
        button(panel(), "pushButton_refresh")->click();
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 20000);
        QCOMPARE(model()->rowCount(model()->index(0, 0)), 2);
        // The playing file is the same row still, and plays on.
        QVERIFY(model()->findByUuid(uuid).isValid());
        QCOMPARE(model()->dataObject(model()->findByUuid(uuid))->play_state(), 2);
        QVERIFY(!bar()->mediaPlayer()->isStoped());
        QCOMPARE(panel()->historyWidget()->historyRow(0).at(1), uuid);
        QVERIFY(boxTexts.isEmpty());

        list()->view()->expandAll();
        shot(panel(), "cloud-list");
    }
};

QMP_APP_TEST_MAIN(TestCloudE2E)
#include "tst_cloud.moc"
