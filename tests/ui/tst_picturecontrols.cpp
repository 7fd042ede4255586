// The picture menu's controls on the Transport, in the real window with a
// video playing (software rendering): each key or menu entry read back from
// the player's own properties; everything back to plain at the next file;
// screenshots named by file and time and never written over another file;
// chapters from a file made with chapter metadata; the A-B loop repeating
// between its marks; frame steps; the hardware decoding switch kept.
#include "app/playbackmemory.h"
#include "app/qmpapp.h"
#include "playback/transport.h"
#include "player/mediaplayer.h"
#include "qmptest.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playback/playprogressslider.h"
#include "ui/window/mainwindow.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {
double number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : -12345.0;
}
} // namespace

class TestPictureControls : public QObject
{
    Q_OBJECT

    QPointer<MainWindow> win;
    Transport* transport = nullptr;
    QTemporaryDir dir;
    QString clip, chaptered, other;
    QTimer boxCloser;

    QMPApp* app() const { return QMPApp::instance(); }
    MediaPlayer* player() const { return transport->mediaPlayer(); }
    DisplayWidget* display() const { return win->findChild<DisplayWidget*>(); }
    ControlWidget* ctrl() const { return win->findChild<ControlWidget*>(); }
    QString prop(const char* name) const { return player()->propertyText(name); }

    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString());
        QCoreApplication::sendEvent(win, &e);
    }
    void play(const QString& path)
    {
        win->slot_WaitPlayFile(true);
        win->slot_StartPlayFile(path, 1);
        QTRY_VERIFY_WITH_TIMEOUT(transport->state() == Transport::State::Playing, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(transport->length() > 0, 10000);
    }
    // The picture menu's entry of that object name (the menu is built as a
    // right click builds it).
    QAction* menuAction(QMenu* menu, const QString& name) { return menu->findChild<QAction*>(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        qmptest::acceptMessageBoxes(boxCloser, 50);
        clip = dir.path() + "/My clip.mp4";
        other = dir.path() + "/other.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 12, "320x240"));
        QVERIFY(qmptest::makeMedia(other, "video", 4, "160x120"));
        // Three chapters, made with ffmpeg's metadata file.
        const QString meta = dir.path() + "/chapters.txt";
        QFile m(meta);
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.write(";FFMETADATA1\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=Opening\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=8000\ntitle=第二章 Middle\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=8000\nEND=12000\ntitle=Ending\n");
        m.close();
        chaptered = dir.path() + "/chaptered.mkv";
        QProcess ff;
        ff.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", clip, "-i", meta, "-map", "0",
                            "-map_metadata", "1", "-map_chapters", "1", "-c", "copy", chaptered});
        QVERIFY(ff.waitForFinished(120000) && ff.exitCode() == 0);

        transport = new Transport;
        transport->setHost(app());
        transport->setScreenshotFolder(dir.path() + "/shots");
        win = new MainWindow(transport);
        app()->setWindowTargetForTesting(win);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
    }

    void cleanupTestCase()
    {
        app()->setWindowTargetForTesting(nullptr);
        delete win;
        delete transport;
    }

    // Each control (key or menu entry) and what the player holds after it;
    // another file puts every one back.
    void controlsSetThePlayerAndResetPerFile()
    {
        play(clip);
        struct Case
        {
            const char* what;
            std::function<void()> act;
            const char* property;
            double expected;
        };
        std::unique_ptr<QMenu> menu(display()->createTrackMenu(display()));
        QVERIFY(menu);
        const QList<Case> cases = {
            {"Ctrl++", [&] { press(Qt::Key_Plus, Qt::ControlModifier); }, "audio-delay", 0.1},
            {"Ctrl+= (the same key)", [&] { press(Qt::Key_Equal, Qt::ControlModifier); }, "audio-delay", 0.2},
            {"Ctrl+-", [&] { press(Qt::Key_Minus, Qt::ControlModifier); }, "audio-delay", 0.1},
            {"Alt+-", [&] { press(Qt::Key_Minus, Qt::AltModifier); }, "sub-delay", -0.1},
            {"Alt+Shift++", [&] { press(Qt::Key_Plus, Qt::AltModifier | Qt::ShiftModifier); }, "sub-delay", 0.0},
            {"menu: subtitles later", [&] { menuAction(menu.get(), "action_subtitle_later")->trigger(); }, "sub-delay", 0.1},
            {"menu: audio reset", [&] { menuAction(menu.get(), "action_audio_reset")->trigger(); }, "audio-delay", 0.0},
            {"menu: 16:9", [&] { menuAction(menu.get(), "action_aspect_16_9")->trigger(); }, "video-aspect-override", 16.0 / 9.0},
            {"menu: 2.35:1", [&] { menuAction(menu.get(), "action_aspect_2.35_1")->trigger(); }, "video-aspect-override", 2.35},
            {"menu: subtitle size large", [&] { menuAction(menu.get(), "action_subtitle_size_3")->trigger(); }, "sub-scale", 1.5},
        };
        for (const Case& c : cases) {
            c.act();
            QVERIFY2(qAbs(number(prop(c.property)) - c.expected) < 0.002,
                     qPrintable(QString("%1: %2 = %3").arg(c.what, c.property, prop(c.property))));
        }
        // Rotation turns the frames with a filter; the picture keeps playing.
        menuAction(menu.get(), "action_rotate_90")->trigger();
        QVERIFY2(prop("vf").contains("transpose=1"), qPrintable(prop("vf")));
        menuAction(menu.get(), "action_rotate_270")->trigger();
        QVERIFY2(prop("vf").contains("transpose=2"), qPrintable(prop("vf")));
        QTRY_VERIFY_WITH_TIMEOUT(player()->position() > 1000, 20000);
        menuAction(menu.get(), "action_zoom_native")->trigger();
        QCOMPARE(prop("video-unscaled"), QString("yes"));
        QVERIFY(transport->oneToOne());
        QCOMPARE(transport->rotation(), 270);
        QCOMPARE(transport->aspectRatio(), QString("2.35:1"));
        // The delay's new value is shown on the picture for a moment.
        press(Qt::Key_Plus, Qt::ControlModifier);
        QLabel* notice = display()->noticeLabel();
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->text(), QString("音频延迟：+0.1 秒"));
        QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000);

        // A menu made now shows what is set.
        menu.reset(display()->createTrackMenu(display()));
        QVERIFY(menuAction(menu.get(), "action_rotate_270")->isChecked());
        QVERIFY(menuAction(menu.get(), "action_zoom_native")->isChecked());
        QVERIFY(menuAction(menu.get(), "action_subtitle_size_3")->isChecked());
        menu.reset();

        play(other);
        QCOMPARE(number(prop("audio-delay")), 0.0);
        QCOMPARE(number(prop("sub-delay")), 0.0);
        QCOMPARE(number(prop("sub-scale")), 1.0);
        QVERIFY2(!prop("vf").contains("transpose"), qPrintable(prop("vf")));
        QCOMPARE(prop("video-unscaled"), QString("no"));
        QVERIFY(number(prop("video-aspect-override")) <= 0);
        QCOMPARE(transport->aspectRatio(), QString("auto"));
        QCOMPARE(transport->audioDelay(), 0.0);
        QVERIFY(!transport->oneToOne());
    }

    // S writes the frame at the video's size, named by file and time; a
    // second one at the same time, and a file already there, are never
    // written over; a folder that cannot be made is said.
    void screenshots()
    {
        play(clip);
        transport->pause();
        transport->seekTo(2500);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isSeeking(), 20000);
        const QString folder = dir.path() + "/shots";
        QDir().mkpath(folder);
        // Named by the file and the time of the frame the seek landed on.
        const QString name = Transport::screenshotName(clip, player()->position());
        QVERIFY2(QRegularExpression("^My clip_00-00-02\\.5\\d\\d\\.png$").match(name).hasMatch(), qPrintable(name));
        const QString stem = folder + "/" + name.chopped(4);
        // Someone else's file under the third name.
        const QString theirs = stem + "_3.png";
        QFile t(theirs);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("keep me");
        t.close();
        QSignalSpy saved(transport, &Transport::screenshotSaved);
        for (int i = 0; i < 3; ++i) press(Qt::Key_S);
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 3, 30000);
        // Written away from the window, in any order.
        QStringList paths = {saved.at(0).at(0).toString(), saved.at(1).at(0).toString(),
                             saved.at(2).at(0).toString()};
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QStringList{folder + "/" + name, stem + "_2.png", stem + "_4.png"}));
        for (const QString& p : paths) {
            const QImage img(p);
            QVERIFY2(!img.isNull(), qPrintable(p));
            QCOMPARE(img.size(), QSize(320, 240));
        }
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("keep me"));
        QCOMPARE(display()->noticeLabel()->text().left(6), QString("截图已保存："));

        // A file where the folder should be.
        QFile blocker(dir.path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        transport->setScreenshotFolder(dir.path() + "/blocked/shots");
        QSignalSpy failed(transport, &Transport::screenshotFailed);
        press(Qt::Key_S);
        QCOMPARE(failed.count(), 1);
        QVERIFY(display()->noticeLabel()->text().startsWith("截图无法保存："));
        transport->setScreenshotFolder(folder);
        // Stream names: the last part of the address.
        QCOMPARE(Transport::screenshotName("https://example.org/live/News.mkv?a=1", 3723004),
                 QString("News_01-02-03.004.png"));
        QCOMPARE(Transport::screenshotName("/a/.hidden", 0), QString("screenshot_00-00-00.000.png"));
    }

    void chapters()
    {
        play(chaptered);
        QTRY_COMPARE_WITH_TIMEOUT(transport->chapters().size(), 3, 10000);
        QCOMPARE(transport->chapters().at(1).title, QString("第二章 Middle"));
        QVERIFY(qAbs(transport->chapters().at(2).startMs - 8000) < 100);
        QCOMPARE(transport->chapterTitleAt(5000), QString("第二章 Middle"));
        // Marked on the seek bar (at a third and two thirds).
        auto* bar = ctrl()->findChild<PlayProgressSlider*>("horizontalSlider_play_progress");
        QTRY_COMPARE(bar->chapterMarks().size(), 3);
        QVERIFY(qAbs(bar->chapterMarks().at(1) - 4000.0 / transport->length()) < 0.01);

        transport->pause();
        press(Qt::Key_PageDown);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isSeeking(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(transport->currentChapter(), 1, 5000);
        QVERIFY(qAbs(transport->position() - 4000) < 200);
        press(Qt::Key_PageDown);
        QTRY_COMPARE_WITH_TIMEOUT(transport->currentChapter(), 2, 20000);
        press(Qt::Key_PageDown); // no chapter after the last
        QCOMPARE(transport->currentChapter(), 2);
        press(Qt::Key_PageUp); // just began: to the one before
        QTRY_COMPARE_WITH_TIMEOUT(transport->currentChapter(), 1, 20000);

        std::unique_ptr<QMenu> menu(display()->createTrackMenu(display()));
        QMenu* list = menu->findChild<QMenu*>("menu_chapters");
        QVERIFY(list);
        QStringList checked;
        for (QAction* a : list->actions())
            if (a->isChecked()) checked << a->text();
        QCOMPARE(checked.size(), 1);
        QVERIFY2(checked.first().endsWith("  第二章 Middle"), qPrintable(checked.first()));
        list->actions().at(0)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(transport->currentChapter(), 0, 20000);

        // Another file has none.
        play(other);
        QVERIFY(transport->chapters().isEmpty());
        QTRY_VERIFY(bar->chapterMarks().isEmpty());
    }

    // L sets A, then B, then clears; between the marks playback repeats,
    // never going past B by more than 0.2 s and coming back to A.
    void abLoopRepeats()
    {
        play(clip);
        transport->seekTo(1000);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isSeeking(), 20000);
        press(Qt::Key_L);
        QVERIFY(transport->loopA() >= 0);
        QCOMPARE(transport->loopB(), -1);
        transport->clearAbLoop();
        transport->setAbLoop(1000, 2000);
        qint64 highest = 0;
        int wraps = 0;
        qint64 last = player()->position();
        QElapsedTimer clock;
        clock.start();
        // Three rounds at least, however slow the machine.
        while (wraps < 3 && clock.elapsed() < 60000) {
            QTest::qWait(20);
            const qint64 now = player()->position();
            if (player()->isSeeking()) continue;
            highest = std::max(highest, now);
            if (now + 500 < last) {
                ++wraps;
                QVERIFY2(qAbs(now - 1000) <= 200, qPrintable(QString("came back to %1").arg(now)));
            }
            last = now;
        }
        QVERIFY2(wraps >= 3, qPrintable(QString("%1 rounds").arg(wraps)));
        QVERIFY2(highest <= 2200, qPrintable(QString("reached %1").arg(highest)));
        QVERIFY(qAbs(number(prop("ab-loop-a")) - 1.0) < 0.01);

        press(Qt::Key_L); // both set: cleared
        QCOMPARE(transport->loopA(), -1);
        QCOMPARE(prop("ab-loop-b"), QString("no"));
        // Set again, then another file clears it.
        transport->setAbLoop(1000, 3000);
        play(other);
        QCOMPARE(transport->loopA(), -1);
        QCOMPARE(prop("ab-loop-a"), QString("no"));
    }

    // "." pauses and steps one frame forward, "," one back.
    void frameSteps()
    {
        play(clip);
        transport->seekTo(3000);
        QTRY_VERIFY_WITH_TIMEOUT(!player()->isSeeking(), 20000);
        press(Qt::Key_Period);
        QCOMPARE(transport->state(), Transport::State::Paused);
        QTRY_VERIFY_WITH_TIMEOUT(player()->isPaused(), 10000);
        QTest::qWait(300);
        const double at = number(prop("time-pos"));
        press(Qt::Key_Period);
        QTRY_VERIFY_WITH_TIMEOUT(number(prop("time-pos")) > at + 0.01, 20000);
        QVERIFY(number(prop("time-pos")) < at + 0.2);
        const double ahead = number(prop("time-pos"));
        press(Qt::Key_Comma);
        QTRY_VERIFY_WITH_TIMEOUT(number(prop("time-pos")) < ahead - 0.01, 20000);
        QCOMPARE(transport->state(), Transport::State::Paused);
    }

    // Off or automatic from the settings menu; kept in settings.ini;
    // automatic is the default.
    void hardwareDecodingSwitch()
    {
        QFile::remove(PlaybackMemory::filePath());
        QVERIFY(PlaybackMemory::read().hardwareDecoding);
        QVERIFY(transport->hardwareDecoding());
        // Automatic is today's choice: on where frames are drawn with OpenGL,
        // off for the software renderer these tests draw with.
        const QString automatic = prop("hwdec");
        QVERIFY2(automatic == "auto-safe" || automatic == "no", qPrintable(automatic));
        {
            PlaybackMemory memory(transport);
            QMenu* menu = ctrl()->settingsMenu();
            QAction* off = menu->findChild<QAction*>("action_hwdec_off");
            QAction* automatic = menu->findChild<QAction*>("action_hwdec_auto");
            QVERIFY(automatic->isChecked() && !off->isChecked());
            off->trigger();
            QCOMPARE(prop("hwdec"), QString("no"));
            QVERIFY(off->isChecked());
            QTRY_VERIFY(!PlaybackMemory::read().hardwareDecoding);
            // Files still play.
            play(other);
        }
        QFile ini(PlaybackMemory::filePath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("hwdec=no"));
        transport->setHardwareDecoding(true);
        QCOMPARE(prop("hwdec"), automatic);
    }
};

QMP_APP_TEST_MAIN(TestPictureControls)
#include "tst_picturecontrols.moc"
