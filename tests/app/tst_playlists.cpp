// Playlist files and stream addresses through the application object, to a
// stand-in for the main window: a playlist imports its entries in order with
// the progress dialog (names from #EXTINF, streams as rows, what cannot be
// imported counted), one level only, a large one can be cancelled; the
// command line's addresses and playlists reach the window as such.
#include "app/qmpapp.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/dialogs/scanprogressdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

namespace {

class WindowStandIn : public WindowStub
{
public:
    QStringList calls;
    QList<FileItemInfo> items;
    std::function<void(const FileItemInfo&)> onItem;

    void slot_AddNewFileItem(FileItemInfo item) override
    {
        items << item;
        calls << "row " + item.nick_name;
        if (onItem) onItem(item);
    }
    void saveLibrary() override { calls << "save"; }
    void openPaths(const QStringList& files, const QStringList& folders, bool playFirst) override
    {
        calls << QString("open files=%1 imports=%2 %3").arg(files.join(','), folders.join(','), playFirst ? "play" : "");
    }
    void openStreams(const QStringList& addresses, bool playFirst) override
    {
        calls << QString("streams %1 %2").arg(addresses.join(','), playFirst ? "play" : "");
    }
};

class MessageRecorder : public UserMessageSink
{
public:
    QStringList messages;
    void information(const QString& title, const QString& text) override { messages << title + "|" + text; }
};

QString write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return path;
}

QString labelText(const char* name)
{
    QLabel* l = qmptest::scanDialog()->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

} // namespace

class TestPlaylists : public QObject
{
    Q_OBJECT
    WindowStandIn window;
    MessageRecorder messages;
    QTemporaryDir dir;
    QString clip, song;
    // Closes the progress dialog once the import has ended (it stays open
    // to say what was not imported).
    QTimer closer;

    QMPApp* app() { return QMPApp::instance(); }

private slots:
    void initTestCase()
    {
        clip = dir.path() + "/media/clip.mp4";
        song = dir.path() + "/media/song.mp3";
        QVERIFY(QDir().mkpath(dir.path() + "/media"));
        QVERIFY(qmptest::makeMedia(clip, "video", 1.0));
        QVERIFY(qmptest::makeMedia(song, "audio", 1.0));
        app()->setWindowTargetForTesting(&window);
        setUserMessageSink(&messages);
        connect(&closer, &QTimer::timeout, this, [] {
            ScanProgressDialog* d = qmptest::scanDialog();
            if (d && d->isVisible() && d->isFinished()) d->findChild<QPushButton*>("pushButton_ok")->click();
        });
        closer.start(50);
    }
    void init()
    {
        window.calls.clear();
        window.items.clear();
        window.onItem = nullptr;
        messages.messages.clear();
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    // Relative, absolute, file://, missing, http(s), itself, another
    // playlist, a text file, an unreadable file, another protocol and a
    // non-UTF-8 name: the usable entries in order with their names, the
    // others counted once in the dialog.
    void entriesInOrderAndTheRestCounted()
    {
        const QString lists = dir.path() + "/lists";
        write(lists + "/other.m3u", clip.toUtf8() + "\n");
        write(lists + "/notes.txt", "text");
        const QString locked = write(lists + "/locked.mp4", "x");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        const bool rootReadsAll = ::geteuid() == 0;
        const QByteArray text = "#EXTM3U\n"
                                "#EXTINF:1,Song from the list\n"
                                "../media/song.mp3\n" +
                                clip.toUtf8() + "\n"
                                "#EXTINF:-1,Radio\n"
                                "https://example.org/live/radio.aac\n"
                                "file://" + clip.toUtf8() + "\n"
                                "missing.mp4\n"
                                "list.m3u\n"
                                "other.m3u\n"
                                "notes.txt\n"
                                "locked.mp4\n"
                                "rtsp://example.org/cam\n"
                                "caf\xE9.mp4\n";
        const QString list = write(lists + "/list.m3u", text);
        app()->importFolder(list);
        QStringList rows{"row Song from the list", "row clip.mp4", "row Radio", "row clip.mp4"};
        if (rootReadsAll) rows << "row locked.mp4";
        QCOMPARE(window.calls, rows + QStringList{"save"});
        QCOMPARE(window.items[0].path, song);
        QVERIFY(window.items[0].is_audio);
        QCOMPARE(window.items[1].path, clip);
        QVERIFY(window.items[1].folder_path.isEmpty());
        QCOMPARE(window.items[2].path, QString("https://example.org/live/radio.aac"));
        QVERIFY(window.items[2].cover_path.isEmpty());
        QCOMPARE(window.items[2].duration, 0);
        // missing, list.m3u (itself), other.m3u, notes.txt, rtsp, café and (unless root) locked.
        const int notImported = rootReadsAll ? 6 : 7;
        QCOMPARE(labelText("label_title"), QString("导入播放列表"));
        QCOMPARE(labelText("label_note"), QString("%1 个条目未导入：文件不存在、无法读取或不是媒体文件").arg(notImported));
    }

    // A .pls file: entries by their number, titles as names.
    void plsFile()
    {
        const QString list = write(dir.path() + "/pl/list.pls", "[playlist]\nFile2=" + song.toUtf8() +
                                                                    "\nTitle2=Two\nFile1=" + clip.toUtf8() +
                                                                    "\nTitle1=One\nNumberOfEntries=2\n");
        app()->importFolder(list);
        QCOMPARE(window.calls, (QStringList{"row One", "row Two", "save"}));
    }

    void unreadablePlaylistIsCounted()
    {
        app()->importFolder(dir.path() + "/gone.m3u");
        QCOMPARE(window.calls, QStringList{"save"});
        QCOMPARE(labelText("label_note"), QString("1 个条目未导入：文件不存在、无法读取或不是媒体文件"));
    }

    // 100,000 entries import like a folder: the dialog can stop it, and
    // nothing arrives after the cancel.
    void largePlaylistCanBeCancelled()
    {
        QByteArray text = "#EXTM3U\n";
        for (int i = 0; i < 100000; ++i) text += clip.toUtf8() + "\n";
        const QString list = write(dir.path() + "/big/big.m3u8", text);
        QVERIFY(QFileInfo(list).size() > 1000000);
        ScanProgressDialog* d = qmptest::scanDialog();
        bool cancelled = false;
        int late = 0;
        window.onItem = [&](const FileItemInfo&) {
            if (cancelled) ++late;
            if (window.items.size() != 1) return;
            QMetaObject::invokeMethod(this, [&, d] {
                cancelled = true;
                d->findChild<QPushButton*>("pushButton_ok")->click();
            }, Qt::QueuedConnection);
        };
        app()->importFolder(list);
        QVERIFY(cancelled);
        QCOMPARE(late, 0);
        QVERIFY(window.items.size() < 100000);
        QCOMPARE(window.calls.last(), QString("save"));
    }

    // The add-files dialog's choice: files at once, then each playlist.
    void addFilesImportsPlaylistsAfterTheFiles()
    {
        const QString list = write(dir.path() + "/add/one.m3u8", "#EXTINF:1,Listed\n" + clip.toUtf8() + "\n");
        app()->addFiles({list, song});
        QCOMPARE(window.calls, (QStringList{"row song.mp3", "row Listed", "save"}));
    }

    // From outside (command line, another start, a drop): addresses become
    // stream rows, playlists import like folders; the first file plays
    // before any stream.
    void openPathsSortsStreamsAndPlaylists()
    {
        const QString list = write(dir.path() + "/open/l.pls", "[playlist]\nFile1=" + clip.toUtf8() + "\n");
        app()->openPaths({"http://example.org/a.mkv", list, clip});
        QCOMPARE(window.calls, (QStringList{"streams http://example.org/a.mkv ",
                                            "open files=" + clip + " imports=" + list + " play"}));
        window.calls.clear();
        app()->openPaths({"https://example.org/b.mp4"});
        QCOMPARE(window.calls, QStringList{"streams https://example.org/b.mp4 play"});
        QVERIFY(messages.messages.isEmpty());
    }
};

QMP_APP_TEST_MAIN(TestPlaylists)
#include "tst_playlists.moc"
