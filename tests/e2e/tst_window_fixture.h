#pragma once
// Shared pieces of the main-window end-to-end tests: a private X display with
// a window manager (for real maximize and full screen), and a fixture that
// builds the real window through the application object and plays a
// generated video in it.
#include "app/qmpapp.h"
#include "qmptest.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/window/mainwindow.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// An Xvfb server of our own with openbox on it. Started before the
// application object connects to the display; DISPLAY points at it. Only the
// two processes started here are ended, by their ids.
class PrivateDisplay
{
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        xvfb = fork();
        if (xvfb == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (xvfb <= 0 || number.empty()) return false;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);

        if (!startManager()) return false;
        // The manager announces itself on the root window.
        const std::string probe = "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
        int restarts = 0;
        for (int i = 0; i < 200; ++i) {
            // On a busy machine the manager may find the display not yet
            // answering and give up: start it again.
            if (waitpid(wm, nullptr, WNOHANG) == wm) {
                wm = 0;
                if (++restarts > 5 || !startManager()) return false;
            }
            if (FILE* p = popen(probe.c_str(), "r")) {
                char buf[256] = {0};
                const size_t n = fread(buf, 1, sizeof buf - 1, p);
                pclose(p);
                if (n > 0 && std::string(buf).find("window id") != std::string::npos) return true;
            }
            usleep(50 * 1000);
        }
        return false;
    }

    ~PrivateDisplay()
    {
        for (pid_t pid : {wm, xvfb}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string display;

private:
    bool startManager()
    {
        wm = fork();
        if (wm == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        return wm > 0;
    }

    pid_t xvfb = 0;
    pid_t wm = 0;
};

// Like QTEST_MAIN for a test under a real window manager: the isolated
// environment, a private display with openbox, and the application object
// without its own windows.
#define QMP_WM_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        qmptest::isolateEnvironment();                                                             \
        PrivateDisplay x;                                                                          \
        if (!x.start()) {                                                                          \
            fprintf(stderr, "could not start Xvfb with openbox (scripts/setup-deps.sh installs them)\n"); \
            return 1;                                                                              \
        }                                                                                          \
        QMPApp::setAutoInitialize(false);                                                          \
        qmptest::installViews();                                                                   \
        QMPApp app(argc, argv);                                                                    \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Plain base of the test classes (they carry the meta-object).
class WindowFixture : public QObject
{
protected:
    QString video;
    QPointer<MainWindow> win;
    QTimer boxCloser;

    QMPApp* app() const { return QMPApp::instance(); }
    QWidget* child(const char* name) const { return win->findChild<QWidget*>(QString::fromLatin1(name)); }
    ControlWidget* ctrl() const { return win->findChild<ControlWidget*>(); }
    DisplayWidget* display() const { return win->findChild<DisplayWidget*>(); }
    QLabel* timeLabel() const { return ctrl()->findChild<QLabel*>("label_play_timestamp"); }
    QRect inWindow(QWidget* w) const { return QRect(w->mapTo(win, QPoint(0, 0)), w->size()); }

    // Seconds of the position part of the time label, -1 when unreadable.
    int shownSeconds() const
    {
        const QTime t = QTime::fromString(timeLabel()->text().section('/', 0, 0), "hh:mm:ss");
        return t.isValid() ? QTime(0, 0).secsTo(t) : -1;
    }

    // Builds the window the way the program does and starts a video in it.
    void openWindowAndPlay()
    {
        qmptest::acceptMessageBoxes(boxCloser, 100);
        video = qmptest::sandboxRoot() + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(video, "video", 60, "640x360"));
        QVERIFY(QMetaObject::invokeMethod(app(), "slot_Initialize"));
        win = qmptest::mainWindow();
        QVERIFY(win);
        QVERIFY(QTest::qWaitForWindowExposed(win));
        app()->playLocalFile(video, 1);
        auto* stack = display()->findChild<QStackedWidget*>("stackedWidget");
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 1, 30000);
    }

    // What the user sees: the window's pixels as the X server has them.
    // With `ready`, grabs again until the pixels show what the caller waits
    // for (a busy machine may take seconds to draw), at most 30 s; the
    // caller's checks then run on the last grab.
    QImage screenshot(const QString& name, const std::function<bool(const QImage&)>& ready = {})
    {
        QTest::qWait(400); // a few frames reach the screen
        QImage img = win->screen()->grabWindow(win->winId()).toImage();
        QDeadlineTimer deadline(30000);
        while (ready && !ready(img) && !deadline.hasExpired()) {
            QTest::qWait(100);
            img = win->screen()->grabWindow(win->winId()).toImage();
        }
        qmptest::saveScreenshot(img, name);
        return img;
    }

    // The video's picture is on the screen (the test picture has many colours).
    bool pictureShown(const QImage& img) const { return coloursIn(img, inWindow(display())) > 20; }

    // The test picture has many colours; a black or flat area has few.
    static int coloursIn(const QImage& img, const QRect& r)
    {
        QSet<QRgb> seen;
        for (int y = r.top(); y <= r.bottom(); y += 7)
            for (int x = r.left(); x <= r.right(); x += 7) seen.insert(img.pixel(x, y) & 0xF0F0F0);
        return seen.size();
    }
};
