// The real program on a private session bus: a second start hands its
// paths to the running player and ends; the running one plays them and
// answers playerctl. Without a session bus a second start cannot reach the
// running player: it leaves the library to it and ends.
#include "privatebus.h"
#include "qmptest.h"
#include "storedlibrary.h"
#include "quietport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using qmptest::QuietPort;

bool writeLibrary(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuillMediaPlayer/>\n") > 0;
}

const QString kProgram = QString(QMP_BINARY_DIR) + "/quillmediaplayer";
const QString kMpris = "org.mpris.MediaPlayer2.quillmediaplayer";
} // namespace

class TestInstance : public QObject
{
    Q_OBJECT
    QString folder;
    QProcess first;

    static QString playerctl(const QStringList& args, int* code = nullptr)
    {
        QProcess p;
        p.start("playerctl", QStringList{"--player=quillmediaplayer"} + args);
        if (!p.waitForFinished(20000)) return "<hang>";
        if (code) *code = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    static bool onBus(const QString& name)
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qmptest::startPrivateSessionBus().isEmpty());
        folder = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(qmptest::makeMedia(folder + "/clip one.mp4", "video", 30));
    }

    void secondStartHandsOver()
    {
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(kProgram, QStringList{});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(onBus(kMpris) && onBus("org.quillmediaplayer.QuillMediaPlayer"), 60000);

        // Relative paths are taken against the second start's working folder;
        // the missing one is reported there and does not stop the rest.
        // The start that hands over reads no library (its own data folder,
        // with a library in it, is watched) and sends no version check (its
        // service address is a port that counts connections).
        const QString secondData = qmptest::sandboxRoot() + "/second-data";
        QVERIFY(QDir().mkpath(secondData + "/QuillMediaPlayer"));
        QVERIFY(writeLibrary(secondData + "/QuillMediaPlayer/QuillMediaPlayer.xml"));
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(secondData + "/QuillMediaPlayer").constData(), IN_OPEN) >= 0);
        QuietPort service;
        QVERIFY(service.port > 0);
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", secondData);
        env.insert("QMP_HOST", QString("https://127.0.0.1:%1/goapi").arg(service.port));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(folder);
        second.start(kProgram, {"clip one.mp4", "missing.mkv"});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(second.readAllStandardError()).contains("missing.mkv"));
        QStringList opened;
        alignas(inotify_event) char events[8192];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len) opened << QString::fromLocal8Bit(e->name);
                at += sizeof(inotify_event) + e->len;
            }
        }
        ::close(watch);
        QVERIFY2(!opened.contains("QuillMediaPlayer.xml"), qPrintable(opened.join(", ")));
        QCOMPARE(service.connections(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(playerctl({"status"}) == "Playing", 30000);
        QCOMPARE(playerctl({"metadata", "xesam:url"}), QUrl::fromLocalFile(folder + "/clip one.mp4").toString());
        QCOMPARE(first.state(), QProcess::Running);
    }

    void playerctlDrivesThePlayer()
    {
        QCOMPARE(playerctl({"play-pause"}), QString());
        QTRY_COMPARE(playerctl({"status"}), QString("Paused"));
        playerctl({"play-pause"});
        QTRY_COMPARE(playerctl({"status"}), QString("Playing"));

        playerctl({"position", "5"});
        QTRY_VERIFY(playerctl({"position"}).toDouble() >= 4.5);

        playerctl({"volume", "0.5"});
        QTRY_COMPARE(playerctl({"volume"}).toDouble(), 0.5);

        playerctl({"loop", "Track"});
        QTRY_COMPARE(playerctl({"loop"}), QString("Track"));
        playerctl({"shuffle", "On"});
        QTRY_COMPARE(playerctl({"shuffle"}), QString("On"));
        QCOMPARE(playerctl({"loop"}), QString("None"));
        playerctl({"shuffle", "Off"});
        QTRY_COMPARE(playerctl({"shuffle"}), QString("Off"));
        QCOMPARE(playerctl({"loop"}), QString("None"));

        int code = -1;
        playerctl({"next"}, &code);
        QCOMPARE(code, 0);
        QVERIFY(playerctl({"metadata", "mpris:length"}).toLongLong() > 29000000);
    }

    void quitOverTheBus()
    {
        QDBusMessage quit =
            QDBusMessage::createMethodCall(kMpris, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Quit");
        QCOMPARE(QDBusConnection::sessionBus().call(quit, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
        QVERIFY(first.waitForFinished(60000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        // Quitting saved the library: the handed-over file is in it.
        const QString library = qmptest::storedLibrary(qmptest::sandboxRoot() + "/data/QuillMediaPlayer/QuillMediaPlayer.xml");
        QVERIFY(library.contains(folder + "/clip one.mp4"));
        // The volume set over the bus is kept for the next start, beside the settings.
        QSettings settings(qmptest::sandboxRoot() + "/config/QuillMediaPlayer/settings.ini", QSettings::IniFormat);
        QCOMPARE(settings.value("playback/volume").toInt(), 64);
    }

    void cleanupTestCase()
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(10000);
        }
    }

    // Two players on one library, with no bus to hand over through: the
    // first holds the library for its whole life; the second tells the user
    // and ends without touching it. A lock left by a killed player is taken
    // over by the next start.
    void twoPlayersOnOneLibrary()
    {
        const QString library = qmptest::sandboxRoot() + "/data/QuillMediaPlayer/QuillMediaPlayer.xml";
        const QString lock = library + ".lock";
        QVERIFY(qmptest::makeMedia(folder + "/clip two.mp4", "video", 2));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qmptest::sandboxRoot() + "/no-bus-here");
        auto lockHolder = [&] {
            QFile f(lock);
            return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
        };
        auto start = [&](QProcess& p, const QString& clip) {
            p.setProcessEnvironment(env);
            p.start(kProgram, {folder + "/" + clip});
            return p.waitForStarted();
        };
        auto stop = [](QProcess& p) {
            p.terminate();
            if (!p.waitForFinished(30000)) p.kill();
            p.waitForFinished(5000);
        };

        QProcess a;
        a.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(start(a, "clip one.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), a.processId(), 60000);
        QFile libraryFile(library);
        const bool hadLibrary = libraryFile.open(QIODevice::ReadOnly);
        const QByteArray bytesBefore = hadLibrary ? libraryFile.readAll() : QByteArray();
        libraryFile.close();

        QProcess b;
        QVERIFY(start(b, "clip two.mp4"));
        QString said;
        QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromLocal8Bit(b.readAllStandardError())).contains("媒体库") ||
                                     b.state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(said.contains("另一个正在运行的播放器占用着媒体库"), qPrintable(said));
        // It names the lock and the player holding it, and says what to do.
        QVERIFY2(said.contains(lock) && said.contains(QString::number(a.processId())) && said.contains("请先关闭"),
                 qPrintable(said));
        // The box waits for the user; a request to end closes it.
        stop(b);
        QCOMPARE(b.exitStatus(), QProcess::NormalExit);
        QCOMPARE(b.exitCode(), 1);
        QCOMPARE(lockHolder(), a.processId());
        QVERIFY(libraryFile.open(QIODevice::ReadOnly));
        QCOMPARE(libraryFile.readAll(), bytesBefore);
        libraryFile.close();
        QCOMPARE(a.state(), QProcess::Running);

        // A start that reaches a session bus refuses the same way, and takes
        // no player name there meanwhile: a later start in that session does
        // not hand its files to a player that is about to end.
        QProcess refusing;
        refusing.start(kProgram, {folder + "/clip two.mp4"});
        QVERIFY(refusing.waitForStarted());
        said.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromLocal8Bit(refusing.readAllStandardError())).contains("占用着媒体库") ||
                refusing.state() == QProcess::NotRunning,
            60000);
        QVERIFY2(said.contains("占用着媒体库"), qPrintable(said));
        QVERIFY(!onBus("org.quillmediaplayer.QuillMediaPlayer"));
        QProcess later;
        later.start(kProgram, {folder + "/clip two.mp4"});
        QVERIFY(later.waitForStarted());
        said.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            (said += QString::fromLocal8Bit(later.readAllStandardError())).contains("占用着媒体库") ||
                later.state() == QProcess::NotRunning,
            60000);
        stop(later);
        QCOMPARE(later.exitCode(), 1);
        stop(refusing);
        QCOMPARE(refusing.exitCode(), 1);

        // The first quits and saves; the second's file never reached the library.
        stop(a);
        QCOMPARE(a.exitCode(), 0);
        QVERIFY(libraryFile.open(QIODevice::ReadOnly));
        const QByteArray after = libraryFile.readAll();
        libraryFile.close();
        QVERIFY(after.contains("clip one.mp4"));
        QVERIFY(!after.contains("clip two.mp4"));
        QVERIFY(!QFile::exists(lock));

        // A player killed outright leaves its lock; the next start takes it over.
        QProcess killed;
        killed.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(start(killed, "clip one.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), killed.processId(), 60000);
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
        QVERIFY(QFile::exists(lock));
        QProcess next;
        next.setProcessChannelMode(QProcess::ForwardedChannels);
        QVERIFY(start(next, "clip two.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), next.processId(), 60000);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
        QCOMPARE(next.exitCode(), 0);
    }
};

QMP_TEST_MAIN(TestInstance)
#include "tst_instance.moc"
