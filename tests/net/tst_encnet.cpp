// The service client against the reference service over TLS on 127.0.0.1:
// every outcome of a request, retries, the signature, the bearer token, link
// credentials, and the conversions of list and play answers.
#include "bridge/bg.h"
#include "cloudservice.h"
#include "qmptest.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#include <json/json.h>
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Each delivery of a request's outcome is captured here, so a test can check the count of calls as
// well as the last values handed over.
struct Outcome
{
    // Counts deliveries, so a second answer to one request shows up as a value above 1.
    int calls = 0;
    int code = 0;
    std::string message;
    std::string result;
    // Starts true and only ever turns false, so a single delivery off the GUI thread is enough to
    // fail the check.
    bool onGuiThread = true;
};

// Writes a deterministic non-zero pattern (byte i is i*7+3 cut to a char: 3, 10, 17, …) so the
// reference service has real media of known sizes to list.
bool writeFile(const QString& path, int bytes)
{
    QFile f(path);
    // Returns false on open failure, so the QVERIFY in initTestCase stops the whole run before the
    // service starts.
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray data(bytes, '\0');
    for (int i = 0; i < bytes; ++i) data[i] = char(i * 7 + 3);
    return f.write(data) == bytes;
}

} // namespace

// All slots share one reference service and one EncNet; init() resets the timeouts before each
// slot, so a slot that shortens them does not affect later ones.
class TestEncNet : public QObject
{
    Q_OBJECT

    qmptest::CloudService service;
    // The sandbox media root the service serves: alpha holds two files and beta holds one, which
    // is what the list counts below rely on.
    QString media;
    EncNet* net = nullptr;

    // The handler keeps a raw pointer to the caller's Outcome, so that Outcome must still exist
    // when the handler runs.
    Base::Handler recorder(Outcome* o)
    {
        return [o](int code, const std::string& msg, const std::string& result) {
            ++o->calls;
            o->code = code;
            o->message = msg;
            o->result = result;
            // Compares against the application's thread at delivery time; once any delivery comes
            // from another thread, the flag stays false.
            o->onGuiThread = o->onGuiThread && QThread::currentThread() == qApp->thread();
        };
    }

    // Runs one operation and waits for its single outcome.
    Outcome run(const std::function<void(Base::Handler)>& op, int waitMs = 20000)
    {
        // The loop pumps events in 50 ms slices until the first delivery or until waitMs runs out;
        // on timeout the returned Outcome still has calls == 0.
        Outcome o;
        op(recorder(&o));
        QElapsedTimer t;
        t.start();
        while (o.calls == 0 && t.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Give a second delivery every chance to show up.
        QTest::qWait(20);
        return o;
    }

    // The version check is the request the outcome table drives, through the service's fault
    // switches.
    Outcome version() { return run([this](Base::Handler h) { net->versionCheck(h); }); }

private slots:
    void initTestCase()
    {
        // The media tree is built before the service starts, because the service is given this
        // directory to serve.
        media = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(media + "/alpha"));
        QVERIFY(QDir().mkpath(media + "/beta"));
        QVERIFY(writeFile(media + "/alpha/one.mp4", 5000));
        QVERIFY(writeFile(media + "/alpha/two.mp3", 300));
        QVERIFY(writeFile(media + "/beta/three.mkv", 100));
        // On failure the service's own error text becomes the failure message.
        QVERIFY2(service.start(media, {"--no-probe"}), qPrintable(service.error()));
        service.configureClient();
        // The app name and version are set here because outcomes() lowers the version for one row
        // and then puts back this value.
        bg::bridge()->settings().setAppName("QuillMediaPlayer");
        bg::bridge()->settings().setVersion("1.0.0");
        net = new EncNet(this);
    }

    // Runs before each slot, so the short limits set in retries() cannot reach another slot.
    void init() { net->setTimeouts(10000, 10000); }

    // Every row of the outcome table, reached through the service's fault
    // switches on the version check.
    void outcomes_data()
    {
        // Each row pairs a service fault with the code, message and result the handler must see;
        // an empty fault means a normal answer.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("result");
        QTest::newRow("success") << "" << 0 << "" << "min_version";
        QTest::newRow("service error") << "errcode" << 12345 << "refused by fault" << "";
        QTest::newRow("service error without errmsg") << "errcode_nomsg" << 12346 << "" << "";
        QTest::newRow("no errcode") << "no_errcode" << -1 << "" << "";
        QTest::newRow("newer protocol") << "newer_version" << -1 << "服务已经升级，请升级到更高版本！" << "";
        QTest::newRow("empty result") << "empty_result" << -1 << "net result empty !" << "";
        QTest::newRow("missing result") << "missing_result" << -1 << "net result empty !" << "";
        QTest::newRow("not json") << "nonjson" << -10 << "<html>not json</html>" << "";
        QTest::newRow("http 500") << "http500" << -500 << "internal failure (fault)" << "";
        // A plain answer is accepted with code 0 and its body passed through as the result.
        QTest::newRow("not encrypted, any version") << "plain" << 0 << "" << "{\"plain\": true}";
        QTest::newRow("claims encryption, does not decrypt") << "undecryptable" << -10 << "the answer could not be decrypted" << "";
        // The message is not compared for this row; outcomes() skips that check when the fault is
        // reset.
        QTest::newRow("connection cut mid-body") << "reset" << -18 << "" << "";
        // This row is reached by lowering the client's reported version, not by a service fault.
        QTest::newRow("version below the minimum") << "old_version" << -10010 << "当前版本过低，请升级到最新版本！" << "";
    }
    void outcomes()
    {
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, result);
        // Only the service faults are switched on through service.fault(); the old_version row
        // changes the client setting instead.
        if (fault == "old_version") bg::bridge()->settings().setVersion("0.9.12");
        else if (!fault.isEmpty()) QVERIFY(service.fault(fault));
        const Outcome o = version();
        // Restored before any QCOMPARE, because a failing compare returns from the slot and would
        // otherwise leave 0.9.12 in place for later rows.
        bg::bridge()->settings().setVersion("1.0.0");
        QCOMPARE(o.calls, 1);
        QVERIFY(o.onGuiThread);
        QCOMPARE(o.code, code);
        if (fault != "reset") QCOMPARE(QString::fromStdString(o.message), message);
        // On success the result only has to contain the expected text; on any failure code it must
        // be empty.
        if (code == 0) QVERIFY2(QString::fromStdString(o.result).contains(result), o.result.c_str());
        else QVERIFY(o.result.empty());
    }

    void retries()
    {
        // The limits are cut so that the 1500 ms service delays below cause time-outs.
        net->setTimeouts(3000, 700);
        // Three time-outs in a row: the last attempt's code.
        int before = service.requests();
        // The delay fault applies to the next three requests, one for each attempt the client
        // makes.
        QVERIFY(service.fault("delay", 3, 1500));
        Outcome o = version();
        QCOMPARE(o.calls, 1);
        QCOMPARE(o.code, -28);
        // The service counts three requests for a single delivered outcome, which shows the
        // retries happen inside the client.
        QCOMPARE(service.requests() - before, 3);
        // One time-out, then the answer.
        QTest::qWait(2000); // the service's delayed workers finish
        before = service.requests();
        QVERIFY(service.fault("delay", 1, 1500));
        o = version();
        QCOMPARE(o.code, 0);
        // One delayed request plus one answered retry gives 2 requests and code 0.
        QCOMPARE(service.requests() - before, 2);
        // A service error is an answer: never retried.
        before = service.requests();
        // An HTTP 500 is a reply from the service, so exactly one request reaches it.
        QVERIFY(service.fault("http500", 1));
        QCOMPARE(version().code, -500);
        QCOMPARE(service.requests() - before, 1);
    }

    void connectFailureIsTransportCode()
    {
        // A port nobody listens on: three refused connects.
        const int port = 1;
        // request() is called directly with only a net_url, so nothing but the address decides
        // where it goes.
        const Outcome o = run([&](Base::Handler h) {
            net->request("{\"net_url\": \"https://127.0.0.1:" + std::to_string(port) + "/goapi/versionCheck\"}",
                         std::string(), h);
        });
        // The expected code here is a transport code, not a code from the service.
        QCOMPARE(o.code, -7);
    }

    void unusableParametersAnsweredAtOnce_data()
    {
        // Each row is rejected by the client before sending: malformed or empty JSON gives one
        // message, a missing, empty or non-string net_url gives another.
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << "{net_url:" << "invalid net params";
        QTest::newRow("empty") << "" << "invalid net params";
        QTest::newRow("no net_url") << "{\"link_id\": 3}" << "net_url field is empty!";
        QTest::newRow("empty net_url") << "{\"net_url\": \"\"}" << "net_url field is empty!";
        QTest::newRow("net_url not a string") << "{\"net_url\": 5}" << "net_url field is empty!";
    }
    void unusableParametersAnsweredAtOnce()
    {
        QFETCH(QString, params);
        QFETCH(QString, reason);
        const int before = service.requests();
        Outcome o;
        net->request(params.toStdString(), recorder(&o));
        // No waiting: the handler must already have run inside request().
        QCOMPARE(o.calls, 1); // before request() returned
        QCOMPARE(o.code, -1);
        QCOMPARE(QString::fromStdString(o.message), reason);
        QVERIFY(o.result.empty());
        QTest::qWait(50);
        QCOMPARE(o.calls, 1);
        // A rejected request must leave nothing pending, and the wait above gives any late second
        // delivery time to show up.
        QCOMPARE(net->pendingCount(), 0);
        QCOMPARE(service.requests(), before);
    }

    void signatureFormAndMemberOrder()
    {
        Json::Value v(Json::objectValue);
        v["b"] = "x y&z";
        v["a"] = 12;
        v["c"] = Json::Value(Json::arrayValue);
        v["c"].append(1);
        v["c"].append("s");
        v["c"].append(Json::Value(Json::objectValue));
        v["d"] = true;
        v["e"] = Json::Value();
        v["f"] = 1.25;
        v["g"] = Json::Value(Json::objectValue);
        // The expected text shows members sorted by name and values unescaped ("x y&z" as is),
        // arrays joined by commas with an empty object as an empty item, null and objects as
        // empty, true as 1, and the salt after "&&".
        QCOMPARE(QString::fromStdString(BaseNet::signingText(v, "SALT")),
                 QString("a=12&b=x y&z&c=1,s,&d=1&e=&f=1.25&g=&&SALT"));

        // The caller's member order does not change the signature.
        const std::string one = "{\"show_id\": 2, \"account_id\": 1, \"net_url\": \"u\"}";
        const std::string two = "{\"net_url\": \"u\", \"account_id\": 1, \"show_id\": 2}";
        // Up to three tries, because req_time is part of what gets signed and two calls straddling
        // a second boundary would sign different texts.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const Json::Value a = Base::parseJson(net->buildParams(one));
            const Json::Value b = Base::parseJson(net->buildParams(two));
            if (a["req_time"] != b["req_time"]) continue; // a second passed in between
            // The signature is 32 characters, and equal signatures for the two member orders show
            // that the order is normalised before signing.
            QCOMPARE(a["sign"].asString().size(), size_t(32));
            QCOMPARE(a["sign"].asString(), b["sign"].asString());
            QCOMPARE(a["os_name"].asString(), std::string("windows"));
            QCOMPARE(a["platform"].asInt(), 1);
            QCOMPARE(a["net_url"].asString(), std::string("u"));
            return;
        }
        QFAIL("the clock moved on every attempt");
    }

    // The authorization count taken around one version check and one link listing must go up by
    // exactly one.
    void tokenOnlyToTheLinkOperations()
    {
        const QString link = service.link("alpha");
        const int before = service.requestsWithAuthorization();
        QCOMPARE(version().code, 0);
        Outcome o = run([&](Base::Handler h) { net->getLinkList(link.toStdString(), h); });
        QCOMPARE(o.code, 0);
        // The version check and the link resolution went without it; the list with it.
        QCOMPARE(service.requestsWithAuthorization() - before, 1);
    }

    void linkListAndPlayAuthority()
    {
        const std::string alpha = service.link("alpha").toStdString();
        // The bare key, as the link dialog hands it over.
        const std::string beta = EncNet::linkKey(service.link("beta")).toStdString();
        QVERIFY(!beta.empty());
        Outcome o = run([&](Base::Handler h) { net->getLinkList(alpha, h); });
        QCOMPARE(o.code, 0);
        QVERIFY(o.onGuiThread);
        // The link passed to parseLinkList becomes the folder part of each file's path.
        const QList<FileItemInfo> files = EncNet::parseLinkList(o.result, alpha);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].nick_name, QString("one.mp4"));
        QVERIFY(files[0].is_video);
        QVERIFY(files[1].is_audio);
        QCOMPARE(files[0].file_size, int64_t(5000));
        // A path is the link text, a slash, then the title.
        QCOMPARE(files[0].path, QString::fromStdString(alpha) + "/one.mp4");

        // Each link keeps its own credentials.
        o = run([&](Base::Handler h) { net->getLinkList(beta, h); });
        QCOMPARE(o.code, 0);
        QCOMPARE(EncNet::parseLinkList(o.result, beta).size(), 1);
        // Each link's credentials are kept apart, so listing beta did not overwrite alpha's token.
        QVERIFY(net->credentials(alpha).token != net->credentials(beta).token);
        // Listing alpha again after beta still gives its two files, so alpha's credentials
        // survived the beta listing.
        o = run([&](Base::Handler h) { net->getLinkList(alpha, h); });
        QCOMPARE(EncNet::parseLinkList(o.result, alpha).size(), 2);

        const FileItemInfo& f = files[0];
        // Ids from the parsed list are passed straight back to ask for play authority on that
        // file.
        o = run([&](Base::Handler h) { net->getPlayAuthority(f.id, f.account_id, f.show_id, alpha, h); });
        QCOMPARE(o.code, 0);
        const QString address = QString::fromStdString(EncNet::parsePlayAddress(o.result));
        QVERIFY(address.startsWith(service.base() + "/stream/"));
        // The play address is the service's stream URL with the quillkey query added.
        QVERIFY(address.contains("?quillkey="));

        // Another link's token does not open this link's file.
        o = run([&](Base::Handler h) { net->getPlayAuthority(f.id, f.account_id, f.show_id, beta, h); });
        // The service's own error code reaches the caller unchanged, with an empty result.
        QCOMPARE(o.code, 10007);
        QVERIFY(o.result.empty());
    }

    void linkKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("address") << "https://h/share?uuid=abc" << "abc";
        // The uuid value is percent-decoded and trimmed: "%20a%2Bb%20" becomes " a+b ", then
        // "a+b"; other query items are ignored.
        QTest::newRow("other items") << "https://h/share?x=1&uuid=%20a%2Bb%20&y=2" << "a+b";
        QTest::newRow("bare key") << " abc123 " << "abc123";
        QTest::newRow("no uuid") << "https://h/share?x=1" << "";
        // A repeated uuid is treated as no key rather than picking one of the values.
        QTest::newRow("two uuid") << "https://h/share?uuid=a&uuid=b" << "";
        QTest::newRow("empty uuid") << "https://h/share?uuid=" << "";
        // Bare text holding query separators is not taken as a key.
        QTest::newRow("bare text with separators") << "a&b=c" << "";
        QTest::newRow("empty") << "" << "";
    }
    void linkKeys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(EncNet::linkKey(text), key);
    }

    void linkFailures()
    {
        // A key the service does not know: its error, nothing kept.
        const QString unknown = service.base() + "/share?uuid=nosuchkey";
        Outcome o = run([&](Base::Handler h) { net->getLinkList(unknown.toStdString(), h); });
        QCOMPARE(o.code, 10008);
        // A failed resolution stores nothing: the credentials for that link read linkId -1.
        QCOMPARE(net->credentials(unknown.toStdString()).linkId, int64_t(-1));
        // No key at all: refused before anything is sent.
        const int before = service.requests();
        o = Outcome();
        // Without a key the handler runs before getLinkList returns, so calls is checked without
        // waiting.
        net->getLinkList((service.base() + "/share").toStdString(), recorder(&o));
        QCOMPARE(o.calls, 1);
        QCOMPARE(o.code, -1);
        QCOMPARE(service.requests(), before);
        // The service going down: the transport code reaches the caller.
        const std::string alpha = service.link("alpha").toStdString();
        // The fault is limited to one request on the list path, so link resolution still succeeds
        // and the failure comes from the listing.
        QVERIFY(service.fault("http500", 1, 0, "/goapi/user/enc/getLinkList"));
        o = run([&](Base::Handler h) { net->getLinkList(alpha, h); });
        QCOMPARE(o.code, -500);
    }

    void listAnswers_data()
    {
        // Each fault alters the listing answer, and titles holds the names parseLinkList must
        // still produce, in order.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("empty") << "list_empty" << QStringList();
        QTest::newRow("not an array") << "list_notarray" << QStringList();
        // Entries with a repeated id are dropped, leaving one entry for each id.
        QTest::newRow("duplicate ids") << "list_dupes" << QStringList{"one.mp4", "two.mp3"};
        // Control characters are removed from the title rather than dropping the entry.
        QTest::newRow("control characters") << "list_control" << QStringList{"badname.mp4", "two.mp3"};
        // Only the entry with the mistyped id is lost; the rest of the list stays.
        QTest::newRow("mistyped id") << "list_mistyped" << QStringList{"two.mp3"};
    }
    void listAnswers()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, titles);
        const std::string alpha = service.link("alpha").toStdString();
        QVERIFY(service.fault(fault, 1, 0, "/goapi/user/enc/getLinkList"));
        const Outcome o = run([&](Base::Handler h) { net->getLinkList(alpha, h); });
        QCOMPARE(o.code, 0);
        QStringList got;
        for (const FileItemInfo& f : EncNet::parseLinkList(o.result, alpha)) got << f.nick_name;
        QCOMPARE(got, titles);
    }

    void playAnswersWithoutUrlOrKey()
    {
        const std::string alpha = service.link("alpha").toStdString();
        Outcome o = run([&](Base::Handler h) { net->getLinkList(alpha, h); });
        // value(0) gives a default FileItemInfo if the list came back empty.
        const FileItemInfo f = EncNet::parseLinkList(o.result, alpha).value(0);
        QVERIFY(service.fault("play_nourl", 1));
        o = run([&](Base::Handler h) { net->getPlayAuthority(f.id, f.account_id, f.show_id, alpha, h); });
        QCOMPARE(o.code, 0);
        // Without a url the address is only the query part, starting at "?quillkey=".
        QVERIFY(QString::fromStdString(EncNet::parsePlayAddress(o.result)).startsWith("?quillkey="));
        QVERIFY(service.fault("play_nojkey", 1));
        o = run([&](Base::Handler h) { net->getPlayAuthority(f.id, f.account_id, f.show_id, alpha, h); });
        const QString address = QString::fromStdString(EncNet::parsePlayAddress(o.result));
        const std::string key = QUrlQuery(QUrl(address)).queryItemValue("quillkey").toStdString();
        // The quillkey value is decoded with the envelope key; without jkey the descriptor's key
        // is an empty string.
        const std::string desc = bg::bridge()->codec().decodePlayKey(key, Base::envelopeKey());
        QCOMPARE(Base::parseJson(desc)["key"].asString(), std::string());
    }

    // The conversions on their own.
    void parseLinkListFields()
    {
        // Built to cover a full entry, one with missing fields and a blank duration, and one with
        // an unpadded duration and a size given as a string.
        const std::string text = "{\"list\": ["
            "            {\"id\": 7, \"account_id\": 2, \"show_id\": 3, \"file_id\": 4, \"order_num\": 5, \"type\": \"Video\","
            "             \"title\": \"a.mp4\", \"duration\": \"01:02:03\", \"size\": 9000000000},"
            "            {\"id\": 8, \"type\": \"audio\", \"title\": \"b\", \"duration\": \"\"},"
            "            {\"id\": 9, \"type\": \"video\", \"title\": \"c\", \"duration\": \"1:2:3\", \"size\": \"12\"}]}";
        const QList<FileItemInfo> a = EncNet::parseLinkList(text, "L");
        QCOMPARE(a.size(), 3);
        QCOMPARE(a[0].id, 7);
        QCOMPARE(a[0].order_num, 5);
        // "Video" with a capital letter counts as neither video nor audio.
        QVERIFY(!a[0].is_video && !a[0].is_audio); // letter case matters
        // "01:02:03" gives 1*3600 + 2*60 + 3 = 3723 seconds.
        QCOMPARE(a[0].duration, int64_t(3723));
        // 9000000000 is beyond 32 bits and must arrive intact in the int64 size.
        QCOMPARE(a[0].file_size, int64_t(9000000000));
        // A blank duration gives this value, and the unpadded "1:2:3" below gives the same one.
        QCOMPARE(a[1].duration, int64_t(-3661));
        // A missing size reads -1, and so does a size sent as the string "12".
        QCOMPARE(a[1].file_size, int64_t(-1));
        // A missing account_id reads -1.
        QCOMPARE(a[1].account_id, -1);
        QVERIFY(a[1].is_audio);
        QCOMPARE(a[2].duration, int64_t(-3661));
        QCOMPARE(a[2].file_size, int64_t(-1));
        // Every link entry is marked as a link file, never a folder, parent or recovery item, with
        // the link as both link_url and folder_path.
        for (const FileItemInfo& f : a) {
            QVERIFY(f.is_link && !f.is_folder && !f.is_parent && !f.is_recovery);
            QCOMPARE(f.class_id, -1);
            QCOMPARE(f.play_state, 0);
            QCOMPARE(f.link_url, QString("L"));
            QCOMPARE(f.folder_path, QString("L"));
            QCOMPARE(f.path, "L/" + f.nick_name);
        }
        const QList<FileItemInfo> b = EncNet::parseLinkList(text, "L");
        QCOMPARE(b[0].nick_name, a[0].nick_name);
        // The uuid is filled in on each parse: the same text parsed twice gives two different
        // uuids.
        QVERIFY(!a[0].uuid.isEmpty() && a[0].uuid != b[0].uuid);
        QVERIFY(EncNet::parseLinkList("not json", "L").isEmpty());
        QVERIFY(EncNet::parseLinkList("{\"list\": 3}", "L").isEmpty());
    }

    void parsePlayAddressForms()
    {
        QCOMPARE(EncNet::parsePlayAddress("<html>"), std::string());
        const QString a = QString::fromStdString(
            EncNet::parsePlayAddress("{\"url\": \"https://h/stream/x\", \"jkey\": \"00112233445566778899aabbccddeeff\"}"));
        QVERIFY(a.startsWith("https://h/stream/x?quillkey="));
        const std::string key = QUrlQuery(QUrl(a)).queryItemValue("quillkey").toStdString();
        const Json::Value desc = Base::parseJson(bg::bridge()->codec().decodePlayKey(key, Base::envelopeKey()));
        QCOMPARE(desc["type"].asString(), std::string("enc1"));
        QCOMPARE(desc["key"].asString(), std::string("00112233445566778899aabbccddeeff"));
    }

    // Answers that make a JSON parser throw or overflow are "not JSON".
    void hostileJson()
    {
        bool ok = true;
        // A nesting depth of 100000 arrays must yield a null value with ok false instead of
        // failing the parser.
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        QVERIFY(Base::parseJson(deep, &ok).isNull());
        QVERIFY(!ok);
        const Json::Value big = Base::parseJson("{\"id\": 99999999999, \"n\": 1.5, \"s\": 3, \"u\": 18446744073709551615}");
        // 99999999999 does not fit an int, so jsonInt returns -1 while jsonInt64 returns the
        // value.
        QCOMPARE(Base::jsonInt(big, "id"), -1);
        QCOMPARE(Base::jsonInt64(big, "id"), int64_t(99999999999));
        // A non-integer number, a number where a string is asked for, and a non-object value each
        // give the fallback (-1 or empty).
        QCOMPARE(Base::jsonInt(big, "n"), -1);
        QCOMPARE(Base::jsonString(big, "s"), std::string());
        // 18446744073709551615 is above the int64 maximum, so it reads as -1.
        QCOMPARE(Base::jsonInt64(big, "u"), int64_t(-1));
        QCOMPARE(Base::jsonInt(Json::Value(3), "id"), -1);
    }

    // A second service on a taken port would share its connections.
    void referenceServiceRefusesATakenPort()
    {
        // The port of the running service, reused so the second instance must fail to bind it.
        const QString port = QUrl(service.base()).port() > 0 ? QString::number(QUrl(service.base()).port()) : QString();
        QVERIFY(!port.isEmpty());
        QProcess second;
        second.start(QString::fromUtf8(QMP_BINARY_DIR "/tools/cloud-service/quill-cloud-service"),
                     {"--media", media, "--port", port, "--state", qmptest::sandboxRoot() + "/second", "--no-probe"});
        QVERIFY(second.waitForFinished(20000));
        // The second instance must exit with code 1, report that it cannot listen and never print
        // "ready".
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains("cannot listen"));
        QVERIFY(!QString::fromUtf8(second.readAllStandardOutput()).contains("ready"));
        // The first service is still answering after the failed second start.
        QCOMPARE(version().code, 0);
    }

    // A client is deleted while its delayed version check is still out; its handler must never
    // run.
    void lateOutcomeAfterClientIsGone()
    {
        auto* other = new EncNet;
        Outcome o;
        QVERIFY(service.fault("delay", 1, 300));
        other->versionCheck(recorder(&o));
        delete other; // waits for its request; the queued outcome is dropped
        // Pumping events for 100 ms gives any stray delivery its chance before calls is checked.
        QTest::qWait(100);
        QCOMPARE(o.calls, 0);
    }
};

QMP_TEST_MAIN(TestEncNet)
#include "tst_encnet.moc"
