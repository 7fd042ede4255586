// The window's size, place and maximised state across restarts: where a kept
// place lands on the screens of now, and the round trip through settings.ini.
// The start folders of the playlist's two file dialogs.
#include "app/dialogfolders.h"
#include "app/windowmemory.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QWidget>
#include <QtTest>

namespace {
const QRect kLeft(0, 0, 1920, 1040);     // primary, a task bar below
const QRect kRight(1920, 0, 2560, 1440); // a second monitor to its right
const int kTitle = 36;

QString settingsFile() { return qmptest::sandboxRoot() + "/config/QuillMediaPlayer/settings.ini"; }
} // namespace

class TestWindowMemory : public QObject
{
    Q_OBJECT
private slots:
    void placeOnScreens_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        const QList<QRect> one{kLeft};
        const QList<QRect> two{kLeft, kRight};
        QTest::newRow("where it was") << QRect(100, 80, 1028, 589) << one << QRect(100, 80, 1028, 589);
        QTest::newRow("on the second screen") << QRect(2400, 300, 1028, 589) << two << QRect(2400, 300, 1028, 589);
        QTest::newRow("across both screens") << QRect(1500, 200, 1028, 589) << two << QRect(1500, 200, 1028, 589);
        // The second monitor was unplugged: back onto the one there is.
        QTest::newRow("screen gone") << QRect(2400, 300, 1028, 589) << one << QRect(892, 300, 1028, 589);
        QTest::newRow("far away") << QRect(-9000, 9000, 800, 500) << one << QRect(0, 540, 800, 500);
        // Half out on the right, title still there to drag it back: kept.
        QTest::newRow("partly out, title reachable") << QRect(1500, 100, 1028, 589) << one
                                                     << QRect(1500, 100, 1028, 589);
        // Only a sliver of the title strip is on the screen: moved in.
        QTest::newRow("title strip almost out") << QRect(1860, 100, 1028, 589) << one << QRect(892, 100, 1028, 589);
        QTest::newRow("title above the screen") << QRect(200, -300, 1028, 589) << one << QRect(200, 0, 1028, 589);
        // Kept on a larger screen than there is now: shrunk to it.
        QTest::newRow("larger than the screen") << QRect(1920, 0, 2560, 1440) << one << kLeft;
        QTest::newRow("nothing kept") << QRect() << one << QRect();
    }
    void placeOnScreens()
    {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(WindowMemory::placeOnScreens(saved, screens, kTitle), placed);
    }

    // Moved and resized, then maximised: the normal place and the flag are
    // written; a new window is put back there. A nonsensical file gives nothing.
    void roundTrip()
    {
        QFile::remove(settingsFile());
        QCOMPARE(WindowMemory::read().geometry, QRect());
        {
            QWidget window;
            WindowMemory memory(nullptr, &window);
            QVERIFY(!memory.restore()); // nothing kept: left where it is
            window.setGeometry(40, 50, 500, 300);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(60, 70, 520, 310);
            QTRY_COMPARE(WindowMemory::read().geometry, QRect(60, 70, 520, 310));
            window.showMaximized();
            QTRY_VERIFY(WindowMemory::read().maximized);
            // The normal place stays the one before.
            QCOMPARE(WindowMemory::read().geometry, QRect(60, 70, 520, 310));
        }
        QWidget again;
        WindowMemory memory(nullptr, &again);
        QVERIFY(memory.restore());
        QCOMPARE(again.geometry(), QRect(60, 70, 520, 310));

        // The other groups of the file are kept.
        QSettings ini(settingsFile(), QSettings::IniFormat);
        ini.setValue("playback/volume", 77);
        ini.setValue("window/width", "wide");
        ini.sync();
        QCOMPARE(WindowMemory::read().geometry, QRect());
        QVERIFY(WindowMemory::write({QRect(1, 2, 300, 200), false}));
        QSettings back(settingsFile(), QSettings::IniFormat);
        QCOMPARE(back.value("playback/volume").toInt(), 77);
        QCOMPARE(WindowMemory::read(), (WindowMemory::State{QRect(1, 2, 300, 200), false}));
    }

    // First time: the Videos folder (else Music, else home), never the
    // temporary folder; then the folder last used, each dialog its own,
    // while it is still there.
    void dialogStartFolders()
    {
        const QString root = qmptest::sandboxRoot();
        QVERIFY(QDir().mkpath(root + "/Videos"));
        QVERIFY(QDir().mkpath(root + "/Music"));
        QFile dirs(root + "/config/user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QString("XDG_VIDEOS_DIR=\"%1/Videos\"\nXDG_MUSIC_DIR=\"%1/Music\"\n").arg(root).toUtf8());
        dirs.close();
        QFile::remove(settingsFile());
        using D = DialogFolders::Dialog;
        QCOMPARE(DialogFolders::startFolder(D::AddFiles), root + "/Videos");
        QCOMPARE(DialogFolders::startFolder(D::ImportFolder), root + "/Videos");
        QVERIFY(QDir(root + "/Videos").removeRecursively());
        QCOMPARE(DialogFolders::startFolder(D::AddFiles), root + "/Music");

        QVERIFY(QDir().mkpath(root + "/clips/2024"));
        DialogFolders::remember(D::AddFiles, root + "/clips/2024");
        DialogFolders::remember(D::ImportFolder, root + "/clips");
        QCOMPARE(DialogFolders::startFolder(D::AddFiles), root + "/clips/2024");
        QCOMPARE(DialogFolders::startFolder(D::ImportFolder), root + "/clips");
        QVERIFY(QDir(root + "/clips/2024").removeRecursively());
        QCOMPARE(DialogFolders::startFolder(D::AddFiles), root + "/Music");
        QCOMPARE(DialogFolders::startFolder(D::ImportFolder), root + "/clips");
        for (const D d : {D::AddFiles, D::ImportFolder}) QVERIFY(DialogFolders::startFolder(d) != QDir::tempPath());
    }
};

QMP_TEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
