// Folder import, adding files and thumbnails through the application object,
// delivered to a stand-in for the main window.
#include "app/qmpapp.h"
#include "library/thumbnailfolder.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "ui/dialogs/scanprogressdialog.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The main window as the import sees it: what arrives, in order.
class WindowStandIn : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    QList<FileItemInfo> items;
    int previews = 0;
    bool allOnGuiThread = true;
    std::function<void(const FileItemInfo&)> onItem;

public slots:
    void slot_AddNewFileItem(FileItemInfo file_item)
    {
        check();
        items << file_item;
        calls << (file_item.is_folder ? "folder " : "file ") + file_item.nick_name;
        if (onItem) onItem(file_item);
    }
    void saveLibrary()
    {
        check();
        calls << "save";
    }
    void slot_upDatePreview()
    {
        check();
        ++previews;
    }

private:
    void check()
    {
        if (QThread::currentThread() != qApp->thread()) allOnGuiThread = false;
    }
};

class MessageRecorder : public UserMessageSink
{
public:
    QStringList messages;
    void information(const QString& title, const QString& text) override { messages << title + "|" + text; }
};

bool touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

QString labelText(ScanProgressDialog* d, const char* name)
{
    QLabel* l = d->findChild<QLabel*>(name);
    return l ? l->text() : QString("<no %1>").arg(name);
}

QPushButton* okButton(ScanProgressDialog* d) { return d->findChild<QPushButton*>("pushButton_ok"); }

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT
    WindowStandIn window;
    MessageRecorder messages;
    QString realFfmpeg;
    QString binDir;
    QString ffmpegLog;
    QByteArray originalPath;

    QMPApp* app() { return QMPApp::instance(); }

    // A stand-in for ffmpeg on PATH that notes each run's arguments (one per
    // line, then "---") and then does what body says.
    void installFakeFfmpeg(const QString& body)
    {
        const QString script = binDir + "/ffmpeg";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '%1'\necho --- >> '%1'\n%2\n")
                    .arg(ffmpegLog, body)
                    .toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QFile::remove(ffmpegLog);
        qputenv("PATH", binDir.toUtf8());
    }

private slots:
    void initTestCase()
    {
        realFfmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!realFfmpeg.isEmpty(), "ffmpeg is needed (Debian package ffmpeg)");
        binDir = qmptest::sandboxRoot() + "/bin";
        ffmpegLog = qmptest::sandboxRoot() + "/ffmpeg-runs.txt";
        QVERIFY(QDir().mkpath(binDir));
        originalPath = qgetenv("PATH");
        app()->setWindowTargetForTesting(&window);
        setUserMessageSink(&messages);
    }
    void init()
    {
        window.calls.clear();
        window.items.clear();
        window.onItem = nullptr;
        messages.messages.clear();
        // No converter unless a test installs one.
        QFile::remove(binDir + "/ffmpeg");
        qputenv("PATH", binDir.toUtf8());
    }
    void cleanupTestCase()
    {
        setUserMessageSink(nullptr);
        qputenv("PATH", originalPath);
    }

    void folderImportDeliversInScanOrderThenSaves()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/Season.1";
        for (const QString& f : {"a.mp4", "b.MP4", "x/c.mp3", ".hidden/h.mp4", "x/.h.mkv"})
            QVERIFY(touch(root + "/" + f));
        app()->importFolder(root);
        QCOMPARE(window.calls, QStringList({"folder Season", "file a.mp4", "folder x", "file c.mp3", "save"}));
        QVERIFY(window.allOnGuiThread);
        const QList<FileItemInfo>& it = window.items;
        QCOMPARE(it[0].path, root);
        QCOMPARE(it[1].folder_path, it[0].path);
        QCOMPARE(it[2].path, root + "/x");
        QCOMPARE(it[3].folder_path, it[2].path);
        QCOMPARE(it[3].path, root + "/x/c.mp3");
        QVERIFY(it[3].is_audio);
        QCOMPARE(it[3].cover_path, thumbnailPath(it[3].path));

        ScanProgressDialog* d = app()->getScanDialog();
        QVERIFY(d);
        QVERIFY(!d->isVisible());
        QVERIFY(d->isFinished());
        QCOMPARE(okButton(d)->text(), QString("完成"));
        QCOMPARE(labelText(d, "label_title"), QString("导入目录"));
        QCOMPARE(labelText(d, "label_dirpath_note"), QString("正在从 %1 中导入文件").arg(root));
        QCOMPARE(labelText(d, "label_file_num"), QString("扫描到文件：2"));
        QCOMPARE(labelText(d, "label_dir_num"), QString("扫描到目录：2"));
        QCOMPARE(d->windowModality(), Qt::ApplicationModal);
        QVERIFY(d->windowFlags() & Qt::FramelessWindowHint);
    }

    // A folder handed over while another import runs is imported after it.
    void folderArrivingDuringAnImportWaitsForItsTurn()
    {
        QTemporaryDir tmp;
        QVERIFY(touch(tmp.path() + "/first/a.mp4"));
        QVERIFY(touch(tmp.path() + "/second/b.mp4"));
        window.onItem = [&](const FileItemInfo&) {
            window.onItem = nullptr;
            app()->importFolder(tmp.path() + "/second");
        };
        app()->importFolder(tmp.path() + "/first");
        QTRY_COMPARE(window.calls, QStringList({"folder first", "file a.mp4", "save", "folder second",
                                                "file b.mp4", "save"}));
    }

    void emptyRootStillFinishesAndSaves()
    {
        QTemporaryDir tmp;
        QVERIFY(touch(tmp.path() + "/notes.txt"));
        QVERIFY(touch(tmp.path() + "/deep/er/cover.jpg"));
        app()->importFolder(tmp.path());
        QCOMPARE(window.calls, QStringList{"save"});
        QCOMPARE(okButton(app()->getScanDialog())->text(), QString("完成"));
    }

    // More records than one delivery batch holds: all arrive, in scan order.
    void largeImportArrivesWholeAndInOrder()
    {
        QTemporaryDir tmp;
        QStringList expected;
        for (int d = 0; d < 3; ++d) {
            expected << QString("folder d%1").arg(d);
            for (int f = 0; f < 1500; ++f) {
                const QString name = QString::asprintf("f%04d.mkv", f);
                QVERIFY(touch(tmp.path() + QString("/d%1/").arg(d) + name));
                expected << "file " + name;
            }
        }
        expected << "save";
        app()->importFolder(tmp.path());
        QCOMPARE(window.calls.size(), expected.size());
        QCOMPARE(window.calls, expected);
    }

    void cancelDuringLargeScanDeliversNothingAfterTheHandler()
    {
        QTemporaryDir tmp;
        const int total = 200 * 30;
        for (int d = 0; d < 200; ++d)
            for (int f = 0; f < 30; ++f) QVERIFY(touch(tmp.path() + QString("/d%1/f%2.mp4").arg(d, 3, 10, QChar('0')).arg(f)));
        ScanProgressDialog* d = app()->getScanDialog();
        bool handled = false;
        int late = 0;
        bool escapeIgnored = false;
        QMetaObject::Connection c = connect(d, &ScanProgressDialog::sig_StopScanManual, this, [&] { handled = true; });
        window.onItem = [&](const FileItemInfo&) {
            if (handled) ++late;
            if (window.items.size() != 1) return;
            QMetaObject::invokeMethod(this, [&, d] {
                // Escape does not close the dialog while the import runs.
                QTest::keyClick(d, Qt::Key_Escape);
                escapeIgnored = d->isVisible() && !d->isFinished();
                okButton(d)->click();
            }, Qt::QueuedConnection);
        };
        app()->importFolder(tmp.path());
        disconnect(c);
        QVERIFY(handled);
        QVERIFY(escapeIgnored);
        QCOMPARE(late, 0);
        QVERIFY(window.items.size() < total);
        QCOMPARE(window.calls.last(), QString("save"));
        QCOMPARE(okButton(d)->text(), QString("完成"));
        QVERIFY(!d->isVisible());
    }

    // The thumbnails an import asked for and that have not begun when it is
    // cancelled are not made.
    void cancelledImportStartsNoMoreConversions()
    {
        installFakeFfmpeg("sleep 0.3");
        QTemporaryDir tmp;
        for (int d = 0; d < 10; ++d)
            for (int f = 0; f < 30; ++f) QVERIFY(touch(tmp.path() + QString("/d%1/f%2.mp4").arg(d).arg(f)));
        ScanProgressDialog* d = app()->getScanDialog();
        int atCancel = -1;
        window.onItem = [&](const FileItemInfo&) {
            if (window.items.size() != 1) return;
            QMetaObject::invokeMethod(this, [&, d] {
                okButton(d)->click(); // the cancel handler runs within
                atCancel = readLines(ffmpegLog).count("---");
            }, Qt::QueuedConnection);
        };
        app()->importFolder(tmp.path());
        QVERIFY(atCancel >= 0);
        QVERIFY(window.items.size() < 310);
        // At most the conversions under way at the cancel (one per pool
        // thread) still run; nothing further starts (each takes 0.3 s: the
        // 300 files would go on for many seconds).
        QTest::qWait(1500);
        const int runs = readLines(ffmpegLog).count("---");
        QVERIFY2(runs <= atCancel + QThread::idealThreadCount(),
                 qPrintable(QString("%1 at the cancel, %2 now").arg(atCancel).arg(runs)));
        QTest::qWait(1000);
        QCOMPARE(readLines(ffmpegLog).count("---"), runs);
    }

    void dialogMovesByItsTitleStripOnly()
    {
        ScanProgressDialog d;
        d.beginImport("/x", "云加密链接");
        QCOMPARE(labelText(&d, "label_title"), QString("导入云加密链接"));
        QCOMPARE(okButton(&d)->text(), QString("取消导入"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QWidget* title = d.findChild<QWidget*>("widget_title");
        QCOMPARE(title->height(), 40);
        const QPoint inTitle = d.mapToGlobal(QPoint(100, 39));
        const QPoint below = d.mapToGlobal(QPoint(100, 40));
        QVERIFY(d.isMoveArea(inTitle.x(), inTitle.y()));
        QVERIFY(!d.isMoveArea(below.x(), below.y()));
        QVERIFY(!d.isTopEdge(inTitle.x(), d.mapToGlobal(QPoint(0, 0)).y()));
        // Once finished, the dialog closes as dialogs do.
        d.slot_ImportFinished();
        QVERIFY(!d.isVisible());
    }

    void unstorablePathsAreLeftOutAndTold()
    {
        QTemporaryDir tmp;
        const QString good = tmp.path() + "/good.mp4";
        const QString bad = tmp.path() + "/bad\x01.mp4";
        QVERIFY(touch(good));
        QVERIFY(touch(bad));
        app()->addFiles({bad, good});
        QCOMPARE(window.calls, QStringList{"file good.mp4"});
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY(messages.messages.first().startsWith("提示|1 "));

        // The folder import says so in its dialog, which then waits for "完成".
        window.calls.clear();
        ScanProgressDialog* d = app()->getScanDialog();
        QTimer::singleShot(0, this, [&] {
            QTRY_VERIFY(d->isFinished());
            QVERIFY(d->isVisible());
            QVERIFY(labelText(d, "label_note").startsWith("1 "));
            okButton(d)->click();
        });
        app()->importFolder(tmp.path());
        QCOMPARE(window.calls, QStringList({"folder " + QFileInfo(tmp.path()).fileName(), "file good.mp4", "save"}));
        QVERIFY(!d->isVisible());
    }

    // "添加文件" takes regular files only: a pipe, or a link to a pipe or a
    // device, is not added.
    void addFilesTakesRegularFilesOnly()
    {
        QTemporaryDir tmp;
        const QString good = tmp.path() + "/good.mp4";
        QVERIFY(touch(good));
        QCOMPARE(::mkfifo(QFile::encodeName(tmp.path() + "/pipe.mp4").constData(), 0600), 0);
        QVERIFY(QFile::link(tmp.path() + "/pipe.mp4", tmp.path() + "/to-pipe.mp4"));
        QVERIFY(QFile::link("/dev/zero", tmp.path() + "/to-zero.mp4"));
        app()->addFiles({tmp.path() + "/pipe.mp4", tmp.path() + "/to-pipe.mp4", tmp.path() + "/to-zero.mp4", good});
        QCOMPARE(window.calls, QStringList{"file good.mp4"});
        QCOMPARE(messages.messages.size(), 0);
    }

    void sameFileTwiceRunsFfmpegOnce()
    {
        qputenv("PATH", originalPath);
        const QString video = qmptest::sandboxRoot() + "/clip one.mp4";
        QVERIFY(qmptest::makeMedia(video, "video", 0.5));
        installFakeFfmpeg(QString("exec '%1' \"$@\"").arg(realFfmpeg));

        const QString image = thumbnailPath(video);
        QFile::remove(image);
        const int first = window.previews;
        app()->addFiles({video, video});
        QCOMPARE(window.items.size(), 2);
        QCOMPARE(window.items.first().cover_path, image);
        // A notice of an earlier test's batch may come first: wait for the
        // complete picture, then for this batch's notice.
        QTRY_COMPARE_WITH_TIMEOUT(QImage(image).size(), QSize(60, 40), 60000);
        QTRY_VERIFY(window.previews > first);
        QCOMPARE(readLines(ffmpegLog).count("---"), 1);
        // Exactly these arguments, as a list (the space in the name stays).
        QCOMPARE(readLines(ffmpegLog),
                 QStringList({"-nostdin", "-protocol_whitelist", "file", "-i", video, "-ss", "00:00:00", "-vf",
                              "scale=60:40", "-vframes", "1", image, "-y", "---"}));
        QVERIFY(image.startsWith(thumbnailFolder() + "/"));

        const int seen = window.previews;
        app()->addFiles({video});
        QTRY_VERIFY(window.previews > seen);
        QCOMPARE(readLines(ffmpegLog).count("---"), 1);
    }

    void missingFfmpegLeavesCoverPathNamingAMissingImage()
    {
        QTemporaryDir tmp;
        const QString song = tmp.path() + "/song.mp3";
        QVERIFY(touch(song));
        const int seen = window.previews;
        app()->addFiles({song});
        QCOMPARE(window.items.size(), 1);
        QCOMPARE(window.items.first().cover_path, thumbnailPath(song));
        QTRY_VERIFY(window.previews > seen);
        QVERIFY(!QFileInfo::exists(window.items.first().cover_path));
    }

    // A conversion that never ends is stopped at its time limit, leaves no
    // picture behind, and the next ones still run.
    void hungConversionIsEnded()
    {
        installFakeFfmpeg("exec /bin/sleep 600");
        app()->setPreviewTimeLimit(300);
        QTemporaryDir tmp;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << tmp.path() + QString("/stuck%1.mp4").arg(i);
            QVERIFY(touch(files.last()));
        }
        const int seen = window.previews;
        app()->addFiles(files);
        QTRY_VERIFY_WITH_TIMEOUT(window.previews > seen && readLines(ffmpegLog).count("---") == 3, 20000);
        for (const QString& f : files) QVERIFY(!QFileInfo::exists(thumbnailPath(f)));
        app()->setPreviewTimeLimit(30000);
    }

    void thumbnailFolderIsPrivate()
    {
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(thumbnailFolder()).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // Somebody put a link where the folder would be: it is not used.
        QTemporaryDir temp, elsewhere;
        const QString stable = temp.path() + "/quillmediaplayer-thumbnails-" + QString::number(::geteuid());
        QVERIFY(QFile::link(elsewhere.path(), stable));
        const QString chosen = openThumbnailFolder(temp.path());
        QVERIFY(chosen != stable);
        QVERIFY(chosen.startsWith(temp.path() + "/"));
        QVERIFY(::lstat(QFile::encodeName(chosen).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        // Our own folder left open to others is closed again.
        QTemporaryDir temp2;
        const QString own = temp2.path() + "/quillmediaplayer-thumbnails-" + QString::number(::geteuid());
        QVERIFY(::mkdir(QFile::encodeName(own).constData(), 0777) == 0);
        QCOMPARE(openThumbnailFolder(temp2.path()), own);
        QVERIFY(::lstat(QFile::encodeName(own).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // Last: the application quits.
    void quitEndsWaitingWorkersAtOnce()
    {
        QMetaObject::invokeMethod(app(), "slot_LoadPreview");
        QCOMPARE(app()->runningPreviewWorkers(), 2);
        QTimer::singleShot(0, app(), [this] { app()->quitApp(); });
        QCOMPARE(app()->exec(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(app()->runningPreviewWorkers(), 0, 2000);
    }
};

QMP_APP_TEST_MAIN(TestImport)
#include "tst_import.moc"
