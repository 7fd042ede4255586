// Folder import, adding files and thumbnails through the application object,
// delivered to a stand-in for the main window.
#include "media/mediaworkers.h"
#include "app/qmpapp.h"
#include "library/thumbnailfolder.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/dialogs/scanprogressdialog.h"

#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The main window as the import sees it: what arrives, in order.
class WindowStandIn : public WindowStub
{
public:
    QStringList calls;
    QList<FileItemInfo> items;
    int previews = 0;
    // Lengths read at import, by path (all notices together).
    QVariantMap lengths;
    bool allOnGuiThread = true;
    std::function<void(const FileItemInfo&)> onItem;

    void slot_AddNewFileItem(FileItemInfo file_item) override
    {
        check();
        items << file_item;
        calls << (file_item.is_folder ? "folder " : "file ") + file_item.nick_name;
        if (onItem) onItem(file_item);
    }
    void saveLibrary() override
    {
        check();
        calls << "save";
    }
    void slot_upDatePreview() override
    {
        check();
        ++previews;
    }
    void slot_setFileDurations(QVariantMap read) override
    {
        check();
        for (auto it = read.constBegin(); it != read.constEnd(); ++it) lengths.insert(it.key(), it.value());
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

// A media path holding this text makes the worker wait forever, as a
// decoder that hangs would (a test hook of the worker); a thumbnail request
// leaves its temporary picture file, as a worker cut off while writing would.
const char kStall[] = "stall-here";
// One holding this text is opened, then the worker waits until the file
// named in QMP_MEDIA_WORKER_TEST_RELEASE exists.
const char kHold[] = "hold-here";

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QStringList leftoverParts()
{
    return QDir(thumbnailFolder()).entryList({"*.part-*"}, QDir::Files);
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT
    WindowStandIn window;
    MessageRecorder messages;
    QString clip;
    QString song;

    QMPApp* app() { return QMPApp::instance(); }
    MediaWorkers* workers() { return app()->mediaWorkers(); }

private slots:
    void initTestCase()
    {
        // Before the first worker starts: they inherit it.
        qputenv("QMP_MEDIA_WORKER_TEST_STALL", kStall);
        qputenv("QMP_MEDIA_WORKER_TEST_HOLD", kHold);
        qputenv("QMP_MEDIA_WORKER_TEST_RELEASE", QFile::encodeName(qmptest::sandboxRoot() + "/release"));
        QVERIFY2(!MediaWorkers::findProgram().isEmpty(), "the media worker program is needed");
        clip = qmptest::sandboxRoot() + "/clip.mp4";
        song = qmptest::sandboxRoot() + "/song.mp3";
        QVERIFY(qmptest::makeMedia(clip, "video", 2.0));
        QVERIFY(qmptest::makeMedia(song, "audio", 3.0));
        // The player needs no program but its own worker: no ffmpeg from here on.
        qputenv("PATH", "/nonexistent");
        app()->setWindowTargetForTesting(&window);
        setUserMessageSink(&messages);
    }
    void init()
    {
        window.calls.clear();
        window.items.clear();
        window.lengths.clear();
        window.onItem = nullptr;
        messages.messages.clear();
        workers()->setTimeLimits(10000, 30000);
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    void folderImportDeliversInScanOrderThenSaves()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/Season.1";
        for (const QString& f : {"a.mp4", "b.MP4", "x/c.mp3", ".hidden/h.mp4", "x/.h.mkv"})
            QVERIFY(touch(root + "/" + f));
        app()->importFolder(root);
        // The folder keeps its whole name; the suffix's case does not matter.
        QCOMPARE(window.calls,
                 QStringList({"folder Season.1", "file a.mp4", "file b.MP4", "folder x", "file c.mp3", "save"}));
        QVERIFY(window.allOnGuiThread);
        const QList<FileItemInfo>& it = window.items;
        QCOMPARE(it[0].path, root);
        QCOMPARE(it[1].folder_path, it[0].path);
        QCOMPARE(it[2].folder_path, it[0].path);
        QVERIFY(it[2].is_video);
        QCOMPARE(it[3].path, root + "/x");
        QCOMPARE(it[4].folder_path, it[3].path);
        QCOMPARE(it[4].path, root + "/x/c.mp3");
        QVERIFY(it[4].is_audio);
        QCOMPARE(it[4].cover_path, thumbnailPath(it[4].path));

        ScanProgressDialog* d = qmptest::scanDialog();
        QVERIFY(d);
        QVERIFY(!d->isVisible());
        QVERIFY(d->isFinished());
        QCOMPARE(okButton(d)->text(), QString("完成"));
        QCOMPARE(labelText(d, "label_title"), QString("导入目录"));
        QCOMPARE(labelText(d, "label_dirpath_note"), QString("正在从 %1 中导入文件").arg(root));
        QCOMPARE(labelText(d, "label_file_num"), QString("扫描到文件：3"));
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
        QCOMPARE(okButton(qmptest::scanDialog())->text(), QString("完成"));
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
        ScanProgressDialog* d = qmptest::scanDialog();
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

    // The thumbnails and lengths an import asked for and that have not begun
    // when it is cancelled are not made.
    void cancelledImportDropsItsWaitingFiles()
    {
        // The files of earlier tests are done first.
        QTRY_COMPARE_WITH_TIMEOUT(workers()->waitingFiles(), 0, 120000);
        workers()->setTimeLimits(10000, 120000);
        // Every worker holds a file of its own, so that nothing of the
        // import begins before the cancel.
        QTemporaryDir tmp;
        QStringList held;
        for (int i = 0; i < workers()->workerCount(); ++i) {
            held << tmp.path() + QString("/%1/%2.mp4").arg(kHold).arg(i);
            QVERIFY(QDir().mkpath(QFileInfo(held.last()).path()));
            QVERIFY(QFile::copy(clip, held.last()));
        }
        app()->addFiles(held);
        QTRY_COMPARE_WITH_TIMEOUT(workers()->workerPids(true).size(), workers()->workerCount(), 30000);

        // Readable files: each one served would bring its length.
        const QString root = tmp.path() + "/import";
        for (int d = 0; d < 3; ++d)
            for (int f = 0; f < 4; ++f) {
                const QString file = root + QString("/d%1/f%2.mp4").arg(d).arg(f);
                QVERIFY(QDir().mkpath(QFileInfo(file).path()));
                QVERIFY(QFile::copy(clip, file));
            }
        ScanProgressDialog* d = qmptest::scanDialog();
        int waitingAfterCancel = -1;
        window.onItem = [&](const FileItemInfo&) {
            if (window.items.size() != 1) return;
            QMetaObject::invokeMethod(this, [&, d] {
                okButton(d)->click(); // the cancel handler runs within
                waitingAfterCancel = workers()->waitingFiles();
            }, Qt::QueuedConnection);
        };
        window.items.clear();
        app()->importFolder(root);
        QCOMPARE(waitingAfterCancel, 0);
        QCOMPARE(workers()->waitingFiles(), 0);

        // The held files end; nothing of the import follows them.
        QFile release(qmptest::sandboxRoot() + "/release");
        QVERIFY(release.open(QIODevice::WriteOnly));
        for (const QString& h : held) QTRY_VERIFY_WITH_TIMEOUT(window.lengths.contains(h), 60000);
        QCOMPARE(workers()->waitingFiles(), 0);
        QVERIFY(workers()->workerPids(true).isEmpty());
        for (const QString& path : window.lengths.keys())
            QVERIFY2(!path.startsWith(root + "/"), qPrintable(path));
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
        ScanProgressDialog* d = qmptest::scanDialog();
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

    // The first frame as a 60 x 40 JPEG at the thumbnail path, and the
    // length, read by the worker; no ffmpeg program anywhere.
    void clipGetsThumbnailAndLength()
    {
        const QString video = qmptest::sandboxRoot() + "/clip one.mp4";
        QFile::remove(video);
        QVERIFY(QFile::copy(clip, video));
        const QString image = thumbnailPath(video);
        QFile::remove(image);
        app()->addFiles({video, video});
        QCOMPARE(window.items.size(), 2);
        QCOMPARE(window.items.first().cover_path, image);
        QCOMPARE(window.items.first().duration, int64_t(0));
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(video).toLongLong(), 2LL, 30000);
        QImageReader reader(image);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), QSize(60, 40));
        QVERIFY(image.startsWith(thumbnailFolder() + "/"));
        // testsrc draws its first frame with a colour bar at the top left.
        const QImage first(image);
        QVERIFY(first.pixelColor(3, 3) != QColor(Qt::black));
        QVERIFY(leftoverParts().isEmpty());

        // Again: the picture there is kept, the length is read again.
        const ino_t made = inodeOf(image);
        window.lengths.clear();
        const int seen = window.previews;
        app()->addFiles({video});
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(video).toLongLong(), 2LL, 30000);
        QTRY_VERIFY(window.previews > seen);
        QCOMPARE(inodeOf(image), made);
    }

    void audioGetsLengthButNoPicture()
    {
        app()->addFiles({song});
        QCOMPARE(window.items.first().cover_path, thumbnailPath(song));
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(song).toLongLong(), 3LL, 30000);
        QVERIFY(!QFileInfo::exists(thumbnailPath(song)));
    }

    // Files no decoder can read, or that hang it: no picture, no length, and
    // the next file is served as if nothing happened.
    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hangs");
        QTest::newRow("zero bytes") << "empty" << false;
        QTest::newRow("text named .mp4") << "text" << false;
        QTest::newRow("truncated") << "truncated" << false;
        QTest::newRow("pipe named .mp4") << "fifo" << false;
        QTest::newRow("decoder hangs") << "stall" << true;
    }
    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(bool, hangs);
        // A decoder that uses no processor time for 3 s is taken for hung.
        workers()->setTimeLimits(10000, 3000);
        QTemporaryDir tmp;
        QString bad = tmp.path() + "/bad.mp4";
        if (kind == "empty") {
            QVERIFY(touch(bad));
        } else if (kind == "text") {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a film\n");
        } else if (kind == "truncated") {
            QFile in(clip), out(bad);
            QVERIFY(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
            out.write(in.read(in.size() / 3));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else {
            bad = tmp.path() + "/" + kStall + ".mp4";
            QVERIFY(QFile::copy(clip, bad));
        }
        const QString good = tmp.path() + "/good.mp4";
        QVERIFY(QFile::copy(clip, good));
        const int restarts = workers()->restarts();

        app()->addFiles({bad});
        app()->addFiles({good});
        // A pipe is no regular file and never becomes a row.
        QCOMPARE(window.items.size(), kind == "fifo" ? 1 : 2);
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(good).toLongLong(), 2LL, 60000);
        QCOMPARE(QImage(thumbnailPath(good)).size(), QSize(60, 40));
        if (hangs) {
            // Ended at the limit and replaced, tried once more after the
            // rest, and given up after the second time.
            QTRY_COMPARE_WITH_TIMEOUT(workers()->restarts(), restarts + 2, 60000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(workers()->waitingFiles(), 0, 20000);
        QTRY_VERIFY(workers()->workerPids(true).isEmpty());
        QVERIFY(!window.lengths.contains(bad));
        QVERIFY(!QFileInfo::exists(thumbnailPath(bad)));
        QCOMPARE(workers()->restarts(), restarts + (hangs ? 2 : 0));
        // The temporary picture of the worker cut off is gone with it.
        QVERIFY(leftoverParts().isEmpty());
        // The workers still serve.
        window.lengths.clear();
        QFile::remove(thumbnailPath(good));
        app()->addFiles({good});
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(good).toLongLong(), 2LL, 60000);
    }

    // A worker killed from outside in the middle of a request: a fresh one
    // serves the next file at once, and the file it had is tried once more
    // after the rest; killed again, it is given up.
    void workerKilledMidRequest()
    {
        QTRY_COMPARE_WITH_TIMEOUT(workers()->waitingFiles(), 0, 60000);
        workers()->setTimeLimits(10000, 120000);
        QTemporaryDir tmp;
        const QString stuck = tmp.path() + "/" + kStall + "-kill.mp4";
        QVERIFY(QFile::copy(clip, stuck));
        const int restarts = workers()->restarts();
        app()->addFiles({stuck});
        // Once the request is in a worker's hands, that worker is killed.
        QTRY_COMPARE_WITH_TIMEOUT(workers()->workerPids(true).size(), 1, 20000);
        // The stuck file's worker, known before another file can be in the
        // hands of a second one.
        const qint64 first = workers()->workerPids(true).first();
        const QString good = tmp.path() + "/after.mp4";
        QVERIFY(QFile::copy(clip, good));
        app()->addFiles({good});
        ::kill(pid_t(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(workers()->restarts() > restarts, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(window.lengths.value(good).toLongLong(), 2LL, 60000);
        // The second try, in the hands of another worker.
        QTRY_VERIFY_WITH_TIMEOUT(!workers()->workerPids(true).isEmpty() &&
                                     !workers()->workerPids(true).contains(first),
                                 20000);
        ::kill(pid_t(workers()->workerPids(true).first()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(workers()->restarts(), restarts + 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(workers()->workerPids(true).isEmpty(), 60000);
        QCOMPARE(workers()->waitingFiles(), 0);
        QVERIFY(!window.lengths.contains(stuck));
        QVERIFY(!QFileInfo::exists(thumbnailPath(stuck)));
        QVERIFY(leftoverParts().isEmpty());
    }

    // The workers run at the lowest CPU and I/O priority.
    void workersRunLow()
    {
        app()->addFiles({clip});
        QTRY_VERIFY(!workers()->workerPids().isEmpty());
        for (qint64 pid : workers()->workerPids()) {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            QVERIFY(stat.open(QIODevice::ReadOnly));
            const QList<QByteArray> f = stat.readAll().split(' ');
            QVERIFY(f.size() > 18);
            QCOMPARE(f[18].toInt(), 19); // nice
        }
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
        // Our own folder closed to our own writing gets pictures again.
        QVERIFY(::chmod(QFile::encodeName(own).constData(), 0500) == 0);
        QCOMPARE(openThumbnailFolder(temp2.path()), own);
        QVERIFY(::lstat(QFile::encodeName(own).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // Last: quitting ends the workers, a request in hand included, at once.
    void quitEndsTheWorkers()
    {
        workers()->setTimeLimits(10000, 120000);
        QTemporaryDir tmp;
        const QString stuck = tmp.path() + "/" + kStall + "-quit.mp4";
        QVERIFY(touch(stuck));
        app()->addFiles({stuck});
        QTRY_VERIFY(!workers()->workerPids().isEmpty());
        const QList<qint64> pids = workers()->workerPids();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, app(), [this] { app()->quitApp(); });
        QCOMPARE(app()->exec(), 0);
        QVERIFY(workers()->isStopped());
        QVERIFY(workers()->workerPids().isEmpty());
        for (qint64 pid : pids) QVERIFY(::kill(pid_t(pid), 0) != 0); // gone and reaped
        QVERIFY(clock.elapsed() < 60000);
    }
};

QMP_APP_TEST_MAIN(TestImport)
#include "tst_import.moc"
