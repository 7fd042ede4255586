// Seek bar preview: frames of a 1080p H.264 file with key frames 8 s apart.
//  - seek_preview: 50 frames at spread times, each asked of the media workers
//    when the one before has come (as a mouse moving along the bar asks),
//    against one `ffmpeg -ss T -i FILE -frames:v 1 -s 160x90` run per frame.
//    QMP_BENCH_PREVIEW_N changes the count.
#include "benchreport.h"
#include "ffmpegbaseline.h"

#include "media/mediaworkers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString ffmpeg = findFfmpegProgram();
    if (ffmpeg.isEmpty() || MediaWorkers::findProgram().isEmpty()) {
        std::fprintf(stderr, "preview: needs ffmpeg (baseline) and quillmediaworker (QMP_MEDIA_WORKER)\n");
        return 1;
    }
    QTemporaryDir work;
    const QString film = work.path() + "/film.mp4";
    const int length = 120;
    QProcess gen;
    gen.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       QString("testsrc2=size=1920x1080:rate=25:duration=%1").arg(length), "-c:v", "libx264",
                       "-preset", "ultrafast", "-g", "200", "-keyint_min", "200", "-sc_threshold", "0", "-pix_fmt",
                       "yuv420p", film});
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "preview: could not make the test film\n");
        return 1;
    }
    const int n = qEnvironmentVariableIntValue("QMP_BENCH_PREVIEW_N") > 0 ? qEnvironmentVariableIntValue("QMP_BENCH_PREVIEW_N")
                                                                          : 50;
    QList<int> times;
    for (int i = 0; i < n; ++i) times << int((i + 0.5) * length / n);

    // Ours: one frame after the other, through the workers (first start included).
    MediaWorkers workers(QThread::idealThreadCount());
    int got = 0;
    QElapsedTimer t;
    t.start();
    for (int second : times) {
        QImage image;
        if (workers.requestFrame(film, second, QSize(160, 90), &image)) {
            ++got;
            continue;
        }
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&workers, &MediaWorkers::frameReady, &loop, [&](QString, int s, QImage img) {
            if (s != second) return;
            ok = !img.isNull();
            loop.quit();
        });
        loop.exec();
        got += ok;
    }
    const double ours = t.nsecsElapsed() / 1e9;
    if (got != n) std::fprintf(stderr, "preview: %d of %d frames made\n", got, n);

    // Baseline: one ffmpeg run per frame.
    QDir().mkpath(work.path() + "/frames");
    t.restart();
    for (int second : times) {
        if (!runFfmpeg(ffmpeg, {"-nostdin", "-ss", QString::number(second), "-i", film, "-frames:v", "1", "-s", "160x90",
                                "-y", work.path() + QString("/frames/%1.jpg").arg(second)}))
            std::abort();
    }
    const double base = t.nsecsElapsed() / 1e9;
    benchReport("seek_preview", n, ours, base);
    workers.stop();
    return 0;
}
