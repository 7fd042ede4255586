// Finding in a classification at scale: 1,000 folders of 50 or 100 files.
//   filter       applying a 3-letter text to the list's sort proxy and having
//                the proxy ready (every folder's rows mapped, the files found
//                counted), the names folded beforehand as when the find row
//                opens;
//   filter_view  the same through the panel's list: the shown view opens
//                the folders found and lays them out;
//   first_filter the first search in a list just filled (100,000 rows, a
//                third of the names Chinese): the text applied and the files
//                found counted (a row keeps a folded name only where folding
//                is more than a change of case, made with the row).
// Baseline, measured in the same run: a bare loop testing every name with
// QString::contains(text, Qt::CaseInsensitive).
#include "benchreport.h"

#include "library/findproxymodel.h"
#include "library/fileiteminfo.h"
#include "library/playlistcore.h"
#include "library/treemodel.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

namespace {

// QMP_BENCH_SMOKE=1 runs everything at a hundredth of the size, to see
// that it works (its figures mean nothing).
int g_folders = 1000;
const int kRepeats = 5;
// Three letters, found in about one name in twelve.
const QString kText = QStringLiteral("KaL");

QString word(std::mt19937& rng)
{
    static const char* parts[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ve", "zu", "An", "Be", "Co", "Do"};
    QString w;
    const int n = 2 + int(rng() % 3);
    for (int i = 0; i < n; ++i) w += QLatin1String(parts[rng() % 14]);
    return w;
}

struct Library
{
    QList<FileItemInfo> records;
    QVector<QString> names;
};

// The paths lie on a disk that is not there: the rows are kept as they are.
// With cjk, every third file name starts with Chinese words.
Library makeLibrary(int n, bool cjk = false)
{
    std::mt19937 rng(99);
    Library lib;
    const int perFolder = n / g_folders;
    for (int f = 0; f < g_folders; ++f) {
        const QString dir = QString::asprintf("/nonexistent-bench-disk/d%04d", f);
        FileItemInfo folder;
        newFileItem(folder);
        folder.path = folder.folder_path = dir;
        folder.nick_name = folder.folder_nick_name = word(rng) + QString::number(f);
        folder.is_folder = true;
        folder.is_parent = true;
        folder.order_num = f;
        lib.records << folder;
        lib.names << folder.nick_name;
        for (int i = 0; i < perFolder; ++i) {
            FileItemInfo file;
            newFileItem(file);
            file.nick_name = word(rng) + QStringLiteral(" ") + word(rng) + QStringLiteral(".mp4");
            if (cjk && i % 3 == 0) file.nick_name.prepend(QStringLiteral("第%1集 旅行记录 ").arg(i));
            file.path = dir + QLatin1Char('/') + file.nick_name;
            file.folder_path = dir;
            file.is_video = true;
            lib.records << file;
            lib.names << file.nick_name;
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int g_sink = 0;

double baseline(const Library& lib)
{
    std::vector<double> runs;
    for (int i = 0; i < kRepeats; ++i) {
        runs.push_back(seconds([&] {
            int found = 0;
            for (const QString& name : lib.names) found += name.contains(kText, Qt::CaseInsensitive) ? 1 : 0;
            g_sink += found;
        }));
    }
    return median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int scale = qEnvironmentVariableIsSet("QMP_BENCH_SMOKE") ? 100 : 1;
    g_folders /= scale;
    std::map<std::string, std::map<int, double>> ours;
    for (int n : {50000 / scale, 100000 / scale}) {
        const Library lib = makeLibrary(n);
        const long long rows = lib.records.size();
        const double base = baseline(lib);
        ours["baseline"][n] = base;

        {
            PlayListCore core;
            core.setSortType(1);
            core.addItems(lib.records);
            if (core.model()->rowCount() != g_folders) std::abort();
            FindProxyModel* proxy = core.findProxy();
            std::vector<double> runs;
            for (int i = 0; i < kRepeats; ++i) {
                proxy->setFindText(QString());
                for (int r = 0; r < proxy->rowCount(); ++r) proxy->rowCount(proxy->index(r, 0));
                runs.push_back(seconds([&] {
                    proxy->setFindText(kText);
                    g_sink += proxy->shownFileCount();
                }));
            }
            ours["filter"][n] = median(runs);
            benchReport("filter", rows, ours["filter"][n], base);
        }

        {
            PlayListTreeManager m;
            m.view()->resize(300, 600);
            m.view()->show();
            m.setSortType(1);
            m.addItems(lib.records);
            QCoreApplication::processEvents();
            std::vector<double> runs;
            for (int i = 0; i < kRepeats; ++i) {
                m.setFindText(QString());
                QCoreApplication::processEvents();
                runs.push_back(seconds([&] {
                    g_sink += m.setFindText(kText);
                    QCoreApplication::processEvents();
                }));
            }
            ours["filter_view"][n] = median(runs);
            benchReport("filter_view", rows, ours["filter_view"][n], base);
        }
    }
    {
        const int n = 100000 / scale;
        const Library lib = makeLibrary(n, true);
        const long long rows = lib.records.size();
        const double base = baseline(lib);
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) {
            PlayListCore core;
            core.setSortType(1);
            core.addItems(lib.records);
            FindProxyModel* proxy = core.findProxy();
            runs.push_back(seconds([&] {
                proxy->setFindText(kText);
                g_sink += proxy->shownFileCount();
            }));
        }
        benchReport("first_filter", rows, median(runs), base);
    }
    for (const auto& op : ours) {
        const auto& bySize = op.second;
        std::printf("growth: %s n=%d->%d ratio=%.3f\n", op.first.c_str(), bySize.begin()->first,
                    bySize.rbegin()->first, bySize.rbegin()->second / bySize.begin()->second);
    }
    if (g_sink == 42) std::printf(" \n");
    return 0;
}
