// The display area: pages, the one render surface, the playlist button and
// the audio animation.
#include "app/qmpapp.h"
#include "player/mediaplayer.h"
#include "player/surface.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/playback/displaywidget.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

// Counts each call to slot_SwitchPlayListHidden, so a test can see that the list button reached
// the window target without a real main window.
class WindowRecorder : public WindowStub
{
public:
    // One recorder is shared by every test function, so a test that counts clicks resets this to
    // zero first.
    int playlistToggles = 0;
    void slot_SwitchPlayListHidden() override { ++playlistToggles; }
};

class TestDisplayWidget : public QObject
{
    Q_OBJECT
    WindowRecorder recorder;

    // Finds a named descendant; qFatal stops the whole run when it is missing, so a renamed object
    // in the form fails at once instead of handing back null. With the default QWidget it can be
    // compared directly with stack pages.
    template <typename T = QWidget>
    static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(name);
        if (!c) qFatal("no child %s", name);
        return c;
    }

    void saveShot(QWidget* w, const QString& name)
    {
        // Screenshots are written only when QMP_SCREENSHOT_DIR is set; otherwise nothing is saved.
        const QString d = qEnvironmentVariable("QMP_SCREENSHOT_DIR");
        if (d.isEmpty()) return;
        QDir().mkpath(d);
        w->grab().save(d + "/" + name + ".png");
    }

private slots:
    // Runs before any DisplayWidget is made, so list button clicks land in the recorder.
    void initTestCase() { QMPApp::instance()->setWindowTargetForTesting(&recorder); }

    void formAndPages()
    {
        DisplayWidget display;
        QVERIFY(display.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(display.styleSheet().contains("pushButton_list_btn"));
        QStackedWidget* stack = child<QStackedWidget>(&display, "stackedWidget");
        QCOMPARE(stack->count(), 3);
        QCOMPARE(stack->widget(0), child(&display, "page_default"));
        QCOMPARE(stack->widget(1), child(&display, "page_video"));
        QCOMPARE(stack->widget(2), child(&display, "page_audio"));
        QCOMPARE(display.currentPage(), 0);
        // Visiting 2, 1, 0 makes each call a real change away from the current page.
        for (int page : {2, 1, 0}) {
            display.switchPage(page);
            QCOMPARE(display.currentPage(), page);
        }
        display.switchPage(2);
        // Indices 3 and -1 are out of range and are ignored: the page set by switchPage(2) is
        // still current afterwards.
        display.switchPage(3);
        display.switchPage(-1);
        QCOMPARE(display.currentPage(), 2);
    }

    void oneSurfaceForTheWholeRun()
    {
        DisplayWidget display;
        Surface* first = display.surface();
        QVERIFY(first);
        Surface* again = display.surface();
        QCOMPARE(again, first);
        QLayout* layout = child(&display, "page_video")->layout();
        QVERIFY(layout);
        // The video page holds only the render widget with zero margins, so the video fills the
        // page.
        QCOMPARE(layout->count(), 1);
        QCOMPARE(layout->contentsMargins(), QMargins());
        QCOMPARE(first->renderWidget()->parentWidget(), child(&display, "page_video"));

        // Another display (a rebuilt window) gets the same surface.
        DisplayWidget other;
        QCOMPARE(other.surface(), first);
        // The render widget is reparented into the newer display's video page; the first display
        // no longer holds it.
        QCOMPARE(first->renderWidget()->parentWidget(), child(&other, "page_video"));
    }

    void listButtonSitsAtTheRightEdge_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << QSize(695, 469);
        // An odd height checks the integer halving: (201 - 40) / 2 = 80.
        QTest::newRow("odd height") << QSize(300, 201);
        QTest::newRow("full hd") << QSize(1920, 1000);
    }
    void listButtonSitsAtTheRightEdge()
    {
        QFETCH(QSize, size);
        DisplayWidget display;
        display.resize(size);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        QPushButton* button = display.listButton();
        QVERIFY(button);
        QCOMPARE(button->objectName(), QString("pushButton_list_btn"));
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(button->size(), QSize(24, 40));
        // The 24 x 40 button sits flush right and is centred vertically; at 695 x 469 it lands at
        // (671, 214).
        QCOMPARE(button->pos(), QPoint(size.width() - 24, (size.height() - 40) / 2));
        // It stays there through later resizes and page changes.
        display.resize(size.width() / 2, size.height() + 1);
        // For the design size this is 347 x 470, so the button moves to (323, 215).
        QCOMPARE(button->pos(), QPoint(size.width() / 2 - 24, (size.height() + 1 - 40) / 2));
        display.switchPage(1);
        QVERIFY(button->isVisible());
    }

    void listButtonTogglesThePlaylistAndHides()
    {
        DisplayWidget display;
        display.resize(400, 300);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        recorder.playlistToggles = 0;
        // A real mouse click goes through the button's connection, so exactly one toggle must
        // reach the recorder.
        QTest::mouseClick(display.listButton(), Qt::LeftButton);
        QCOMPARE(recorder.playlistToggles, 1);
        display.setListButtonHidden(true);
        QVERIFY(!display.listButton()->isVisible());
        display.setListButtonHidden(false);
        QVERIFY(display.listButton()->isVisible());
    }

    void audioAnimation()
    {
        DisplayWidget display;
        QMovie* movie = display.audioMovie();
        QVERIFY(movie->isValid());
        QCOMPARE(movie->fileName(), QString(":/image/display/audio_rotate.gif"));
        // More than ten frames shows that the real animation was loaded from the resource.
        QVERIFY(movie->frameCount() > 10);
        QCOMPARE(child<QLabel>(&display, "label_audio")->movie(), movie);
        // The movie stays stopped until startAudioAnimation, so an idle display does not animate.
        QCOMPARE(movie->state(), QMovie::NotRunning);
        display.startAudioAnimation();
        QCOMPARE(movie->state(), QMovie::Running);
        // Waits until frames actually advance, which shows the movie plays and is not only marked
        // Running.
        QTRY_VERIFY(movie->currentFrameNumber() > 2);
        display.stopAudioAnimation();
        QCOMPARE(movie->state(), QMovie::NotRunning);
    }

    // Menu entries from texts of the media file.
    void trackText_data()
    {
        // The kind is stored as int and cast back to MediaTrack::Kind in trackText.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("externalFile");
        QTest::addColumn<QString>("text");
        const int audio = MediaTrack::Audio, sub = MediaTrack::Subtitle;
        // Expected form: the id, a dot, then title, language, codec and a channel word joined by "
        // · ", with empty parts left out.
        QTest::newRow("audio, everything") << audio << "国语" << "chi" << "aac" << 2 << "" << "1. 国语 · chi · aac · 立体声";
        QTest::newRow("mono") << audio << "" << "" << "mp3" << 1 << "" << "1. mp3 · 单声道";
        QTest::newRow("surround, no title") << audio << "" << "eng" << "ac3" << 6 << "" << "1. eng · ac3 · 6 声道";
        // With every part empty, a single generic word for an audio track stands in.
        QTest::newRow("nothing known") << audio << "" << "" << "" << 0 << "" << "1. 音轨";
        QTest::newRow("subtitle") << sub << "中文字幕" << "chi" << "subrip" << 0 << "" << "1. 中文字幕 · chi · subrip";
        // The channel count is dropped for subtitles even when it is non-zero.
        QTest::newRow("no channels for subtitles") << sub << "" << "" << "ass" << 2 << "" << "1. ass";
        // An external file without a title shows its file name without the directory, and a marker
        // word comes last.
        QTest::newRow("external file, no title") << sub << "" << "" << "subrip" << 0 << "/m/d/added.srt"
                                                 << "1. added.srt · subrip · 外部";
        // The ampersand is doubled so the menu shows it literally instead of treating it as a
        // mnemonic.
        QTest::newRow("ampersand shown as it is") << audio << "Tom & Jerry" << "" << "" << 0 << ""
                                                  << "1. Tom && Jerry";
        // A newline, tab, bell and right-to-left override each turn into one plain space.
        QTest::newRow("control characters and line breaks")
            << sub << QString("a\nb\tc\u0007d\u202Ee") << "" << "" << 0 << "" << "1. a b c d e";
        // 200 characters are cut to 47 followed by an ellipsis.
        QTest::newRow("long title cut") << sub << QString(200, QChar(0x5B57)) << "" << "" << 0 << ""
                                        << "1. " + QString(47, QChar(0x5B57)) + QChar(0x2026);
    }
    void trackText()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, lang);
        QFETCH(QString, codec);
        QFETCH(int, channels);
        QFETCH(QString, externalFile);
        QFETCH(QString, text);
        MediaTrack t;
        t.kind = MediaTrack::Kind(kind);
        t.id = 1;
        t.title = title;
        t.lang = lang;
        t.codec = codec;
        t.channels = channels;
        // A track counts as external exactly when it has a file path.
        t.external = !externalFile.isEmpty();
        t.externalFile = externalFile;
        // trackText is static, so a track can be formatted without a widget.
        QCOMPARE(DisplayWidget::trackText(t), text);
    }

    // Without a file playing there is no track menu; a right click does nothing.
    void noMenuWithoutAFile()
    {
        DisplayWidget display;
        // With no player set there is no menu, and an idle player without a file gives none
        // either.
        QVERIFY(!display.createTrackMenu(&display));
        MediaPlayer idle;
        display.setMediaPlayer(&idle);
        QVERIFY(!display.createTrackMenu(&display));
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5));
        QApplication::sendEvent(&display, &ev);
        // The event is delivered synchronously; it is left unaccepted and no popup opens.
        QVERIFY(!ev.isAccepted());
        QVERIFY(!QApplication::activePopupWidget());
    }

    // The offer to continue: lower left, over every page, gone after about
    // eight seconds, on a stop, or on the next start.
    void resumeOffer()
    {
        DisplayWidget display;
        display.resize(640, 400);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        display.switchPage(1);
        // 3723000 ms is 3723 s, which is 1 h 2 min 3 s and gives 01:02:03.
        display.showResumeOffer(3723000);
        QPushButton* button = display.resumeButton();
        QVERIFY(button && button->isVisible());
        QCOMPARE(button->objectName(), QString("pushButton_resume"));
        QCOMPARE(button->text(), QString("从 01:02:03 继续播放"));
        QCOMPARE(button->geometry().left(), 16);
        // geometry().bottom() is inclusive, hence the +1 to measure the 16 px gap from the lower
        // edge.
        QCOMPARE(button->geometry().bottom() + 1, 400 - 16);
        // The button must be wider than its label so the text is not clipped.
        QVERIFY(button->width() > button->fontMetrics().horizontalAdvance(button->text()));
        display.resize(500, 300);
        // After a resize the button is anchored to the new bottom edge again.
        QCOMPARE(button->geometry().bottom() + 1, 300 - 16);
        QVERIFY(button->styleSheet().contains("#79d388"));

        display.switchPage(0);
        // Going back to the idle page hides the offer before its timer runs out.
        QVERIFY(!button->isVisible());

        display.switchPage(2);
        // 45000 ms gives 00:00:45; a new offer replaces the text and restarts the timeout.
        display.showResumeOffer(45000);
        QCOMPARE(button->text(), QString("从 00:00:45 继续播放"));
        // 1.5 s before the timeout the offer is still shown; it must then go within the next 3 s.
        QTest::qWait(DisplayWidget::kResumeOfferMs - 1500);
        QVERIFY(button->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), 3000);
    }

    void screenshots()
    {
        DisplayWidget display;
        display.resize(695, 469);
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        saveShot(&display, "display_default");
        // The idle page is black with its mark in the middle.
        const QImage idle = display.grab().toImage();
        // The corner of the idle page is plain black.
        QCOMPARE(idle.pixelColor(10, 10), QColor(Qt::black));
        // Either of two points near the centre must be non-black, which checks that the mark is
        // drawn without fixing its exact pixels.
        QVERIFY(idle.pixelColor(display.width() / 2 - 30, display.height() / 2 - 20) != QColor(Qt::black) ||
                idle.pixelColor(display.width() / 2, display.height() / 2 - 16) != QColor(Qt::black));
        display.switchPage(2);
        display.startAudioAnimation();
        // 300 ms lets the movie paint some frames before the grab.
        QTest::qWait(300);
        saveShot(&display, "display_audio");
        const QImage audio = display.grab().toImage();
        QVERIFY(audio.pixelColor(display.width() / 2, display.height() / 2 - 30) != QColor(Qt::black));
    }
};

QMP_APP_TEST_MAIN(TestDisplayWidget)
#include "tst_displaywidget.moc"
