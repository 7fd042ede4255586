#include "platform/quietprocess.h"
#include "qmptest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pthread.h>
#include <sched.h>

using platform::QuietRun;

class TestQuietProcess : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString sh;

    QString read(const QString& name)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        return QString::fromLocal8Bit(f.readAll()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        sh = QStandardPaths::findExecutable("sh");
        QVERIFY(!sh.isEmpty());
    }

    // How a run ends, as the caller is told.
    void outcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("expected");
        QTest::newRow("exit 0") << "sh" << "exit 0" << int(QuietRun::Finished);
        QTest::newRow("exit code is not looked at") << "sh" << "exit 3" << int(QuietRun::Finished);
        QTest::newRow("crash") << "sh" << "kill -SEGV $$" << int(QuietRun::Crashed);
        QTest::newRow("missing program") << "missing" << "" << int(QuietRun::NotStarted);
        QTest::newRow("a folder") << "folder" << "" << int(QuietRun::NotStarted);
    }
    void outcomes()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(int, expected);
        const QString path = program == "sh" ? sh : program == "folder" ? dir.path() : dir.filePath("nothing-here");
        QCOMPARE(int(platform::runQuietly(path, {"-c", script}, 10000)), expected);
    }

    // A program still running at the limit is killed and reaped; the call
    // returns close to the limit, not when the program would have ended.
    void limitKills()
    {
        QElapsedTimer clock;
        clock.start();
        const QString marker = dir.filePath("late");
        QCOMPARE(platform::runQuietly(sh, {"-c", "sleep 5; touch " + marker}, 300), QuietRun::TimedOut);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QTest::qWait(5500);
        QVERIFY2(!QFile::exists(marker), "the program outlived its limit");
    }

    // Arguments reach the program unchanged (spaces, quotes, non-ASCII), and
    // its standard streams go nowhere: a flood of output cannot stall it,
    // and it reads end-of-file at once.
    void argumentsAndStreams()
    {
        const QString out = dir.filePath("args");
        const QStringList odd{"a b", "", "\"q\"", "$HOME", "名字"};
        QStringList args{"-c", "printf '%s\\n' \"$@\" > " + out + "; head -c 4000000 /dev/zero; cat; "
                                                                   "head -c 4000000 /dev/zero >&2",
                         "sh"};
        args << odd;
        QCOMPARE(platform::runQuietly(sh, args, 10000), QuietRun::Finished);
        QCOMPARE(read("args").split('\n'), odd);
    }

    // The child starts with no signal blocked, whatever the calling thread
    // blocks for itself.
    void signalsStartClear()
    {
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGINT);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        const QuietRun r = platform::runQuietly(sh, {"-c", "grep SigBlk /proc/self/status > " + dir.filePath("mask")}, 10000);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        QCOMPARE(r, QuietRun::Finished);
        QCOMPARE(read("mask"), QString("SigBlk:\t0000000000000000"));
    }

    // Kept to one processor, the child sees one; the caller's own mask is
    // what it was before.
    void onOneProcessor()
    {
        cpu_set_t mine;
        QCOMPARE(sched_getaffinity(0, sizeof(mine), &mine), 0);
        const int count = CPU_COUNT(&mine);
        if (count < 2) QSKIP("one processor: nothing to narrow");
        const QString probe = "grep Cpus_allowed_list /proc/self/status > " + dir.filePath("cpus");
        QCOMPARE(platform::runQuietly(sh, {"-c", probe}, 10000, 1), QuietRun::Finished);
        const QString one = read("cpus").section('\t', 1);
        QVERIFY2(!one.contains(',') && !one.contains('-'), qPrintable(one));
        // Counted modulo the processors there are.
        QCOMPARE(platform::runQuietly(sh, {"-c", probe}, 10000, 1 + count), QuietRun::Finished);
        QCOMPARE(read("cpus").section('\t', 1), one);
        QCOMPARE(platform::runQuietly(sh, {"-c", probe}, 10000), QuietRun::Finished);
        QVERIFY(read("cpus").section('\t', 1) != one);
        cpu_set_t after;
        QCOMPARE(sched_getaffinity(0, sizeof(after), &after), 0);
        QVERIFY(CPU_EQUAL(&mine, &after));
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestQuietProcess tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_quietprocess.moc"
