// Playback end to end in a real window (Xvfb): display area and control bar
// as the main window arranges them, the player drawing through OpenGL, and
// every request going through QMPApp to a stand-in for the main window that
// does what the real one does with it.
#include "app/qmpapp.h"
#include "player/mediaplayer.h"
#include "player/surface.h"
#include "playback/transport.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playback/playprogressslider.h"
#include "ui/playback/showupcombobox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

// The main window's side: display pages, animation, control bar and a
// two-item playlist.
class WindowStandIn : public WindowStub
{
public:
    // The Transport is owned here and hosted by QMPApp. The control bar is built on it.
    Transport transport;
    QWidget window;
    DisplayWidget* display = nullptr;
    // The bar is created without a parent; addWidget below reparents it into window, so both
    // widgets go when window does.
    ControlWidget* bar = nullptr;
    QStringList playlist;
    // playing stays -1 until play() is first called. It is the base that slot_next_or_previous
    // steps from.
    int playing = -1;
    // Each override appends an entry here, such as "start name", "display(2)", "next(1)" or
    // "duration(8)". The tests poll this list to see which requests reached the window.
    QStringList calls;

    WindowStandIn()
    {
        window.setStyleSheet("background: #262626;");
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        display = new DisplayWidget(&window);
        transport.setHost(QMPApp::instance());
        bar = new ControlWidget(&transport, display->surface());
        // The bar is fixed at 80 pixels and the display takes the rest through stretch 1. In the
        // 560-high window that leaves 480.
        bar->setFixedHeight(80);
        layout->addWidget(display, 1);
        layout->addWidget(bar);
        window.resize(854, 560);
    }
    void play(int index)
    {
        playing = index;
        const QString path = playlist.at(index);
        // Files ending in .mp3 are played as type 2 and all others as type 1. These match the
        // display pages that waitStarted waits for.
        QMPApp::instance()->playLocalFile(path, path.endsWith(".mp3") ? 2 : 1);
    }

    void slot_WaitPlayFile(bool wait) override { bar->setControlsDisabled(wait); }
    void slot_StartPlayFile(QString path, int type) override
    {
        calls << "start " + QFileInfo(path).fileName();
        bar->startPlay(path, type);
    }
    void slot_SwitchDisplayMode(int type) override
    {
        calls << QString("display(%1)").arg(type);
        display->switchPage(type);
    }
    void slot_PlayPauseDisplayMode(int type, bool play) override
    {
        // Only type 2, audio, drives the disc animation; other types are ignored.
        if (type != 2) return;
        if (play)
            display->startAudioAnimation();
        else
            display->stopAudioAnimation();
    }
    void slot_next_or_previous(int index) override
    {
        calls << QString("next(%1)").arg(index);
        // The step wraps around the list. With 2 items, going from 1 by +1 gives (1+1+2)%2 = 0,
        // and going from 0 by -1 gives (0-1+2)%2 = 1.
        play((playing + index + playlist.size()) % playlist.size());
    }
    void slot_randomPlayFile() override
    {
        calls << "random";
        // A random request always plays index 1, so the test knows which file follows.
        play(1);
    }
    // The length arrives in whole seconds, so the 8-second video logs "duration(8)".
    void slot_updateFileDuration(int64_t seconds) override { calls << QString("duration(%1)").arg(seconds); }
};

class TestPlayback : public QObject
{
    Q_OBJECT
    QString dir, video, audio, broken;
    WindowStandIn* w = nullptr;

    // The timestamp label reads as position/length, for example "00:00:01/00:00:08".
    QString label() const { return w->bar->findChild<QLabel*>("label_play_timestamp")->text(); }
    MediaPlayer* player() const { return w->bar->mediaPlayer(); }
    void saveShot(const QString& name)
    {
        const QString d = qEnvironmentVariable("QMP_SCREENSHOT_DIR");
        if (d.isEmpty()) return;
        QDir().mkpath(d);
        w->window.grab().save(d + "/" + name + ".png");
    }
    // Distinct colours in the middle of the display: the test picture, not black.
    int coloursOnScreen()
    {
        const QImage img = w->display->grab().toImage();
        QSet<QRgb> seen;
        for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 7)
            for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 7) seen.insert(img.pixel(x, y) & 0xf0f0f0);
        return seen.size();
    }
    void waitStarted(int kind)
    {
        // A start is confirmed in two steps: first the page switch for that kind is logged, then
        // the player is running with a position above zero.
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains(QString("display(%1)").arg(kind)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isStoped() && player()->position() > 0, 20000);
    }
    double mediaRate()
    {
        const qint64 p0 = player()->position();
        QElapsedTimer t;
        t.start();
        QTest::qWait(1200);
        // The position gained is divided by the wall-clock milliseconds over 1200 ms. At normal
        // speed the result is about 1.
        return double(player()->position() - p0) / double(t.elapsed());
    }

private slots:
    void initTestCase()
    {
        // This suite is about the OpenGL path, also where OpenGL is only a
        // software rasteriser (which the player would otherwise skip).
        qputenv("QMP_RENDER", "gl");
        dir = qmptest::sandboxRoot() + "/media";
        QDir().mkpath(dir);
        video = dir + "/测试 clip.mp4";
        // The audio name starts with '-' and the video name holds non-ASCII characters. Both must
        // pass through the path handling intact.
        audio = dir + "/-song.mp3";
        broken = dir + "/broken.mp4";
        QVERIFY(qmptest::makeMedia(video, "video", 8, "640x360"));
        QVERIFY(qmptest::makeMedia(audio, "audio", 3));
        // The broken file is 40000 bytes of a single repeated byte, so it is not a playable media
        // file.
        QVERIFY(qmptest::makeJunk(broken, 40000, '\x11'));

        w = new WindowStandIn;
        w->playlist = QStringList{video, audio};
        // From here on QMPApp sends its window requests to w, and the overrides above record and
        // carry them out.
        QMPApp::instance()->setWindowTargetForTesting(w);
        w->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w->window));
    }
    void init()
    {
        w->calls.clear();
        // Before each test the log is emptied and loop mode 0 is set, which plays through the
        // list.
        w->transport.setLoopMode(0);
    }
    void cleanupTestCase()
    {
        // The player is closed before w is deleted, which destroys the window, display and bar.
        w->bar->closePlayer();
        delete w;
    }

    void videoThroughOpenGL()
    {
        // The backend is OpenGL because initTestCase set QMP_RENDER to gl.
        QCOMPARE(w->display->surface()->backend(), Surface::OpenGL);
        w->play(0);
        waitStarted(1);
        QCOMPARE(w->display->currentPage(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->display->surface()->frameCount() > 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(coloursOnScreen() > 6, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains("duration(8)"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(label().startsWith("00:00:01/00:00:08"), 10000);
        saveShot("playback_video");

        // Pause holds the picture and the time; resume goes on.
        w->bar->togglePlayPause();
        QVERIFY(player()->isPaused());
        // The waits let the pause settle before the label and the frame count are sampled.
        // Afterwards the label must not change and the surface may draw at most two more frames.
        QTest::qWait(300);
        const QString held = label();
        const quint64 frames = w->display->surface()->frameCount();
        QTest::qWait(600);
        QCOMPARE(label(), held);
        QVERIFY(w->display->surface()->frameCount() <= frames + 2);
        w->bar->togglePlayPause();
        QVERIFY(!player()->isPaused());

        // Seek by clicking three quarters along the bar.
        auto* slider = w->bar->findChild<PlayProgressSlider*>("horizontalSlider_play_progress");
        // A click at three quarters of the bar seeks the 8-second video to about 6000, within 600.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() * 3 / 4, slider->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player()->position() - 6000) < 600, 5000);
        // The slider then follows playback past 7000.
        QTRY_VERIFY_WITH_TIMEOUT(slider->value() > 7000, 5000);
        saveShot("playback_video_seeked");
    }

    void speedTwoThroughTheList()
    {
        w->play(0);
        waitStarted(1);
        QTest::qWait(300);
        // The normal rate is measured first, after a 300 ms settle. Each later rate is divided by
        // it.
        const double normal = mediaRate();
        auto* speed = w->bar->findChild<ShowUpComboBox*>("comboBox_speed");
        speed->setCurrentIndex(speed->findText("2.0x"));
        // A busy machine can hold the player back for a while: the best of
        // a few looks counts (a speed never applied stays near 1 in all).
        double ratio = 0;
        // At most three looks are taken, keeping the best ratio and stopping early once it passes
        // 1.5.
        for (int look = 0; look < 3 && !(ratio > 1.5); ++look) ratio = qMax(ratio, mediaRate() / normal);
        QVERIFY2(ratio > 1.5 && ratio < 2.6, qPrintable(QString("ratio %1").arg(ratio)));
        // Speed goes back to 1.0x so the following tests start at normal speed.
        speed->setCurrentIndex(speed->findText("1.0x"));
        w->bar->stopPlay();
    }

    // Play through: at the end the next item (audio) starts and its page runs
    // the animation; at its end the list wraps to the video.
    void playThroughGoesToTheNextItem()
    {
        w->play(1);
        waitStarted(2);
        QCOMPARE(w->display->currentPage(), 2);
        QCOMPARE(w->display->audioMovie()->state(), QMovie::Running);
        saveShot("playback_audio");
        // The end of the audio file asks for next(1). From index 1 that wraps to index 0, and the
        // video page (1) returns.
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains("next(1)"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->display->currentPage() == 1, 20000);
        QCOMPARE(w->display->audioMovie()->state(), QMovie::NotRunning);
        w->bar->stopPlay();
        // Stopping shows page 0.
        QCOMPARE(w->display->currentPage(), 0);
    }

    void repeatOneReplaysTheSameFile()
    {
        // Loop mode 1 repeats the current file.
        w->transport.setLoopMode(1);
        w->play(1);
        waitStarted(2);
        // The log is cleared after the start, so only the calls made by the repeat are seen.
        w->calls.clear();
        // The end resets to the idle page, then the same file plays again.
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains("display(0)"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains("display(2)"), 20000);
        QVERIFY(!w->calls.contains("next(1)"));
        // No new "start" entry appears: the repeat replays the same path without
        // slot_StartPlayFile being called again.
        QVERIFY(!w->calls.join(",").contains("start "));
        QCOMPARE(player()->currentPath(), audio);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isStoped() && player()->position() > 0, 10000);
        w->bar->stopPlay();
    }

    void randomAsksForARandomItem()
    {
        // Loop mode 2 makes the end of a file request a random item instead of next(1).
        w->transport.setLoopMode(2);
        w->play(1);
        waitStarted(2);
        QTRY_VERIFY_WITH_TIMEOUT(w->calls.contains("random"), 20000);
        QVERIFY(!w->calls.contains("next(1)"));
        w->bar->stopPlay();
    }

    // The speed list opens above the bar, over the video, and is reported open.
    void speedListOpensUpwards()
    {
        w->play(0);
        waitStarted(1);
        auto* speed = w->bar->findChild<ShowUpComboBox*>("comboBox_speed");
        speed->showPopup();
        QWidget* list = nullptr;
        for (QWidget* c : speed->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (c->isWindow() && c->inherits("QComboBoxPrivateContainer")) list = c;
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QTRY_VERIFY(w->bar->speedPopupShown);
        // The list's bottom edge ends exactly on the combo box's top edge, so it opens upwards.
        QCOMPARE(list->geometry().bottom() + 1, speed->mapToGlobal(QPoint(0, 0)).y());
        QTest::qWait(200);
        const QString d = qEnvironmentVariable("QMP_SCREENSHOT_DIR");
        if (!d.isEmpty()) {
            // The list is its own window, so the screen area of the whole frame is grabbed; a
            // widget grab would not include it.
            const QRect area = w->window.frameGeometry();
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(d + "/playback_speed_list.png");
        }
        speed->hidePopup();
        QTRY_VERIFY(!w->bar->speedPopupShown);
        w->bar->stopPlay();
    }

    void brokenFileShowsTheMessageAndStays()
    {
        QString text;
        QTimer closer;
        // Every 50 ms the timer looks for a modal message box, keeps its text and clicks its first
        // button.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->buttons().first()->click();
            }
        });
        closer.start(50);
        // The broken file comes first with the audio file after it. The test checks that the
        // failure does not move on to the next item.
        w->playlist = QStringList{broken, audio};
        w->play(0);
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 20000);
        QCOMPARE(text, QString("此文件无法播放。这可能是因为文件类型不受支持、文件扩展名不正确或文件已损坏"));
        QTest::qWait(500);
        // The half-second wait gives any advance a chance to show. None may occur: the display
        // stays on page 0 and the next button stays enabled.
        QVERIFY(!w->calls.contains("next(1)"));
        QCOMPARE(w->display->currentPage(), 0);
        QVERIFY(w->bar->findChild<QPushButton*>("pushButton_next")->isEnabled());
        // The original two-item playlist is restored.
        w->playlist = QStringList{video, audio};
    }
};

QMP_APP_TEST_MAIN(TestPlayback)
#include "tst_playback.moc"
