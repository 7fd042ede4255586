// A normal run of the real program prints nothing: started with a video,
// played, paused, given a second file by a second start, quit. Its
// diagnostics are there when asked for through QT_LOGGING_RULES.
#include "privatebus.h"
#include "qmptest.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <functional>

namespace {
const QString kProgram = QString(QMP_BINARY_DIR) + "/quillmediaplayer";

QString playerctl(const QStringList& args)
{
    QProcess p;
    p.start("playerctl", QStringList{"--player=quillmediaplayer"} + args);
    if (!p.waitForFinished(20000)) return "<hang>";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Output
{
    QString out, err;
};

// Runs the player on `files` until it plays the last one, pauses it, and
// quits it the way the session does (SIGTERM).
Output run(const QStringList& files, const QProcessEnvironment& env)
{
    Output o;
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(kProgram, {files.first()});
    if (!player.waitForStarted()) return {"", "<not started>"};
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 60000) QTest::qWait(100);
        return done();
    };
    bool ok = waitFor([] { return playerctl({"status"}) == "Playing"; });
    for (int i = 1; ok && i < files.size(); ++i) {
        // A second start hands its file over and ends.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(kProgram, {files.at(i)});
        ok = second.waitForFinished(60000) && second.exitCode() == 0;
        o.out += QString::fromLocal8Bit(second.readAllStandardOutput());
        o.err += QString::fromLocal8Bit(second.readAllStandardError());
        const QString name = QFileInfo(files.at(i)).fileName();
        ok = ok && waitFor([&] { return playerctl({"metadata", "xesam:title"}) == name; });
    }
    if (ok) {
        playerctl({"pause"});
        ok = waitFor([] { return playerctl({"status"}) == "Paused"; });
    }
    player.terminate();
    if (!player.waitForFinished(60000)) {
        player.kill();
        player.waitForFinished();
    }
    o.out += QString::fromLocal8Bit(player.readAllStandardOutput());
    o.err += QString::fromLocal8Bit(player.readAllStandardError());
    if (!ok) o.err += "<did not play through>";
    return o;
}
} // namespace

class TestQuiet : public QObject
{
    Q_OBJECT
    QStringList files;

private slots:
    void initTestCase()
    {
        QVERIFY(!qmptest::startPrivateSessionBus().isEmpty());
        const QString folder = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(folder));
        files << folder + "/first.mp4" << folder + "/second.mp3";
        QVERIFY(qmptest::makeMedia(files.at(0), "video", 30));
        QVERIFY(qmptest::makeMedia(files.at(1), "audio", 30));
    }

    void normalRunPrintsNothing()
    {
        const Output o = run(files, QProcessEnvironment::systemEnvironment());
        QVERIFY2(o.out.isEmpty(), qPrintable(o.out));
        QVERIFY2(o.err.isEmpty(), qPrintable(o.err));
    }

    void diagnosticsWhenAskedFor()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "qmp.player.debug=true");
        const Output o = run(files.mid(0, 1), env);
        QVERIFY2(o.err.contains("[play started!]"), qPrintable(o.err));
    }
};

QMP_TEST_MAIN(TestQuiet)
#include "tst_quiet.moc"
