// PlayListTreeManager with the application object: play requests reach the
// window's slots, delete stops playback, the rename dialog round trip renames
// on disk, and the view survives its manager inside the panel.
#include "app/qmpapp.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
#include "tst_playlist_modal.h"
#include "ui/dialogs/renamewidget.h"
#include "ui/playlist/messageboxsink.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QtTest>

#include <memory>

// Receives what QMPApp forwards to the main window.
class WindowRecorder : public WindowStub
{
public:
    // Each forwarded window call is stored as one line of text, so a test can compare the exact
    // order, e.g. "wait 1" followed by "start /media/a.mp4 1".
    QStringList calls;
    // The bool goes through QString::arg as an integer, so a true wait is recorded as "wait 1".
    void slot_WaitPlayFile(bool wait) override { calls << QString("wait %1").arg(wait); }
    // The second number is the type the manager passes on; these tests expect 1 for a video record
    // and 2 for an audio one.
    void slot_StartPlayFile(QString path, int type) override { calls << QString("start %1 %2").arg(path).arg(type); }
    void slot_StopPlayFile(QString uuid) override { calls << "stop " + uuid; }
};

namespace {
// Stands in for the user message boxes: each message becomes "title|text" in seen, so tests can
// check which messages appeared and how many.
struct Messages : UserMessageSink
{
    QStringList seen;
    void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
};

// Builds a top-level record with fresh ids from newFileItem; the nick name is the path's file
// name, and is_video is always the opposite of is_audio.
FileItemInfo rec(const QString& path, bool audio = false)
{
    FileItemInfo r;
    newFileItem(r);
    r.path = path;
    r.nick_name = QFileInfo(path).fileName();
    r.is_audio = audio;
    r.is_video = !audio;
    return r;
}
} // namespace

// The fields persist across test functions; init replaces the manager and the temporary directory
// before each test, so no test sees another's rows or files.
class TestPlayListManager : public QObject
{
    Q_OBJECT
    WindowRecorder window;
    Messages messages;
    // Held in a unique_ptr so that a test can destroy the manager partway through and check what
    // outlives it.
    std::unique_ptr<PlayListTreeManager> m;
    // Recreated by each init and deleted once more in cleanupTestCase, so the last test's
    // directory is also removed.
    QTemporaryDir* dir = nullptr;

    // Creates an empty file, and any missing parent folders, under the temporary directory and
    // returns its full path, so renames have something real on disk.
    QString touch(const QString& name)
    {
        const QString p = dir->path() + "/" + name;
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        return p;
    }
    // Resolves a uuid to the model's data object through findByUuid, so tests can read play state,
    // names and paths directly.
    TreeItemDataImpl* data(const QString& uuid) { return m->model()->dataObject(m->findByUuid(uuid)); }
    // Looks up a named child of the manager's single rename dialog, which every rename in these
    // tests reuses.
    template <class T>
    T* child(const char* name) { return m->renameWidget()->findChild<T*>(name); }

private slots:
    void initTestCase()
    {
        // The sink and the window target are process-wide, so they are set once here rather than
        // in init.
        setUserMessageSink(&messages);
        QMPApp::instance()->setWindowTargetForTesting(&window);
    }
    void init()
    {
        window.calls.clear();
        messages.seen.clear();
        // On the first run dir is still null, and deleting a null pointer does nothing.
        delete dir;
        dir = new QTemporaryDir;
        m.reset(new PlayListTreeManager);
    }
    void cleanup()
    {
        // Modal boxes still waiting for an answer are cancelled before the manager goes, so none
        // outlives the objects it refers to.
        modal::cancelAll();
        m.reset();
    }
    void cleanupTestCase()
    {
        delete dir;
        setUserMessageSink(nullptr);
    }

    void playGoesThroughTheApplication()
    {
        const FileItemInfo video = rec("/media/a.mp4"), song = rec("/media/b.mp3", true);
        m->addItem(video);
        m->addItem(song);
        QSignalSpy history(m.get(), &PlayListTreeManager::sig_playFileHistory);
        // A play request reaches the window as a wait followed by a start carrying the path and
        // type, and also emits one history signal with the nick name and uuid.
        m->slot_play(m->findByUuid(video.uuid));
        QCOMPARE(window.calls, (QStringList{"wait 1", "start /media/a.mp4 1"}));
        QCOMPARE(history.count(), 1);
        QCOMPARE(history.at(0), (QVariantList{"a.mp4", video.uuid}));
        QCOMPARE(m->view()->currentIndex(), m->proxy()->mapFromSource(m->findByUuid(video.uuid)));

        window.calls.clear();
        // Stepping by 1 from the video moves to the song, which was added after it; the play
        // states of both rows change as checked below.
        m->playNextOrPrevious(video.uuid, 1);
        QCOMPARE(window.calls, (QStringList{"wait 1", "start /media/b.mp3 2"}));
        QCOMPARE(data(video.uuid)->play_state(), 1);
        QCOMPARE(data(song.uuid)->play_state(), 2);

        window.calls.clear();
        // An unknown uuid makes no window call and produces exactly one message.
        m->playByUuid("{gone}");
        QVERIFY(window.calls.isEmpty());
        QCOMPARE(messages.seen, QStringList{"提示|无法找到该视频"});
    }

    void deleteStopsPlayback()
    {
        const FileItemInfo video = rec("/media/a.mp4");
        m->addItem(video);
        // Deleting the row sends a stop for its uuid and leaves the model empty.
        m->slot_del(m->findByUuid(video.uuid));
        QCOMPARE(window.calls, QStringList{"stop " + video.uuid});
        QCOMPARE(m->model()->rowCount(), 0);
    }

    void renameRoundTrip()
    {
        const FileItemInfo clip = rec(touch("clip.mp4"));
        m->addItem(clip);
        ReNameWidget* dlg = m->renameWidget();
        m->slot_rename(m->findByUuid(clip.uuid));
        QVERIFY(dlg->isVisible());
        // The name field offers the base name without its extension, here "clip" for clip.mp4.
        QCOMPARE(child<QLineEdit>("lineEdit_name")->text(), QString("clip"));
        QCOMPARE(child<QLabel>("label_name")->text(), QString("文件名称"));

        // Refused: the message, and the dialog stays open for a correction.
        child<QLineEdit>("lineEdit_name")->setText("a?b");
        // A name containing "?" is refused: one message appears and the dialog stays open.
        QTest::mouseClick(child<QPushButton>("pushButton_ok"), Qt::LeftButton);
        QCOMPARE(messages.seen.size(), 1);
        QVERIFY(messages.seen.first().startsWith("重命名失败|名字中不能包含特殊字符"));
        QVERIFY(dlg->isVisible());

        child<QLineEdit>("lineEdit_name")->setText("holiday");
        // "holiday" is accepted with the old extension kept, so clip.mp4 is moved to holiday.mp4
        // on disk and the nick name follows.
        QTest::mouseClick(child<QPushButton>("pushButton_ok"), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(QFileInfo::exists(dir->path() + "/holiday.mp4"));
        QVERIFY(!QFileInfo::exists(clip.path));
        QCOMPARE(data(clip.uuid)->nick_name(), QString("holiday.mp4"));

        // Cancel changes nothing.
        m->slot_rename(m->findByUuid(clip.uuid));
        QCOMPARE(child<QLineEdit>("lineEdit_name")->text(), QString("holiday"));
        child<QLineEdit>("lineEdit_name")->setText("other");
        QTest::mouseClick(child<QPushButton>("pushButton_cancel"), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(data(clip.uuid)->nick_name(), QString("holiday.mp4"));

        // Confirming the offered name unchanged just closes the dialog.
        m->slot_rename(m->findByUuid(clip.uuid));
        QVERIFY(dlg->isVisible());
        // Pressing OK with the name unchanged closes the dialog with no new message and leaves the
        // file where it is.
        QTest::mouseClick(child<QPushButton>("pushButton_ok"), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QCOMPARE(messages.seen.size(), 1);
        QCOMPARE(data(clip.uuid)->nick_name(), QString("holiday.mp4"));
        QVERIFY(QFileInfo::exists(dir->path() + "/holiday.mp4"));
    }

    void renameFolderWithFiles()
    {
        touch("Show/e1.mp4");
        FileItemInfo folder = rec(dir->path() + "/Show");
        folder.is_folder = true;
        folder.is_video = false;
        // The folder's folder_path is its own path, and the child's folder_path matches it, which
        // ties e1 to the folder.
        folder.folder_path = folder.path;
        FileItemInfo e1 = rec(dir->path() + "/Show/e1.mp4");
        e1.folder_path = folder.path;
        m->addItem(folder);
        m->addItem(e1);
        m->slot_rename(m->findByUuid(folder.uuid));
        QCOMPARE(child<QLineEdit>("lineEdit_name")->text(), QString("Show"));
        // Calls slot_newname directly instead of using the dialog buttons; the dialog still closes
        // and the child's path moves under Series.
        m->slot_newname("Series", m->findByUuid(folder.uuid));
        QVERIFY(!m->renameWidget()->isVisible());
        QCOMPARE(data(e1.uuid)->path(), dir->path() + "/Series/e1.mp4");
        QVERIFY(QFileInfo::exists(data(e1.uuid)->path()));
    }

    void renameLinkFolderShowsItsAddress()
    {
        FileItemInfo link;
        newFileItem(link);
        link.is_link = link.is_folder = true;
        // Path, folder path and link address are the same string; the label below must end with
        // "/?uuid=" followed by it.
        link.path = link.folder_path = link.link_url = "k9Q2";
        link.nick_name = "Holiday";
        m->addItem(link);
        m->slot_rename(m->findByUuid(link.uuid));
        QCOMPARE(child<QLabel>("label_name")->text(), QString("链接名称"));
        QVERIFY(child<QLabel>("label_link_url")->isVisible());
        QVERIFY(child<QLabel>("label_link_url")->text().endsWith("/?uuid=k9Q2"));
        QCOMPARE(child<QLineEdit>("lineEdit_name")->text(), QString("Holiday"));
        // The dialog is closed here because this test never presses OK or Cancel.
        m->renameWidget()->close();
    }

    void coverModeReachesTheDelegate()
    {
        m->setCoverMode(true);
        QVERIFY(m->delegate()->coverMode());
        m->setCoverMode(false);
        QVERIFY(!m->delegate()->coverMode());
    }

    // The panel takes the view over; the view outlives its manager unharmed.
    void viewOutlivesItsManager()
    {
        // Declared before the view is reparented into it, so the panel is destroyed at the end of
        // the test and takes the view with it.
        QWidget panel;
        QPointer<TreeView> view = m->view();
        view->setParent(&panel);
        m->addItem(rec("/media/a.mp4"));
        panel.resize(300, 300);
        panel.show();
        // Once the manager is destroyed, the view still exists but has no model, and painting it
        // through grab still works.
        m.reset();
        QVERIFY(view);
        QVERIFY(!view->model());
        QVERIFY(!panel.grab().isNull());

        // A view nobody took over goes with its manager.
        m.reset(new PlayListTreeManager);
        // This view never gets a parent, so it is destroyed together with its manager and the
        // QPointer becomes null.
        QPointer<TreeView> own = m->view();
        m.reset();
        QVERIFY(own.isNull());
    }

    void messageBoxSink()
    {
        modal::BoxSeen seen;
        // Arranges for the next modal box to be answered with the "确定" button and records its
        // title, text and buttons in seen.
        modal::answer("确定", &seen);
        MessageBoxSink().information("重命名失败", "名称不能为空");
        QCOMPARE(seen.title, QString("重命名失败"));
        QCOMPARE(seen.text, QString("名称不能为空"));
        QCOMPARE(seen.buttons, QStringList{"确定"});
    }
};

QMP_APP_TEST_MAIN(TestPlayListManager)
#include "tst_playlistmanager.moc"
