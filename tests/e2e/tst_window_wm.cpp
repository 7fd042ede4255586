// The main window under a real window manager (openbox on a private Xvfb
// display) with a generated video playing: maximized and lite mode over the
// picture, full screen with the auto-hiding control bar driven by mouse moves,
// Escape, and the way back to the earlier window state.
#include "tst_window_fixture.h"

#include "ui/chrome/qssmanager.h"
#include "ui/chrome/titlewidget.h"

#include <QPushButton>

class TestWindowWM : public WindowFixture
{
    Q_OBJECT

    QWidget* floatCtrl() const { return child("widget_float_ctrl"); }
    QWidget* floatTitle() const { return child("widget_float_title"); }
    QWidget* playlist() const { return child("PlayListWidget"); }

private slots:
    void initTestCase() { openWindowAndPlay(); }

    void cleanup()
    {
        if (app()->isFullScreenMode()) app()->toggleFullScreen();
        if (app()->isLiteMode()) app()->toggleLiteMode();
        if (app()->isMaximizedMode()) app()->toggleMaximized();
        QTRY_COMPARE(win->windowState(), Qt::WindowNoState);
        QTRY_COMPARE(win->size(), QSize(1028, 589) * QssManager::scaleFactor());
    }

    void liteModeMaximized()
    {
        app()->toggleMaximized();
        QTRY_VERIFY(win->isMaximized());
        QTRY_COMPARE(win->size(), win->screen()->availableGeometry().size());
        const QSize size = win->size();
        app()->toggleLiteMode();
        QVERIFY(floatTitle()->isVisible() && floatCtrl()->isVisible());
        const int w = size.width() - playlist()->width();
        QCOMPARE(floatTitle()->geometry(), QRect(0, 0, w, win->findChild<TitleWidget*>()->height()));
        QCOMPARE(floatCtrl()->geometry().bottom(), size.height() - 1);
        QCOMPARE(floatCtrl()->geometry().right() + 1, inWindow(playlist()).left());
        const QRect litePicture = inWindow(display()).adjusted(0, 60, 0, -100);
        const QImage img = screenshot("window-lite-maximized",
                                      [&](const QImage& i) { return coloursIn(i, litePicture) > 20; });
        QCOMPARE(win->size(), size);
        // The picture fills the left pane from top to bottom, under the overlays.
        QCOMPARE(inWindow(display()).top(), 0);
        QVERIFY(coloursIn(img, litePicture) > 20);
    }

    void fullScreenWithAutoHidingBar()
    {
        QWidget* bar = floatCtrl();
        auto* full = ctrl()->findChild<QPushButton*>("pushButton_full");
        full->click(); // as the user does
        QVERIFY(app()->isFullScreenMode());
        QTRY_VERIFY(win->isFullScreen());
        QTRY_COMPARE(win->geometry(), win->screen()->geometry());
        QTRY_COMPARE(bar->geometry(), QRect(0, win->height() - ctrl()->height(), win->width(), ctrl()->height()));
        QVERIFY(bar->isVisible());
        QVERIFY(!playlist()->isVisible());
        QVERIFY(!child("widget_fixed_title")->isVisible());
        const QRect abovePanel = inWindow(display()).adjusted(0, 0, 0, -ctrl()->height());
        QImage img = screenshot("window-fullscreen", [&](const QImage& i) { return coloursIn(i, abovePanel) > 20; });
        QVERIFY(coloursIn(img, abovePanel) > 20);

        // The 2 s timer hides the bar; the picture then fills the screen.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 15000);
        const QRect bottomBand(0, win->height() - 60, win->width(), 60);
        img = screenshot("window-fullscreen-bar-hidden",
                         [&](const QImage& i) { return coloursIn(i, bottomBand) > 10; });
        QCOMPARE(inWindow(display()), QRect(QPoint(0, 0), win->size()));
        QVERIFY(coloursIn(img, bottomBand) > 10);

        // Mouse moves over the picture leave it hidden; the bottom band brings
        // it back.
        QWindow* handle = win->windowHandle();
        QTest::mouseMove(handle, QPoint(win->width() / 2, win->height() / 2));
        QTest::mouseMove(handle, QPoint(win->width() / 2 + 5, win->height() / 2));
        QVERIFY(!bar->isVisible());
        QTest::mouseMove(handle, QPoint(win->width() / 2, win->height() - 10));
        QVERIFY(bar->isVisible());
        // The playlist button appears near the right edge and goes elsewhere.
        QWidget* listButton = child("pushButton_list_btn");
        QVERIFY(!listButton->isVisible());
        QTest::mouseMove(handle, QPoint(win->width() - 10, win->height() / 2));
        QVERIFY(listButton->isVisible());
        QTest::mouseMove(handle, QPoint(win->width() / 2, win->height() / 2));
        QVERIFY(!listButton->isVisible());
        // The next move over the shown bar lets the timer hide it again.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 15000);

        QTest::keyClick(handle, Qt::Key_Escape);
        QVERIFY(!app()->isFullScreenMode());
        QVERIFY(!full->isChecked());
        QTRY_VERIFY(!win->isFullScreen());
        QTRY_COMPARE(win->size(), QSize(1028, 589) * QssManager::scaleFactor());
        QVERIFY(playlist()->isVisible() && child("widget_fixed_title")->isVisible());
        QVERIFY(!bar->isVisible());
        QCOMPARE(inWindow(child("widget_fixed_ctrl")).bottom(), win->height() - 1);
        img = screenshot("window-after-fullscreen", [this](const QImage& i) { return pictureShown(i); });
        QVERIFY(pictureShown(img));
    }

    void fullScreenFromMaximizedReturnsMaximized()
    {
        app()->toggleMaximized();
        QTRY_VERIFY(win->isMaximized());
        app()->switchPlayListHidden();
        QVERIFY(!playlist()->isVisible());
        app()->toggleFullScreen();
        QTRY_COMPARE(win->geometry(), win->screen()->geometry());
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isMaximized());
        QTRY_COMPARE(win->size(), win->screen()->availableGeometry().size());
        QVERIFY(playlist()->isVisible()); // shown again even though it was hidden
    }
};

QMP_WM_TEST_MAIN(TestWindowWM)
#include "tst_window_wm.moc"
