// The service client against a hostile or failing service (the fake service
// on 127.0.0.1): a token refused after a restart, a service that never
// answers, certificates that must not be trusted, addresses and links that
// must not be used, and lists with entries that cannot be read.
#include "bridge/bg.h"
#include "fakeservice.h"
#include "qmptest.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#endif

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

namespace {

struct Outcome
{
    int calls = 0;
    int code = 0;
    QString message;
    std::string result;
};

} // namespace

class TestCloudFaults : public QObject
{
    Q_OBJECT

    qmptest::FakeService service;
    EncNet* net = nullptr;

    Base::Handler recorder(Outcome* o)
    {
        return [o](int code, const std::string& msg, const std::string& result) {
            ++o->calls;
            o->code = code;
            o->message = QString::fromStdString(msg);
            o->result = result;
        };
    }
    Outcome run(const std::function<void(Base::Handler)>& op, int waitMs = 60000)
    {
        Outcome o;
        op(recorder(&o));
        QElapsedTimer t;
        t.start();
        while (o.calls == 0 && t.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return o;
    }
    Outcome list(const QString& link)
    {
        return run([&](Base::Handler h) { net->getLinkList(link.toStdString(), h); });
    }

private slots:
    void initTestCase()
    {
        service.setFiles({{"one.mp4", QByteArray(1000, 'a')}, {"two.mp4", QByteArray(10, 'b')}});
        QVERIFY(service.start());
        service.configureClient();
        net = new EncNet(this);
    }
    void init()
    {
        service.setMode(qmptest::FakeService::Mode::Normal);
        net->setTimeouts(10000, 30000);
        net->setOperationBudget(BaseNet::kOperationBudgetMs);
    }

    // A service that restarted no longer knows the token in use: the link is
    // resolved again and the call made once more.
    void refusedTokenIsRenewedOnce()
    {
        const QString link = service.link();
        QCOMPARE(list(link).code, 0);
        service.setMode(qmptest::FakeService::Mode::TokenRefusedOnce);
        const Outcome o = list(link);
        QCOMPARE(o.code, 0);
        QCOMPARE(EncNet::parseLinkList(o.result, link.toStdString()).size(), 2);
    }

    // A service that takes the request and never answers costs one
    // operation budget in all, then says it did not answer.
    void stalledServiceEndsWithinTheBudget()
    {
        net->setOperationBudget(1500);
        service.setMode(qmptest::FakeService::Mode::Stall);
        const int before = service.calls();
        QElapsedTimer t;
        t.start();
        // Not resolved yet: resolve and list share the budget.
        net->forgetLink(service.link().toStdString());
        const Outcome o = list(service.link());
        QCOMPARE(o.calls, 1);
        QCOMPARE(o.code, -28);
        QCOMPARE(o.message, QString("云加密服务没有应答"));
        QCOMPARE(service.calls() - before, 1);
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
    }

    // The client goes (the program quits) while the service holds a request
    // without answering: the request is cancelled, not waited out; its
    // handler is not called.
    void aClientThatGoesCancelsItsRequests()
    {
        auto* client = new EncNet;
        // Without the cancel it would wait for as long as the service holds on.
        client->setTimeouts(600000, 600000);
        client->setOperationBudget(600000);
        service.setMode(qmptest::FakeService::Mode::Stall);
        Outcome o;
        client->getLinkList(service.link().toStdString(), recorder(&o));
        QTRY_COMPARE_WITH_TIMEOUT(service.heldCalls(), 1, 60000);
        delete client;
        // Gone while the service still holds the request: it was cut off.
        QCOMPARE(service.heldCalls(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(o.calls, 0);
        service.setMode(qmptest::FakeService::Mode::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldCalls(), 0, 60000);
    }

    void plainHttpServiceIsRefusedAndNothingSent()
    {
        bg::Settings& s = bg::bridge()->settings();
        const bg::Value before = s.get(bg::keys::kEncHost);
        s.set(bg::keys::kEncHost, bg::Value(QString(service.base() + "/goapi").replace("https://", "http://").toStdString()));
        QVERIFY(!EncNet::serviceAddressProblem().isEmpty());
        const int calls = service.calls();
        net->forgetLink(service.link().toStdString());
        Outcome o;
        // Refused before anything goes out: the answer comes at once.
        net->getLinkList(EncNet::linkKey(service.link()).toStdString(), recorder(&o));
        s.set(bg::keys::kEncHost, before);
        QCOMPARE(o.calls, 1);
        QCOMPARE(o.code, -1);
        QVERIFY2(o.message.contains("https"), qPrintable(o.message));
        QTest::qWait(100);
        QCOMPARE(service.calls(), calls);
        QVERIFY(EncNet::serviceAddressProblem().isEmpty());
    }

    void linkOfAnotherHostIsRefusedAndNothingSent_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("sent");
        QTest::newRow("another host") << "https://other.example/share?uuid=fakekey%2B%2Fbase64%3D" << false;
        QTest::newRow("another port") << "https://127.0.0.1:1/share?uuid=fakekey%2B%2Fbase64%3D" << false;
        QTest::newRow("plain http") << "http://127.0.0.1/share?uuid=fakekey%2B%2Fbase64%3D" << false;
        QTest::newRow("the service's own host") << "" << true;
        QTest::newRow("the key alone") << "fakekey+/base64=" << true;
    }
    void linkOfAnotherHostIsRefusedAndNothingSent()
    {
        QFETCH(QString, link);
        QFETCH(bool, sent);
        if (link.isEmpty()) link = service.link();
        const int calls = service.calls();
        const Outcome o = list(link);
        if (sent) {
            QCOMPARE(o.code, 0);
            QVERIFY(service.calls() > calls);
        } else {
            QCOMPARE(o.code, -1);
            QVERIFY2(o.message.contains("不属于"), qPrintable(o.message));
            QCOMPARE(service.calls(), calls);
        }
    }

    // Keys as base64 writes them are keys; what can never be part of one
    // is refused in the user's language.
    void linkKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("base64") << "ab/c+d==" << "ab/c+d==";
        QTest::newRow("base64 in an address") << "https://h/s?uuid=ab%2Fc%2Bd%3D%3D" << "ab/c+d==";
        QTest::newRow("ampersand") << "ab&c" << "";
        QTest::newRow("blank inside") << "ab c" << "";
    }
    void linkKeys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(EncNet::linkKey(text), key);
        if (key.isEmpty()) {
            const QString why = EncNet::linkProblem(text);
            QVERIFY2(why.contains("云加密链接无效"), qPrintable(why));
        }
    }

    void certificateRefusalsSayWhy_data()
    {
        using C = qmptest::FakeService::Certificate;
        QTest::addColumn<int>("certificate");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not trusted") << int(C::Untrusted) << "云加密服务的证书不受信任";
        QTest::newRow("another host") << int(C::OtherHost) << "云加密服务的证书属于另一个主机";
        QTest::newRow("expired") << int(C::Expired) << "云加密服务的证书已过期或尚未生效";
    }
    void certificateRefusalsSayWhy()
    {
        QFETCH(int, certificate);
        QFETCH(QString, reason);
        qmptest::FakeService bad;
        QVERIFY(bad.start(qmptest::FakeService::Certificate(certificate)));
        bad.configureClient();
        EncNet client;
        Outcome o;
        client.versionCheck(recorder(&o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, 30000);
        service.configureClient();
        QCOMPARE(o.code, -60);
        QCOMPARE(o.message, reason);
        QCOMPARE(bad.calls(), 0);
    }

    // One entry that cannot be read costs that entry, not the list.
    void unreadableEntriesAreSkippedAndCounted()
    {
        service.setMode(qmptest::FakeService::Mode::BadEntries);
        const std::string link = service.link().toStdString();
        const Outcome o = list(service.link());
        QCOMPARE(o.code, 0);
        int skipped = -1;
        const QList<FileItemInfo> files = EncNet::parseLinkList(o.result, link, &skipped);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0].nick_name, QString("good.mp4"));
        QCOMPARE(skipped, 4);
    }

    void titlesAreCleaned_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override") << QString::fromUtf8("rtl\u202Egpj.exe.mp4") << "rtlgpj.exe.mp4";
        QTest::newRow("isolates") << QString::fromUtf8("a\u2066b\u2067c\u2068d\u2069.mp3") << "abcd.mp3";
        QTest::newRow("embeddings") << QString::fromUtf8("\u202Ax\u202B\u202Cy\u202D.mp4") << "xy.mp4";
        QTest::newRow("line and paragraph separators") << QString::fromUtf8("one\u2028two\u2029.mp4") << "onetwo.mp4";
        QTest::newRow("nothing left: the file id") << QString::fromUtf8("\u202E \u2028") << "101";
    }
    void titlesAreCleaned()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        service.setFiles({{"first.mp4", QByteArray(10, 'a')}, {title, QByteArray(10, 'b')}});
        const Outcome o = list(service.link());
        service.setFiles({{"one.mp4", QByteArray(1000, 'a')}, {"two.mp4", QByteArray(10, 'b')}});
        QCOMPARE(o.code, 0);
        const QList<FileItemInfo> files = EncNet::parseLinkList(o.result, "L");
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[1].nick_name, shown);
        QCOMPARE(files[1].path, "L/" + shown);
    }
};

QMP_TEST_MAIN(TestCloudFaults)
#include "tst_cloudfaults.moc"
