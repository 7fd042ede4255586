// The whole player in this process (windows offscreen, a private session
// bus): the window comes back where the last run left it, on a screen there
// is; a path that already is a row plays that row instead of adding another;
// subtitle files dropped or opened go to the video playing; the file dialogs
// open where they were last used, with labelled filters.
#include "app/qmpapp.h"
#include "app/windowmemory.h"
#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "player/mediaplayer.h"
#include "privatebus.h"
#include "qmptest.h"
#include "records.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/window/mainwindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>

namespace {
class MessageRecorder : public UserMessageSink
{
public:
    QStringList texts;
    void information(const QString& title, const QString& text) override { texts << title + "|" + text; }
};

MainWindow* window() { return qmptest::mainWindow(); }
PlayListWidget* panel() { return window()->playList(); }
ControlWidget* bar() { return window()->controlBar(); }
DisplayWidget* display() { return window()->findChild<DisplayWidget*>(); }
MediaPlayer* mediaPlayer() { return bar()->mediaPlayer(); }
TreeModel* model() { return panel()->manager(panel()->curClassId())->core()->model(); }

bool drop(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// Every row of the shown classification, files under their folders.
int rowCount()
{
    int rows = 0;
    for (int r = 0; r < model()->rowCount(); ++r) rows += 1 + model()->rowCount(model()->index(r, 0));
    return rows;
}

QString uuidOf(const QString& path)
{
    const QList<QModelIndex> rows = model()->findLocalFiles(path);
    return rows.size() == 1 ? model()->dataObject(rows.first())->uuid() : QString();
}

// The subtitle track loaded from `file` is the one shown.
bool subtitleShown(const QString& file)
{
    for (const MediaTrack& t : mediaPlayer()->subtitleTracks())
        if (t.external && t.selected && t.externalFile.endsWith(file)) return true;
    return false;
}

bool playsVideo(const QString& path)
{
    return mediaPlayer()->currentPath() == path && !mediaPlayer()->isStoped() && display()->currentPage() == 1;
}

// Runs `answer` on the next modal file dialog, while the caller waits in it.
void onNextFileDialog(std::function<void(QFileDialog*)> answer)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start(20);
}
} // namespace

class TestOpening : public QObject
{
    Q_OBJECT
    MessageRecorder messages;
    QString media, ep1, ep2, song, other, sub1, sub2, videos;

private slots:
    void initTestCase()
    {
        media = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(media + "/Show"));
        QVERIFY(QDir().mkpath(media + "/music"));
        ep1 = media + "/Show/ep1.mp4";
        ep2 = media + "/Show/ep2.mp4";
        song = media + "/music/song.mp3";
        QVERIFY(qmptest::makeMedia(ep1, "video", 30));
        QVERIFY(QFile::copy(ep1, ep2));
        QVERIFY(qmptest::makeMedia(song, "audio", 30));
        other = media + "/music/other.mp3";
        QVERIFY(QFile::copy(song, other));
        sub1 = media + "/one.srt";
        sub2 = media + "/two.SRT";
        for (const QString& s : {sub1, sub2}) {
            QFile f(s);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("1\n00:00:00,000 --> 00:00:30,000\nhello\n");
        }
        // The user's Videos folder, for the dialogs' first time.
        videos = qmptest::sandboxRoot() + "/Videos";
        QVERIFY(QDir().mkpath(videos));
        QFile dirs(qmptest::sandboxRoot() + "/config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QString("XDG_VIDEOS_DIR=\"%1\"\n").arg(videos).toUtf8());
        dirs.close();
        // The last run left the window on a monitor that is gone.
        QVERIFY(WindowMemory::write({QRect(5000, 3000, 700, 500), false}));
        setUserMessageSink(&messages);

        QMetaObject::invokeMethod(QMPApp::instance(), "slot_Initialize");
        QVERIFY(window());
        setUserMessageSink(&messages);
    }

    void windowComesBackOnAScreen()
    {
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect kept(5000, 3000, qMax(700, window()->minimumWidth()), qMax(500, window()->minimumHeight()));
        QVERIFY2(screen.contains(window()->geometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(window()->x()).arg(window()->y()).arg(window()->width()).arg(window()->height())));
        QCOMPARE(window()->size(), kept.size());
        // Moved, it is kept there.
        window()->move(screen.topLeft() + QPoint(10, 20));
        QTRY_COMPARE(WindowMemory::read().geometry.topLeft(), screen.topLeft() + QPoint(10, 20));
    }

    // A file that is a row inside its folder's row, opened from outside (the
    // command line, a second start) or dropped on the list: that row plays;
    // the list gets no second row for it.
    void openingARowThatIsThere()
    {
        FileItemInfo show = qmptest::folderRec(media + "/Show");
        show.is_parent = true;
        panel()->appendFileList({show, qmptest::rec("ep1.mp4", media + "/Show"), qmptest::rec("ep2.mp4", media + "/Show")},
                                panel()->curClassId());
        QCOMPARE(rowCount(), 3);
        QMPApp::instance()->openPaths({ep2});
        QTRY_VERIFY_WITH_TIMEOUT(playsVideo(ep2), 20000);
        QCOMPARE(rowCount(), 3);
        QCOMPARE(panel()->play_uuid(), uuidOf(ep2));

        QVERIFY(drop(panel(), {ep1}));
        QTRY_VERIFY_WITH_TIMEOUT(playsVideo(ep1), 20000);
        QCOMPARE(rowCount(), 3);
        QCOMPARE(panel()->play_uuid(), uuidOf(ep1));
    }

    void droppedSubtitleIsShown()
    {
        QTRY_VERIFY_WITH_TIMEOUT(playsVideo(ep1), 20000);
        messages.texts.clear();
        QVERIFY(drop(display(), {sub1}));
        QTRY_VERIFY_WITH_TIMEOUT(subtitleShown("one.srt"), 20000);
        QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('\n')));
        QCOMPARE(rowCount(), 3);
    }

    // A video and its subtitle opened together: the subtitle follows the
    // video once it plays.
    void videoAndSubtitleTogether()
    {
        QMPApp::instance()->openPaths({ep2, sub2});
        QTRY_VERIFY_WITH_TIMEOUT(playsVideo(ep2) && subtitleShown("two.SRT"), 20000);
        QVERIFY(!subtitleShown("one.srt"));
    }

    // Nothing playing, or only sound: the user is told, nothing is loaded.
    void subtitleWithoutVideo()
    {
        bar()->stopPlay();
        messages.texts.clear();
        QVERIFY(drop(display(), {sub1}));
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY2(messages.texts.first().contains("请先播放视频"), qPrintable(messages.texts.first()));

        QMPApp::instance()->openPaths({song});
        QTRY_VERIFY_WITH_TIMEOUT(mediaPlayer()->currentPath() == song && display()->currentPage() == 2, 20000);
        messages.texts.clear();
        QMPApp::instance()->openPaths({sub1});
        QCOMPARE(messages.texts.size(), 1);
        QVERIFY(mediaPlayer()->subtitleTracks().isEmpty());
    }

    // The add-files dialog opens in Videos the first time, then where the
    // files were taken from; its filter is labelled and has "all files".
    // The folder dialog keeps its own folder.
    void fileDialogsStartWhereLastUsed()
    {
        panel()->on_pushButton_add_clicked();
        QMenu* menu = panel()->addMenu();
        QVERIFY(menu);
        menu->hide();
        QAction* addFiles = nullptr;
        QAction* importFolder = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == "添加文件") addFiles = a;
            if (a->text() == "导入文件夹") importFolder = a;
        }
        QVERIFY(addFiles && importFolder);

        QString seen;
        QStringList filters;
        onNextFileDialog([&](QFileDialog* d) {
            seen = d->directory().absolutePath();
            filters = d->nameFilters();
            d->selectFile(other);
            QMetaObject::invokeMethod(d, "accept");
        });
        addFiles->trigger();
        QCOMPARE(seen, videos);
        // Media files (playlist files among them), playlists alone, everything.
        QCOMPARE(filters.size(), 3);
        QVERIFY2(filters.first().startsWith("媒体文件 (*.mp4 *.mov "), qPrintable(filters.first()));
        QVERIFY(filters.first().endsWith(" *.ts *.m2ts *.mka *.opus *.m3u *.m3u8 *.pls)"));
        QCOMPARE(filters.at(1), QString("播放列表 (*.m3u *.m3u8 *.pls)"));
        QCOMPARE(filters.last(), QString("所有文件 (*)"));
        QVERIFY(!uuidOf(other).isEmpty());

        onNextFileDialog([&](QFileDialog* d) {
            seen = d->directory().absolutePath();
            d->reject();
        });
        addFiles->trigger();
        QCOMPARE(seen, media + "/music");

        onNextFileDialog([&](QFileDialog* d) {
            seen = d->directory().absolutePath();
            d->reject();
        });
        importFolder->trigger();
        QCOMPARE(seen, videos);
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    qmptest::startPrivateSessionBus();
    QMPApp::setAutoInitialize(false);
    qmptest::installViews();
    QMPApp app(argc, argv);
    TestOpening tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_opening.moc"
