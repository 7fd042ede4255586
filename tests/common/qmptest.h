#pragma once
// Shared test set-up: every test process gets private data, config and temp
// folders, so no test touches the user's files or another test's.
#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

class MainWindow;
class ScanProgressDialog;

class QTimer;

namespace qmptest {
// Points XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR at a fresh temporary folder
// for this process. Call before QApplication is created (see QMP_TEST_MAIN).
void isolateEnvironment();
// The temporary root made by isolateEnvironment().
QString sandboxRoot();
// Generates a media file with ffmpeg (lavfi sources); returns false on failure.
// kind: "video" (testsrc + sine), "audio" (sine only).
bool makeMedia(const QString& path, const QString& kind, double seconds, const QString& size = "320x240");
// A tiny H.264 video (with a quiet tone) whose keyframes are exactly `keyframeSeconds`
// apart (no others): a seek that stops at a keyframe shows up as a miss.
bool makeLongGopVideo(const QString& path, double seconds, int keyframeSeconds = 10);
// Answers every message box that comes up (yes/OK), looked for every
// `intervalMs` by `timer`, which is started (stop it to answer none).
void acceptMessageBoxes(QTimer& timer, int intervalMs);
// A file of `size` bytes of `fill` named like media: nothing can play it.
bool makeJunk(const QString& path, int size = 50000, char fill = '\x5a');
// Saves an image as <QMP_SCREENSHOT_DIR>/<name>.png (when that variable is set)
// so that a person can look at what the user sees; returns the path or "".
QString saveScreenshot(const QImage& image, const QString& name);
// Gives the application object the program's own windows (as main() does).
void installViews();
// The application object's main window and import dialog (null when none).
MainWindow* mainWindow();
ScanProgressDialog* scanDialog();
}

// Like QTEST_MAIN, with the isolated environment, for QApplication-based tests.
#define QMP_TEST_MAIN(TestObject)                                                                  \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        qmptest::isolateEnvironment();                                                             \
        QApplication app(argc, argv);                                                              \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// For tests that need the application object (widgets reach it through qApp):
// QMPApp without its windows (they are built only when a test asks for them);
// the window's calls go nowhere unless the test sets a target with
// setWindowTargetForTesting().
#define QMP_APP_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        qmptest::isolateEnvironment();                                                             \
        QMPApp::setAutoInitialize(false);                                                          \
        qmptest::installViews();                                                                   \
        QMPApp app(argc, argv);                                                                    \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
