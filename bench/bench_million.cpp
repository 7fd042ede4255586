// A library of a million rows: the player's own start-up, memory, saves and
// quit with a generated library in the format the player writes.
//
// The library: three classifications (most rows in the default one), folders
// of series, films, music and Chinese-named shows with their files under
// them, a quarter of the rows as files on their own, cover paths by the
// thumbnail rule, play states and lengths on a part of them, and 10,000
// history entries. Every file exists (empty) on disk, so the existence checks
// of the load see what a real library shows.
//
// One child process runs the player (QMPApp, its window, its panel) with that
// library and reports; the parent prints, each against a baseline measured in
// the same run:
//   million_answers       start until the shown list has painted rows / bare pass
//   million_load          start until every row is loaded / bare pass
//   million_stall         longest wait between two turns of the window's event
//                         loop over start-up, a find typed and cleared, a
//                         played file (its save), a rewrite of the library
//                         file in the background, and quit / bare pass
//   million_rss           resident memory after the load / file size (bytes)
//   million_change_bytes  bytes the library wrote for one played file / file size
//   million_quit          bytes the library wrote at quit with nothing changed / file size
//   million_stall_by_name, million_load_by_name
//                         the same run again with the library sorted by name
// The bare pass is one QXmlStreamReader pass over the file (every element and
// its text), read from the page cache like the child's read.
//
//   bench_million [n]                 n rows (default 1,000,000; or QMP_BENCH_MILLION_ROWS)
//   bench_million --make <dir> [n]    only writes the library and its files
//   bench_million --child <file>      one run of the player (used by the parent)
#include "app/qmpapp.h"
#include "benchreport.h"
#include "millionlibrary.h"
#include "bridge/bg.h"
#include "library/librarysource.h"
#include "library/librarywrites.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"
#include "ui/window/widgetviews.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>

using millionlibrary::bareRead;
using millionlibrary::makeLibrary;

namespace {

// ---- the child: one run of the player ------------------------------------------------

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

class QuietSink : public UserMessageSink
{
public:
    void information(const QString&, const QString&) override {}
};

class Probe : public QObject
{
public:
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer tick;
    double maxGap = 0;
    // The longest wait in each step, to tell which one stalls.
    const char* phase = "start-up";
    std::map<std::string, double> phaseGap;
    double answers = -1;
    double loaded = -1;
    std::function<void()> next;

    Probe()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        connect(&tick, &QTimer::timeout, this, [this] {
            if (sinceTick.isValid()) {
                const double gap = sinceTick.nsecsElapsed() / 1e9;
                maxGap = std::max(maxGap, gap);
                double& worst = phaseGap[phase];
                worst = std::max(worst, gap);
            }
            sinceTick.start();
        });
    }

    static PlayListWidget* panel()
    {
        QMPApp* app = QMPApp::instance();
        auto* w = app ? dynamic_cast<MainWindow*>(app->getMainWindow()) : nullptr;
        return w ? w->playList() : nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Paint || answers >= 0) return false;
        PlayListWidget* p = panel();
        PlayListTreeManager* m = p ? p->manager(p->curClassId()) : nullptr;
        TreeView* view = m ? m->view() : nullptr;
        if (!view || watched != view->viewport()) return false;
        if (view->model() && view->model()->rowCount() > 0) {
            answers = clock.nsecsElapsed() / 1e9;
            // The stall is counted from here: the window is up.
            if (!tick.isActive()) tick.start();
        }
        return false;
    }

    // Calls then() once cond() holds (looked at every 10 ms).
    void when(std::function<bool()> cond, std::function<void()> then)
    {
        auto* t = new QTimer(this);
        t->setInterval(10);
        connect(t, &QTimer::timeout, this, [t, cond, then] {
            if (!cond()) return;
            t->stop();
            t->deleteLater();
            then();
        });
        t->start();
    }
    void after(int ms, std::function<void()> then) { QTimer::singleShot(ms, this, then); }
};

int child(int argc, char** argv, const QString& file)
{
    bg::InitBridge(argc, argv);
    bg::bridge()->settings().setAppName("QuillMediaPlayer");
    bg::bridge()->settings().setVersion("1.0.0");
    const QString target = ProjectXml::defaultFileName();
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    if (!QFile::copy(file, target)) return 2;
    const qint64 fileBytes = QFileInfo(target).size();

    Probe probe;
    probe.clock.start();
    QMPApp::setViews(WidgetViews::instance());
    QMPApp app(argc, argv);
    QuietSink quiet;
    setUserMessageSink(&quiet);
    if (!app.holdLibrary()) return 5;
    app.installEventFilter(&probe);
    app.startPlayer();

    qint64 rss = 0, changeBytes = -1, quitBytes = -1, before = 0;
    auto panel = [] { return Probe::panel(); };
    auto loaded = [panel] { return panel() && panel()->isLibraryLoaded(); };
    // 1. Start-up until every row is in.
    probe.when(loaded, [&] {
        probe.loaded = probe.clock.nsecsElapsed() / 1e9;
        probe.phase = "settle";
        // 2. Steady memory once the load's leftovers are gone.
        probe.after(2000, [&] {
            rss = residentBytes();
            // 3. A find typed and cleared.
            probe.phase = "find";
            auto* edit = panel()->findChild<QLineEdit*>(QStringLiteral("lineEdit_find"));
            panel()->openFind();
            if (edit) edit->setText(QStringLiteral("season"));
            probe.when([&] { return panel()->findClassId() >= 0 || !edit; }, [&, edit] {
                panel()->endFind();
                // 4. A played file: its history entry and play state are saved.
                probe.after(500, [&] {
                    PlayListTreeManager* m = panel()->manager(panel()->curClassId());
                    QModelIndex row = m->model()->index(0, 0);
                    if (m->model()->rowCount(row) > 0) row = m->model()->index(0, 0, row);
                    probe.phase = "play";
                    before = libraryBytesWritten();
                    m->core()->play(row);
                    probe.when([&] { return !panel()->hasUnsavedChanges(); }, [&] {
                        probe.after(1000, [&] {
                            changeBytes = libraryBytesWritten() - before;
                            // 5. The library file rewritten in the background
                            // (as when the journal has grown): the window
                            // keeps answering meanwhile.
                            probe.phase = "rewrite";
                            panel()->rewriteLibraryFile();
                            probe.when([&] { return !panel()->libraryFile()->isWriting(); }, [&] {
                                // 6. Nothing changed since: quit.
                                probe.after(500, [&] {
                                    probe.phase = "quit";
                                    before = libraryBytesWritten();
                                    QMPApp::instance()->quitApp();
                                });
                            });
                        });
                    });
                });
            });
        });
    });
    app.exec();
    quitBytes = libraryBytesWritten() - before;
    std::printf("answers=%.6f\nloaded=%.6f\nstall=%.6f\nrss=%lld\nchange=%lld\nquit=%lld\nfile=%lld\n",
                probe.answers, probe.loaded, probe.maxGap, qlonglong(rss), qlonglong(changeBytes),
                qlonglong(quitBytes), qlonglong(fileBytes));
    for (const auto& [name, gap] : probe.phaseGap) std::printf("stall_%s=%.6f\n", name.c_str(), gap);
    std::fflush(stdout);
    std::_Exit(0); // the teardown of a million rows is not measured
}

// Sets the sort type the library file ends with (a digit for a digit, in
// place).
bool setSortType(const QString& file, int type)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const qint64 from = std::max<qint64>(0, f.size() - 4096);
    if (!f.seek(from)) return false;
    const QByteArray tail = f.readAll();
    const QByteArray tag = "<sort_type>";
    const int at = tail.lastIndexOf(tag);
    if (at < 0 || at + tag.size() >= tail.size() || tail.at(at + tag.size() + 1) != '<') return false;
    return f.seek(from + at + tag.size()) && f.write(QByteArray::number(type)) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--child"))
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication core(argc, argv);
    bg::InitBridge(argc, argv);
    int n = 1000000;
    if (qEnvironmentVariableIsSet("QMP_BENCH_MILLION_ROWS")) n = qEnvironmentVariableIntValue("QMP_BENCH_MILLION_ROWS");
    if (argc >= 4 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--make")) {
        n = std::max(1, std::atoi(argv[3]));
        std::puts(qPrintable(makeLibrary(QString::fromLocal8Bit(argv[2]), n, true)));
        return 0;
    }
    if (argc >= 2) n = std::max(1000, std::atoi(argv[1]));

    QTemporaryDir root;
    const QString file = makeLibrary(root.path(), n, true);
    const qint64 bytes = QFileInfo(file).size();
    bareRead(file); // into the page cache
    const double bare = bareRead(file);

    // One run of the player over the library; what it reported, or an empty
    // map when it failed.
    auto run = [&]() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + "/data");
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.path() + "/config");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), file});
        QMap<QString, double> v;
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "bench: million: the player's run failed (exit %d)\n", p.exitCode());
            return v;
        }
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) v.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toDouble());
        }
        return v;
    };
    const QMap<QString, double> v = run();
    if (v.isEmpty()) return 1;
    benchReport("million_answers", n, v.value("answers"), bare);
    benchReport("million_load", n, v.value("loaded"), bare);
    benchReport("million_stall", n, v.value("stall"), bare);
    benchReport("million_rss", n, v.value("rss"), double(bytes));
    benchReport("million_change_bytes", n, v.value("change"), double(bytes));
    benchReport("million_quit", n, v.value("quit"), double(bytes));
    // Where the longest wait of each step was (seconds), for the record.
    for (auto it = v.cbegin(); it != v.cend(); ++it)
        if (it.key().startsWith(QLatin1String("stall_")))
            std::printf("  %s %.3f s\n", qPrintable(it.key()), it.value());

    // The same library sorted by name (the library as the first run left
    // it, its sort type changed in place): the list is put in name order
    // once its rows are in.
    if (!setSortType(file, 2)) {
        std::fprintf(stderr, "bench: million: no sort type to change in %s\n", qPrintable(file));
        return 1;
    }
    const QMap<QString, double> byName = run();
    if (byName.isEmpty()) return 1;
    benchReport("million_stall_by_name", n, byName.value("stall"), bare);
    benchReport("million_load_by_name", n, byName.value("loaded"), bare);
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.key().startsWith(QLatin1String("stall_")))
            std::printf("  by name: %s %.3f s\n", qPrintable(it.key()), it.value());
    return 0;
}
