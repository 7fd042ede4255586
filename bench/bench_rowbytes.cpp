// Memory of the library's rows: the heap a library of n rows takes once it
// is read into its lists (records, tree, lookup tables, sort proxy), per
// row, against the library file's bytes per row. The same library as
// bench_million; no window. The ratio is the part of million_rss that the
// rows make.
//
//   bench_rowbytes [n [dir]]  (default 100,000; with dir, the library and
//                             its files are written there and kept)
//   bench_rowbytes <file>     an existing library file instead (to compare
//                             builds over the same file)
#include "benchreport.h"
#include "millionlibrary.h"

#include "library/librarysink.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"

#include <QCoreApplication>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <malloc.h>

#include <map>
#include <memory>

namespace {

class Lists : public LibrarySink
{
public:
    std::map<int, std::unique_ptr<PlayListCore>> cores;
    PlayListCore& core(int id)
    {
        auto& c = cores[id];
        if (!c) {
            c.reset(new PlayListCore);
            c->setSortType(1);
        }
        return *c;
    }
    void addClassify(int id, const QString&) override { core(id); }
    void renameDefaultClassify(const QString&) override {}
    void addNewFileList(const QList<FileItemInfo>& records, int classId) override { core(classId).addItems(records); }
    void appendHistory(const QString&, const QString&, const QString&, const QString&) override {}
    void applySortType(int) override {}
    void applyCoverModel(bool) override {}
    void selectClassify(int) override {}
};

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString given = argc >= 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const bool existing = QFileInfo(given).isFile();
    int n = argc >= 2 && !existing ? std::max(1000, std::atoi(argv[1])) : 100000;
    QTemporaryDir root;
    const QString into = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : root.path();
    const QString file = existing ? given : millionlibrary::makeLibrary(into, n, true);
    const double fileBytes = double(QFileInfo(file).size());

    const size_t before = heapInUse();
    auto lists = std::make_unique<Lists>();
    {
        ProjectXml xml(nullptr, lists.get());
        xml.setFileName(file);
        xml.read();
    }
    long long rows = 0;
    for (auto& c : lists->cores) {
        const TreeModel* m = c.second->model();
        for (int r = 0; r < m->rowCount(); ++r) rows += 1 + m->rowCount(m->index(r, 0));
        // The proxy maps the top level as a view would ask for it.
        c.second->proxy()->rowCount();
    }
    const size_t after = heapInUse();
    if (existing) n = int(rows);
    if (rows != n) std::fprintf(stderr, "bench: rowbytes: %lld rows read of %d\n", rows, n);
    benchReport("row_bytes", rows, double(after - before) / double(rows), fileBytes / double(n));
    return 0;
}
