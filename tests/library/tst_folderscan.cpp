#include "library/folderscan.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records what the scan reports, paths relative to the root.
class Recorder : public FolderScanReceiver
{
public:
    explicit Recorder(const QString& root) : root(root) {}
    QString root;
    QStringList events;
    QStringList skipped;
    std::atomic<bool>* stopAfterFirstFile = nullptr;

    QString rel(const QString& p) const
    {
        const QString r = QDir(root).relativeFilePath(p);
        return r == "." ? QString("<root>") : r;
    }
    void folderFound(const QString& dir) override { events << "folder " + rel(dir); }
    void fileFound(const QString& filePath, const QString& dir) override
    {
        // Files are reported with the exact directory text of their folder.
        QCOMPARE(QFileInfo(filePath).absolutePath(), dir);
        events << "file " + rel(filePath);
        if (stopAfterFirstFile) stopAfterFirstFile->store(true);
    }
    void fileSkipped(const QString& filePath) override { skipped << filePath; }
};

bool touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

QStringList scan(const QString& root, QStringList* skipped = nullptr)
{
    Recorder rec(root);
    std::atomic<bool> stop{false};
    const bool done = scanFolderTree(root, stop, rec);
    if (!done) return {"stopped"};
    if (skipped) *skipped = rec.skipped;
    return rec.events;
}

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT
private slots:
    // Files to create (relative, "/" ends a bare directory) and the reports.
    void scanOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("suffix in any case, folder per directory")
            << QStringList{"a.mp4", "b.MP4", "x/c.mp3"}
            << QStringList{"folder <root>", "file a.mp4", "file b.MP4", "folder x", "file x/c.mp3"};
        QTest::newRow("camera folders")
            << QStringList{"DCIM/100APPLE/IMG_0001.MOV", "DCIM/100APPLE/IMG_0002.JPG", "GoPro/GX010001.MP4",
                           "GoPro/GX010001.THM", "rec/Voice.M4a"}
            << QStringList{"folder GoPro", "file GoPro/GX010001.MP4", "folder rec", "file rec/Voice.M4a",
                           "folder DCIM/100APPLE", "file DCIM/100APPLE/IMG_0001.MOV"};
        // Only ASCII letters fold: a Kelvin sign is not a K.
        QTest::newRow("look-alike letters") << QStringList{"k/a.m\u212Av"} << QStringList{};
        QTest::newRow("breadth first, names case-sensitive, folders and files mixed")
            << QStringList{"z.mkv", "A.avi", "a/deep/d.wav", "B/e.ogg", "a/deep/C.flac", "Z/y.txt"}
            << QStringList{"folder <root>", "file A.avi", "file z.mkv", "folder B", "file B/e.ogg",
                           "folder a/deep", "file a/deep/C.flac", "file a/deep/d.wav"};
        QTest::newRow("nothing accepted anywhere")
            << QStringList{"notes.txt", "deep/er/still/none.jpg", "empty/", "mp4", "x.mp4.part"}
            << QStringList{};
        QTest::newRow("hidden folders and files")
            << QStringList{".hidden/in.mp4", ".secret.mp4", "shown/.also.mkv", "shown/ok.mkv"}
            << QStringList{"folder shown", "file shown/ok.mkv"};
        QTest::newRow("every suffix")
            << QStringList{"s/1.mp4", "s/2.mov", "s/3.mkv", "s/4.avi", "s/5.wmv", "s/6.m4v", "s/7.mts",
                           "s/8.vob", "s/9.webm", "t/1.ogv", "t/2.3gp", "t/3.flv", "t/4.f4v", "t/5.swf",
                           "t/6.mpg", "t/7.rmvb", "t/8.rm", "u/1.mp3", "u/2.wav", "u/3.m4a", "u/4.wma",
                           "u/5.aac", "u/6.flac", "u/7.ac3", "u/8.amr", "u/9.ogg", "u/x.mpeg",
                           "v/1.ts", "v/2.M2TS", "v/3.mka", "v/4.opus", "v/x.tsx", "v/y.mk"}
            << QStringList{"folder s", "file s/1.mp4", "file s/2.mov", "file s/3.mkv", "file s/4.avi",
                           "file s/5.wmv", "file s/6.m4v", "file s/7.mts", "file s/8.vob", "file s/9.webm",
                           "folder t", "file t/1.ogv", "file t/2.3gp", "file t/3.flv", "file t/4.f4v",
                           "file t/5.swf", "file t/6.mpg", "file t/7.rmvb", "file t/8.rm",
                           "folder u", "file u/1.mp3", "file u/2.wav", "file u/3.m4a", "file u/4.wma",
                           "file u/5.aac", "file u/6.flac", "file u/7.ac3", "file u/8.amr", "file u/9.ogg",
                           "folder v", "file v/1.ts", "file v/2.M2TS", "file v/3.mka", "file v/4.opus"};
    }
    void scanOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, events);
        QTemporaryDir tmp;
        for (const QString& f : files) {
            if (f.endsWith('/'))
                QVERIFY(QDir().mkpath(tmp.path() + "/" + f));
            else
                QVERIFY(touch(tmp.path() + "/" + f));
        }
        QCOMPARE(mediaSuffixes().size(), 30);
        QCOMPARE(scan(tmp.path()), events);
    }

    void linkCycleIsEnteredOnce()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(touch(root + "/a/f.mp4"));
        QVERIFY(touch(root + "/b/g.mp4"));
        // a/up leads back to the root, b/again to a: both places are walked once.
        QVERIFY(QFile::link(root, root + "/a/up"));
        QVERIFY(QFile::link(root + "/a", root + "/b/again"));
        QCOMPARE(scan(root), QStringList({"folder a", "file a/f.mp4", "folder b", "file b/g.mp4"}));
        // A root that is itself a link works like its target.
        QVERIFY(QFile::link(root + "/a", root + "/link-to-a"));
        Recorder rec(root);
        std::atomic<bool> stop{false};
        QVERIFY(scanFolderTree(root + "/link-to-a", stop, rec));
        // Its way up leads to b (a and the link itself were entered already).
        QCOMPARE(rec.events, QStringList({"folder link-to-a", "file link-to-a/f.mp4", "folder link-to-a/up/b",
                                          "file link-to-a/up/b/g.mp4"}));
    }

    // A chain of folders as deep as a path can be, with files on the way
    // and a link at the bottom back to the top: every file is found once,
    // and the link is not followed round again. (How the time grows with the
    // depth is measured by the import benchmark's deep_scan.)
    void deepChainIsWalkedOnce()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        const int depth = qMin(2000, (PATH_MAX - int(QFile::encodeName(root).size()) - 32) / 2);
        QVERIFY(depth > 1000);
        QString dir = root;
        QStringList expected;
        for (int level = 1; level <= depth; ++level) {
            dir += "/d";
            if (level % 250 == 0 || level == depth) {
                QVERIFY(QDir().mkpath(dir));
                QVERIFY(touch(dir + "/f.mp4"));
                const QString rel = QDir(root).relativeFilePath(dir);
                expected << "folder " + rel << "file " + rel + "/f.mp4";
            }
        }
        QVERIFY(QFile::link(root, dir + "/top"));
        QCOMPARE(scan(root), expected);
    }

    void unreadableFolderIsPassedOver()
    {
        if (::geteuid() == 0) QSKIP("running as root: every folder is readable");
        QTemporaryDir tmp;
        QVERIFY(touch(tmp.path() + "/closed/x.mp4"));
        QVERIFY(touch(tmp.path() + "/open/y.mp4"));
        QVERIFY(QFile::setPermissions(tmp.path() + "/closed", QFileDevice::WriteOwner));
        const QStringList events = scan(tmp.path());
        QFile::setPermissions(tmp.path() + "/closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(events, QStringList({"folder open", "file open/y.mp4"}));
    }

    void unstorablePathsAreSkippedAndReported()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        // A control character, and bytes that are not UTF-8, in file names.
        for (const QByteArray& name : {QByteArray("/a\x01.mp4"), QByteArray("/b\xff\xfe.mp4"),
                                       QByteArray("/ok.mp4"), QByteArray("/sub\x1f/in.mp4")}) {
            const QByteArray full = root + name;
            if (name.startsWith("/sub")) QVERIFY(::mkdir((root + "/sub\x1f").constData(), 0700) == 0);
            FILE* f = std::fopen(full.constData(), "w");
            QVERIFY(f);
            std::fclose(f);
        }
        QStringList skipped;
        QCOMPARE(scan(tmp.path(), &skipped), QStringList({"folder <root>", "file ok.mp4"}));
        // The undecodable name is counted without a path.
        std::sort(skipped.begin(), skipped.end());
        QCOMPARE(skipped, QStringList({QString(), tmp.path() + "/a\x01.mp4", tmp.path() + "/sub\x1f/in.mp4"}));
        // Qt cannot remove what it cannot name.
        QVERIFY(::unlink((root + "/b\xff\xfe.mp4").constData()) == 0);
    }

    // Only regular files become rows: a pipe, or a link to a pipe or a
    // device, named like a media file is passed over.
    void onlyRegularFilesAreTaken()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(touch(root + "/real.mp4"));
        QVERIFY(QFile::link(root + "/real.mp4", root + "/to-real.mp4"));
        QCOMPARE(::mkfifo(QFile::encodeName(root + "/pipe.mp4").constData(), 0600), 0);
        QVERIFY(QFile::link(root + "/pipe.mp4", root + "/to-pipe.mkv"));
        QVERIFY(QFile::link("/dev/zero", root + "/to-zero.mp4"));
        QVERIFY(QFile::link(root + "/nowhere.mp4", root + "/dangling.mp4"));
        QStringList skipped;
        QCOMPARE(scan(root, &skipped), QStringList({"folder <root>", "file real.mp4", "file to-real.mp4"}));
        QCOMPARE(skipped, QStringList());
    }

    // What the listing cannot give as text is counted among the files not
    // imported, with everything below it: a folder whose name is not UTF-8,
    // and files whose whole path is longer than the system takes (directly,
    // or inside a folder whose path is).
    void unlistedFoldersAndLongPathsAreCounted()
    {
        QTemporaryDir tmp;
        const QByteArray root = QFile::encodeName(tmp.path());
        auto make = [](int dirFd, const QByteArray& name, bool folder) {
            if (folder) return ::mkdirat(dirFd, name.constData(), 0700) == 0;
            const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
            return fd >= 0;
        };
        auto enter = [](int dirFd, const QByteArray& name) {
            return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        };
        const int top = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(top >= 0);
        QVERIFY(make(top, "ok.mp4", false));
        // A folder named in Latin-1: two media files in it, one further down,
        // and a text file that would not have been imported anyway.
        const QByteArray latin = "Caf\xe9";
        QVERIFY(make(top, latin, true));
        int fd = enter(top, latin);
        QVERIFY(fd >= 0);
        QVERIFY(make(fd, "a.mp4", false) && make(fd, "b.mkv", false) && make(fd, "notes.txt", false));
        QVERIFY(make(fd, "deeper", true));
        const int deeper = enter(fd, "deeper");
        QVERIFY(make(deeper, "c.mp3", false));
        ::close(deeper);
        ::close(fd);
        // A chain of folders whose path ends just short of the limit: a file
        // with a long name in the last one, and a folder below it holding one.
        QByteArray path = root;
        fd = ::dup(top);
        const QByteArray level(200, 'd');
        while (path.size() + 1 + level.size() < PATH_MAX - 40) {
            QVERIFY(make(fd, level, true));
            const int next = enter(fd, level);
            QVERIFY(next >= 0);
            ::close(fd);
            fd = next;
            path += "/" + level;
        }
        // One more level brings the path to 50 bytes short of the limit.
        const QByteArray filler(PATH_MAX - 50 - int(path.size()) - 1, 'g');
        QVERIFY(make(fd, filler, true));
        const int close = enter(fd, filler);
        QVERIFY(close >= 0);
        ::close(fd);
        fd = close;
        QVERIFY(make(fd, "short.mp4", false));
        QVERIFY(make(fd, QByteArray(60, 'n') + ".mp4", false));
        QVERIFY(make(fd, QByteArray(60, 'f'), true));
        const int last = enter(fd, QByteArray(60, 'f'));
        QVERIFY(make(last, "e.mp4", false));
        ::close(last);
        ::close(fd);
        ::close(top);

        QStringList skipped;
        const QStringList events = scan(tmp.path(), &skipped);
        QCOMPARE(events.first(), QString("folder <root>"));
        QCOMPARE(events.at(1), QString("file ok.mp4"));
        QVERIFY(events.last().endsWith("/short.mp4"));
        QCOMPARE(events.size(), 4);
        QCOMPARE(skipped, QStringList({QString(), QString(), QString(), QString(), QString()}));
        // Qt cannot remove what it cannot name or reach.
        QVERIFY(QProcess::execute("rm", {"-rf", tmp.path()}) == 0);
    }

    void isStorableText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("storable");
        QTest::newRow("plain") << "/media/影片 1/a (b).mp4" << true;
        QTest::newRow("pair outside the basic plane") << QString("/m/") + QString::fromUcs4(U"\U0001F600") << true;
        QTest::newRow("NUL") << QString("/m/a") + QChar(0) + "b" << false;
        QTest::newRow("tab") << "/m/a\tb" << false;
        QTest::newRow("newline") << "/m/a\nb" << false;
        QTest::newRow("DEL") << "/m/a\x7f" << false;
        QTest::newRow("lone high surrogate") << QString("/m/") + QChar(0xD800) << false;
        QTest::newRow("lone low surrogate") << QString("/m/") + QChar(0xDC00) + "x" << false;
        QTest::newRow("swapped pair") << QString("/m/") + QChar(0xDC00) + QChar(0xD800) << false;
        QTest::newRow("non-character") << QString("/m/") + QChar(0xFFFF) << false;
        QTest::newRow("replacement character") << QString("/m/") + QChar(0xFFFD) << false;
    }
    void isStorableText()
    {
        QFETCH(QString, text);
        QFETCH(bool, storable);
        QCOMPARE(::isStorableText(text), storable);
    }

    void stopEndsTheWalkAtTheNextEntry()
    {
        QTemporaryDir tmp;
        for (int i = 0; i < 5; ++i) QVERIFY(touch(tmp.path() + QString("/d%1/f.mp4").arg(i)));
        QVERIFY(touch(tmp.path() + "/d0/g.mp4"));
        Recorder rec(tmp.path());
        std::atomic<bool> stop{false};
        rec.stopAfterFirstFile = &stop;
        QVERIFY(!scanFolderTree(tmp.path(), stop, rec));
        QCOMPARE(rec.events, QStringList({"folder d0", "file d0/f.mp4"}));
    }

    void folderEntry()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + "/Season.1";
        QVERIFY(QDir().mkpath(dir));
        const FileItemInfo f = makeFolderEntry(dir);
        QCOMPARE(f.path, dir);
        QCOMPARE(f.folder_path, dir);
        // The whole name: "Season.1" and "Season.2" are two folders.
        QCOMPARE(f.nick_name, QString("Season.1"));
        QCOMPARE(f.folder_nick_name, QString("Season.1"));
        QVERIFY(QDir().mkpath(tmp.path() + "/Season.2"));
        QCOMPARE(makeFolderEntry(tmp.path() + "/Season.2").nick_name, QString("Season.2"));
        QVERIFY(f.is_folder);
        QVERIFY(!f.is_link);
        QVERIFY(f.cover_path.isEmpty());
        QCOMPARE(f.uuid.size(), 38);
        QVERIFY(qAbs(qint64(f.seconds_local) - QDateTime::currentSecsSinceEpoch()) < 600);
    }
};

QMP_TEST_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
