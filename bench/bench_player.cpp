// Player benchmark: our MediaPlayer drawing into its Surface in a 960×540
// window, against the mpv command-line player in a window of the same size,
// on the same generated 1080p file, in the same run and on the same display.
//
//  player_open_to_started  seconds from asking for a file to its playback
//                          start (ours: playFile → started(); mpv: "loadfile"
//                          over its IPC socket → "playback-restart"), median
//                          of n loads (the machine is shared; a median is
//                          steadier than a mean).
//  player_cpu_per_10s      CPU seconds (all threads) spent per 10 s of
//                          playback, measured over n seconds of wall time.
//
// Both players are started once and warmed with one load before measuring,
// both without configuration and with sound falling back to a null output;
// each picks its own way of drawing and decoding for this machine.
// Run through bench/player.sh, which provides an X display.
#include "benchreport.h"
#include "player/mediaplayer.h"
#include "player/surface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kLoads = 7;
const int kPlaySeconds = 10;

double selfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double processCpuSeconds(qint64 pid)
{
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name in parentheses: state is field 3,
    // utime field 14, stime field 15.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (rest.at(11).toDouble() + rest.at(12).toDouble()) / ticks;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool makeClip(const QString& path, int seconds)
{
    QProcess p;
    const QString d = QString::number(seconds);
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                       "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + d,
                       "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                       path});
    return p.waitForFinished(600000) && p.exitCode() == 0;
}

// --- our player ---------------------------------------------------------------
struct Ours
{
    QWidget window;
    Surface surface;
    MediaPlayer player;
    QEventLoop waiting;
    Ours()
    {
        QWidget* view = surface.renderWidget();
        view->setParent(&window);
        view->setGeometry(0, 0, 960, 540);
        // Side by side with mpv's window, neither covering the other.
        window.setGeometry(0, 0, 960, 540);
        window.show();
        player.setVideoOut(&surface);
        QObject::connect(&player, &MediaPlayer::started, &waiting, &QEventLoop::quit);
    }
    double open(const QString& path)
    {
        player.stop();
        spin(300);
        QTimer::singleShot(30000, &waiting, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        player.playFile(path);
        waiting.exec();
        return t.nsecsElapsed() / 1e9;
    }
};

// --- the mpv command-line player, driven over its JSON IPC socket -------------
struct MpvCli
{
    QProcess proc;
    int fd = -1;
    std::string buffer;

    bool start(const QString& socketPath)
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start("mpv", {"--idle=yes", "--force-window=yes", "--input-ipc-server=" + socketPath,
                           "--no-config", "--load-scripts=no", "--ytdl=no", "--osc=no",
                           "--input-default-bindings=no", "--no-terminal", "--osd-level=0",
                           // Its own choice of video output and decoding, as a
                           // user running it gets (on a machine whose OpenGL is a
                           // software rasteriser it skips OpenGL, as ours does).
                           "--audio-fallback-to-null=yes",
                           "--geometry=960x540+960+0", "--autofit=960x540", "--keep-open=no"});
        if (!proc.waitForStarted(10000)) return false;
        for (int i = 0; i < 200 && fd < 0; ++i) {
            int s = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.toUtf8().constData());
            if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                fd = s;
            else {
                ::close(s);
                usleep(50000);
            }
        }
        return fd >= 0;
    }
    ~MpvCli()
    {
        if (fd >= 0) {
            send(R"({"command":["quit"]})");
            ::close(fd);
        }
        if (!proc.waitForFinished(5000)) proc.kill();
    }
    void send(const std::string& json)
    {
        const std::string line = json + "\n";
        if (::write(fd, line.data(), line.size()) < 0) std::perror("mpv ipc");
    }
    // Reads event lines until one contains `what`; false after `ms`.
    bool waitFor(const std::string& what, int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (line.find(what) != std::string::npos) return true;
            }
            const int left = ms - int(t.elapsed());
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, size_t(n));
        }
    }
    double open(const QString& path)
    {
        send(R"({"command":["stop"]})");
        waitFor("\"idle\"", 2000);
        usleep(300000);
        buffer.clear();
        QElapsedTimer t;
        t.start();
        QByteArray escaped = path.toUtf8();
        escaped.replace("\\", "\\\\").replace("\"", "\\\"");
        send("{\"command\":[\"loadfile\",\"" + escaped.toStdString() + "\",\"replace\"]}");
        if (!waitFor("\"playback-restart\"", 30000)) return -1;
        return t.nsecsElapsed() / 1e9;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString clip = tmp.path() + "/bench 1080p.mp4";
    // Longer than the measured stretch so neither player reaches the end.
    if (!makeClip(clip, kPlaySeconds + 8)) {
        std::fprintf(stderr, "bench player: ffmpeg could not make the clip\n");
        return 1;
    }

    Ours ours;
    if (ours.surface.backend() != Surface::OpenGL)
        std::fprintf(stderr, "bench player: note: our surface draws in software on this display\n");
    MpvCli mpv;
    if (!mpv.start(tmp.path() + "/mpv.sock")) {
        std::fprintf(stderr, "bench player: could not start the mpv command-line player\n");
        return 1;
    }

    // Warm both (codecs, shaders, caches), then alternate the loads.
    ours.open(clip);
    mpv.open(clip);
    std::vector<double> oursOpen, mpvOpen;
    for (int i = 0; i < kLoads; ++i) {
        const double o = ours.open(clip);
        oursOpen.push_back(o);
        const double m = mpv.open(clip);
        if (qEnvironmentVariableIsSet("QMP_BENCH_VERBOSE")) std::fprintf(stderr, "load %d: ours %.3f s, mpv %.3f s\n", i, o, m);
        if (m < 0) {
            std::fprintf(stderr, "bench player: mpv did not start playing\n");
            return 1;
        }
        mpvOpen.push_back(m);
    }
    benchReport("player_open_to_started", kLoads, median(oursOpen), median(mpvOpen));

    // CPU per 10 s of playback, one player at a time, the other idle.
    mpv.send(R"({"command":["stop"]})");
    ours.open(clip);
    spin(500);
    QElapsedTimer wall;
    double c0 = selfCpuSeconds();
    wall.start();
    spin(kPlaySeconds * 1000);
    const double oursCpu = (selfCpuSeconds() - c0) * (kPlaySeconds * 1000.0 / double(wall.elapsed()));
    ours.player.stop();
    spin(300);

    mpv.open(clip);
    usleep(500000);
    c0 = processCpuSeconds(mpv.proc.processId());
    wall.restart();
    usleep(kPlaySeconds * 1000000);
    const double mpvCpu =
        (processCpuSeconds(mpv.proc.processId()) - c0) * (kPlaySeconds * 1000.0 / double(wall.elapsed()));
    benchReport("player_cpu_per_10s", kPlaySeconds, oursCpu, mpvCpu);
    return 0;
}
