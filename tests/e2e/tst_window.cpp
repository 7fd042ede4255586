// The main window on the test display (Xvfb without a window manager) with a
// generated video playing: normal and lite layout as the user sees them, the
// keyboard, moving and resizing through the frameless helper, and closing.
#include "tst_window_fixture.h"

#include "player/mediaplayer.h"
#include "ui/chrome/qssmanager.h"

#include <QPushButton>

class TestWindowE2E : public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { openWindowAndPlay(); }

    void normalWindow()
    {
        // Dark title bar above the picture, the control bar below it.
        const auto titleColour = [this](const QImage& img) { return img.pixelColor(win->width() / 2, 3).name(); };
        const QImage img = screenshot("window-normal", [&](const QImage& i) {
            return pictureShown(i) && titleColour(i) == "#262626";
        });
        QVERIFY(pictureShown(img));
        QCOMPARE(titleColour(img), QString("#262626"));
        QCOMPARE(inWindow(child("widget_fixed_ctrl")).top(), inWindow(display()).bottom() + 1);
    }

    void liteMode()
    {
        const QRect before = win->geometry();
        const double s = QssManager::scaleFactor();
        app()->toggleLiteMode();
        QTRY_COMPARE(win->geometry(),
                     QRect(before.topLeft(), before.size() - QSize(0, int(36 * s) + int(80 * s))));
        const QImage img = screenshot("window-lite", [this](const QImage& i) { return pictureShown(i); });
        // The picture now starts at the top edge and reaches the bottom.
        QCOMPARE(inWindow(display()).top(), 0);
        QCOMPARE(inWindow(display()).bottom(), win->height() - 1);
        QVERIFY(pictureShown(img));
        app()->toggleLiteMode();
        QTRY_COMPARE(win->geometry(), before);
        QVERIFY(child("widget_fixed_title")->isVisible() && child("widget_fixed_ctrl")->isVisible());
    }

    // Right seeks 5 s as soon as it is pressed and again at every
    // auto-repeat while it is held; letting it go adds nothing. Shift+Left
    // goes a minute back (here: to the start).
    void arrowKeysSeekOnPressAndWhileHeld()
    {
        QWindow* handle = win->windowHandle();
        auto* playPause = ctrl()->findChild<QPushButton*>("pushButton_play_pause");
        QTest::keyClick(handle, Qt::Key_Space);
        QVERIFY(!playPause->isChecked()); // paused
        QTest::qWait(500);
        const int start = shownSeconds();
        QTest::sendKeyEvent(QTest::Press, win, Qt::Key_Right, QString(), Qt::NoModifier);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= start + 4, 10000);
        QVERIFY2(shownSeconds() <= start + 6, qPrintable(timeLabel()->text()));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(win, &repeat);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= start + 19, 10000);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), false);
        QCoreApplication::sendEvent(win, &release);
        QTest::qWait(1000);
        QVERIFY2(shownSeconds() <= start + 21, qPrintable(timeLabel()->text()));

        QTest::keyClick(handle, Qt::Key_Left, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() <= 1, 10000);

        QTest::keyClick(handle, Qt::Key_Space);
        QVERIFY(playPause->isChecked()); // playing again
        const int resumed = shownSeconds();
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() > resumed, 10000);
    }

    // Without a window manager the frameless helper moves and resizes the
    // window itself from the window's mouse events.
    void moveAndResizeByTheFrame()
    {
        QWindow* handle = win->windowHandle();
        const QRect before = win->geometry();
        const QPoint grip(300, 15); // the title band, away from the buttons
        // One move per drag: the test events take their global position from
        // the window's current place, which the drag itself changes.
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
        QTest::mouseMove(handle, grip + QPoint(40, 30));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip); // the window came along
        QTRY_COMPARE(win->geometry().topLeft(), before.topLeft() + QPoint(40, 30));
        QCOMPARE(win->size(), before.size());

        // A press on a title button does not drag.
        const QRect moved = win->geometry();
        QWidget* min = child("pushButton_min");
        const QPoint onMin = min->mapTo(win, min->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, onMin);
        QTest::mouseMove(handle, onMin + QPoint(30, 30));
        QTest::mouseMove(handle, onMin + QPoint(35, 35));
        QCOMPARE(win->geometry(), moved);
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, onMin + QPoint(35, 35));

        // The bottom-right corner resizes, the top-left corner stays.
        const QPoint corner(win->width() - 2, win->height() - 2);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, corner);
        QTest::mouseMove(handle, corner + QPoint(30, 20));
        QTest::mouseMove(handle, corner + QPoint(60, 40));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, corner + QPoint(60, 40));
        QTRY_COMPARE(win->size(), moved.size() + QSize(60, 40));
        QCOMPARE(win->geometry().topLeft(), moved.topLeft());
        const QImage img = screenshot("window-moved-resized", [this](const QImage& i) { return pictureShown(i); });
        QVERIFY(pictureShown(img));
    }

    // Closing the window closes the player: the position stops.
    void closeStopsPlayback()
    {
        QPointer<MediaPlayer> player = ctrl()->mediaPlayer();
        QVERIFY(player && !player->isStoped());
        win->close();
        QVERIFY(!win->isVisible());
        QVERIFY(!player || player->isStoped());
        QVERIFY(!ctrl()->mediaPlayer());
    }
};

QMP_APP_TEST_MAIN(TestWindowE2E)
#include "tst_window.moc"
