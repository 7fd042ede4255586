// Imports at scale, through the application object into a list with its sort
// proxy and a shown view, as in the running player.
//  - import: a tree of n accepted files in n/100 folders plus n/5 other
//    files, from importFolder to "完成" with every record in the list
//    (thumbnails left out: no ffmpeg is found). Baseline in the same run: a
//    recursive QDirIterator listing reading each file's size and birth time.
//  - addFiles: n single files in one call; the same baseline over them.
//  - thumbnails: 200 short clips added as single files, until every cover
//    is made by the media workers, against one serial ffmpeg run per file
//    with the arguments the player used before it had its workers, each
//    started and awaited with QProcess, the way a Qt program runs a tool.
//  - lengths: a folder of 3,000 short clips (QMP_BENCH_LENGTHS_N) imported
//    until every row has its cover and its length, against the same serial
//    ffmpeg baseline over the same files.
#include "benchreport.h"

#include "ffmpegbaseline.h"

#include "media/mediaworkers.h"
#include "app/qmpapp.h"
#include "library/fileiteminfo.h"
#include "library/folderscan.h"
#include "library/treemodel.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"
#include "ui/window/widgetviews.h"
#include "windowstub.h"

#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

const int kRepeats = 2;

class ListTarget : public WindowStub
{
public:
    std::unique_ptr<PlayListTreeManager> list;
    int previews = 0;
    // Pictures awaited; set when a batch report finds them all made.
    QStringList awaited;
    bool allMade = false;
    // Lengths told so far, by path.
    QHash<QString, qint64> lengths;

    void fresh()
    {
        list.reset(new PlayListTreeManager);
        list->view()->resize(300, 600);
        list->view()->show();
        list->setSortType(1);
        QCoreApplication::processEvents();
    }
    int rows() const
    {
        TreeModel* m = list->model();
        int n = m->rowCount();
        for (int i = 0, top = m->rowCount(); i < top; ++i) n += m->rowCount(m->index(i, 0));
        return n;
    }

    void slot_AddNewFileItem(FileItemInfo file_item) override { list->addItem(file_item); }
    void slot_upDatePreview() override
    {
        ++previews;
        bool all = !awaited.isEmpty();
        for (const QString& p : awaited) all = all && QFileInfo::exists(p);
        allMade = allMade || all;
    }
    void slot_setFileDurations(QVariantMap read) override
    {
        for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
            list->setReadLength(it.key(), it.value().toLongLong());
            lengths.insert(it.key(), it.value().toLongLong());
        }
    }
};

double seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

double best(const std::function<double()>& run)
{
    double b = 1e30;
    for (int i = 0; i < kRepeats; ++i) b = std::min(b, run());
    return b;
}

void touch(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
}

// n accepted files, 100 per folder, and n/5 others beside them.
void makeTree(const QString& root, int n)
{
    const int folders = n / 100;
    for (int d = 0; d < folders; ++d) {
        const QString dir = root + QString::asprintf("/show %04d/season", d);
        QDir().mkpath(dir);
        for (int f = 0; f < 100; ++f) touch(dir + QString::asprintf("/episode %03d.mkv", f));
        for (int f = 0; f < 20; ++f) touch(dir + QString::asprintf("/notes %03d.txt", f));
    }
}

// The baseline: list the tree reading what a record needs of each file.
double listTree(const QString& root)
{
    return seconds([&] {
        qint64 sum = 0;
        int files = 0;
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo fi = it.fileInfo();
            sum += fi.size() + fi.birthTime().toSecsSinceEpoch();
            ++files;
        }
        if (files == 0 || sum == 42) std::abort();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir work;
    // Thumbnails go to a folder of this run's own; no media worker is found
    // until the thumbnail benchmarks put it back (the imports measure the
    // import alone).
    qputenv("TMPDIR", (work.path() + "/tmp").toUtf8());
    QDir().mkpath(work.path() + "/tmp");
    const QString realFfmpeg = findFfmpegProgram();
    const QByteArray workerProgram = qgetenv("QMP_MEDIA_WORKER");
    qputenv("QMP_MEDIA_WORKER", (work.path() + "/no-worker").toUtf8());

    QMPApp::setAutoInitialize(false);
    QMPApp::setViews(WidgetViews::instance());
    QMPApp app(argc, argv);
    ListTarget target;
    app.setWindowTargetForTesting(&target);
    const QByteArray only = qgetenv("QMP_BENCH_ONLY");
    auto wanted = [&](const char* name) { return only.isEmpty() || only == name; };
    std::map<std::string, std::map<int, double>> ours;

    // ---- folder import
    const std::vector<int> sizes{50000, 100000};
    for (int n : sizes) {
        if (!wanted("import")) break;
        const QString root = work.path() + QString("/tree%1").arg(n);
        makeTree(root, n);
        listTree(root); // warm the caches for both sides alike
        const double base = best([&] { return listTree(root); });
        const double s = best([&] {
            target.fresh();
            const double t = seconds([&] { app.importFolder(root); });
            if (target.rows() != n + n / 100) {
                std::fprintf(stderr, "import: %d rows, expected %d\n", target.rows(), n + n / 100);
                std::abort();
            }
            return t;
        });
        ours["import"][n] = s;
        ours["import_baseline"][n] = base;
        benchReport("import", n, s, base);
    }

    // ---- many single files in one call
    const std::vector<int> singles{20000, 40000};
    if (wanted("addFiles")) {
        const QString root = work.path() + "/singles";
        QStringList all;
        for (int d = 0; d < singles.back() / 1000; ++d) {
            const QString dir = root + QString::asprintf("/part%02d", d);
            QDir().mkpath(dir);
            for (int f = 0; f < 1000; ++f) {
                all << dir + QString::asprintf("/clip %04d.mp4", f);
                touch(all.last());
            }
        }
        for (int n : singles) {
            const QStringList files = all.mid(0, n);
            const double base = best([&] {
                double t = 0;
                for (int d = 0; d < n / 1000; ++d) t += listTree(root + QString::asprintf("/part%02d", d));
                return t;
            });
            const double s = best([&] {
                target.fresh();
                const double t = seconds([&] {
                    app.addFiles(files);
                    QCoreApplication::processEvents();
                });
                if (target.rows() != n) std::abort();
                return t;
            });
            ours["addFiles"][n] = s;
            ours["addFiles_baseline"][n] = base;
            benchReport("addFiles", n, s, base);
        }
    }

    // ---- a chain of folders n deep (one file every 100 levels), scanned,
    // against the same n folders side by side: the depth costs nothing extra
    // when each folder is looked at once (the ratio stays as n doubles).
    if (wanted("deep_scan")) {
        for (int n : {1000, 2000}) {
            const QString deep = work.path() + QString("/deep%1").arg(n);
            const QString flat = work.path() + QString("/flat%1").arg(n);
            QString dir = deep;
            for (int level = 1; level <= n; ++level) {
                dir += "/d";
                if (level % 100 == 0) {
                    QDir().mkpath(dir);
                    touch(dir + "/f.mp4");
                    QDir().mkpath(flat + QString::asprintf("/d%04d", level));
                    touch(flat + QString::asprintf("/d%04d/f.mp4", level));
                } else {
                    QDir().mkpath(flat + QString::asprintf("/d%04d", level));
                }
            }
            QDir().mkpath(dir);
            struct Count : FolderScanReceiver
            {
                int files = 0;
                void folderFound(const QString&) override {}
                void fileFound(const QString&, const QString&) override { ++files; }
            };
            auto scanOnce = [](const QString& root) {
                return seconds([&] {
                    Count c;
                    std::atomic<bool> stop{false};
                    scanFolderTree(root, stop, c);
                    if (c.files == 0) std::abort();
                });
            };
            scanOnce(deep);
            scanOnce(flat);
            const double base = best([&] { return scanOnce(flat); });
            const double s = best([&] { return scanOnce(deep); });
            ours["deep_scan"][n] = s;
            benchReport("deep_scan", n, s, base);
        }
    }

    // Waits until the workers have nothing left of the imports above (they
    // fail at once without a program).
    auto drain = [&] {
        while (app.mediaWorkers()->waitingFiles() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    // A hang-up or termination signal quits the player, which ends its
    // workers: the waits below would never end.
    auto stopIfQuit = [&] {
        if (!app.mediaWorkers()->isStopped()) return;
        std::fprintf(stderr, "bench_import: the player was asked to quit (a signal); stopping\n");
        std::exit(3);
    };
    // n copies of one short clip in dir.
    auto makeClips = [&](const QString& dir, int n) {
        QDir().mkpath(dir);
        const QString first = dir + "/v00000.mp4";
        QProcess gen;
        gen.start(realFfmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=size=320x240:rate=25:duration=1", "-pix_fmt", "yuv420p", first});
        if (!gen.waitForFinished(120000) || gen.exitCode() != 0) std::abort();
        QStringList clips{first};
        for (int i = 1; i < n; ++i) {
            clips << dir + QString::asprintf("/v%05d.mp4", i);
            QFile::copy(first, clips.last());
        }
        return clips;
    };
    auto serialFfmpeg = [&](const QStringList& clips, const QString& outDir) {
        QDir().mkpath(outDir);
        return seconds([&] {
            for (const QString& v : clips)
                if (!runFfmpeg(realFfmpeg, previewArguments(v, outDir + "/" + QFileInfo(v).completeBaseName() + ".jpg")))
                    std::abort();
        });
    };
    if (!workerProgram.isEmpty())
        qputenv("QMP_MEDIA_WORKER", workerProgram);
    else
        qunsetenv("QMP_MEDIA_WORKER");
    if ((wanted("thumbnails") || wanted("lengths")) && (realFfmpeg.isEmpty() || MediaWorkers::findProgram().isEmpty()))
        std::fprintf(stderr, "thumbnails: needs ffmpeg (baseline) and quillmediaworker (QMP_MEDIA_WORKER)\n");

    // ---- thumbnails
    if (wanted("thumbnails") && !realFfmpeg.isEmpty() && !MediaWorkers::findProgram().isEmpty()) {
        drain();
        const int n = qEnvironmentVariableIntValue("QMP_BENCH_THUMBNAILS_N") > 0
                          ? qEnvironmentVariableIntValue("QMP_BENCH_THUMBNAILS_N")
                          : 200;
        const QStringList videos = makeClips(work.path() + "/videos", n);
        // The two sides take turns on quarters of the files, so that a change
        // in the machine's load during the run falls on both alike.
        target.fresh();
        double base = 0, s = 0;
        const int rounds = n >= 4 ? 4 : 1;
        for (int r = 0; r < rounds; ++r) {
            const QStringList part = videos.mid(r * n / rounds, (r + 1) * n / rounds - r * n / rounds);
            base += serialFfmpeg(part, work.path() + "/serial");
            target.awaited.clear();
            for (const QString& v : part) target.awaited << thumbnailPath(v);
            target.allMade = false;
            // Reported after each run of files, once its pictures are made.
            s += seconds([&] {
                app.addFiles(part);
                while (!target.allMade) {
                    stopIfQuit();
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
            });
        }
        int made = 0;
        for (const QString& v : videos) made += QImage(thumbnailPath(v)).size() == QSize(60, 40);
        if (made != n) std::fprintf(stderr, "thumbnails: %d of %d readable\n", made, n);
        benchReport("thumbnails", n, s, base);
    }

    // ---- lengths: a folder import until every row has cover and length
    if (wanted("lengths") && !realFfmpeg.isEmpty() && !MediaWorkers::findProgram().isEmpty()) {
        drain();
        const int n = qEnvironmentVariableIntValue("QMP_BENCH_LENGTHS_N") > 0
                          ? qEnvironmentVariableIntValue("QMP_BENCH_LENGTHS_N")
                          : 3000;
        const QString root = work.path() + "/library";
        QStringList clips;
        // 100 clips a folder, as a library is laid out.
        const QStringList all = makeClips(root + "/all", n);
        for (int i = 0; i < n; ++i) {
            const QString dir = root + QString::asprintf("/show %03d", i / 100);
            QDir().mkpath(dir);
            clips << dir + "/" + QFileInfo(all[i]).fileName();
            QFile::rename(all[i], clips.last());
        }
        QDir(root + "/all").removeRecursively();
        const double base = serialFfmpeg(clips, work.path() + "/serial-lengths");
        target.fresh();
        target.lengths.clear();
        const double s = seconds([&] {
            app.importFolder(root);
            for (;;) {
                bool done = target.lengths.size() >= n;
                for (int i = 0; done && i < n; ++i) done = QFileInfo::exists(thumbnailPath(clips[i]));
                if (done) break;
                stopIfQuit();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        });
        int withLength = 0;
        for (const QString& c : clips) withLength += target.lengths.value(c, 0) > 0;
        if (withLength != n) std::fprintf(stderr, "lengths: %d of %d rows have a length\n", withLength, n);
        benchReport("lengths", n, s, base);
    }

    for (const char* op : {"import", "import_baseline", "addFiles", "addFiles_baseline", "deep_scan"}) {
        const auto it = ours.find(op);
        if (it == ours.end() || it->second.size() < 2) continue;
        const double a = it->second.begin()->second;
        const double b = it->second.rbegin()->second;
        std::printf("growth: %s n=%d->%d ratio=%.3f\n", op, it->second.begin()->first, it->second.rbegin()->first,
                    a > 0 ? b / a : 0.0);
    }
    app.quitApp();
    return 0;
}

