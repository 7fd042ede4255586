// Stream rows and playlist export in the playlist panel with the application
// object: an address becomes one row of the list shown and plays, a restart
// keeps it (playable, its address as path), a rename keeps the address; the
// address dialog refuses other texts; a list exported as .m3u8 and imported
// again gives the same rows, cloud rows counted and left out.
#include "app/qmpapp.h"
#include "library/playlistfile.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "records.h"
#include "windowstub.h"
#include "ui/dialogs/scanprogressdialog.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"

#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Records the window's starts and hands imported rows to the panel, as the
// main window does.
class WindowStandIn : public WindowStub
{
public:
    QStringList starts;
    PlayListWidget* panel = nullptr;
    void slot_StartPlayFile(QString path, int) override { starts << path; }
    void slot_AddNewFileItem(FileItemInfo item) override
    {
        if (panel) panel->appendFileItem(item);
    }
};

struct Messages : UserMessageSink
{
    QStringList seen;
    void information(const QString& title, const QString& text) override { seen << title + "|" + text; }
};

using Row = QPair<QString, QString>; // path, name

} // namespace

class TestStreamRows : public QObject
{
    Q_OBJECT
    WindowStandIn window;
    Messages messages;
    std::unique_ptr<PlayListWidget> panel;
    QString libraryFile;
    QTemporaryDir media;

    std::unique_ptr<PlayListWidget> newPanel(const QString& file)
    {
        auto p = std::make_unique<PlayListWidget>();
        p->libraryFile()->setFileName(file);
        window.panel = p.get();
        return p;
    }
    PlayListCore* list() const { return panel->manager(0)->core(); }
    TreeItemDataImpl* rowOf(const QString& path) const
    {
        const QList<QModelIndex> rows = list()->model()->findLocalFiles(path);
        return rows.size() == 1 ? list()->model()->dataObject(rows.first()) : nullptr;
    }
    QList<Row> rows(int* cloud = nullptr) const
    {
        QList<Row> out;
        for (const auto& e : playlistfile::shownEntries(*list(), cloud)) out << Row(e.location, e.name);
        return out;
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
        panel = newPanel(libraryFile);
        window.starts.clear();
        messages.seen.clear();
    }
    void cleanup()
    {
        window.panel = nullptr;
        panel.reset();
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    void addressBecomesOneRowAndPlays()
    {
        const QString url = "http://127.0.0.1:9/films/The%20Clip.mkv?x=1";
        panel->openStreams({url}, true);
        TreeItemDataImpl* d = rowOf(url);
        QVERIFY(d);
        QCOMPARE(d->nick_name(), QString("The Clip.mkv"));
        QVERIFY(!d->is_link() && !d->is_folder() && d->is_video());
        QCOMPARE(window.starts, QStringList{url});
        // Opened again: the same row plays, none is added.
        panel->openStreams({url, "https://example.org/"}, true);
        QVERIFY(rowOf(url));
        QCOMPARE(window.starts, (QStringList{url, url}));
        QCOMPARE(rows().size(), 2);
        QVERIFY(rowOf("https://example.org/"));

        // A rename changes the name shown only.
        QVERIFY(list()->model()->renameItem(list()->model()->findLocalFiles(url).first(), "Evening news"));
        QCOMPARE(rowOf(url)->nick_name(), QString("Evening news"));
        QCOMPARE(rowOf(url)->path(), url);
    }

    // Kept in the library file with the address as path; after a restart
    // the row is there, playable, and still has no cover or length.
    void streamRowSurvivesARestart()
    {
        const QString url = "https://example.org/live/radio.aac";
        panel->openStreams({url}, false);
        QVERIFY(window.starts.isEmpty());
        QVERIFY(panel->saveLibrary());
        panel = newPanel(libraryFile);
        QVERIFY(panel->loadLibrary());
        TreeItemDataImpl* d = rowOf(url);
        QVERIFY(d);
        QVERIFY(d->is_exist());
        QVERIFY(d->is_audio());
        QCOMPARE(d->duration(), 0);
        list()->play(list()->model()->findLocalFiles(url).first());
        QCOMPARE(window.starts, QStringList{url});
    }

    void addressDialog()
    {
        panel->showAddressDialog();
        QInputDialog* dialog = panel->addressDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("打开网址"));
        for (const QString& bad : {QString("ftp://example.org/a.mp4"), QString("example.org/a.mp4"), QString(""),
                                   QString("https://"), QString("/home/user/a.mp4")}) {
            messages.seen.clear();
            QVERIFY2(!panel->openAddress(bad), qPrintable(bad));
            QCOMPARE(messages.seen, QStringList{"提示|请输入以 http:// 或 https:// 开头的有效网址"});
        }
        QVERIFY(rows().isEmpty());
        dialog->setTextValue("  https://example.org/a.mp4 ");
        dialog->accept();
        QVERIFY(rowOf("https://example.org/a.mp4"));
        QCOMPARE(window.starts, QStringList{"https://example.org/a.mp4"});
        QVERIFY(!dialog->isVisible());
        // Reached from the add menu.
        QTest::mouseClick(panel->findChild<QPushButton*>("pushButton_add"), Qt::LeftButton);
        QVERIFY(panel->addMenu()->findChild<QAction*>("action_open_address"));
        panel->addMenu()->close();
    }

    // Exported, then imported into a fresh library: the same files and
    // streams with the same names; cloud rows counted and left out.
    void exportThenImportGivesTheSameRows()
    {
        QStringList files;
        for (const QString& name : QStringList{"a one.mp4", "第二.mkv", "folder/c.mp3", "folder/d.mp4"}) {
            const QString path = media.path() + "/" + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            files << path;
        }
        auto top = [](const QString& path) {
            FileItemInfo r = qmptest::rec(QFileInfo(path).fileName(), QFileInfo(path).absolutePath());
            r.folder_path.clear();
            r.is_parent = true;
            return r;
        };
        FileItemInfo a = top(files[0]);
        a.duration = 95;
        FileItemInfo b = top(files[1]);
        FileItemInfo folder = qmptest::folderRec(media.path() + "/folder");
        folder.is_parent = true;
        FileItemInfo c = qmptest::rec("c.mp3", folder.path);
        FileItemInfo d = qmptest::rec("d.mp4", folder.path);
        FileItemInfo cloudHead = qmptest::folderRec("https://cloud.example.org/s?uuid=1", true);
        cloudHead.is_parent = true;
        FileItemInfo cloudFile = qmptest::rec("secret.mp4", cloudHead.path);
        cloudFile.is_link = true;
        panel->appendFileList({a, b, folder, c, d, cloudHead, cloudFile}, 0);
        panel->openStreams({"https://example.org/radio.aac"}, false);
        int cloud = 0;
        const QList<Row> before = rows(&cloud);
        QCOMPARE(before.size(), 5);
        QCOMPARE(cloud, 1);

        const QString out = media.path() + "/export/list.m3u8";
        QVERIFY(panel->exportPlaylistTo(out));
        QCOMPARE(messages.seen.last(), QString("提示|已导出 5 个文件到 %1\n1 个云加密文件未导出").arg(out));
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(bytes.startsWith("#EXTM3U\n"));
        QVERIFY(bytes.contains("#EXTINF:95,a one.mp4\n" + files[0].toUtf8() + "\n"));
        QVERIFY(!bytes.contains("secret"));
        // Written in the order shown.
        QList<Row> inFile;
        for (const auto& e : playlistfile::read(out).entries) inFile << Row(e.location, e.name);
        QCOMPARE(inFile, before);

        // A fresh library takes it in: the same rows.
        panel = newPanel(qmptest::sandboxRoot() + "/data/other.xml");
        panel->openPaths({}, {out}, false);
        QList<Row> after = rows();
        QList<Row> expected = before;
        std::sort(after.begin(), after.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(after, expected);

        // A place that cannot be written: said, nothing written.
        QVERIFY(!panel->exportPlaylistTo("/proc/no/such/list.m3u8"));
        QVERIFY(messages.seen.last().startsWith("提示|播放列表无法保存："));
    }

    void exportIsInTheListMenu()
    {
        TreeView* view = panel->manager(0)->view();
        QMenu menu;
        view->addListActions(&menu);
        QAction* exportList = menu.findChild<QAction*>("action_export_playlist");
        QVERIFY(exportList);
        QCOMPARE(exportList->text(), QString("导出为播放列表…"));
    }
};

QMP_APP_TEST_MAIN(TestStreamRows)
#include "tst_streamrows.moc"
