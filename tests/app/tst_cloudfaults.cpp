// What the user is told when the cloud service fails or turns hostile (the
// fake service on 127.0.0.1): one short clean line of the service's text after
// our own sentence, never a raw body or an internal text; entries that cannot
// be read are counted on import and refresh; Stop ends the wait for a cloud
// file's address.
#include "app/qmpapp.h"
#include "bridge/bg.h"
#include "fakeservice.h"
#include "library/playlistcore.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "windowstub.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#endif

#include <QtTest>

namespace {

class WindowStandIn : public WindowStub
{
public:
    QStringList calls;
    QList<FileItemInfo> items;

    void slot_AddNewFileItem(FileItemInfo item) override
    {
        items << item;
        calls << (item.is_folder ? "folder " : "file ") + item.nick_name;
    }
    void saveLibrary() override { calls << "save"; }
    void slot_WaitPlayFile(bool wait) override { calls << (wait ? "wait true" : "wait false"); }
    void slot_StartPlayFile(QString path, int type) override { calls << QString("start %1 %2").arg(type).arg(path); }
    void slot_SetResumeKey(QString) override {}
    void slot_upDatePreview() override {}
};

class MessageRecorder : public UserMessageSink
{
public:
    QStringList messages;
    void information(const QString&, const QString& text) override { messages << text; }
};

// Text a user could read without trouble: no markup, no control or
// direction characters, short.
QString unfit(const QString& text)
{
    if (text.size() > 300) return "too long: " + QString::number(text.size());
    if (text.contains('<') || text.contains('>')) return "markup";
    for (const QChar c : text) {
        if (c == '\n') continue;
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return "control character " + QString::number(c.unicode(), 16);
    }
    return QString();
}

} // namespace

class TestCloudFaultsApp : public QObject
{
    Q_OBJECT
    qmptest::FakeService service;
    WindowStandIn window;
    MessageRecorder recorder;

    QMPApp* app() { return QMPApp::instance(); }

private slots:
    void initTestCase()
    {
        service.setFiles({{"one.mp4", QByteArray(1000, 'a')}, {"two.mp4", QByteArray(10, 'b')}});
        QVERIFY(service.start());
        service.configureClient();
        app()->setWindowTargetForTesting(&window);
        setUserMessageSink(&recorder);
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }
    void init()
    {
        service.setMode(qmptest::FakeService::Mode::Normal);
        window.calls.clear();
        window.items.clear();
        recorder.messages.clear();
    }

    // Every failure the service client can report, as the user reads it.
    void messagesAreOurSentenceThenOneCleanLine_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QString huge = "<b>busy</b>\u202E\r\n\x01";
        while (huge.size() < (4 << 20)) huge += "<div>overloaded</div> \t";
        QTest::newRow("huge refusal") << 10099 << huge << QString("X：云加密服务拒绝了请求（10099）\nbusy overloaded overloaded");
        QTest::newRow("proxy page") << -502 << "<html><body><h1>502 Bad Gateway</h1></body></html>" << "X：云加密服务出错（-502）";
        QTest::newRow("protocol answer with a status")
            << -500 << "{\"errcode\": 1, \"errmsg\": \"down for <i>maintenance</i>\"}" << "X：云加密服务出错（-500）\ndown for maintenance";
        QTest::newRow("not the protocol's answer") << -10 << "<html>secret body</html>" << "X：云加密服务的应答无法读取（-10）";
        QTest::newRow("empty result") << -1 << "net result empty !" << "X：云加密服务的应答无法使用（-1）";
        QTest::newRow("unusable parameters") << -1 << "invalid net params" << "X：云加密服务的应答无法使用（-1）";
        QTest::newRow("newer protocol") << -1 << "服务已经升级，请升级到更高版本！" << "X：服务已经升级，请升级到更高版本！（-1）";
        QTest::newRow("no connection") << -7 << "" << "X：无法连接云加密服务（-7）";
        QTest::newRow("host not found") << -6 << "" << "X：找不到云加密服务的主机（-6）";
        QTest::newRow("time-out") << -28 << "" << "X：云加密服务没有应答（-28）";
        QTest::newRow("connection broke off") << -56 << "" << "X：与云加密服务的连接中断了（-56）";
        QTest::newRow("redirected") << -302 << "" << "X：云加密服务要求转到别的地址，未跟随（-302）";
        QTest::newRow("refused") << -403 << "forbidden" << "X：云加密服务拒绝了请求（-403）";
        QTest::newRow("certificate") << -60 << "云加密服务的证书属于另一个主机" << "X：云加密服务的证书属于另一个主机（-60）";
        QTest::newRow("line separators") << 7 << QString::fromUtf8("a\u2028b\u2029c") << "X：云加密服务拒绝了请求（7）\na b c";
    }
    void messagesAreOurSentenceThenOneCleanLine()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        const QString text = QMPApp::serviceProblem(code, message, "X");
        QVERIFY2(unfit(text).isEmpty(), qPrintable(unfit(text)));
        if (expected.endsWith("overloaded")) {
            QVERIFY2(text.startsWith(expected), qPrintable(text.left(300)));
            QVERIFY(text.endsWith(QChar(0x2026)));
        } else {
            QCOMPARE(text, expected);
        }
    }

    // The whole way, from the service to the box.
    void serviceTextsReachTheBoxCleaned_data()
    {
        using M = qmptest::FakeService::Mode;
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("start");
        QTest::newRow("huge error text") << int(M::HugeError) << "云加密链接无法导入：云加密服务拒绝了请求（10099）\nrefused";
        QTest::newRow("proxy 502 page") << int(M::Html502) << "云加密链接无法导入：云加密服务出错（-502）";
    }
    void serviceTextsReachTheBoxCleaned()
    {
        QFETCH(int, mode);
        QFETCH(QString, start);
        // A fresh link text each time: its resolution is part of the way.
        static int n = 0;
        const QString link = service.link() + "&n=" + QString::number(++n);
        // Resolved first, so that the fault meets the list itself.
        app()->netClient()->forgetLink(link.toStdString());
        service.setMode(qmptest::FakeService::Mode(mode));
        app()->importLink(link, "Bad");
        QCOMPARE(window.calls, QStringList{"save"});
        QCOMPARE(recorder.messages.size(), 1);
        const QString text = recorder.messages[0];
        QVERIFY2(text.startsWith(start), qPrintable(text.left(400)));
        QVERIFY2(unfit(text).isEmpty(), qPrintable(unfit(text)));
    }

    void unreadableEntriesAreToldOnImportAndRefresh()
    {
        service.setMode(qmptest::FakeService::Mode::BadEntries);
        app()->importLink(service.link(), "Mixed");
        QCOMPARE(window.calls, (QStringList{"folder Mixed", "file good.mp4", "save"}));
        QCOMPARE(recorder.messages, QStringList{"4 个文件的信息无法读取，已跳过"});

        recorder.messages.clear();
        PlayListCore core; // takes the service client's fetcher
        for (const FileItemInfo& i : qAsConst(window.items)) core.addItem(i);
        TreeModel* m = core.model();
        core.refreshLinks();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.messages.size(), 1, 20000);
        QCOMPARE(recorder.messages, QStringList{"4 个文件的信息无法读取，已跳过"});
        QCOMPARE(m->rowCount(m->index(0, 0)), 1);
    }

    // Stop while a cloud file's address is awaited: the request, already at
    // the service, ends at once (not when the service gives up) and nothing
    // starts afterwards.
    void stopCancelsTheAddressRequest()
    {
        app()->importLink(service.link(), "Trip");
        const FileItemInfo f = window.items.value(1);
        QVERIFY(!f.is_folder);
        window.calls.clear();
        service.setMode(qmptest::FakeService::Mode::Stall);
        const int callsBefore = service.calls();
        app()->playLinkFile(f.id, f.account_id, f.show_id, f.link_url, 1);
        QTRY_COMPARE_WITH_TIMEOUT(app()->netClient()->pendingCount(), 1, 30000);
        // The request has reached the service, which holds it unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(service.calls() > callsBefore, 60000);
        QVERIFY(app()->cancelLinkPlay());
        // Its outcome is delivered (and dropped) long before the service
        // would let go (two minutes).
        QTRY_COMPARE_WITH_TIMEOUT(app()->netClient()->pendingCount(), 0, 30000);
        service.setMode(qmptest::FakeService::Mode::Normal);
        QCOMPARE(window.calls, QStringList{"wait true"});
        QVERIFY(recorder.messages.isEmpty());
        QVERIFY(!app()->cancelLinkPlay());
    }
};

QMP_APP_TEST_MAIN(TestCloudFaultsApp)
#include "tst_cloudfaults.moc"
