// The real main window under a window manager playing a generated film with
// two audio tracks, an embedded subtitle stream and a subtitle file beside
// it: the track menu by right click (in the window and in full screen),
// loading a subtitle file through the dialog, and the offer to continue
// where the film was stopped.
#include "tst_window_fixture.h"

#include "player/mediaplayer.h"
#include "player/resumestore.h"

#include <QFileDialog>
#include <QMenu>
#include <QProcess>
#include <QPushButton>

namespace {
// True only when the file opens and every byte is written; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
// One cue from 0 s to 10 min, so its line is on screen at any position of the 75 s film.
QByteArray srt(const QString& line)
{
    return QString("1\n00:00:00,000 --> 00:10:00,000\n%1\n").arg(line).toUtf8();
}
} // namespace

// The slots run in the order written and share one playing film: the audio slot leaves track 2
// chosen, the subtitle slot leaves full screen on for the dialog slot, which turns it off again.
class TestTracks : public WindowFixture
{
    Q_OBJECT
    QString film, added;

    MediaPlayer* player() const { return ctrl()->mediaPlayer(); }
    // In window coordinates, which is what clicks on the window handle expect.
    QPoint displayCentre() const { return inWindow(display()).center(); }

    // Right click on the picture; returns the menu that opened.
    QMenu* openTrackMenu()
    {
        QTest::mouseClick(win->windowHandle(), Qt::RightButton, Qt::NoModifier, displayCentre());
        QMenu* menu = nullptr;
        // Waits at most 5 s; the result stays null when no popup appears, so callers check it.
        QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        }, 5000);
        return menu;
    }
    // Hovers over an entry of `menu` that opens `name`; returns that submenu.
    QMenu* openSubmenu(QMenu* menu, const char* name)
    {
        // Submenus are found by object name; an unknown name gives null.
        QMenu* sub = menu->findChild<QMenu*>(name);
        if (!sub) return nullptr;
        const QRect r = menu->actionGeometry(sub->menuAction());
        QTest::mouseMove(menu->windowHandle(), r.center());
        // The second move is two pixels off the first, so the pointer really moves even if it
        // already sat on the entry's centre.
        QTest::mouseMove(menu->windowHandle(), r.center() + QPoint(2, 0));
        // Null when the submenu has not shown within 5 s.
        if (!QTest::qWaitFor([&] { return sub->isVisible(); }, 5000)) return nullptr;
        return sub;
    }
    static QStringList texts(QMenu* menu)
    {
        QStringList list;
        // A separator reads "--" and a checked entry gets "[x] " before its text, e.g. "[x] 1. 国语
        // · chi · aac · 立体声".
        for (QAction* a : menu->actions()) list << (a->isSeparator() ? "--" : (a->isChecked() ? "[x] " : "") + a->text());
        return list;
    }
    static QAction* actionNamed(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    void clickAction(QMenu* menu, QAction* action)
    {
        // The action's place is in the menu's own coordinates, so the click goes to the menu's
        // window.
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu->windowHandle(), at);
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The screen as the user sees it around the window and its menus.
    void screenShot(const QString& name, QList<QWidget*> extra = {})
    {
        QTest::qWait(300);
        QRect area = win->frameGeometry();
        // The popups are top-level windows, so their geometry is already on the screen and can be
        // joined with the frame.
        for (QWidget* w : extra) area |= w->geometry();
        // Grabbing from window 0 takes the screen itself, so menus reaching outside the main
        // window are in the picture.
        const QImage img = win->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        qmptest::saveScreenshot(img, name);
    }
    int64_t selectedSubtitle() const
    {
        // The id of the first selected track, 0 when none is selected; the menu checks below rely
        // on that 0 matching the "off" entry at index 0.
        for (const MediaTrack& t : player()->subtitleTracks())
            if (t.selected) return t.id;
        return 0;
    }

private slots:
    void initTestCase()
    {
        // Message boxes that pop up are accepted every 100 ms so none blocks the run.
        qmptest::acceptMessageBoxes(boxCloser, 100);
        const QString dir = qmptest::sandboxRoot() + "/films";
        QVERIFY(QDir().mkpath(dir + "/more"));
        film = dir + "/film.mkv";
        // This file is fed to ffmpeg to become the film's embedded subtitle stream.
        QVERIFY(writeFile(dir + "/embedded.srt", srt("嵌入字幕")));
        QProcess ff;
        // A 75 s film: test picture, two sine tones as two audio tracks (stereo aac and 6-channel
        // ac3), the srt as subtitle stream, each with language and title; -g 25 at 25 fps gives a
        // key frame every second, so seeks land close to the asked time.
        ff.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                            "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=75",
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=75",
                            "-f", "lavfi", "-i", "sine=frequency=660:duration=75",
                            "-i", dir + "/embedded.srt",
                            "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                            "-c:a:0", "aac", "-ac:a:0", "2", "-c:a:1", "ac3", "-ac:a:1", "6", "-c:s", "srt",
                            "-metadata:s:a:0", "language=chi", "-metadata:s:a:0", "title=国语",
                            "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=English",
                            "-metadata:s:s:0", "language=chi", "-metadata:s:s:0", "title=中文字幕",
                            "-pix_fmt", "yuv420p", "-g", "25", film});
        QVERIFY(ff.waitForFinished(180000) && ff.exitCode() == 0);
        // Same base name beside the film, so it is expected in the subtitle menu as an external
        // entry.
        QVERIFY(writeFile(dir + "/film.srt", srt("旁边字幕")));
        // In a subfolder, so it reaches the player only through the dialog.
        added = dir + "/more/added.srt";
        QVERIFY(writeFile(added, srt("外加字幕")));

        // The main window is built by hand because QMP_WM_TEST_MAIN turns automatic initialization
        // off.
        QVERIFY(QMetaObject::invokeMethod(app(), "slot_Initialize"));
        win = qmptest::mainWindow();
        QVERIFY(win);
        QVERIFY(QTest::qWaitForWindowExposed(win));
        app()->playLocalFile(film, 1);
        // Page 1 of the display is the playing picture; the time label must then pass 1 s.
        QTRY_COMPARE_WITH_TIMEOUT(display()->currentPage(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 1, 30000);
    }

    void cleanup()
    {
        // A menu left open by a failed step would hold the mouse.
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    }

    void audioTrackFromTheMenu()
    {
        QMenu* menu = openTrackMenu();
        QVERIFY(menu);
        // The picture menu: playback items first, then the tracks and their sync.
        QCOMPARE(texts(menu), (QStringList{"截图", "章节", "A-B 循环：设置 A 点", "下一帧", "上一帧", "画面", "--",
                                           "音轨", "字幕", "同步", "字幕大小"}));
        // A guarded pointer: it turns null once the submenu is deleted, which the wait below
        // relies on.
        QPointer<QMenu> audio = openSubmenu(menu, "menu_audio");
        QVERIFY(audio);
        QCOMPARE(texts(audio), (QStringList{"[x] 1. 国语 · chi · aac · 立体声", "2. English · eng · ac3 · 6 声道"}));
        screenShot("tracks_audio_menu", {menu, audio});
        // The second entry is the English track.
        clickAction(audio, audio->actions().at(1));
        // The menu closes and goes.
        QTRY_VERIFY(!audio);
        QTRY_VERIFY(player()->audioTracks().at(1).selected);
        QVERIFY(!player()->audioTracks().at(0).selected);
    }

    void subtitlesFromTheMenuInFullScreen()
    {
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        // Waits for the geometry too, since the window manager applies full screen after the state
        // flag changes.
        QTRY_COMPARE(win->geometry(), win->screen()->geometry());

        QMenu* menu = openTrackMenu();
        QVERIFY(menu);
        QMenu* subs = openSubmenu(menu, "menu_subtitles");
        QVERIFY(subs);
        const QStringList entries = texts(subs);
        // Off, the embedded track, film.srt, a separator and the load entry.
        QCOMPARE(entries.size(), 5);
        QVERIFY(entries[0].endsWith("关闭"));
        QVERIFY(entries[1].endsWith("1. 中文字幕 · chi · subrip"));
        QVERIFY2(entries[2].contains("film.srt") && entries[2].endsWith("外部"), qPrintable(entries[2]));
        QCOMPARE(entries.mid(3), (QStringList{"--", "加载字幕文件…"}));
        // The entry checked is the subtitle shown.
        QCOMPARE(entries.filter("[x] ").size(), 1);
        // The checked entry's index must equal the selected id, e.g. index 1 for the embedded
        // track with id 1.
        QCOMPARE(entries.indexOf(QRegularExpression("^\\[x\\] .*")), int(selectedSubtitle()));
        screenShot("tracks_subtitle_menu_fullscreen", {menu, subs});

        // The first entry turns subtitles off: no text shown and no track selected.
        clickAction(subs, subs->actions().at(0));
        QTRY_COMPARE(player()->subtitleText(), QString());
        QCOMPARE(selectedSubtitle(), int64_t(0));

        // A click closes the menu, so it is opened again.
        menu = openTrackMenu();
        QVERIFY(menu);
        subs = openSubmenu(menu, "menu_subtitles");
        QVERIFY(subs);
        QVERIFY(subs->actions().at(0)->isChecked());
        clickAction(subs, subs->actions().at(1));
        QTRY_COMPARE(player()->subtitleText(), QString("嵌入字幕"));
        screenShot("tracks_embedded_subtitle_fullscreen");
    }

    // "加载字幕文件…" opens a file dialog; the chosen file is shown at once.
    void loadSubtitleFileThroughTheDialog()
    {
        QString filter;
        QTimer picker;
        // The dialog runs modally in a nested loop, where this timer still fires: it notes the
        // name filters, picks the file and accepts.
        connect(&picker, &QTimer::timeout, this, [&] {
            if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                filter = dlg->nameFilters().join(";");
                dlg->selectFile(added);
                QMetaObject::invokeMethod(dlg, "accept");
            }
        });
        picker.start(100);
        QMenu* menu = openTrackMenu();
        QVERIFY(menu);
        QMenu* subs = openSubmenu(menu, "menu_subtitles");
        QVERIFY(subs);
        clickAction(subs, actionNamed(subs, "加载字幕文件…"));
        // A filter that is set proves the dialog appeared.
        QTRY_VERIFY_WITH_TIMEOUT(!filter.isEmpty(), 10000);
        QCOMPARE(filter, QString("字幕文件 (*.srt *.ass *.ssa *.vtt *.sub)"));
        QTRY_COMPARE(player()->subtitleText(), QString("外加字幕"));
        // Embedded, film.srt and the added file.
        QCOMPARE(player()->subtitleTracks().size(), 3);
        QVERIFY(player()->subtitleTracks().last().externalFile.endsWith("added.srt"));
        screenShot("tracks_added_subtitle_fullscreen");

        // Back to the normal window for the slots after this one.
        app()->toggleFullScreen();
        QTRY_VERIFY(!win->isFullScreen());
    }

    // Stopped at 40 s; played again it starts from the beginning and offers
    // to continue; a click goes there.
    void offerToContinue()
    {
        player()->seekToTime(40000);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 40, 10000);
        // The display drops to page 0 at once, so no wait is needed.
        ctrl()->findChild<QPushButton*>("pushButton_stop")->click();
        QCOMPARE(display()->currentPage(), 0);
        const QString key = ResumeStore::localKey(film);
        // Written on the store's own thread: in the file moments later.
        qint64 kept = -1;
        // The store is opened from its file on every try so the value read is what reached disk;
        // 40 to 43 s allows for play between the seek and the stop.
        QTRY_VERIFY2_WITH_TIMEOUT((kept = ResumeStore(ResumeStore::defaultFilePath()).position(key)) >= 40000 &&
                                      kept < 43000,
                                  qPrintable(QString::number(kept)), 30000);

        app()->playLocalFile(film, 1);
        QPushButton* offer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((offer = display()->resumeButton()) && offer->isVisible(), 30000);
        // The label shows the kept position in the player's own time format.
        QCOMPARE(offer->text(), QString("从 %1 继续播放").arg(MediaPlayer::timeText(kept)));
        // Playback restarts near the start and only offers to continue.
        QVERIFY(shownSeconds() < 5);
        screenShot("resume_offer");
        const QRect r = inWindow(offer);
        // The button must lie inside the picture, where the click below lands.
        QVERIFY(inWindow(display()).contains(r));
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, r.center());
        QTRY_VERIFY(!offer->isVisible());
        // Integer seconds, e.g. kept 41250 gives 41: the time shown must reach 41 s and stay under
        // 46 s.
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= kept / 1000, 10000);
        QVERIFY(shownSeconds() < kept / 1000 + 5);
    }

    // In full screen the offer stands above the control bar laid over the picture.
    void offerClearOfTheFullScreenBar()
    {
        app()->toggleFullScreen();
        QTRY_VERIFY(win->isFullScreen());
        QTRY_COMPARE(win->geometry(), win->screen()->geometry());
        QWidget* bar = child("widget_float_ctrl");
        QTRY_VERIFY(bar->isVisible());
        // Shows the offer at 40 s directly, without stopping playback.
        display()->showResumeOffer(40000);
        QPushButton* offer = display()->resumeButton();
        QVERIFY(offer->isVisible());
        // The offer's bottom edge must lie above the top of the control bar.
        QVERIFY(inWindow(offer).bottom() < bar->geometry().top());
        screenShot("resume_offer_fullscreen");
        display()->hideResumeOffer();
        app()->toggleFullScreen();
        QTRY_VERIFY(!win->isFullScreen());
    }

    // Closing the window keeps the place too.
    void closingTheWindowKeepsThePlace()
    {
        player()->seekToTime(50000);
        QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 50, 10000);
        win->close();
        qint64 kept = -1;
        // Closing must write the place too: 50 to 53 s allows for play after the seek.
        QTRY_VERIFY2_WITH_TIMEOUT(
            (kept = ResumeStore(ResumeStore::defaultFilePath()).position(ResumeStore::localKey(film))) >= 50000 &&
                kept < 53000,
            qPrintable(QString::number(kept)), 30000);
    }
};

// Isolated environment, a private Xvfb with openbox, and the application without automatic
// initialization.
QMP_WM_TEST_MAIN(TestTracks)
#include "tst_tracks.moc"
