// Watched marks at scale: a classification of 1,000 folders of 100 files
// (100,000 rows), shown open, with a mark on every file (3,000 in progress,
// the rest watched).
//   paint_cover, paint_list  drawing a screen of rows (the viewport rendered
//                            at 20 places down the list) with the marks;
//                            baseline: the same screens with no marks at all,
//                            as before marks existed;
//   paint_after_change       the same right after one mark changed (every
//                            folder on screen counts its files again);
//                            baseline: the unmarked screens;
//   mark_folder_10000        marking 10,000 files watched and the one write
//                            of the marks file that follows; baseline: that
//                            same file written once by the atomic save alone;
//   load_100000              reading 100,000 marks at start; baseline: the
//                            file read and parsed as JSON, nothing else.
#include "benchreport.h"

#include "library/fileiteminfo.h"
#include "library/playlistcore.h"
#include "platform/atomicfile.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

int g_folders = 1000;
const int kFilesPerFolder = 100;
const int kRepeats = 5;
const int kPaintRepeats = 15;
const int kScreens = 20;

double seconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

double best(const std::function<double()>& f, int repeats = kRepeats)
{
    double b = 1e30;
    for (int i = 0; i < repeats; ++i) b = std::min(b, f());
    return b;
}

QList<FileItemInfo> makeRows()
{
    QList<FileItemInfo> rows;
    for (int f = 0; f < g_folders; ++f) {
        const QString dir = QString::asprintf("/nonexistent-bench-disk/Series %04d", f);
        FileItemInfo folder;
        newFileItem(folder);
        folder.path = folder.folder_path = dir;
        folder.nick_name = folder.folder_nick_name = QFileInfo(dir).fileName();
        folder.is_folder = true;
        folder.is_parent = true;
        folder.order_num = f;
        rows << folder;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            FileItemInfo file;
            newFileItem(file);
            file.nick_name = QString::asprintf("Episode %03d.mkv", i);
            file.path = dir + QLatin1Char('/') + file.nick_name;
            file.folder_path = dir;
            file.is_video = true;
            file.duration = 1500 + i;
            rows << file;
        }
    }
    return rows;
}

// Renders the viewport at kScreens places down the list.
double paintScreens(TreeView* view)
{
    QImage target(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    return seconds([&] {
        for (int s = 0; s < kScreens; ++s) {
            bar->setValue(bar->maximum() / kScreens * s);
            QPainter p(&target);
            view->viewport()->render(&p);
        }
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIntValue("QMP_BENCH_SMOKE")) g_folders = 10;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const int n = g_folders * (kFilesPerFolder + 1);

    const QList<FileItemInfo> rows = makeRows();
    QStringList keys;
    for (const FileItemInfo& r : rows)
        if (!r.is_folder) keys << ResumeStore::localKey(r.path);

    ResumeStore places(dir.path() + "/resume-positions.json");
    places.setCapacity(3000);
    WatchStore store(dir.path() + "/watched-files.json", &places);
    store.waitForLoad();

    PlayListTreeManager manager;
    manager.addItems(rows);
    manager.view()->resize(360, 800);
    manager.view()->expandAll();
    manager.view()->show();
    QCoreApplication::processEvents();

    // A mark on every file.
    for (int i = 0; i < std::min(3000, int(keys.size())); ++i) places.noteStop(keys[i], 40 * 60000, 50 * 60000);
    store.setWatched(keys.mid(3000), true);
    store.flush();
    QCoreApplication::processEvents();
    places.waitForWrites();
    store.waitForWrites();

    // Marks on, and the baseline with no marks anywhere (as before they
    // existed), taken in turns so that both see the same machine; each
    // after an unmeasured pass, so that both start with the pictures and
    // glyphs cached.
    const auto measure = [&](bool cover, WatchStore* marks) {
        setWatchStore(marks);
        manager.setCoverMode(cover);
        QCoreApplication::processEvents();
        paintScreens(manager.view());
        return paintScreens(manager.view());
    };
    double coverPlain = 1e30, coverMarks = 1e30, listPlain = 1e30, listMarks = 1e30;
    for (int i = 0; i < kPaintRepeats; ++i) {
        coverPlain = std::min(coverPlain, measure(true, nullptr));
        coverMarks = std::min(coverMarks, measure(true, &store));
        listPlain = std::min(listPlain, measure(false, nullptr));
        listMarks = std::min(listMarks, measure(false, &store));
    }
    setWatchStore(&store);
    QCoreApplication::processEvents();
    int flip = 0;
    const double afterChange = best([&] {
        return seconds([&] {
            for (int s = 0; s < kScreens; ++s) {
                store.setWatched(keys.last(), (++flip) % 2 == 0);
                QImage target(manager.view()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
                QScrollBar* bar = manager.view()->verticalScrollBar();
                bar->setValue(bar->maximum() / kScreens * s);
                QPainter p(&target);
                manager.view()->viewport()->render(&p);
            }
        });
    }, kPaintRepeats);
    benchReport("marks_paint_cover", n, coverMarks, coverPlain);
    benchReport("marks_paint_list", n, listMarks, listPlain);
    benchReport("marks_paint_after_change", n, afterChange, listPlain);

    // Marking a folder of 10,000 files: one write.
    const QStringList folderKeys = keys.mid(0, std::min(10000, int(keys.size())));
    std::atomic<int> writes{0};
    const QString marksName = QFileInfo(store.filePath()).fileName();
    platform::setAtomicWriteObserver([&](const QString& name) {
        if (QFileInfo(name).fileName() == marksName) ++writes;
    });
    double markOurs = 1e30, markBase = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        store.setWatched(folderKeys, false);
        store.flush();
        store.waitForWrites();
        writes = 0;
        markOurs = std::min(markOurs, seconds([&] {
            store.setWatched(folderKeys, true);
            QCoreApplication::processEvents();
            store.waitForWrites();
        }));
        if (writes.load() != 1) {
            std::fprintf(stderr, "marking a folder took %d writes\n", writes.load());
            return 1;
        }
        QFile f(store.filePath());
        if (!f.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = f.readAll();
        markBase = std::min(markBase, seconds([&] {
            platform::writeFileAtomically(dir.path() + "/copy.json", bytes, platform::AtomicFile::Mode::OwnerOnly);
        }));
    }
    platform::setAtomicWriteObserver(nullptr);
    benchReport("marks_mark_folder_10000", folderKeys.size(), markOurs, markBase);

    // Reading the marks of the whole library at start.
    store.waitForWrites();
    const int count = store.count();
    const double loadOurs = best([&] {
        return seconds([&] {
            WatchStore again(store.filePath());
            again.waitForLoad();
            if (again.count() != count) std::abort();
        });
    });
    const double loadBase = best([&] {
        return seconds([&] {
            QFile f(store.filePath());
            if (!f.open(QIODevice::ReadOnly)) std::abort();
            if (QJsonDocument::fromJson(f.readAll()).isNull()) std::abort();
        });
    });
    benchReport("marks_load", count, loadOurs, loadBase);
    std::printf("marks file: %d marks, %lld bytes\n", count, QFileInfo(store.filePath()).size());
    setWatchStore(nullptr);
    return 0;
}
