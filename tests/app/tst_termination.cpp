// A request from outside to end the program (SIGTERM, SIGINT, SIGHUP) goes
// the orderly way: the application object saves what changed and closes the
// window, as the title bar's close button does; the end of the event loop
// and the session's end save what changed.
#include "app/qmpapp.h"
#include "platform/terminationwatcher.h"
#include "qmptest.h"
#include "windowstub.h"

#include <QSessionManager>
#include <QtTest>

#include <csignal>

class WindowRecorder : public WindowStub
{
public:
    QStringList calls;
    void saveLibrary() override { calls << "save"; }
    void flushLibrary() override { calls << "flush"; }
    void closeWindow() override { calls << "close"; }
};

class TestTermination : public QObject
{
    Q_OBJECT
    WindowRecorder window;

private slots:
    void initTestCase() { QMPApp::instance()->setWindowTargetForTesting(&window); }

    void signalQuitsTheOrderlyWay_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void signalQuitsTheOrderlyWay()
    {
        QFETCH(int, signalNumber);
        window.calls.clear();
        raise(signalNumber);
        QTRY_VERIFY(window.calls.contains("close"));
        QCOMPARE(window.calls.mid(0, 2), QStringList({"flush", "close"}));
    }

    void secondWatcherStaysInactive()
    {
        platform::TerminationWatcher second;
        QVERIFY(!second.isActive());
    }

    void endOfTheEventLoopFlushes()
    {
        window.calls.clear();
        QVERIFY(QMetaObject::invokeMethod(QMPApp::instance(), "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(window.calls, QStringList{"flush"});
    }
};

QMP_APP_TEST_MAIN(TestTermination)
#include "tst_termination.moc"
