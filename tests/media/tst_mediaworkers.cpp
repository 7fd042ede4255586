// The media workers under pressure: a busy machine, files that leave one list
// or move while a worker reads them, media files that are really lists of
// other files, frames too large for a worker, and what killed workers leave.
#include "app/qmpapp.h"
#include "library/playlistcore.h"
#include "library/thumbnailfolder.h"
#include "media/framecache.h"
#include "media/mediaworkers.h"
#include "qmptest.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A media path holding this text is opened, then its worker waits until the
// release file exists (a test hook of the worker).
const char kHold[] = "hold-here";

// The lengths a set of workers reported, by path.
struct Lengths : QObject
{
    QVariantMap seen;
    explicit Lengths(MediaWorkers* w)
    {
        connect(w, &MediaWorkers::filesDone, this, [this](QVariantMap lengths) {
            for (auto it = lengths.constBegin(); it != lengths.constEnd(); ++it) seen.insert(it.key(), it.value());
        });
    }
    qint64 of(const QString& path) const { return seen.value(path, -1).toLongLong(); }
};

FileItemInfo fileRow(const QString& path)
{
    FileItemInfo r;
    newFileItem(r);
    r.path = path;
    r.nick_name = QFileInfo(path).fileName();
    r.folder_path = QFileInfo(path).path();
    r.cover_path = thumbnailPath(path);
    r.is_video = true;
    return r;
}

FileItemInfo folderRow(const QString& path)
{
    FileItemInfo r;
    newFileItem(r);
    r.path = r.folder_path = path;
    r.nick_name = r.folder_nick_name = QFileInfo(path).fileName();
    r.is_folder = true;
    return r;
}

bool hasPicture(const QString& media) { return QImage(thumbnailPath(media)).size() == QSize(60, 40); }

QStringList leftoverParts() { return QDir(thumbnailFolder()).entryList({"*.part-*"}, QDir::Files); }

// Busy processes at normal priority, ended with the object.
struct CpuHogs
{
    std::vector<std::unique_ptr<QProcess>> hogs;
    explicit CpuHogs(int n)
    {
        for (int i = 0; i < n; ++i) {
            hogs.emplace_back(new QProcess);
            hogs.back()->start("/bin/sh", {"-c", "while :; do :; done"});
        }
    }
    bool running() const
    {
        for (const auto& h : hogs)
            if (!h->waitForStarted(10000)) return false;
        return true;
    }
    ~CpuHogs()
    {
        for (auto& h : hogs) {
            h->kill();
            h->waitForFinished(10000);
        }
    }
};

} // namespace

class TestMediaWorkers : public QObject
{
    Q_OBJECT
    QString clip;
    QTemporaryDir tmp;
    QString releaseFile;
    int copies = 0;

    QMPApp* app() { return QMPApp::instance(); }
    MediaWorkers* workers() { return app()->mediaWorkers(); }

    // A fresh copy of the clip (so a fresh picture is made for it).
    QString copyOfClip(const QString& folder, const QString& name = QString())
    {
        QDir().mkpath(folder);
        const QString path = folder + "/" + (name.isEmpty() ? QString("copy%1.mp4").arg(++copies) : name);
        QFile::remove(thumbnailPath(path));
        return QFile::copy(clip, path) ? path : QString();
    }

    // Every worker of the application but `spare` takes a held file; returns
    // their process ids once they all hold one.
    QList<qint64> holdWorkers(int spare = 0)
    {
        QFile::remove(releaseFile);
        const int n = workers()->workerCount() - spare;
        const QString folder = tmp.path() + QString("/%1-%2").arg(kHold).arg(++copies);
        for (int i = 0; i < n; ++i) workers()->queueFile(copyOfClip(folder), 0);
        QDeadlineTimer deadline(60000);
        while (workers()->workerPids(true).size() < n && !deadline.hasExpired()) QTest::qWait(20);
        return workers()->workerPids(true);
    }
    // Every held worker goes on.
    void release()
    {
        QFile f(releaseFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        // Before the first worker starts: they inherit it.
        QVERIFY(tmp.isValid());
        releaseFile = tmp.path() + "/release";
        qputenv("QMP_MEDIA_WORKER_TEST_HOLD", kHold);
        qputenv("QMP_MEDIA_WORKER_TEST_RELEASE", QFile::encodeName(releaseFile));
        QVERIFY2(!MediaWorkers::findProgram().isEmpty(), "the media worker program is needed");
        clip = tmp.path() + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 2.0));
        // Held workers use no processor time: they must not be taken for hung.
        workers()->setTimeLimits(10000, 300000);
    }

    // Workers at the lowest priority, starved by busy processes at normal
    // priority, still give every file its picture and length: they are
    // limited by the processor time they use, not by the clock.
    void busyMachineStillGivesEveryFileItsCoverAndLength()
    {
        MediaWorkers w(QThread::idealThreadCount());
        Lengths lengths(&w);
        CpuHogs hogs(2 * QThread::idealThreadCount());
        QVERIFY(hogs.running());
        QStringList files;
        for (int i = 0; i < 2; ++i) files << copyOfClip(tmp.path() + "/busy");
        for (const QString& f : files) w.queueFile(f, 0);
        for (const QString& f : files) {
            QTRY_COMPARE_WITH_TIMEOUT(lengths.of(f), 2LL, 150000);
            QVERIFY2(hasPicture(f), qPrintable(f));
        }
        QCOMPARE(w.restarts(), 0);
    }

    // Without the worker program the files asked for end without a
    // picture or a length; the program is looked for again a moment later
    // (one installed meanwhile is used).
    void missingWorkerProgramIsLookedForAgain()
    {
        const QByteArray real = qgetenv("QMP_MEDIA_WORKER");
        qputenv("QMP_MEDIA_WORKER", QFile::encodeName(tmp.path() + "/no-worker"));
        MediaWorkers w(1);
        Lengths lengths(&w);
        QSignalSpy done(&w, &MediaWorkers::filesDone);
        QStringList files;
        for (int i = 0; i < 20; ++i) files << copyOfClip(tmp.path() + "/missing");
        for (const QString& f : files) w.queueFile(f, 0);
        QTRY_VERIFY_WITH_TIMEOUT(w.waitingFiles() == 0 && done.count() > 0, 60000);
        for (const QString& f : files) {
            QCOMPARE(lengths.of(f), -1LL);
            QVERIFY(!hasPicture(f));
        }
        qputenv("QMP_MEDIA_WORKER", real);
        // Files asked for from now on: one of them finds the program.
        QString found;
        QDeadlineTimer deadline(120000);
        QStringList later;
        while (found.isEmpty() && !deadline.hasExpired()) {
            later << copyOfClip(tmp.path() + "/missing");
            w.queueFile(later.last(), 0);
            QTest::qWait(100);
            for (const QString& f : later)
                if (lengths.of(f) == 2) found = f;
        }
        QVERIFY(!found.isEmpty());
        QVERIFY(hasPicture(found));
    }

    // A file deleted from one list still gets its picture and length for
    // the row of it in another list.
    void fileDeletedFromOneListStillGetsItsCover()
    {
        Lengths lengths(workers());
        const QList<qint64> held = holdWorkers();
        QCOMPARE(held.size(), workers()->workerCount());
        const QString path = copyOfClip(tmp.path() + "/lists");
        PlayListCore one, other;
        const FileItemInfo inOne = fileRow(path);
        const FileItemInfo inOther = fileRow(path);
        one.addItem(inOne);
        other.addItem(inOther);
        workers()->queueFile(path, 0);
        one.remove(one.findByUuid(inOne.uuid));
        QVERIFY(workers()->isWaiting(path));
        release();
        QTRY_COMPARE_WITH_TIMEOUT(lengths.of(path), 2LL, 60000);
        QVERIFY(hasPicture(path));
        // Gone from the last list while waiting: it is not read.
        const QList<qint64> heldAgain = holdWorkers();
        const QString gone = copyOfClip(tmp.path() + "/lists");
        const FileItemInfo row = fileRow(gone);
        other.addItem(row);
        workers()->queueFile(gone, 0);
        other.remove(other.findByUuid(row.uuid));
        QVERIFY(!workers()->isWaiting(gone));
        QCOMPARE(heldAgain.size(), workers()->workerCount());
        release();
        QTRY_VERIFY_WITH_TIMEOUT(workers()->workerPids(true).isEmpty() && workers()->waitingFiles() == 0, 60000);
    }

    // A folder renamed while a worker reads one of its files and another
    // waits: the waiting one is asked for under its new name only, the
    // picture made under the old name moves to the new one (none is left
    // behind), and the window's thread copies nothing.
    void folderRenamedDuringAWorkerJob()
    {
        Lengths lengths(workers());
        // All workers but one hold a file elsewhere; the last one reads f1.
        const QList<qint64> held = holdWorkers(1);
        const QString folder = tmp.path() + QString("/%1-folder").arg(kHold);
        const QString f1 = copyOfClip(folder, "f1.mp4");
        const QString f2 = copyOfClip(folder, "f2.mp4");
        PlayListCore list;
        list.addItem(folderRow(folder));
        list.addItem(fileRow(f1));
        list.addItem(fileRow(f2));
        workers()->queueFile(f1, 0);
        workers()->queueFile(f2, 0);
        QTRY_COMPARE_WITH_TIMEOUT(workers()->workerPids(true).size(), workers()->workerCount(), 60000);
        QVERIFY(workers()->isWaiting(f2));

        QVERIFY(list.applyRename("renamed", list.model()->findTopFolder(folder)));
        const QString renamed = tmp.path() + "/renamed";
        const QString g1 = renamed + "/f1.mp4", g2 = renamed + "/f2.mp4";
        QVERIFY(QFileInfo::exists(g1));
        QVERIFY(!workers()->isWaiting(f2));
        QVERIFY(workers()->isWaiting(g2));
        QVERIFY(workers()->isWaiting(g1));

        release();
        QTRY_COMPARE_WITH_TIMEOUT(lengths.of(g1), 2LL, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(lengths.of(g2), 2LL, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(workers()->workerPids(true).isEmpty() && workers()->waitingFiles() == 0, 60000);
        QTRY_VERIFY(hasPicture(g1) && hasPicture(g2));
        QTRY_VERIFY(!QFileInfo::exists(thumbnailPath(f1)));
        QVERIFY(!QFileInfo::exists(thumbnailPath(f2)));
        QVERIFY(!lengths.seen.contains(f2));
        QVERIFY(leftoverParts().isEmpty());
        QCOMPARE(held.size(), workers()->workerCount() - 1);
    }

    // A text file named like a film that is a playlist or a concatenation
    // list: the worker opens no other file (a pipe among them would block
    // it), and the file gets no picture and no length.
    void listsNamedAsMediaOpenNothingElse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("HLS playlist naming a pipe") << "hls-pipe";
        QTest::newRow("HLS playlist naming a file beside it") << "hls-file";
        QTest::newRow("ffconcat list") << "ffconcat";
    }
    void listsNamedAsMediaOpenNothingElse()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString other = dir.path() + "/other.ts";
        const QString pipe = dir.path() + "/pipe.ts";
        QVERIFY(QFile::copy(clip, other));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString list = dir.path() + "/list.mp4";
        QByteArray text;
        if (kind == "hls-pipe")
            text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + QFile::encodeName(pipe) + "\n#EXT-X-ENDLIST\n";
        else if (kind == "hls-file")
            text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nother.ts\n#EXT-X-ENDLIST\n";
        else
            text = "ffconcat version 1.0\nfile other.ts\n";
        QFile f(list);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        QFile::remove(thumbnailPath(list));

        const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watcher >= 0);
        QVERIFY(inotify_add_watch(watcher, QFile::encodeName(other).constData(), IN_OPEN | IN_ACCESS) >= 0);

        // One worker: the list is done when the clip after it is.
        MediaWorkers w(1);
        w.setTimeLimits(10000, 60000);
        Lengths lengths(&w);
        const QString good = copyOfClip(dir.path() + "/good");
        w.queueFile(list, 0);
        w.queueFile(good, 0);
        bool pipeOpened = false;
        QDeadlineTimer deadline(60000);
        while (lengths.of(good) < 0 && !deadline.hasExpired()) {
            // A reader waiting on the pipe lets a writer in.
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
                pipeOpened = true;
                break;
            }
            QTest::qWait(20);
        }
        QVERIFY2(!pipeOpened, "the worker opened the pipe");
        QCOMPARE(lengths.of(good), 2LL);
        char events[4096];
        const ssize_t n = ::read(watcher, events, sizeof events);
        ::close(watcher);
        QVERIFY2(n <= 0, "the worker opened the file beside the list");
        QVERIFY(!lengths.seen.contains(list));
        QVERIFY(!QFileInfo::exists(thumbnailPath(list)));
        QCOMPARE(w.restarts(), 0);
    }

    // A frame larger than a worker's address space allows gets no picture;
    // the workers go on with the next file.
    void frameOverTheMemoryCapGetsNoCover()
    {
        QTemporaryDir dir;
        const QString huge = dir.path() + "/huge.mkv";
        // One grey frame of 16000 x 16000: 256 MB decoded.
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=gray:s=16000x16000:d=1:r=1,format=gray", "-frames:v", "1", "-c:v", "png",
                                huge});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        QFile::remove(thumbnailPath(huge));

        MediaWorkers w(1);
        w.setMemoryLimitMb(160);
        Lengths lengths(&w);
        const QString good = copyOfClip(dir.path() + "/good");
        w.queueFile(huge, 0);
        w.queueFile(good, 0);
        QTRY_COMPARE_WITH_TIMEOUT(lengths.of(good), 2LL, 120000);
        QVERIFY(hasPicture(good));
        QTRY_VERIFY_WITH_TIMEOUT(w.workerPids(true).isEmpty() && w.waitingFiles() == 0, 60000);
        QVERIFY(!QFileInfo::exists(thumbnailPath(huge)));
        QVERIFY(leftoverParts().isEmpty());
    }

    // Temporary pictures of workers that no longer run are removed; those of
    // a worker that runs, and other files, are not.
    void leftoverPartsOfEndedWorkersAreRemoved()
    {
        MediaWorkers w(1);
        Lengths lengths(&w);
        const QString good = copyOfClip(tmp.path() + "/parts");
        w.queueFile(good, 0);
        QTRY_COMPARE_WITH_TIMEOUT(lengths.of(good), 2LL, 60000);
        QCOMPARE(w.workerPids().size(), 1);
        const qint64 running = w.workerPids().first();
        // A process that has ended: a shell that says its number and exits.
        QProcess shell;
        shell.start("/bin/sh", {"-c", "echo $$"});
        QVERIFY(shell.waitForFinished(10000));
        bool ok = false;
        const qint64 ended = shell.readAllStandardOutput().trimmed().toLongLong(&ok);
        QVERIFY(ok);

        QTemporaryDir dir;
        const QStringList names{QString("a.jpg.part-%1").arg(ended), QString("b.jpg.part-%1").arg(running),
                                QString("c.jpg.part-%1").arg(::getpid()), "d.jpg", "e.jpg.part-x"};
        for (const QString& n : names) {
            QFile f(dir.path() + "/" + n);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(MediaWorkers::removeLeftoverParts(dir.path()), 2);
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        left.sort();
        QCOMPARE(left, QStringList({names[1], "d.jpg", "e.jpg.part-x"}));
    }

    // The preview frames kept for the seek bar are counted in bytes.
    void previewFramesAreKeptUpToSixteenMegabytes()
    {
        FrameCache cache;
        QCOMPARE(cache.maxBytes(), qint64(16 * 1024 * 1024));
        QImage frame(640, 360, QImage::Format_RGB32); // 900 KiB
        frame.fill(Qt::blue);
        for (int s = 0; s < 40; ++s) QVERIFY(cache.insert("/v.mp4", s, frame.size(), frame));
        QVERIFY(cache.bytes() <= cache.maxBytes());
        QVERIFY(cache.bytes() > cache.maxBytes() - 2 * frame.sizeInBytes());
        QVERIFY(!cache.find("/v.mp4", 39, frame.size()).isNull());
        QVERIFY(cache.find("/v.mp4", 0, frame.size()).isNull());
        QVERIFY(cache.find("/v.mp4", 39, QSize(1, 1)).isNull());
        // One frame above the cap is not kept (and evicts nothing).
        const qint64 before = cache.bytes();
        QImage huge(2100, 2100, QImage::Format_RGB32);
        huge.fill(Qt::red);
        QVERIFY(!cache.insert("/v.mp4", 99, huge.size(), huge));
        QCOMPARE(cache.bytes(), before);
    }
};

QMP_APP_TEST_MAIN(TestMediaWorkers)
#include "tst_mediaworkers.moc"
