// Library file at scale: saving a library of n records (two classifications,
// folders of 100 files and many top-level single files, plus 10,000 history
// entries) and loading it back into filled models (existence checks, tree,
// lookup tables, sort proxy with a sort type applied).
// Baselines, measured in the same run over the same elements: a bare
// QXmlStreamWriter pass writing the same document from records held in a
// plain vector, and a bare QXmlStreamReader pass reading every element's text.
// save_stall: while a save a change set off runs in the background, the
// longest time the owning thread's event loop went without a turn (taking
// what is saved included), against the bare writer's time (wall clock both).
#include "benchreport.h"

#include "library/fileiteminfo.h"
#include "library/librarysink.h"
#include "library/librarysource.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QVector>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <time.h>

namespace {

// Each folder block in makePlan holds the folder record plus 99 children, so a block is 100
// records; a block of single files holds 100 top-level records.
const int kFilesPerFolder = 100;
// The load check requires exactly this many history rows back in the reloaded library.
const int kHistory = 10000;
// Every reported figure is the fastest of this many runs, taken by best().
const int kRepeats = 5;

// Builds a name of 2 to 4 syllables (2 + rng() % 3) picked from the 14 parts; the fixed seed in
// makePlan makes the names the same on every run.
QString word(std::mt19937& rng)
{
    static const char* parts[] = {"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "ve", "zu", "An", "Be", "Co", "Do"};
    QString w;
    const int n = 2 + int(rng() % 3);
    for (int i = 0; i < n; ++i) w += QLatin1String(parts[rng() % 14]);
    return w;
}

// Creates an empty file only when none exists, so the second makePlan call, which uses the same
// root and the same folder numbering, reuses the files the first call made.
void touch(const QString& path)
{
    QFile f(path);
    if (!f.exists()) f.open(QIODevice::WriteOnly);
}

// Per classification, the records in document order (is_parent set on
// top-level rows), with files on disk under root.
struct Plan
{
    // Keyed by class id; QMap iterates keys in ascending order, so bareWrite writes classification
    // 0 before classification 1.
    QMap<int, QList<FileItemInfo>> records;
    // Each row is class id, uuid, nick name, date; the third column is written as the path element
    // by bareWrite.
    QList<QStringList> history;
};

// Records are appended block by block until n are made, so the last block may be cut short.
Plan makePlan(const QString& root, int n)
{
    // A fixed seed keeps names, sizes and the history picks the same from run to run and between
    // sizes.
    std::mt19937 rng(99);
    Plan plan;
    int made = 0;
    int folder = 0, single = 0;
    while (made < n) {
        // The class is chosen once per block, from the count made before it: with n = 50000, a
        // block starting at made = 24999 gives 49998 / 50000 = 0 and stays in class 0 to its end,
        // and one starting at 25000 gives 1.
        const int classId = (made * 2 / n) == 0 ? 0 : 1;
        QList<FileItemInfo>& list = plan.records[classId];
        // Four folders of 100 files, then 100 single files, and again.
        if (folder % 5 != 4) {
            // The folder counter numbers both kinds of block, so d-directories get numbers 0 to 3,
            // 5 to 8 and so on, and s-directories get 4, 9 and so on.
            const QString dir = root + QString::asprintf("/d%05d", folder);
            QDir().mkpath(dir);
            FileItemInfo f;
            newFileItem(f);
            f.path = f.folder_path = dir;
            f.nick_name = f.folder_nick_name = word(rng) + QString::number(folder);
            f.is_folder = true;
            f.is_parent = true;
            // The position within the record's own classification, taken before it is appended.
            f.order_num = list.size();
            f.class_id = classId;
            f.seconds_local = 1700000000u + rng() % 1000000;
            list << f;
            ++made;
            // At most 99 children, so that with the folder record the block holds kFilesPerFolder
            // records; the made < n test stops mid-folder once n is reached.
            for (int i = 0; i < kFilesPerFolder - 1 && made < n; ++i, ++made) {
                FileItemInfo c;
                newFileItem(c);
                c.path = dir + QString::asprintf("/f%03d.mp4", i);
                // The files exist on disk so that loading finds them present.
                touch(c.path);
                c.nick_name = word(rng) + QLatin1Char(' ') + word(rng) + QStringLiteral(".mp4");
                c.cover_path = QStringLiteral("/tmp/") + QString::number(rng(), 16) + QStringLiteral(".jpg");
                c.folder_path = dir;
                c.folder_nick_name = f.nick_name;
                c.is_video = true;
                c.duration = rng() % 7200;
                c.seconds_local = 1700000000u + rng() % 1000000;
                // The random value is widened to 64 bits before the multiply, so the product
                // cannot overflow.
                c.file_size = qint64(rng()) * 16;
                c.class_id = classId;
                list << c;
            }
        } else {
            const QString dir = root + QString::asprintf("/s%05d", folder);
            QDir().mkpath(dir);
            // Single files are top-level rows with no folder_path.
            for (int i = 0; i < kFilesPerFolder && made < n; ++i, ++made, ++single) {
                FileItemInfo s;
                newFileItem(s);
                s.path = dir + QString::asprintf("/single%03d.mp3", i);
                touch(s.path);
                s.nick_name = word(rng) + QStringLiteral(".mp3");
                s.is_audio = true;
                s.is_parent = true;
                s.order_num = list.size();
                s.play_state = int(rng() % 2);
                s.file_size = qint64(rng());
                s.class_id = classId;
                list << s;
            }
        }
        ++folder;
    }
    // History entries point at random records of classification 0, folders and files alike, so
    // repeated uuids are possible.
    for (int i = 0; i < kHistory; ++i) {
        const QList<FileItemInfo>& list = plan.records[0];
        const FileItemInfo& r = list.at(int(rng() % list.size()));
        plan.history << QStringList{QStringLiteral("0"), r.uuid, r.nick_name, QStringLiteral("2026-01-02 03:04:05")};
    }
    return plan;
}

// The library as the panel keeps it: one playlist core per classification.
struct Library : LibrarySource, LibrarySink
{
    // One core per class id, made on first use by core().
    std::map<int, std::unique_ptr<PlayListCore>> cores;
    QMap<int, QString> names;
    QList<QStringList> history;
    // Values the library file reads from the source when saving; the sink calls below overwrite
    // them when loading.
    int sort = 1;
    bool cover = false;
    int current = 0;

    // operator[] inserts an empty pointer for an unknown id, which is then filled, so any call
    // creates that classification; classifyModel uses find instead and never creates one.
    PlayListCore& core(int id)
    {
        auto& c = cores[id];
        if (!c) c.reset(new PlayListCore);
        return *c;
    }
    // Ids come from names, not from cores, so a core with no name is not reported; main sets both
    // names before filling the cores.
    QList<int> classifyIds() const override { return names.keys(); }
    QString classifyName(int id) const override { return names.value(id); }
    const TreeModel* classifyModel(int id) const override
    {
        auto it = cores.find(id);
        return it == cores.end() ? nullptr : it->second->model();
    }
    int historyCount() const override { return history.size(); }
    QStringList historyRow(int row) const override { return history.at(row); }
    int currentClassifyId() const override { return current; }
    int sortType() const override { return sort; }
    bool isCover() const override { return cover; }

    // Registers the name and creates an empty core, so later addNewFileList calls for this id
    // append to it.
    void addClassify(int id, const QString& name) override
    {
        names[id] = name;
        core(id);
    }
    void renameDefaultClassify(const QString& name) override { names[0] = name; }
    void addNewFileList(const QList<FileItemInfo>& records, int classId) override { core(classId).addItems(records); }
    // Stored in the same column order historyRow returns: class id, uuid, path, date.
    void appendHistory(const QString& path, const QString& classId, const QString& uuid, const QString& date) override
    {
        history << QStringList{classId, uuid, path, date};
    }
    // Applies the sort type to each core that exists at this point; cores made later are not
    // touched here.
    void applySortType(int t) override
    {
        sort = t;
        for (auto& c : cores) c.second->setSortType(t);
    }
    void applyCoverModel(bool c) override { cover = c; }
    void selectClassify(int id) override { current = id; }

    // Counts top-level rows plus their direct children only: a folder with 99 files plus 100
    // single files gives 101 top-level rows and 99 children, 200 in all; main compares this with
    // n.
    int rows() const
    {
        int n = 0;
        for (const auto& c : cores) {
            const TreeModel* m = c.second->model();
            n += m->rowCount();
            for (int i = 0, k = m->rowCount(); i < k; ++i) n += m->rowCount(m->index(i, 0));
        }
        return n;
    }
};

// Figures are the processor time the process spends (user and system),
// which is what the work costs; the wall-clock time on a machine shared with
// other jobs swings by a factor of two from one run to the next. The save's
// wait for the disk to confirm (which the bare pass does not ask for) is
// therefore not in its figure.
double cpuNow()
{
    // Process CPU time covers every thread of the process, so work a save does on another thread
    // is counted too.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

double seconds(const std::function<void()>& f)
{
    const double start = cpuNow();
    f();
    return cpuNow() - start;
}

// Real elapsed time, for the figures that include waits, such as the stall and its baseline.
double wallSeconds(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e9;
}

// The first run always replaces the 1e30 start, so the result is the fastest run.
double best(const std::function<double()>& run)
{
    double b = 1e30;
    for (int i = 0; i < kRepeats; ++i) b = std::min(b, run());
    return b;
}

// ---- baselines: the same elements through the bare stream classes ----------------

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Writes the same 22 leaf elements in a fixed order for every record; play_state comes out as 0 or
// 1.
void bareInfo(QXmlStreamWriter& w, const FileItemInfo& r)
{
    w.writeStartElement(QStringLiteral("info"));
    w.writeTextElement(QStringLiteral("id"), QString::number(r.id));
    w.writeTextElement(QStringLiteral("account_id"), QString::number(r.account_id));
    w.writeTextElement(QStringLiteral("show_id"), QString::number(r.show_id));
    w.writeTextElement(QStringLiteral("file_id"), QString::number(r.file_id));
    w.writeTextElement(QStringLiteral("order_num"), QString::number(r.order_num));
    w.writeTextElement(QStringLiteral("path"), r.path);
    w.writeTextElement(QStringLiteral("nick_name"), r.nick_name);
    w.writeTextElement(QStringLiteral("cover_path"), r.cover_path);
    w.writeTextElement(QStringLiteral("duration"), QString::number(r.duration));
    w.writeTextElement(QStringLiteral("seconds_local"), QString::number(r.seconds_local));
    w.writeTextElement(QStringLiteral("folder_path"), r.folder_path);
    w.writeTextElement(QStringLiteral("is_exist"), boolText(r.is_exist));
    w.writeTextElement(QStringLiteral("is_video"), boolText(r.is_video));
    w.writeTextElement(QStringLiteral("is_audio"), boolText(r.is_audio));
    w.writeTextElement(QStringLiteral("is_folder"), boolText(r.is_folder));
    w.writeTextElement(QStringLiteral("folder_nick_name"), r.folder_nick_name);
    w.writeTextElement(QStringLiteral("is_link"), boolText(r.is_link));
    w.writeTextElement(QStringLiteral("uuid"), r.uuid);
    w.writeTextElement(QStringLiteral("is_recovery"), boolText(r.is_recovery));
    w.writeTextElement(QStringLiteral("link_url"), r.link_url);
    w.writeTextElement(QStringLiteral("file_size"), QString::number(r.file_size));
    w.writeTextElement(QStringLiteral("play_state"), QString::number(r.play_state != 0));
    w.writeEndElement();
}

// Writes the document shape the program's file has: classifications, history, then the other
// settings.
void bareWrite(const Plan& plan, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) std::abort();
    QXmlStreamWriter w(&file);
    w.setCodec("UTF-8");
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(2);
    w.writeStartElement(QStringLiteral("QuillMediaPlayer"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.0.0"));
    w.writeStartElement(QStringLiteral("PlayListTreeWidgets"));
    for (auto it = plan.records.begin(); it != plan.records.end(); ++it) {
        w.writeStartElement(QStringLiteral("PlayListTreeWidget"));
        w.writeAttribute(QStringLiteral("class_id"), QString::number(it.key()));
        w.writeAttribute(QStringLiteral("class_name"), QStringLiteral("name"));
        const QList<FileItemInfo>& list = it.value();
        // Each top-level record opens a parent element, and the non-top-level records after it go
        // into its child element until the next top-level record; a single file therefore gets an
        // empty child element.
        for (int i = 0; i < list.size();) {
            w.writeStartElement(QStringLiteral("parent"));
            bareInfo(w, list.at(i++));
            w.writeStartElement(QStringLiteral("child"));
            while (i < list.size() && !list.at(i).is_parent) bareInfo(w, list.at(i++));
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("HistoryTreeWidget"));
    for (const QStringList& h : plan.history) {
        w.writeStartElement(QStringLiteral("HistoryTreeWidgetItem"));
        w.writeTextElement(QStringLiteral("class_id"), h.at(0));
        w.writeTextElement(QStringLiteral("uuid"), h.at(1));
        w.writeTextElement(QStringLiteral("path"), h.at(2));
        w.writeTextElement(QStringLiteral("date"), h.at(3));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Others"));
    w.writeTextElement(QStringLiteral("classify_id"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("sort_type"), QStringLiteral("1"));
    w.writeTextElement(QStringLiteral("is_cover"), QStringLiteral("false"));
    w.writeEndElement();
    w.writeEndDocument();
    // Closing before checking the error makes a failed flush of buffered data show up.
    file.close();
    if (file.error() != QFile::NoError) std::abort();
}

// Reads every element, taking the text of every leaf; returns the number of
// info elements.
int bareRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) std::abort();
    QXmlStreamReader xml(&file);
    int infos = 0;
    QString last;
    // Held in a std::function so the lambda can call itself for nested container elements.
    std::function<void()> element = [&]() {
        while (xml.readNextStartElement()) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("info")) {
                ++infos;
                while (xml.readNextStartElement()) last = xml.readElementText();
            } else if (name == QLatin1String("classify_id") || name == QLatin1String("sort_type") ||
                       name == QLatin1String("is_cover") || name == QLatin1String("class_id") ||
                       name == QLatin1String("uuid") || name == QLatin1String("path") ||
                       name == QLatin1String("date")) {
                // Leaves outside info elements are read as text; class_id here is the history
                // element, since the classification's class_id is an attribute.
                last = xml.readElementText();
            } else {
                // Any other element is a container and is descended into; readNextStartElement
                // returns false at its end tag, which returns to the caller's loop.
                element();
            }
        }
    };
    // Steps into the root element first, aborting if the file has none.
    if (!xml.readNextStartElement()) std::abort();
    element();
    // A parse error also just ends the loops above, so it is checked once the walk is done.
    if (xml.hasError()) std::abort();
    // One info element per record, so main expects n.
    return infos;
}

// One save in the background as the panel starts it a while after a
// change, with the event loop turning: the longest gap between two turns,
// in seconds.
double saveStall(ProjectXml& xml)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    bool ok = false;
    QEventLoop loop;
    // A zero-interval timer fires on each turn of the loop, so the gap between two timeouts is how
    // long the loop was kept busy.
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // The written signal ends the loop and its bool decides whether the run counts.
    const QMetaObject::Connection done = QObject::connect(&xml, &ProjectXml::written, &loop, [&](bool r) {
        ok = r;
        loop.quit();
    });
    // Started from inside exec so the gaps are measured only while the loop runs; last and longest
    // are reset at that moment.
    QTimer::singleShot(0, &loop, [&] {
        last = clock.nsecsElapsed();
        longest = 0;
        turn.start();
        if (!xml.startWrite()) std::abort();
    });
    loop.exec();
    // Removes the connection before the locals the lambda captures go out of scope.
    QObject::disconnect(done);
    if (!ok) std::abort();
    return longest / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // QMP_BENCH_KEEP=1 leaves the media tree and the files for profiling.
    tmp.setAutoRemove(qEnvironmentVariableIsEmpty("QMP_BENCH_KEEP"));
    // Prints where the files stay when they are kept.
    if (!tmp.autoRemove()) std::printf("bench: libraryfile files kept in %s\n", qPrintable(tmp.path()));
    const std::vector<int> sizes{50000, 100000};
    // Operation name to size to seconds, used for the growth lines at the end.
    std::map<std::string, std::map<int, double>> figures;
    const QByteArray only = qgetenv("QMP_BENCH_ONLY");
    // With QMP_BENCH_ONLY unset, every operation runs.
    auto wanted = [&](const char* name) { return only.isEmpty() || only == name; };

    for (int n : sizes) {
        // Both sizes use the same media root, so touch and mkpath find the earlier files already
        // there.
        const Plan plan = makePlan(tmp.path() + "/media", n);
        const QString ourFile = tmp.path() + QString("/ours-%1.xml").arg(n);
        const QString baseFile = tmp.path() + QString("/base-%1.xml").arg(n);

        // The library to save, loaded as the program loads it.
        Library lib;
        // Classification 0 gets a fixed name and classification 1 the literal name, the same
        // literal bareWrite puts in class_name.
        lib.names = {{0, QStringLiteral("默认分类")}, {1, QStringLiteral("name")}};
        for (auto it = plan.records.begin(); it != plan.records.end(); ++it) lib.core(it.key()).addItems(it.value());
        lib.history = plan.history;
        // Exits with status 1 when the cores do not hold all n records.
        if (lib.rows() != n) {
            std::fprintf(stderr, "bench: libraryfile: %d rows loaded of %d\n", lib.rows(), n);
            return 1;
        }
        // lib is given for both roles, being both a LibrarySource and a LibrarySink.
        ProjectXml xml(&lib, &lib);
        xml.setFileName(ourFile);

        if (wanted("save")) {
            const double base = best([&] { return seconds([&] { bareWrite(plan, baseFile); }); });
            const double ours = best([&] {
                return seconds([&] {
                    if (!xml.write()) std::abort();
                });
            });
            figures["save"][n] = ours;
            figures["save_baseline"][n] = base;
            benchReport("libraryfile_save", n, ours, base);
            // The same in wall-clock time, the save's wait for the disk
            // included (noisy on a shared machine).
            const double baseWall = best([&] { return wallSeconds([&] { bareWrite(plan, baseFile); }); });
            const double oursWall = best([&] {
                return wallSeconds([&] {
                    if (!xml.write()) std::abort();
                });
            });
            benchReport("libraryfile_save_wall", n, oursWall, baseWall);
        } else if (!xml.write()) {
            std::abort();
        }

        if (wanted("save_stall")) {
            // The stall is wall-clock time, so its baseline is the bare writer's wall time too.
            const double base = best([&] { return wallSeconds([&] { bareWrite(plan, baseFile); }); });
            const double stall = best([&] { return saveStall(xml); });
            benchReport("libraryfile_save_stall", n, stall, base);
        }

        if (wanted("load")) {
            // baseFile is missing when neither save nor save_stall ran for this size.
            if (!QFile::exists(baseFile)) bareWrite(plan, baseFile);
            const double base = best([&] {
                return seconds([&] {
                    if (bareRead(baseFile) != n) std::abort();
                });
            });
            const double ours = best([&] {
                // A fresh library on each run, so the loaded records do not pile up across
                // repeats.
                Library back;
                ProjectXml reader(&back, &back);
                reader.setFileName(ourFile);
                double s = seconds([&] {
                    if (!reader.read() || !reader.readComplete()) std::abort();
                });
                // The check of what was loaded runs outside the timed part.
                if (back.rows() != n || back.history.size() != kHistory) std::abort();
                return s;
            });
            figures["load"][n] = ours;
            figures["load_baseline"][n] = base;
            benchReport("libraryfile_load", n, ours, base);
        }
        // Sizes of the last files written for this n.
        std::printf("bench: libraryfile file n=%d ours_bytes=%lld base_bytes=%lld\n", n,
                    (long long)QFileInfo(ourFile).size(), (long long)QFileInfo(baseFile).size());
    }
    // Only operations measured at both sizes get a growth line: 0.2 s at 50000 and 0.44 s at
    // 100000 prints ratio=2.200 for twice the records; a zero first figure prints 0.
    for (const auto& op : figures) {
        if (op.second.size() < sizes.size()) continue;
        const double a = op.second.at(sizes.front());
        const double b = op.second.at(sizes.back());
        std::printf("growth: libraryfile_%s n=%d->%d ratio=%.3f\n", op.first.c_str(), sizes.front(),
                    sizes.back(), a > 0 ? b / a : 0.0);
    }
    return 0;
}
