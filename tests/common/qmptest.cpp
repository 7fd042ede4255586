/*
 * Helpers shared by the tests. They sandbox the process's XDG and temp folders, make media files
 * with ffmpeg and save screenshots. They also reach the app's main window and scan dialog and
 * accept message boxes automatically.
 */
#include "qmptest.h"

#include "app/qmpapp.h"
#include "ui/dialogs/scanprogressdialog.h"
#include "ui/window/mainwindow.h"
#include "ui/window/widgetviews.h"

#include <QFile>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace qmptest {

namespace {
QTemporaryDir* g_root = nullptr;
}

void isolateEnvironment()
{
    // Only the first call makes the sandbox; the atexit handler removes the folder when the
    // process ends.
    if (g_root) return;
    g_root = new QTemporaryDir(QDir::tempPath() + "/qmptest-XXXXXX");
    const QString root = g_root->path();
    for (const char* sub : {"data", "config", "tmp", "runtime"}) QDir(root).mkpath(sub);
    // The runtime folder is owner-only, as the XDG base directory spec requires of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    // The root itself was made under the temp path in effect before TMPDIR was moved into it.
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
    std::atexit([] { delete g_root; g_root = nullptr; });
}

QString sandboxRoot() { return g_root ? g_root->path() : QString(); }

bool makeMedia(const QString& path, const QString& kind, double seconds, const QString& size)
{
    // -y overwrites an existing file, and only errors are logged.
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    const QString dur = QString::number(seconds);
    if (kind == "audio") {
        args << "-f" << "lavfi" << "-i" << ("sine=frequency=440:duration=" + dur);
    } else {
        // Video gets a test pattern and a 440 Hz tone; -shortest ends the output with the shorter
        // input.
        args << "-f" << "lavfi" << "-i" << ("testsrc=size=" + size + ":rate=25:duration=" + dur)
             << "-f" << "lavfi" << "-i" << ("sine=frequency=440:duration=" + dur)
             << "-pix_fmt" << "yuv420p" << "-shortest";
    }
    args << path;
    QProcess p;
    p.start("ffmpeg", args);
    // Waits up to two minutes; a timeout counts as a failure.
    if (!p.waitForFinished(120000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeLongGopVideo(const QString& path, double seconds, int keyframeSeconds)
{
    // At 25 frames a second the group length in frames is keyframeSeconds × 25; for example, 4 s
    // gives 100. Setting keyint_min to the same value with scene cuts off fixes a keyframe every 4
    // s.
    const QString gop = QString::number(keyframeSeconds * 25);
    QProcess p;
    p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "testsrc=size=96x64:rate=25:duration=" + QString::number(seconds), "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=8000:duration=" + QString::number(seconds), "-c:a", "aac",
                       "-b:a", "16k", "-c:v", "libx264",
                       "-preset", "ultrafast", "-g", gop, "-keyint_min", gop, "-sc_threshold", "0", "-pix_fmt",
                       "yuv420p", path});
    if (!p.waitForFinished(120000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("QMP_SCREENSHOT_DIR");
    // Saves only when QMP_SCREENSHOT_DIR is set; otherwise, or when saving fails, the result is
    // empty.
    if (dir.isEmpty()) return QString();
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    return image.save(path) ? path : QString();
}

void installViews() { QMPApp::setViews(WidgetViews::instance()); }

MainWindow* mainWindow()
{
    QMPApp* app = QMPApp::instance();
    AppWindow* w = app ? app->getMainWindow() : nullptr;
    // Null when there is no app or window, or when the window's widget is not a MainWindow.
    return w ? qobject_cast<MainWindow*>(w->widget()) : nullptr;
}

ScanProgressDialog* scanDialog()
{
    QMPApp* app = QMPApp::instance();
    ImportProgress* d = app ? app->getScanDialog() : nullptr;
    return d ? qobject_cast<ScanProgressDialog*>(d->widget()) : nullptr;
}

void acceptMessageBoxes(QTimer& timer, int intervalMs)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        // Each tick accepts whichever modal QMessageBox is active; the timer is taken by reference
        // and keeps firing until the caller stops or destroys it.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    timer.start(intervalMs);
}

bool makeJunk(const QString& path, int size, char fill)
{
    QFile f(path);
    // True only when all size bytes were written; for example, size 1024 with fill 'x' writes 1024
    // 'x' bytes.
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, fill)) == size;
}

} // namespace qmptest
