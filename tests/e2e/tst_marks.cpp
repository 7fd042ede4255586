// Watched marks and music on a real display, saved for a person to look at:
// the list in cover mode and in list mode with files watched, in progress and
// new and a folder counting its watched files (marks_cover_<dpi>.png,
// marks_list_<dpi>.png), and the audio page showing a music file's own
// picture and "title — artist · album" (audio_cover_<dpi>.png). The suite runs
// this at 96 dpi and again at 144 dpi (QT_FONT_DPI=144, QMP_SCALE=1.5).
#include "pixels.h"
#include "app/qmpapp.h"
#include "library/projectxml.h"
#include "library/treemodel.h"
#include "playback/transport.h"
#include "player/resumestore.h"
#include "player/watchstore.h"
#include "qmptest.h"
#include "records.h"
#include "ui/chrome/qssmanager.h"
#include "ui/playback/displaywidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QLabel>
#include <QMovie>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QtTest>

using qmptest::greenIn;

class TestMarksE2E : public QObject
{
    Q_OBJECT
    QString tag;

private slots:
    // The tag names the screenshot files: a scale factor of 1.5 gives "144", and 1.0 gives "96".
    void initTestCase() { tag = QssManager::scaleFactor() > 1.2 ? "144" : "96"; }

    void listWithMarks()
    {
        const double s = QssManager::scaleFactor();
        // The watch store is reached through the application's transport. Its load is awaited
        // before any mark below is written or read.
        WatchStore* store = QMPApp::instance()->transport()->watchStore();
        store->waitForLoad();
        PlayListWidget panel;
        panel.libraryFile()->setFileName(qmptest::sandboxRoot() + "/data/marks.xml");
        // The panel size follows the scale factor. At 1.5 it is 510 by 570.
        panel.resize(int(340 * s), int(380 * s));
        const QString dir = qmptest::sandboxRoot() + "/Season 1";
        QVERIFY(QDir().mkpath(dir));
        FileItemInfo folder = qmptest::folderRec(dir);
        // The folder row is rows[0], so rows[i] below is episode i for i from 1 to 5.
        folder.is_parent = true;
        QList<FileItemInfo> rows{folder};
        const QStringList names{"第一集 出发.mp4", "Episode 2 - The long road.mkv", "Episode 3.mp4",
                                "Episode 4.mp4", "Episode 5.mp4"};
        for (const QString& name : names) {
            FileItemInfo r = qmptest::rec(name, dir);
            // Every file gets a non-zero length. The first file sees rows.size() of 1 and gets
            // 2460; the fifth gets 2700.
            r.duration = 2400 + 60 * rows.size();
            QFile touch(r.path);
            // An empty file is created at each path so the rows point at files that exist on disk.
            QVERIFY(touch.open(QIODevice::WriteOnly));
            rows << r;
        }
        panel.appendFileList(rows, 0);
        // Episodes 1 and 2 watched, 3 a third of the way, 4 nearly done, 5 new.
        store->setWatched(QStringList{ResumeStore::localKey(rows[1].path), ResumeStore::localKey(rows[2].path)}, true);
        ResumeStore* places = store->resumeStore();
        // Each stop is noted as a position against a total. 800000 of 2400000 is one third, and
        // 2000000 of 2400000 is five sixths.
        places->noteStop(ResumeStore::localKey(rows[3].path), 800000, 2400000);
        places->noteStop(ResumeStore::localKey(rows[4].path), 2000000, 2400000);
        PlayListTreeManager* m = panel.manager(0);
        m->view()->expandAll();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The folder row is looked up by uuid in the source model and mapped through the proxy,
        // because the delegate and the view work on proxy indexes.
        const QModelIndex folderRow = m->proxy()->mapFromSource(m->core()->model()->findByUuid(folder.uuid));
        // Only the two files marked watched count as watched; the two in progress do not.
        QCOMPARE(m->delegate()->folderCount(folderRow).watched, 2);
        QCOMPARE(m->delegate()->folderCount(folderRow).total, 5);
        auto rectOf = [&](int i) {
            return m->view()->visualRect(m->proxy()->mapFromSource(m->core()->model()->findByUuid(rows[i].uuid)));
        };

        m->setCoverMode(true);
        QTest::qWait(50);
        // Pixels are checked on the viewport grab because visualRect gives viewport coordinates.
        // The saved screenshot is the whole panel.
        QImage shot = m->view()->viewport()->grab().toImage();
        QVERIFY(!qmptest::saveScreenshot(panel.grab().toImage(), "marks_cover_" + tag).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        // The cover rectangle sits inside each row: 58 wide, inset 2 from the left and 5 from the
        // top.
        auto coverOf = [](const QRect& r) { return QRect(r.left() + 2, r.top() + 5, 58, r.height() - 15); };
        for (int i = 1; i <= 5; ++i) {
            const QRect c = coverOf(rectOf(i));
            const int check = greenIn(shot, QRect(c.right() - 13, c.top() + 2, 12, 12));
            const int bar = greenIn(shot, QRect(c.left(), c.bottom() - 2, c.width(), 3));
            // A check in the cover's top-right 12 by 12 square is expected only for the watched
            // rows 1 and 2.
            QVERIFY2((check > 30) == (i <= 2), qPrintable(QString("row %1 check %2").arg(i).arg(check)));
            // The progress bar in the cover's bottom 3 pixels is expected only for rows 3 and 4,
            // which are in progress. Row 5, which is new, shows neither a check nor a bar.
            QVERIFY2((bar > 0) == (i == 3 || i == 4), qPrintable(QString("row %1 bar %2").arg(i).arg(bar)));
        }

        m->setCoverMode(false);
        QTest::qWait(50);
        shot = m->view()->viewport()->grab().toImage();
        QVERIFY(!qmptest::saveScreenshot(panel.grab().toImage(), "marks_list_" + tag).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        const QFontMetrics fm(m->view()->font());
        const int lengthWidth = fm.horizontalAdvance(TreeDelegate::durationText(2400) + "0");
        for (int i = 1; i <= 5; ++i) {
            const QRect r = rectOf(i);
            // The mark is looked for in a strip 30*s wide that ends where a length text starts.
            // The text width is measured on durationText(2400) plus one extra digit.
            const QRect before(r.right() - lengthWidth - int(30 * s), r.top(), int(30 * s), r.height());
            const int ink = greenIn(shot, before);
            // Rows 1 to 4 (watched or in progress) show a green mark before the length; row 5
            // shows none.
            QVERIFY2((ink > 8) == (i <= 4), qPrintable(QString("row %1 mark %2").arg(i).arg(ink)));
        }
        // The watched marks are cleared again so the shared store no longer holds them after this
        // test.
        store->setWatched(QStringList{ResumeStore::localKey(rows[1].path), ResumeStore::localKey(rows[2].path)}, false);
    }

    void audioPageWithCover()
    {
        const double s = QssManager::scaleFactor();
        const QString dir = qmptest::sandboxRoot() + "/music";
        QVERIFY(QDir().mkpath(dir));
        const QString picture = dir + "/cover.png";
        const QString song = dir + "/Blue Train.mp3";
        QProcess p;
        // ffmpeg generates a 240 by 240 still picture to serve as the cover.
        p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "mandelbrot=s=240x240", "-frames:v", "1", picture});
        QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);
        // A 3-second tone is written as an mp3 with the picture attached, plus title, artist and
        // album tags in ID3v2.3.
        p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=3",
                           "-i", picture, "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v",
                           "attached_pic", "-id3v2_version", "3", "-metadata", "title=Blue Train", "-metadata",
                           "artist=John Coltrane", "-metadata", "album=Blue Train (1957)", song});
        QVERIFY(p.waitForFinished(120000) && p.exitCode() == 0);

        DisplayWidget display;
        display.resize(int(700 * s), int(470 * s));
        display.switchPage(DisplayWidget::PageAudio);
        // The audio page and its animation are started before any file is set. This way the disc
        // is already turning while the tags are read.
        display.startAudioAnimation();
        display.show();
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        // Before the tags are read the disc turns.
        display.setAudioFile(song);
        QTRY_VERIFY_WITH_TIMEOUT(display.showsAudioCover(), 60000);
        QCOMPARE(display.audioCaption(), QString::fromUtf8("Blue Train — John Coltrane · Blue Train (1957)"));
        // Once the file's own picture is shown, the disc animation is stopped.
        QCOMPARE(display.audioMovie()->state(), QMovie::NotRunning);
        QTest::qWait(50);
        const QImage shot = display.grab().toImage();
        QVERIFY(!qmptest::saveScreenshot(shot, "audio_cover_" + tag).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        // A file that says nothing keeps the disc, without a caption.
        const QString plain = dir + "/plain.mp3";
        QVERIFY(qmptest::makeMedia(plain, "audio", 2));
        display.setAudioFile(plain);
        // A generated file without tags or a picture drops the cover and the caption. The
        // animation then runs again.
        QTRY_VERIFY_WITH_TIMEOUT(!display.showsAudioCover() && display.audioCaption().isEmpty(), 60000);
        QCOMPARE(display.audioMovie()->state(), QMovie::Running);
    }
};

QMP_APP_TEST_MAIN(TestMarksE2E)
#include "tst_marks.moc"
