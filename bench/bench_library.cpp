// Library at scale: a classification shaped like real imports (folders of 100
// files), behind the sort proxy with a sort type applied and a shown view, as
// in the running player. Baseline, measured in the same run: inserting the
// same keys into a QHash plus std::stable_sort of precomputed QString keys.
#include "benchreport.h"

#include "library/fileiteminfo.h"
#include "library/playlistcore.h"
#include "library/treemodel.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

const int kFilesPerFolder = 100;
const int kRepeats = 5;

struct Library
{
    QList<FileItemInfo> importOrder; // folder record, then its files
    QStringList uuids;
    QVector<QString> keys; // precomputed sort keys for the baseline
};

QString word(std::mt19937& rng)
{
    static const char* parts[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ve", "zu", "An", "Be", "Co", "Do"};
    QString w;
    const int n = 2 + int(rng() % 3);
    for (int i = 0; i < n; ++i) w += QLatin1String(parts[rng() % 14]);
    return w;
}

// Folders d0000.. with 100 empty files each under root (made once, for the
// existence check of the bulk load).
void makeTree(const QString& root, int folders)
{
    for (int f = 0; f < folders; ++f) {
        const QString dir = root + QString::asprintf("/d%04d", f);
        if (QDir(dir).exists()) continue;
        QDir().mkpath(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(dir + QString::asprintf("/f%03d.mp4", i));
            file.open(QIODevice::WriteOnly);
        }
    }
}

Library makeLibrary(const QString& root, int n)
{
    std::mt19937 rng(1234);
    Library lib;
    const int folders = n / kFilesPerFolder;
    for (int f = 0; f < folders; ++f) {
        const QString dir = root + QString::asprintf("/d%04d", f);
        FileItemInfo folder;
        newFileItem(folder);
        folder.path = dir;
        folder.folder_path = dir;
        folder.nick_name = word(rng) + QString::number(f);
        folder.folder_nick_name = folder.nick_name;
        folder.is_folder = true;
        folder.is_parent = true;
        folder.order_num = f;
        lib.importOrder << folder;
        lib.uuids << folder.uuid;
        lib.keys << folder.nick_name;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            FileItemInfo file;
            newFileItem(file);
            file.path = dir + QString::asprintf("/f%03d.mp4", i);
            file.nick_name = word(rng) + QStringLiteral(" ") + word(rng) + QStringLiteral(".mp4");
            file.cover_path = dir + QString::asprintf("/f%03d.jpg", i);
            file.folder_path = dir;
            file.folder_nick_name = folder.nick_name;
            file.is_video = true;
            lib.importOrder << file;
            lib.uuids << file.uuid;
            lib.keys << file.nick_name;
        }
    }
    return lib;
}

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

std::unique_ptr<PlayListTreeManager> newManager()
{
    std::unique_ptr<PlayListTreeManager> m(new PlayListTreeManager);
    m->view()->resize(300, 600);
    m->view()->show();
    m->setSortType(1);
    QCoreApplication::processEvents();
    return m;
}

double baseline(const Library& lib)
{
    return best([&] {
        return seconds([&] {
            QHash<QString, int> h;
            for (int i = 0; i < lib.uuids.size(); ++i) h.insert(lib.uuids.at(i), i);
            QVector<QString> keys = lib.keys;
            std::stable_sort(keys.begin(), keys.end());
            if (h.size() != lib.uuids.size() || keys.isEmpty()) std::abort();
        });
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const std::vector<int> sizes{50000, 100000};
    makeTree(root, sizes.back() / kFilesPerFolder);

    std::map<std::string, std::map<int, double>> ours;
    for (int n : sizes) {
        const Library lib = makeLibrary(root, n);
        const long long rows = lib.importOrder.size();
        const double base = baseline(lib);
        // The baseline's own growth shows what the memory hierarchy alone
        // adds from one size to the next (hash tables beyond the caches).
        ours["baseline"][n] = base;
        // QMP_BENCH_ONLY=<operation> runs one operation (for profiling).
        const QByteArray only = qgetenv("QMP_BENCH_ONLY");
        auto wanted = [&](const char* name) { return only.isEmpty() || only == name; };
        auto report = [&](const std::string& name, double s) {
            ours[name][n] = s;
            benchReport(name, rows, s, base);
        };

        if (wanted("addItem")) report("addItem", best([&] {
            auto m = newManager();
            return seconds([&] {
                for (const FileItemInfo& r : lib.importOrder) m->addItem(r);
                QCoreApplication::processEvents();
            });
        }));

        if (wanted("addItems")) report("addItems", best([&] {
            auto m = newManager();
            return seconds([&] {
                m->addItems(lib.importOrder);
                QCoreApplication::processEvents();
            });
        }));

        auto m = newManager();
        m->addItems(lib.importOrder);
        QCoreApplication::processEvents();
        if (m->model()->rowCount() != n / kFilesPerFolder) std::abort();

        double byName = 1e30, byType = 1e30, byTime = 1e30;
        for (int i = 0; i < kRepeats && wanted("sort"); ++i) {
            byName = std::min(byName, seconds([&] { m->setSortType(2); QCoreApplication::processEvents(); }));
            byType = std::min(byType, seconds([&] { m->setSortType(3); QCoreApplication::processEvents(); }));
            byTime = std::min(byTime, seconds([&] { m->setSortType(1); QCoreApplication::processEvents(); }));
        }
        if (wanted("sort")) {
            report("sort_name", byName);
            report("sort_type", byType);
            report("sort_time", byTime);
        }

        if (wanted("findByUuid")) report("findByUuid", best([&] {
            // Many passes per timing (the figure is per pass): one pass takes
            // milliseconds, short enough for a shared machine's noise to show.
            constexpr int kPasses = 20;
            return seconds([&] {
                int found = 0;
                for (int pass = 0; pass < kPasses; ++pass)
                    for (const QString& u : lib.uuids) found += m->findByUuid(u).isValid();
                if (found != kPasses * lib.uuids.size()) std::abort();
            }) / kPasses;
        }));

        // The walk through the whole list, one step at a time from before the
        // first row, on a fresh list each time (the walk opens every folder it
        // enters). With the view hidden the figure is the walk itself without
        // the shown view's selection, scrolling and repainting.
        auto walk = [&](bool shown) {
            return best([&] {
                auto w = newManager();
                if (!shown) w->view()->hide();
                w->addItems(lib.importOrder);
                QCoreApplication::processEvents();
                return seconds([&] {
                    w->playNextOrPrevious(QString(), 1);
                    for (int i = 1; i < n; ++i) w->playNextOrPrevious(w->core()->lastStartedUuid(), 1);
                    QCoreApplication::processEvents();
                });
            });
        };
        if (wanted("playNextOrPrevious")) {
            report("playNextOrPrevious", walk(true));
            report("playNextOrPrevious_viewHidden", walk(false));
        }
    }

    for (const auto& op : ours) {
        if (op.second.size() < sizes.size()) continue;
        const double a = op.second.at(sizes.front());
        const double b = op.second.at(sizes.back());
        std::printf("growth: %s n=%d->%d ratio=%.3f\n", op.first.c_str(), sizes.front(), sizes.back(),
                    a > 0 ? b / a : 0.0);
    }
    return 0;
}
