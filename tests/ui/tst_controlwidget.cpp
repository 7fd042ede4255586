// The control bar as a view of a Transport with a real player (software
// rendering, offscreen) and the application object without windows: the
// window calls it makes are recorded by a stand-in for the main window.
#include "app/playbackmemory.h"
#include "app/qmpapp.h"
#include "playback/transport.h"
#include "player/mediaplayer.h"
#include "player/surface.h"
#include "qmptest.h"
#include "ui/playback/controlwidget.h"
#include "media/mediarequests.h"
#include "ui/chrome/qssmanager.h"
#include "windowstub.h"
#include "ui/playback/seekpreview.h"
#include "ui/playback/playprogressslider.h"
#include "ui/playback/showupcombobox.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMetaEnum>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

// Receives what QMPApp hands to the main window.
class WindowRecorder : public WindowStub
{
public:
    // Each window call is kept as one string, in the order it arrived. Tests compare these strings
    // exactly, so the formats below must match the expected text in the test bodies, such as
    // "playpause(2,on)" or "next_or_previous(-1)".
    QStringList calls;
    // Counts identical entries. It is used to check that an end of file asked for its loop action
    // exactly once, not twice.
    int count(const QString& call) const { return calls.count(call); }

    void slot_next_or_previous(int index) override { calls << QString("next_or_previous(%1)").arg(index); }
    void slot_randomPlayFile() override { calls << "random"; }
    void slot_SwitchDisplayMode(int type) override { calls << QString("display(%1)").arg(type); }
    // The flag is written as "on" or "off", so a pause of a video is recorded as
    // "playpause(1,off)".
    void slot_PlayPauseDisplayMode(int type, bool play) override
    {
        calls << QString("playpause(%1,%2)").arg(type).arg(play ? "on" : "off");
    }
    void slot_updateFileDuration(int64_t seconds) override { calls << QString("duration(%1)").arg(seconds); }
    void showFullScreenMode() override { calls << "fullscreen"; }
    // The bool goes through the integer overload of arg, so showing the playlist is recorded as
    // "playlist shown(1)", which is what fullScreenThroughQMPApp expects.
    void setPlayListShown(bool shown) override { calls << QString("playlist shown(%1)").arg(shown); }
    void showNormalMode(bool fromFullScreen) override { calls << QString("normal(%1)").arg(fromFullScreen); }
    void showMaximizedMode(bool fromFullScreen) override { calls << QString("maximized(%1)").arg(fromFullScreen); }
};

// A control bar and the transport it shows; the transport asks QMPApp for
// the neighbours of its file, as in the program.
struct Bar
{
    // Declared before the bar, so the transport is built first and destroyed last; the bar holds
    // its address for its whole life.
    Transport transport;
    ControlWidget bar;
    // The host is set after the bar exists. Neighbour requests then go through QMPApp, which
    // initTestCase pointed at the recorder.
    explicit Bar(Surface* surface) : bar(&transport, surface) { transport.setHost(QMPApp::instance()); }
};

// Closes every message box as it appears and keeps what it showed.
class BoxCloser : public QObject
{
    Q_OBJECT
public:
    // One box as it was seen at the moment the timer found it.
    struct Seen
    {
        QString title, text;
        QStringList buttons;
        // True when the box was given a parent widget. failureMessages expects none.
        bool hasParent;
        // What `look` said while the box was up.
        QString looked;
    };
    QList<Seen> seen;
    // An optional probe that runs while the box is still up, to capture the bar's state at that
    // exact moment. When unset, an empty string is stored.
    std::function<QString()> look;
    // The timer keeps firing inside the nested event loop of a modal box, so a box shown with exec
    // is caught. Every 50 ms it checks the active modal widget and ignores anything that is not a
    // QMessageBox.
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // The fields are filled in declaration order: title, text, buttons (added just below),
            // parent flag, then the probe's result.
            Seen s{box->windowTitle(), box->text(), {}, box->parentWidget() != nullptr, look ? look() : QString()};
            for (QAbstractButton* b : box->buttons()) s.buttons << b->text();
            seen << s;
            // Clicking the first button closes the box. The test expects that button to be the
            // only one.
            box->buttons().first()->click();
        });
        timer.start(50);
    }

private:
    // The timer is a member, so polling stops when the closer goes out of scope at the end of a
    // test function.
    QTimer timer;
};

// The paths are set once in initTestCase and shared by all tests. The recorder collects every
// window call and is cleared before each test. The one surface is reused by every bar.
class TestControlWidget : public QObject
{
    Q_OBJECT
    QString dir, video, audio, garbage;
    WindowRecorder recorder;
    Surface* surface = nullptr;

    // Ends the whole run with qFatal instead of returning null. Because of that, callers
    // dereference the result without checking it.
    template <typename T>
    static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(name);
        if (!c) qFatal("no child %s", name);
        return c;
    }
    // The label reads elapsed/total as hh:mm:ss/hh:mm:ss. "00:00:00/00:00:00" is the reset state.
    static QString label(ControlWidget& bar) { return child<QLabel>(&bar, "label_play_timestamp")->text(); }
    // These are the seven controls whose enabled state follows playback. The loop and full-screen
    // buttons are not among them and stay usable even when a bar is idle.
    static QList<QWidget*> sevenControls(ControlWidget& bar)
    {
        QList<QWidget*> list;
        for (const char* n : {"frame_play_progress", "frame_audio", "frame_speed", "pushButton_next",
                              "pushButton_play_pause", "pushButton_previous", "pushButton_stop"})
            list << child<QWidget>(&bar, n);
        return list;
    }
    // With a mix of states, allEnabled and allDisabled both return false. Each checks its own
    // extreme only.
    static bool allEnabled(ControlWidget& bar)
    {
        for (QWidget* w : sevenControls(bar))
            if (!w->isEnabled()) return false;
        return true;
    }
    static bool allDisabled(ControlWidget& bar)
    {
        for (QWidget* w : sevenControls(bar))
            if (w->isEnabled()) return false;
        return true;
    }
    // As the main window does: controls disabled while a start is pending.
    void start(ControlWidget& bar, const QString& path, int kind)
    {
        recorder.calls.clear();
        bar.setControlsDisabled(true);
        bar.startPlay(path, kind);
    }
    void waitStarted(ControlWidget& bar, int kind)
    {
        // A start counts as complete when the recorder sees the play animation switched on for
        // this kind. This can take up to 20 s while the player opens the file.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.contains(QString("playpause(%1,on)").arg(kind)), 20000);
        QVERIFY(allEnabled(bar));
    }
    // Writes a PNG only when QMP_SCREENSHOT_DIR is set. Otherwise screenshots() just runs its
    // checks.
    void saveShot(QWidget* w, const QString& name)
    {
        const QString d = qEnvironmentVariable("QMP_SCREENSHOT_DIR");
        if (d.isEmpty()) return;
        QDir().mkpath(d);
        w->grab().save(d + "/" + name + ".png");
    }

private slots:
    void initTestCase()
    {
        // Must happen before any Bar is built, so that every transport's host forwards its window
        // calls to the recorder.
        QMPApp::instance()->setWindowTargetForTesting(&recorder);
        dir = qmptest::sandboxRoot() + "/media";
        QDir().mkpath(dir);
        video = dir + "/clip.mp4";
        audio = dir + "/song.mp3";
        garbage = dir + "/broken.mp4";
        // The clips are 3 s of video and 2 s of audio. The timings checked later (labels, 1.5 s
        // seek, hovered seconds) are based on these lengths.
        QVERIFY(qmptest::makeMedia(video, "video", 3));
        QVERIFY(qmptest::makeMedia(audio, "audio", 2));
        // The junk file exists but cannot be played. It gives the "existing broken file" failure
        // case.
        QVERIFY(qmptest::makeJunk(garbage));
        // A single surface is created here and shared by every Bar in every test.
        surface = new Surface;
    }
    // Each test starts with an empty record, whatever the previous test left.
    void init() { recorder.calls.clear(); }

    void formAndInitialState()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        // The loop button's look is chosen by a stylesheet selector on its "type" property. The
        // property values checked below must therefore be these exact strings.
        QVERIFY(bar.styleSheet().contains("QPushButton#pushButton_loop[type=\"random\"]"));
        QVERIFY(bar.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(bar.mediaPlayer());
        // A fresh bar has nothing to control, so the seven are off. Loop and full screen still
        // work.
        QVERIFY(allDisabled(bar));
        QVERIFY(child<QPushButton>(&bar, "pushButton_loop")->isEnabled());
        QVERIFY(child<QPushButton>(&bar, "pushButton_full")->isEnabled());
        QCOMPARE(label(bar), QString("00:00:00/00:00:00"));

        auto* play = child<QPushButton>(&bar, "pushButton_play_pause");
        auto* audioBtn = child<QPushButton>(&bar, "pushButton_audio");
        auto* loop = child<QPushButton>(&bar, "pushButton_loop");
        QVERIFY(play->isCheckable() && audioBtn->isCheckable());
        QVERIFY(child<QPushButton>(&bar, "pushButton_full")->isCheckable());
        // The properties hold the strings "false" and "all", not bools or numbers, because the
        // stylesheet matches them as text.
        QCOMPARE(audioBtn->property("mute").toString(), QString("false"));
        QCOMPARE(loop->property("type").toString(), QString("all"));
        QCOMPARE(loop->toolTip(), QString("顺序播放"));
        QCOMPARE(play->toolTip(), QString("播放"));

        auto* volume = child<QSlider>(&bar, "horizontalSlider_audio");
        // The volume runs from 0 to 128 and starts at the top. pauseAndResume relies on 64 being
        // 50 %.
        QCOMPARE(volume->maximum(), 128);
        QCOMPARE(volume->value(), 128);
        // Equal minimum and maximum sizes mean the slider has a fixed size.
        QCOMPARE(volume->minimumSize(), volume->maximumSize());

        for (const char* hidden : {"pushButton_speed_select", "pushButton_speed_decrease", "pushButton_notebook"})
            QVERIFY2(child<QWidget>(&bar, hidden)->isHidden(), hidden);
        // The settings button opens its menu.
        QVERIFY(!child<QWidget>(&bar, "pushButton_play_setting")->isHidden());
        QCOMPARE(child<QWidget>(&bar, "pushButton_play_setting")->toolTip(), QString("设置"));
        // No button takes keyboard focus, and every button except the speed selector shows only an
        // icon.
        for (QPushButton* b : bar.findChildren<QPushButton*>()) {
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            if (b->objectName() != "pushButton_speed_select") QVERIFY(b->text().isEmpty());
        }

        auto* speed = child<ShowUpComboBox>(&bar, "comboBox_speed");
        QVERIFY(qobject_cast<QListView*>(speed->view()));
        // 17 rates, from 0.5x at index 0 to 3.0x at index 16. 1.0x sits at index 4.
        QCOMPARE(speed->count(), 17);
        QCOMPARE(speed->currentIndex(), 4);
        QCOMPARE(speed->currentText(), QString("1.0x"));
        double last = 0;
        // Each item's data must be strictly greater than the one before it. It must also match
        // speedTable's entry for the item's text, so the list and the table agree.
        for (int i = 0; i < speed->count(); ++i) {
            const double rate = speed->itemData(i).toDouble();
            QVERIFY2(rate > last, qPrintable(speed->itemText(i)));
            QCOMPARE(speedTable.value(speed->itemText(i)), rate);
            last = rate;
        }
        QCOMPARE(speed->itemText(0), QString("0.5x"));
        QCOMPARE(speed->itemText(16), QString("3.0x"));
    }

    // A bar made for a transport already in use shows it as it is, and its
    // own set-up changes nothing of it.
    void barShowsTheTransportItIsGiven()
    {
        // The transport is changed before any bar sees it. Loop mode 2 is shown as "random".
        Transport transport;
        transport.setVolume(40);
        transport.setMuted(true);
        transport.selectSpeed("2.0x");
        transport.setLoopMode(2);
        transport.setControlsEnabled(true);
        ControlWidget bar(&transport, surface);
        // The slider takes the transport's volume of 40, not its own default of 128.
        QCOMPARE(child<QSlider>(&bar, "horizontalSlider_audio")->value(), 40);
        // Muted, the bar still moves (and unmutes).
        QVERIFY(child<QSlider>(&bar, "horizontalSlider_audio")->isEnabled());
        QCOMPARE(child<QPushButton>(&bar, "pushButton_audio")->property("mute").toString(), QString("true"));
        QCOMPARE(child<ShowUpComboBox>(&bar, "comboBox_speed")->currentText(), QString("2.0x"));
        QCOMPARE(child<QPushButton>(&bar, "pushButton_loop")->property("type").toString(), QString("random"));
        QVERIFY(allEnabled(bar));
        // Building the bar must not write its defaults back. The transport keeps 40 and 2.0x, and
        // its player already runs at 2.0.
        QCOMPARE(transport.volume(), 40);
        QCOMPARE(transport.speedText(), QString("2.0x"));
        QCOMPARE(transport.mediaPlayer()->currentSpeed(), 2.0);
    }

    // The loop button cycles the transport's loop mode and shows it; play
    // through reads "in order" however it was reached.
    void loopButtonCyclesTheLoopMode()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* loop = child<QPushButton>(&bar, "pushButton_loop");
        // Each click moves the mode up by one, modulo 3: 0→1→2→0→1. The fourth click wraps past
        // mode 0, and its entry shows that mode 0 reached by cycling still reads "all".
        const QStringList types{"single", "random", "all", "single"};
        const QStringList tips{"单曲循环", "随机播放", "顺序播放", "单曲循环"};
        // Grabbed while the mode is 0. After four clicks the mode is 1, so the final image
        // compares two different looks.
        const QImage before = loop->grab().toImage();
        for (int i = 0; i < types.size(); ++i) {
            QTest::mouseClick(loop, Qt::LeftButton);
            QCOMPARE(b.transport.loopMode(), (i + 1) % 3);
            QCOMPARE(loop->property("type").toString(), types[i]);
            QCOMPARE(loop->toolTip(), tips[i]);
        }
        // The property selector took effect: the button looks different.
        QVERIFY(loop->grab().toImage() != before);
    }

    // Play to the end under each loop mode.
    void endOfFileFollowsLoopMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("action");
        QTest::newRow("play through: next item") << 0 << "next_or_previous(1)";
        // The action is empty because repeating a single file must ask the window for nothing.
        QTest::newRow("repeat one: same file again") << 1 << "";
        QTest::newRow("random: random item") << 2 << "random";
    }
    void endOfFileFollowsLoopMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, action);
        Bar b(surface);
        ControlWidget& bar = b.bar;
        b.transport.setLoopMode(mode);
        QSignalSpy started(bar.mediaPlayer(), &MediaPlayer::started);
        // The audio clip is 2 s long, so its end comes quickly. Kind 2 is the display type used
        // for audio throughout.
        start(bar, audio, 2);
        waitStarted(bar, 2);
        // Shown first: display page and animation, then the duration.
        QCOMPARE(recorder.calls.mid(recorder.calls.indexOf("display(2)"), 2),
                 (QStringList{"display(2)", "playpause(2,on)"}));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.contains("duration(2)"), 5000);
        // The total must be the 2 s duration, and the elapsed part must have moved off zero. This
        // proves the label is fed during playback.
        QTRY_VERIFY_WITH_TIMEOUT(label(bar).endsWith("/00:00:02") && label(bar) != "00:00:00/00:00:02", 10000);
        QVERIFY(child<PlayProgressSlider>(&bar, "horizontalSlider_play_progress")->value() > 0);

        // Cleared here so that only calls made because of the end of file are checked below.
        recorder.calls.clear();
        if (mode == 1) {
            // Replayed from the start: started again, no other item asked for.
            QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, 20000);
            QVERIFY(recorder.calls.contains("display(0)"));
            QVERIFY(!recorder.calls.contains("random") && !recorder.calls.contains("next_or_previous(1)"));
            QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.contains("playpause(2,on)"), 5000);
            QVERIFY(child<QPushButton>(&bar, "pushButton_play_pause")->isChecked());
        } else {
            // The end of file triggers exactly one loop action. It comes after the bar was reset
            // to display(0), and no second start follows.
            QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.contains(action), 20000);
            // The bar was reset before asking.
            QVERIFY(recorder.calls.indexOf("display(0)") < recorder.calls.indexOf(action));
            QCOMPARE(recorder.count(action), 1);
            QCOMPARE(label(bar), QString("00:00:00/00:00:00"));
            QVERIFY(!child<QPushButton>(&bar, "pushButton_play_pause")->isChecked());
            QCOMPARE(started.count(), 1);
        }
    }

    // A file that cannot be played: the first message, controls back, and no
    // loop action from the end that follows.
    void failureMessages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The strings are compared as displayed text. They must match the bar's messages character
        // for character.
        const QString corrupt = "此文件无法播放。这可能是因为文件类型不受支持、文件扩展名不正确或文件已损坏";
        const QString moved = "此件无法播放，可能是文件被重命名、删除或改变了存储路径";
        // BROKEN is a marker. The test body replaces it with the junk file's path.
        QTest::newRow("existing broken file") << "BROKEN" << corrupt;
        QTest::newRow("missing file") << "/nonexistent/gone.mp4" << moved;
        QTest::newRow("service error text in place of an address") << "获取播放地址失败" << moved;
        QTest::newRow("refused protocol") << "ftp://127.0.0.1:9/x.mp4" << moved;
        // A stream that gets no answer has its own message. The other three unreachable cases
        // share the "moved" message.
        QTest::newRow("stream nobody answers")
            << "http://127.0.0.1:9/x.mp4" << QString("无法播放此网络流：地址无法访问，或其内容无法播放");
    }
    void failureMessages()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        if (path == "BROKEN") path = garbage;
        Bar b(surface);
        ControlWidget& bar = b.bar;
        BoxCloser closer;
        // While the box is up the file is shown as stopped: the play button
        // offers to play.
        auto* play = child<QPushButton>(&bar, "pushButton_play_pause");
        // Reports the play button's state, its tooltip and the transport's state name, looked up
        // through QMetaEnum. While a box is up this gives, for example, "up 播放 Stopped".
        closer.look = [&] {
            return QString("%1 %2 %3").arg(play->isChecked() ? "down" : "up", play->toolTip(),
                                           QMetaEnum::fromType<Transport::State>().valueToKey(int(b.transport.state())));
        };
        start(bar, path, 1);
        // Waits for the first box. Checks below ensure it stays the only one.
        QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), 1, 20000);
        QCOMPARE(closer.seen[0].looked, QString("up 播放 Stopped"));
        QCOMPARE(closer.seen[0].title, QString("提示"));
        QCOMPARE(closer.seen[0].text, message);
        QCOMPARE(closer.seen[0].buttons, QStringList{"确定"});
        QVERIFY(!closer.seen[0].hasParent);
        // The controls must come back on after the failure, even though start() disabled them.
        QTRY_VERIFY(allEnabled(bar));
        // The 400 ms wait gives any end-of-file handling time to run. It must raise no second box
        // and no loop action.
        QTest::qWait(400);
        QCOMPARE(closer.seen.size(), 1);
        QVERIFY(!recorder.calls.contains("next_or_previous(1)"));
        QVERIFY(!recorder.calls.contains("random"));
        // The absence of display(1) shows the video page was never shown for the failed file.
        QVERIFY(!recorder.calls.contains("display(1)"));
        QVERIFY(bar.mediaPlayer()->isStoped());
    }

    // After a failure the next good file plays and ends normally again.
    void goodFileAfterFailureAdvances()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        BoxCloser closer;
        // The failure has to be dismissed first, so the next start begins from a bar that has
        // already recovered.
        start(bar, garbage, 1);
        QTRY_COMPARE_WITH_TIMEOUT(closer.seen.size(), 1, 20000);
        start(bar, audio, 2);
        waitStarted(bar, 2);
        // The loop mode is still the default play-through, so the audio's end must ask for the
        // next item. The failure left no state that blocks this.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.calls.contains("next_or_previous(1)"), 20000);
    }

    void startingAnotherFileResetsFirst()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        // The video has to be playing, with a moving label, before the switch.
        start(bar, video, 1);
        waitStarted(bar, 1);
        QTRY_VERIFY_WITH_TIMEOUT(label(bar) != "00:00:00/00:00:00", 10000);
        recorder.calls.clear();
        // Reset happens synchronously inside startPlay. Everything checked before waitStarted was
        // already true when startPlay returned.
        start(bar, audio, 2);
        // Before the new file is even open: label, page and animation reset.
        QCOMPARE(label(bar), QString("00:00:00/00:00:00"));
        // Exactly these two calls, in this order: the old animation stops, then the page resets.
        QCOMPARE(recorder.calls, (QStringList{"playpause(1,off)", "display(0)"}));
        QCOMPARE(child<PlayProgressSlider>(&bar, "horizontalSlider_play_progress")->value(), 0);
        // The play button is already down for the new file, before it has even opened.
        QVERIFY(child<QPushButton>(&bar, "pushButton_play_pause")->isChecked());
        waitStarted(bar, 2);
        QVERIFY(recorder.calls.contains("display(2)"));
        // The old file's end never reached the loop action.
        QVERIFY(!recorder.calls.contains("next_or_previous(1)"));
        // Stops the audio, so its end cannot reach the recorder after this test.
        bar.stopPlay();
    }

    void pauseAndResume()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* volume = child<QSlider>(&bar, "horizontalSlider_audio");
        auto* play = child<QPushButton>(&bar, "pushButton_play_pause");
        MediaPlayer* player = bar.mediaPlayer();
        start(bar, video, 1);
        waitStarted(bar, 1);
        // 64 of 128 is half the range, so the player reports 50.0 %.
        volume->setValue(64);
        QCOMPARE(player->volumePercent(), 50.0);

        recorder.calls.clear();
        // The key path goes through togglePlayPause, not through the button.
        bar.togglePlayPause(); // Space
        QVERIFY(player->isPaused());
        // While paused, the player reports 0 % volume. Resuming brings back the 50 % that was set.
        QCOMPARE(player->volumePercent(), 0.0);
        QVERIFY(!play->isChecked());
        QCOMPARE(play->toolTip(), QString("播放"));
        // Exactly one call: the animation of kind 1 switched off.
        QCOMPARE(recorder.calls, QStringList{"playpause(1,off)"});

        QTest::mouseClick(play, Qt::LeftButton); // the button resumes too
        QVERIFY(!player->isPaused());
        QCOMPARE(player->volumePercent(), 50.0);
        QVERIFY(play->isChecked());
        QCOMPARE(play->toolTip(), QString("停止"));
        QCOMPARE(recorder.calls, (QStringList{"playpause(1,off)", "playpause(1,on)"}));

        // Space does nothing while the button is disabled.
        bar.setControlsDisabled(true);
        bar.togglePlayPause();
        QVERIFY(!player->isPaused());
        bar.stopPlay();
    }

    void stopButtonAndStopPlay()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        start(bar, video, 1);
        waitStarted(bar, 1);
        // The stop button stops the player, resets the label, ends with display(0), and keeps the
        // controls on, ready for another start.
        QTest::mouseClick(child<QPushButton>(&bar, "pushButton_stop"), Qt::LeftButton);
        QVERIFY(bar.mediaPlayer()->isStoped());
        QCOMPARE(label(bar), QString("00:00:00/00:00:00"));
        QVERIFY(recorder.calls.endsWith("display(0)"));
        QVERIFY(allEnabled(bar));

        start(bar, video, 1);
        waitStarted(bar, 1);
        // stopPlay turns the controls off instead. For 300 ms afterwards no end of file may reach
        // the loop action.
        bar.stopPlay(); // e.g. the playing row was removed
        QVERIFY(allDisabled(bar));
        QTest::qWait(300);
        QVERIFY(!recorder.calls.contains("next_or_previous(1)"));
    }

    // While a file is fetched or opened, Stop stays usable and gives up the wait.
    void stopWorksWhileWaiting()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        // While waiting, only stop among the seven is enabled. That lets the user give up the
        // wait.
        bar.setWaiting(true);
        for (QWidget* w : sevenControls(bar))
            QCOMPARE(w->isEnabled(), w->objectName() == QLatin1String("pushButton_stop"));
        // Stop cancels the wait, leaves the player stopped and enables all seven controls again.
        QTest::mouseClick(child<QPushButton>(&bar, "pushButton_stop"), Qt::LeftButton);
        QVERIFY(bar.mediaPlayer()->isStoped());
        QVERIFY(allEnabled(bar));
    }

    void muteButton()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* mute = child<QPushButton>(&bar, "pushButton_audio");
        auto* volume = child<QSlider>(&bar, "horizontalSlider_audio");
        // The mute button lives with the volume controls, which are disabled on a fresh bar. They
        // must be enabled before clicks can reach it.
        bar.setControlsDisabled(false);
        const QImage loud = mute->grab().toImage();
        QTest::mouseClick(mute, Qt::LeftButton);
        QCOMPARE(mute->property("mute").toString(), QString("true"));
        QVERIFY(bar.mediaPlayer()->isMuted());
        QVERIFY(volume->isEnabled());
        // The "mute" property changes the look. A second click must restore the original pixels
        // exactly.
        QVERIFY(mute->grab().toImage() != loud);
        QTest::mouseClick(mute, Qt::LeftButton);
        QCOMPARE(mute->property("mute").toString(), QString("false"));
        QVERIFY(!bar.mediaPlayer()->isMuted());
        QVERIFY(volume->isEnabled());
        QCOMPARE(mute->grab().toImage(), loud);
    }

    // Volume, mute and loop mode come back at the next start, from the
    // settings file (the library file is not written); the speed starts
    // at 1.0x again.
    void volumeMuteAndLoopAreKept()
    {
        // The file is removed first, so the first bar sees no kept values and starts from the
        // defaults.
        const QString settings = PlaybackMemory::filePath();
        QFile::remove(settings);
        {
            Bar b(surface);
            ControlWidget& bar = b.bar;
            PlaybackMemory memory(&b.transport);
            // Nothing kept yet: the bar as it always starts.
            QCOMPARE(b.transport.volume(), 128);
            QVERIFY(!b.transport.isMuted());
            QCOMPARE(b.transport.loopMode(), 0);
            bar.setControlsDisabled(false);
            // The changes are volume 40, muted, and two loop clicks giving mode 2. The speed
            // change to 2.0x is made too but is not one of the kept values.
            child<QSlider>(&bar, "horizontalSlider_audio")->setValue(40);
            QTest::mouseClick(child<QPushButton>(&bar, "pushButton_audio"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(&bar, "pushButton_loop"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(&bar, "pushButton_loop"), Qt::LeftButton);
            auto* speed = child<ShowUpComboBox>(&bar, "comboBox_speed");
            speed->setCurrentIndex(speed->findText("2.0x"));
            // Written soon after the change, before anything ends.
            QTRY_VERIFY(PlaybackMemory::read() == (PlaybackMemory::State{40, true, 2}));
        }
        QFile ini(settings);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(ini.readAll());
        ini.close();
        // The file holds a [playback] section with volume=40. If the check fails, the file's text
        // is shown.
        QVERIFY2(text.contains("[playback]") && text.contains("volume=40"), qPrintable(text));
        QVERIFY(!QFile::exists(qmptest::sandboxRoot() + "/data/QuillMediaPlayer/QuillMediaPlayer.xml"));

        {
            Bar b(surface);
            ControlWidget& bar = b.bar;
            PlaybackMemory memory(&b.transport);
            // A new bar with its own PlaybackMemory reads everything back: slider at 40, muted,
            // loop mode 2 shown as "random". The speed starts at 1.0x again.
            QCOMPARE(child<QSlider>(&bar, "horizontalSlider_audio")->value(), 40);
            QCOMPARE(child<QPushButton>(&bar, "pushButton_audio")->property("mute").toString(), QString("true"));
            QVERIFY(bar.mediaPlayer()->isMuted());
            QCOMPARE(b.transport.loopMode(), 2);
            QCOMPARE(child<QPushButton>(&bar, "pushButton_loop")->property("type").toString(), QString("random"));
            QCOMPARE(child<ShowUpComboBox>(&bar, "comboBox_speed")->currentText(), QString("1.0x"));
            // Unmuted and back to play through: kept when the bar goes.
            b.transport.setMuted(false);
            b.transport.setLoopMode(0);
        }
        QVERIFY(PlaybackMemory::read() == (PlaybackMemory::State{40, false, 0}));

        // Values no run could have written give the defaults.
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Every value is outside what a run writes: volume 900 above 128, mute not a bool, loop
        // -1. Each makes read fall back to the default State. The [overrides] section is left
        // alone.
        ini.write("[overrides]\nlanguage=zh\n[playback]\nvolume=900\nmute=maybe\nloop=-1\n");
        ini.close();
        QVERIFY(PlaybackMemory::read() == PlaybackMemory::State());
        // Removed again, so other tests start with no kept values.
        QFile::remove(settings);
    }

    void speedChosenWhileIdleIsAppliedAtStart()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        MediaPlayer* player = bar.mediaPlayer();
        auto* speed = child<ShowUpComboBox>(&bar, "comboBox_speed");
        // Chosen while idle, the rate goes straight to the player.
        speed->setCurrentIndex(speed->findText("2.0x"));
        QCOMPARE(player->currentSpeed(), 2.0); // passed at once
        // Calling the player directly bypasses the transport. The transport still holds 2.0x and
        // must reapply it when the file starts.
        player->speed(1.0);                    // whatever happens meanwhile
        start(bar, audio, 2);
        waitStarted(bar, 2);
        QCOMPARE(player->currentSpeed(), 2.0); // applied again at the start
        bar.stopPlay();
    }

    void seekBarAndKeysWhilePlayingAndIdle()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* slider = child<PlayProgressSlider>(&bar, "horizontalSlider_play_progress");
        // Idle: nothing moves.
        bar.slot_sliderSeek(0.5);
        bar.slot_preOrBackSeek(true);
        QCOMPARE(label(bar), QString("00:00:00/00:00:00"));

        start(bar, video, 1);
        waitStarted(bar, 1);
        // Pausing keeps the position where the seek puts it, so the checks below are not disturbed
        // by playback.
        bar.mediaPlayer()->pause();
        slider->resize(300, 20);
        // x = 150 of a 300 px slider is half the bar. Half of the 3 s clip is 1.5 s, which the
        // label shows truncated as 00:00:01.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(150, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 10), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        // The label shows the new place at once.
        QCOMPARE(label(bar), QString("00:00:01/00:00:03"));
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(bar.mediaPlayer()->position() - 1500) < 300, 5000);
        // 1.5 s of 3 s is about 5000 on the slider's 0–10000 scale. The tolerance covers the seek
        // landing near its target.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(slider->value() - 5000) < 1000, 5000);
        // Stepping back from 1.5 s must bring the position under 0.3 s.
        bar.slot_preOrBackSeek(false);
        QTRY_VERIFY_WITH_TIMEOUT(bar.mediaPlayer()->position() < 300, 5000);
        bar.stopPlay();
    }

    // Hovering the bar of a local video shows the picture of the hovered
    // second above it, with the time; it follows the mouse and goes when
    // the mouse leaves. Audio shows none.
    void hoverPreviewOfLocalVideo()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* slider = child<PlayProgressSlider>(&bar, "horizontalSlider_play_progress");
        // Low on the screen, with room above the bar.
        bar.move(200, 400);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        start(bar, video, 1);
        waitStarted(bar, 1);
        bar.mediaPlayer()->pause();
        slider->resize(300, 20);
        // Hovering neither seeks nor plays: a seek would be under way at
        // once (the player shows its target until it lands).
        auto hover = [&](int x) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            QVERIFY(!bar.mediaPlayer()->isSeeking());
        };
        // The frame is made at the size of the scale the bar is shown at.
        const QSize frame = SeekPreview::frameSize(QssManager::scaleFactor());
        // x = 200 of 300 px on a 3 s clip is 2 s, so the time reads 00:00:02 before any picture
        // arrives.
        hover(200);
        SeekPreview* preview = bar.seekPreview();
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QCOMPARE(preview->timeText(), QString("00:00:02"));
        QTRY_VERIFY_WITH_TIMEOUT(!preview->image().isNull(), 20000);
        QCOMPARE(preview->image().size(), frame);
        // Above the bar, centred on the mouse.
        const QPoint top = slider->mapToGlobal(QPoint(200, 0));
        // The preview's bottom edge lies above the slider's top, and its centre is within 1 px of
        // the mouse.
        QVERIFY(preview->geometry().bottom() < top.y());
        QVERIFY(qAbs(preview->geometry().center().x() - top.x()) <= 1);
        // Kept per file and second: asked again, it is there at once.
        QImage again;
        // The same file, second and size returns true with the same image, showing the picture was
        // cached for that key.
        QVERIFY(mediaRequests()->requestFrame(video, 2, frame, &again));
        QCOMPARE(again, preview->image());
        // x = 20 is 0.2 s, shown as 00:00:00. The preview moves left with the mouse, and the
        // player stays paused.
        hover(20);
        QCOMPARE(preview->timeText(), QString("00:00:00"));
        QVERIFY(preview->geometry().center().x() < top.x());
        QVERIFY(bar.mediaPlayer()->isPaused());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(slider, &leave);
        QVERIFY(!preview->isVisible());

        // After switching to the audio clip, hovering shows no preview. The same preview widget
        // stays hidden.
        start(bar, audio, 2);
        waitStarted(bar, 2);
        hover(150);
        QVERIFY(!preview->isVisible());
        bar.stopPlay();
    }

    // The time under the preview is the time of the picture shown: hovering
    // 15 s into a video with key frames every 10 s shows the 10 s picture,
    // labelled 00:00:10, not 00:00:15.
    void previewTimeIsThePicturesTime()
    {
        const QString sparse = dir + "/sparse keys.mp4";
        QVERIFY(qmptest::makeLongGopVideo(sparse, 30, 10));
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* slider = child<PlayProgressSlider>(&bar, "horizontalSlider_play_progress");
        bar.move(200, 400);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        start(bar, sparse, 1);
        waitStarted(bar, 1);
        bar.mediaPlayer()->pause();
        slider->resize(300, 20);
        const auto hover = [&](int x) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
        };
        // Aims at 15.5 s in pixels. With a 30 s duration, for example, int(300 × 15.5 / 30) = 155
        // px. The picture found there comes from 10 s, and the label must follow the picture, not
        // the mouse.
        const int at15 = int(300 * 15.5 / (bar.mediaPlayer()->duration() / 1000.0));
        hover(at15);
        SeekPreview* preview = bar.seekPreview();
        QVERIFY(preview && preview->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!preview->image().isNull(), 20000);
        QCOMPARE(preview->timeText(), QString("00:00:10"));
        // Asked again, the kept picture comes with the same time at once.
        hover(0);
        hover(at15);
        QCOMPARE(preview->timeText(), QString("00:00:10"));
        bar.stopPlay();
    }

    void sliderMouseIsClamped_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("fraction");
        // The slider is 200 px wide. x = -40 clamps to 0.0, x = 100 is half, and x = 260 clamps to
        // 1.0.
        QTest::newRow("left of the bar") << -40 << 0.0;
        QTest::newRow("middle") << 100 << 0.5;
        QTest::newRow("right of the bar") << 260 << 1.0;
    }
    void sliderMouseIsClamped()
    {
        QFETCH(int, x);
        QFETCH(double, fraction);
        // A standalone slider, with no bar or player, tests the mouse handling alone.
        PlayProgressSlider slider;
        slider.resize(200, 20);
        QSignalSpy seeks(&slider, &PlayProgressSlider::sig_sliderSeek);
        const int value = slider.value();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &press);
        QVERIFY(slider.isPressed());
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 10), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&slider, &release);
        QVERIFY(!slider.isPressed());
        // Press, move and release each emit once. The press at x = 100 is signal 0; signals 1 and
        // 2 carry the clamped fraction for the row's x.
        QCOMPARE(seeks.count(), 3);
        QCOMPARE(seeks.at(1).at(0).toDouble(), fraction);
        QCOMPARE(seeks.at(2).at(0).toDouble(), fraction);
        // The default handling does not move the handle.
        QCOMPARE(slider.value(), value);
    }

    void setProgress_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("value");
        // The slider value is position × 10000 / duration, truncated. 2999 × 10000 / 3000 =
        // 9996.67 becomes 9996, and 1/3 gives 3333.
        QTest::newRow("end") << qint64(3000) << qint64(3000) << 10000;
        QTest::newRow("just before the end") << qint64(2999) << qint64(3000) << 9996;
        QTest::newRow("a third, truncated") << qint64(1) << qint64(3) << 3333;
        // A zero duration leaves the previous value of 1234 untouched.
        QTest::newRow("zero duration leaves it") << qint64(5) << qint64(0) << 1234;
        // 7 200 000 × 10 000 is far outside 32-bit int range. The row still expects exactly 5000.
        QTest::newRow("long file") << qint64(7200000) << qint64(14400000) << 5000;
    }
    void setProgress()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(int, value);
        PlayProgressSlider slider;
        QCOMPARE(slider.maximum(), 10000);
        slider.setValue(1234);
        slider.setProgress(position, duration);
        QCOMPARE(slider.value(), value);
    }

    void fullScreenThroughQMPApp()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        auto* full = child<QPushButton>(&bar, "pushButton_full");
        // The click goes to the window through QMPApp and records "fullscreen".
        QTest::mouseClick(full, Qt::LeftButton);
        QVERIFY(full->isChecked());
        QCOMPARE(recorder.calls, QStringList{"fullscreen"});
        // Leaving full screen shows the playlist, then restores normal mode, flagged as coming
        // from full screen. It also clears QMPApp's full-screen state.
        bar.leaveFullScreen(); // Escape
        QVERIFY(!full->isChecked());
        QCOMPARE(recorder.calls, (QStringList{"fullscreen", "playlist shown(1)", "normal(1)"}));
        QVERIFY(!QMPApp::instance()->isFullScreenMode());
    }

    void previousAndNextButtons()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        // The navigation buttons are among the seven, which are disabled on a fresh bar.
        bar.setControlsDisabled(false);
        QTest::mouseClick(child<QPushButton>(&bar, "pushButton_previous"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(&bar, "pushButton_next"), Qt::LeftButton);
        // Previous asks for -1 and next for +1, in the order they were clicked.
        QCOMPARE(recorder.calls, (QStringList{"next_or_previous(-1)", "next_or_previous(1)"}));
    }

    void speedListOpenIsReported()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        bar.setControlsDisabled(false);
        bar.resize(754, 80);
        // The bar must be shown and exposed for the combo's popup to open at all.
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto* speed = child<ShowUpComboBox>(&bar, "comboBox_speed");
        speed->showPopup();
        // speedPopupShown follows the popup. QTRY allows time for the show and hide events.
        QTRY_VERIFY(bar.speedPopupShown);
        speed->hidePopup();
        QTRY_VERIFY(!bar.speedPopupShown);
    }

    void closePlayerDropsThePlayer()
    {
        Bar b(surface);
        ControlWidget& bar = b.bar;
        start(bar, video, 1);
        waitStarted(bar, 1);
        // After closePlayer there is no player. The calls below must do nothing.
        bar.closePlayer();
        QVERIFY(!bar.mediaPlayer());
        recorder.calls.clear();
        // Everything is inert now.
        bar.startPlay(video, 1);
        bar.slot_ResumeOrPause(true);
        bar.slot_preOrBackSeek(true);
        QTest::qWait(300);
        // A start after closing reaches no video page within 300 ms.
        QVERIFY(!recorder.calls.contains("display(1)"));
    }

    // Over the picture (full screen, lite mode) the bar lets its overlay's
    // translucent ground show; elsewhere it has its own dark ground.
    void groundFollowsWhereTheBarLives()
    {
        QWidget host;
        host.setObjectName("host");
        // The host is red, and the overlay's ground is dark with alpha 0x80. Red showing through
        // at the spot proves the bar paints no ground of its own there.
        host.setStyleSheet("QWidget#host { background-color: #ff0000; }"
                           "QWidget#widget_float_ctrl { background-color: #80323232; }");
        host.resize(754, 160);
        auto* fixed = new QWidget(&host);
        fixed->setObjectName("widget_fixed_ctrl");
        fixed->setGeometry(0, 0, 754, 80);
        auto* floating = new QWidget(&host);
        floating->setObjectName("widget_float_ctrl");
        floating->setGeometry(0, 80, 754, 80);
        auto* fixedLayout = new QVBoxLayout(fixed);
        fixedLayout->setContentsMargins(0, 0, 0, 0);
        auto* floatLayout = new QVBoxLayout(floating);
        floatLayout->setContentsMargins(0, 0, 0, 0);

        // Declared after host, so the bar is destroyed before the host it is placed in.
        Bar b(surface);

        ControlWidget& bar = b.bar;
        fixedLayout->addWidget(&bar);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // An empty spot of the bar: between the volume slider and the speed box.
        const QPoint spot(400, 60);
        QImage img = host.grab().toImage();
        // In the fixed area the bar paints its own opaque #262626.
        QCOMPARE(img.pixelColor(spot), QColor("#262626"));

        // Moved into the overlay, as the main window does for full screen.
        floatLayout->addWidget(&bar);
        // Processing events lets the reparenting and restyling take effect before the grab.
        QApplication::processEvents();
        img = host.grab().toImage();
        const QColor seen = img.pixelColor(spot + QPoint(0, 80));
        // The red must clearly outweigh the green at the spot. Only the translucent overlay lets
        // the host's red through.
        QVERIFY2(seen.red() > seen.green() + 60, qPrintable(seen.name()));

        fixedLayout->addWidget(&bar); // and back
        QApplication::processEvents();
        img = host.grab().toImage();
        QCOMPARE(img.pixelColor(spot), QColor("#262626"));
        bar.setParent(nullptr);
    }

    // What the user sees, at 96 and at 144 dpi, idle and playing.
    void screenshots()
    {
        // Scale 1.5 of 96 dpi is 144 dpi. QMP_SCALE is set before each Bar is built, and the bar's
        // size is scaled to match.
        for (const double scale : {1.0, 1.5}) {
            qputenv("QMP_SCALE", QByteArray::number(scale));
            Bar b(surface);
            ControlWidget& bar = b.bar;
            bar.resize(int(754 * scale), int(80 * scale));
            bar.setFixedHeight(int(80 * scale));
            bar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&bar));
            const QString tag = scale > 1 ? "144dpi" : "96dpi";
            saveShot(&bar, "control_idle_" + tag);
            start(bar, video, 1);
            waitStarted(bar, 1);
            // The label must have moved, so the playing shot shows a real time. The pause then
            // freezes it before the grab.
            QTRY_VERIFY_WITH_TIMEOUT(label(bar) != "00:00:00/00:00:00", 10000);
            bar.mediaPlayer()->pause();
            QTest::qWait(300);
            saveShot(&bar, "control_playing_" + tag);
            // Nothing of the bar is cut off: every visible control lies inside it.
            for (QWidget* w : bar.findChildren<QWidget*>()) {
                if (!w->isVisible() || w->isWindow()) continue;
                const QRect r(w->mapTo(&bar, QPoint(0, 0)), w->size());
                QVERIFY2(bar.rect().contains(r), qPrintable(w->objectName()));
            }
            bar.stopPlay();
        }
        // Cleared, so tests that run later get the default scale.
        qunsetenv("QMP_SCALE");
    }
};

QMP_APP_TEST_MAIN(TestControlWidget)
#include "tst_controlwidget.moc"
