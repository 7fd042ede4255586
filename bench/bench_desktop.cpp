// Desktop start-up (bench/desktop.sh runs it on a private session bus and X
// display):
//  - handover: a second start with a file while a player runs (it hands the
//    file to the running player over the session bus and ends), against a
//    bare "quillmediaplayer --version" start of the same program, which
//    loads the same libraries and ends before any window or bus.
// Medians of alternating runs, so that a busy moment weighs on both alike.
#include "benchreport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Wall time of one run of the program to its end; -1 when it failed.
double timedRun(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench: desktop: %s %s ended with %d: %s\n", qPrintable(program),
                     qPrintable(args.join(' ')), p.exitCode(), p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_desktop <quillmediaplayer binary>\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "bench: desktop: no session bus\n");
        return 1;
    }

    // The running player, with data of its own and a small file to hand over.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("QMP_AO", "null");
    // No service answers: its start-up check must not cost the runs anything.
    env.insert("QMP_HOST", "https://127.0.0.1:9/goapi");
    const QString clip = home.filePath("clip.wav");
    QProcess ff;
    ff.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", clip});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) {
        std::fprintf(stderr, "bench: desktop: ffmpeg could not make the clip\n");
        return 1;
    }
    QProcess first;
    first.setProcessEnvironment(env);
    first.setStandardOutputFile(QProcess::nullDevice());
    first.setStandardErrorFile(QProcess::nullDevice());
    first.start(program, QStringList{});
    if (!first.waitForStarted(20000)) {
        std::fprintf(stderr, "bench: desktop: the first player did not start\n");
        return 1;
    }
    const QString name = "org.quillmediaplayer.QuillMediaPlayer";
    QElapsedTimer waited;
    waited.start();
    while (!bus.interface()->isServiceRegistered(name).value()) {
        if (waited.elapsed() > 60000 || first.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "bench: desktop: the first player did not start\n");
            return 1;
        }
        QThread::msleep(50);
    }
    QThread::msleep(1000); // let it settle

    const int runs = 15;
    std::vector<double> handover, version;
    for (int i = 0; i < runs; ++i) {
        const double v = timedRun(program, {"--version"}, env);
        const double h = timedRun(program, {clip}, env);
        if (v < 0 || h < 0 || first.state() != QProcess::Running) {
            std::fprintf(stderr, "bench: desktop: a start failed\n");
            return 1;
        }
        version.push_back(v);
        handover.push_back(h);
        QCoreApplication::processEvents();
    }
    benchReport("handover", runs, median(handover), median(version));

    first.terminate();
    if (!first.waitForFinished(20000)) {
        first.kill();
        first.waitForFinished(5000);
    }
    return 0;
}
