// The command line: a table of what the parser makes of each kind of
// argument, how paths are sorted for opening, and the real program's exit
// status and output for help, version and a wrong option (with no display
// at all, so that any window would make it fail).
#include "app/commandline.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Action = CommandLine::Action;
// Registering Action as a metatype lets it serve as a QTest data column and be fetched and
// compared with QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Creates an empty file at a path relative to the temporary folder; opening for writing
    // creates it, and the parent folder must exist first, which is why initTestCase runs mkpath
    // before any touch.
    void touch(const QString& rel)
    {
        QFile f(dir.filePath(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    // The mixed-case suffixes (B.MKV, camera.TS, list.M3U8) show in sortPaths that suffixes match
    // whatever their case, notes.txt is the kind the sort refuses, -dash.mp3 starts with a dash,
    // and a.srt and movie.idx are subtitles.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("clips/sub"));
        touch("clips/a.mp4");
        touch("clips/B.MKV");
        touch("clips/song.flac");
        touch("clips/notes.txt");
        touch("clips/-dash.mp3");
        touch("clips/camera.TS");
        touch("clips/a.srt");
        touch("clips/movie.idx");
        touch("clips/list.M3U8");
        touch("clips/radio.pls");
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("paths"); // relative to the temporary folder

        QTest::newRow("no arguments") << QStringList{} << Action::Run << 0 << QStringList{};
        // "@" is replaced by the temporary folder's absolute path in parse, so this row mixes a
        // relative and an absolute path, and "./clips/../clips/sub" must come back cleaned to
        // clips/sub.
        QTest::newRow("relative and absolute, order kept")
            << QStringList{"clips/a.mp4", "@/clips/song.flac", "./clips/../clips/sub"} << Action::Run << 0
            << QStringList{"clips/a.mp4", "clips/song.flac", "clips/sub"};
        QTest::newRow("missing paths are still listed")
            << QStringList{"nothing.mp4"} << Action::Run << 0 << QStringList{"nothing.mp4"};
        // Help wins even with a path after it, and no paths are returned.
        QTest::newRow("--help") << QStringList{"--help", "clips/a.mp4"} << Action::Help << 0 << QStringList{};
        QTest::newRow("-h") << QStringList{"-h"} << Action::Help << 0 << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << Action::Version << 0 << QStringList{};
        // Both forms of --lang are consumed, the separate "en" included, so only the clip remains
        // as a path.
        QTest::newRow("--lang takes its value")
            << QStringList{"--lang", "en", "clips/a.mp4", "--lang=zh"} << Action::Run << 0
            << QStringList{"clips/a.mp4"};
        // Any unknown option ends in Error with exit status 2, whatever follows it.
        QTest::newRow("unknown long option") << QStringList{"--bogus", "clips/a.mp4"} << Action::Error << 2 << QStringList{};
        QTest::newRow("unknown short option") << QStringList{"-x"} << Action::Error << 2 << QStringList{};
        // The separate "fusion" is taken as -style's value, so it is not listed as a path either.
        QTest::newRow("Qt's own options are passed over")
            << QStringList{"-style", "fusion", "--platform=offscreen", "-reverse", "clips/a.mp4"} << Action::Run << 0
            << QStringList{"clips/a.mp4"};
        // Stream addresses stay as given ("=" marks a text kept as it is).
        QTest::newRow("stream addresses")
            << QStringList{"http://example.org/x.mkv", "clips/a.mp4", "HTTPS://example.org/live?a=1"} << Action::Run
            << 0 << QStringList{"=http://example.org/x.mkv", "clips/a.mp4", "=HTTPS://example.org/live?a=1"};
        // Only http and https count as streams; an ftp address is read as a relative path under
        // the working folder, where cleaning collapses its double slash.
        QTest::newRow("other addresses are paths")
            << QStringList{"ftp://example.org/x.mkv"} << Action::Run << 0 << QStringList{"ftp:/example.org/x.mkv"};
        // After "--" even "-style" is a file name.
        QTest::newRow("after -- a dash begins a file name")
            << QStringList{"--", "clips/-dash.mp3", "-style"} << Action::Run << 0
            << QStringList{"clips/-dash.mp3", "-style"};
    }

    // Rows with another action check only the exit status and that some output exists; Run rows
    // turn each expected entry into a cleaned absolute path under the temporary folder, so
    // "clips/a.mp4" becomes the folder path plus "/clips/a.mp4", while "="-marked entries are
    // compared as written.
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(Action, action);
        QFETCH(int, exitCode);
        QFETCH(QStringList, paths);
        for (QString& a : args) a.replace("@", dir.path());
        // The first element stands in the program's own path and never shows up in paths; the
        // temporary folder is the working folder that relative arguments resolve against.
        const CommandLine cl = CommandLine::parse(QStringList{"/usr/bin/quillmediaplayer"} + args, dir.path());
        QCOMPARE(cl.action, action);
        if (action != Action::Run) {
            QCOMPARE(cl.exitCode, exitCode);
            QVERIFY(!cl.output.isEmpty());
            // Version output alone need not name the program.
            if (action != Action::Version) QVERIFY(cl.output.contains("quillmediaplayer"));
            return;
        }
        QStringList expected;
        for (const QString& p : paths) expected << (p.startsWith('=') ? p.mid(1) : QDir::cleanPath(dir.filePath(p)));
        QCOMPARE(cl.paths, expected);
    }

    // Each category keeps the order the inputs were given in, as the expected lists show.
    void sortPaths()
    {
        const QString d = dir.path();
        const CommandLine::Sorted s = CommandLine::sortPaths(
            {d + "/clips/a.mp4", d + "/clips/notes.txt", d + "/clips/B.MKV", d + "/missing.mp4", d + "/clips/sub",
             "relative.mp4", "", d + "/clips/song.flac", d + "/clips/a.srt", d + "/clips/camera.TS",
             d + "/clips/movie.idx", d + "/clips/gone.srt", "https://example.org/a.mp4", d + "/clips/list.M3U8",
             "http://example.org/", d + "/clips/radio.pls", d + "/clips/gone.m3u"});
        QCOMPARE(s.files, (QStringList{d + "/clips/a.mp4", d + "/clips/B.MKV", d + "/clips/song.flac",
                                       d + "/clips/camera.TS"}));
        QCOMPARE(s.folders, QStringList{d + "/clips/sub"});
        // Subtitles go to the video playing, not into the list.
        QCOMPARE(s.subtitles, (QStringList{d + "/clips/a.srt", d + "/clips/movie.idx"}));
        // Playlists import their entries; addresses play as streams.
        QCOMPARE(s.playlists, (QStringList{d + "/clips/list.M3U8", d + "/clips/radio.pls"}));
        QCOMPARE(s.streams, (QStringList{"https://example.org/a.mp4", "http://example.org/"}));
        // notes.txt (unaccepted), missing.mp4, a relative path, an empty one, gone.srt, gone.m3u.
        QCOMPARE(s.problems.size(), 6);
        // Only the entries that carry a file name are checked by content; the relative and empty
        // ones sit at indexes 2 and 3.
        QVERIFY(s.problems.at(0).contains("notes.txt"));
        QVERIFY(s.problems.at(1).contains("missing.mp4"));
        QVERIFY(s.problems.at(4).contains("gone.srt"));
        QVERIFY(s.problems.at(5).contains("gone.m3u"));
    }

    // The program itself: it must answer before it needs a display.
    void programExitsWithoutWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "用法: quillmediaplayer [选项]" << "";
        QTest::newRow("help in English") << QStringList{"--lang", "en", "--help"} << 0
                                         << "Usage: quillmediaplayer [options]" << "";
        QTest::newRow("help in English, option after") << QStringList{"--help", "--lang=en"} << 0
                                                       << "Usage: quillmediaplayer [options]" << "";
        // For a wrong option the usage text goes to standard error, not standard output.
        QTest::newRow("unknown, in English") << QStringList{"--lang", "en", "--bogus"} << 2 << ""
                                             << "Usage: quillmediaplayer [options]";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "1.0.0" << "";
        QTest::newRow("unknown") << QStringList{"--no-such-option"} << 2 << "" << "no-such-option";
    }

    void programExitsWithoutWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        // With both display variables removed and the xcb platform forced, any attempt to open a
        // display fails, so a matching exit status proves the answer came first.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        p.setProcessEnvironment(env);
        p.start(QString(QMP_BINARY_DIR) + "/quillmediaplayer", args);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // A crash would not be a normal exit, so it cannot pass as an expected status.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // On a mismatch both output streams are printed to show why.
        QVERIFY2(p.exitCode() == exitCode, qPrintable(out + err));
        if (!stdoutHas.isEmpty()) QVERIFY2(out.contains(stdoutHas), qPrintable(out));
        if (!stderrHas.isEmpty()) QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }
};

QMP_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
