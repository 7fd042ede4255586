// Start-up of the player with a large library: the time from the start of the
// application object to the first paint of the main window, with a library
// file of n records (folders and many top-level files) and 10,000 history
// entries, against the same start-up with no library file plus a bare
// QXmlStreamReader pass over the same file (every element and its text).
// Each start-up runs in a child process of its own (one application object
// per process); the median of a few runs counts.
//
//   libraryfile_startup                 prints the bench lines
//   libraryfile_startup --child <file>  one start-up (file empty: no library)
//   libraryfile_startup --make <dir> [n] only writes the library (for profiling)
#include "app/qmpapp.h"
#include "benchreport.h"
#include "bridge/bg.h"
#include "library/librarysource.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "ui/window/mainwindow.h"
#include "ui/window/widgetviews.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kHistory = 10000;
constexpr int kRuns = 5;

// A library of plain models, written through the library file's own writer.
class Source : public LibrarySource
{
public:
    TreeModel model;
    QList<QStringList> history;
    QList<int> classifyIds() const override { return {0}; }
    QString classifyName(int) const override { return QStringLiteral("默认分类"); }
    const TreeModel* classifyModel(int) const override { return &model; }
    int historyCount() const override { return history.size(); }
    QStringList historyRow(int row) const override { return history.value(row); }
    int currentClassifyId() const override { return 0; }
    int sortType() const override { return 1; }
    bool isCover() const override { return false; }
};

FileItemInfo record(const QString& path, const QString& folder, bool isFolder, int order)
{
    FileItemInfo r;
    newFileItem(r);
    r.path = path;
    r.nick_name = QFileInfo(path).fileName();
    r.folder_path = folder;
    r.folder_nick_name = QFileInfo(folder).fileName();
    r.is_folder = isFolder;
    r.is_video = !isFolder;
    r.is_exist = true;
    r.order_num = order;
    r.duration = 61;
    r.file_size = 123456789;
    return r;
}

// n records on disk under root: folders of 150 files, and a quarter of the
// records as top-level files. Returns the library file's path.
QString makeLibrary(const QString& root, int n)
{
    Source src;
    QVector<TreeModel::Branch> branches;
    QStringList uuids;
    const int singles = n / 4;
    int made = 0, order = 0;
    const QString media = root + "/media";
    QDir().mkpath(media);
    auto touch = [](const QString& p) { QFile(p).open(QIODevice::WriteOnly); };
    for (int i = 0; made < n - singles; ++i) {
        const QString folder = media + QStringLiteral("/folder%1").arg(i);
        QDir().mkpath(folder);
        TreeModel::Branch b;
        FileItemInfo f = record(folder, folder, true, order++);
        b.top = new TreeItemDataImpl(f);
        ++made;
        for (int k = 0; k < 150 && made < n - singles; ++k, ++made) {
            const QString p = folder + QStringLiteral("/clip%1.mp4").arg(k);
            touch(p);
            FileItemInfo c = record(p, folder, false, 0);
            uuids << c.uuid;
            b.children << new TreeItemDataImpl(c);
        }
        branches << b;
    }
    for (int i = 0; made < n; ++i, ++made) {
        const QString p = media + QStringLiteral("/single%1.mp4").arg(i);
        touch(p);
        FileItemInfo c = record(p, media, false, order++);
        uuids << c.uuid;
        TreeModel::Branch b;
        b.top = new TreeItemDataImpl(c);
        branches << b;
    }
    src.model.appendBranches(branches);
    for (int i = 0; i < kHistory; ++i)
        src.history << QStringList{QStringLiteral("0"), uuids.at(i % uuids.size()),
                                   QStringLiteral("clip%1.mp4").arg(i), QStringLiteral("2024-08-12 10:00:00")};
    const QString file = root + "/library.xml";
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text) || !ProjectXml::writeDocument(src, &out)) {
        std::fprintf(stderr, "bench: libraryfile: cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    return file;
}

// Every element and its text, nothing kept: the least any reader does.
double bareRead(const QString& file)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    QXmlStreamReader xml(&f);
    qint64 chars = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes attrs = xml.attributes();
            chars += attrs.size();
        } else if (xml.isCharacters()) {
            chars += xml.text().size();
        }
    }
    if (chars < 0) std::puts("");
    return t.nsecsElapsed() / 1e9;
}

// One start-up in a child process; its time in seconds, or -1.
double startOnce(const QString& self, const QString& file, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
    p.setProcessEnvironment(env);
    p.start(self, {QStringLiteral("--child"), file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: libraryfile: start-up run failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The child: the program's own start-up, timed to the first paint of the
// main window.
class FirstPaint : public QObject
{
public:
    QElapsedTimer clock;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            QMPApp* app = QMPApp::instance();
            auto* w = qobject_cast<QWidget*>(watched);
            AppWindow* main = app ? app->getMainWindow() : nullptr;
            if (w && main && w->window() == main->widget()) {
                std::printf("%.6f\n", clock.nsecsElapsed() / 1e9);
                std::fflush(stdout);
                std::_Exit(0); // the teardown is not start-up
            }
        }
        return false;
    }
};

int child(int argc, char** argv, const QString& file)
{
    bg::InitBridge(argc, argv);
    bg::bridge()->settings().setAppName("QuillMediaPlayer");
    bg::bridge()->settings().setVersion("1.0.0");
    const QString target = ProjectXml::defaultFileName();
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    if (!file.isEmpty() && !QFile::copy(file, target)) return 2;

    FirstPaint probe;
    probe.clock.start();
    // The program's own windows, as its entry point gives them.
    QMPApp::setViews(WidgetViews::instance());
    QMPApp app(argc, argv);
    // As the program starts: the library is taken, then read ahead.
    if (!app.holdLibrary()) return 5;
    app.installEventFilter(&probe);
    app.startPlayer();
    return app.exec() == 0 ? 3 : 4; // only reached when nothing was painted
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--child"))
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication core(argc, argv);
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--make")) {
        const int n = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 100000;
        std::puts(qPrintable(makeLibrary(QString::fromLocal8Bit(argv[2]), n)));
        return 0;
    }
    const QString self = QCoreApplication::applicationFilePath();
    for (int n : {100000}) {
        QTemporaryDir root;
        const QString file = makeLibrary(root.path(), n);
        std::vector<double> full, empty, bare;
        for (int i = 0; i < kRuns; ++i) {
            const double f = startOnce(self, file, root.path());
            const double e = startOnce(self, QString(), root.path());
            if (f < 0 || e < 0) return 1;
            full.push_back(f);
            empty.push_back(e);
            bare.push_back(bareRead(file));
        }
        benchReport("libraryfile_startup", n, median(full), median(empty) + median(bare));
    }
    return 0;
}
