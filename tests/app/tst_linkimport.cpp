// Cloud links through the application object against the reference service:
// link import (files, empty list, service and transport errors, cancel) and
// cloud playback (address, service error, only the newest request plays).
#include "app/qmpapp.h"
#include "bridge/bg.h"
#include "cloudservice.h"
#include "library/playlistcore.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "net/encnet.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/dialogs/scanprogressdialog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Records each window call as a short string in calls and keeps every added item in items, so
// tests compare both the order and the content of calls. Preview updates are neither acted on nor
// recorded.
class WindowStandIn : public WindowStub
{
public:
    QStringList calls;
    QList<FileItemInfo> items;

    void slot_AddNewFileItem(FileItemInfo item) override
    {
        items << item;
        // The header of a link gives "folder Trip", and a file in it gives "file one.mp4".
        calls << (item.is_folder ? "folder " : "file ") + item.nick_name;
    }
    void saveLibrary() override { calls << "save"; }
    void slot_WaitPlayFile(bool wait) override { calls << (wait ? "wait true" : "wait false"); }
    // The type comes before the path, as in "start 1 /media/x.mp4".
    void slot_StartPlayFile(QString path, int type) override { calls << QString("start %1 %2").arg(type).arg(path); }
    void slot_StopPlayFile(QString uuid) override { calls << "stop " + uuid; }
    void slot_upDatePreview() override {}
};

// Records each information box as "title|text" instead of showing it.
class MessageRecorder : public UserMessageSink
{
public:
    QStringList messages;
    void information(const QString& title, const QString& text) override { messages << title + "|" + text; }
};

// Creates the file filled with that many 'x' bytes; the result is true only if it opens and the
// whole write succeeds.
bool touch(const QString& path, int bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(bytes, 'x')) == bytes;
}

} // namespace

class TestLinkImport : public QObject
{
    Q_OBJECT
    qmptest::CloudService service;
    // window and recorder are cleared before each test in init, while the service runs for the
    // whole test case.
    WindowStandIn window;
    MessageRecorder recorder;

    QMPApp* app() { return QMPApp::instance(); }
    // Keeps everything after the first "uuid=" in the service's link; the result is empty if the
    // link has no "uuid=".
    QString key(const QString& folder) { return QString(service.link(folder)).section("uuid=", 1); }

private slots:
    // Builds a media tree with a folder holding two files and an empty folder. It starts the
    // reference service over that tree, points the client at it, and routes window calls and user
    // messages to the recorders.
    void initTestCase()
    {
        const QString media = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(media + "/alpha"));
        QVERIFY(QDir().mkpath(media + "/empty"));
        QVERIFY(touch(media + "/alpha/one.mp4", 1000));
        QVERIFY(touch(media + "/alpha/two.mp3", 500));
        QVERIFY2(service.start(media, {"--no-probe"}), qPrintable(service.error()));
        service.configureClient();
        bg::bridge()->settings().setAppName("QuillMediaPlayer");
        bg::bridge()->settings().setVersion("1.0.0");
        app()->setWindowTargetForTesting(&window);
        setUserMessageSink(&recorder);
    }
    // The sink is unset so the application keeps no pointer to the recorder after the test case
    // ends.
    void cleanupTestCase() { setUserMessageSink(nullptr); }
    void init()
    {
        window.calls.clear();
        window.items.clear();
        recorder.messages.clear();
    }

    void linkWithFiles()
    {
        const QString k = key("alpha");
        app()->importLink(k, "Trip");
        // The header row comes first, then each file, then a single save.
        QCOMPARE(window.calls, (QStringList{"folder Trip", "file one.mp4", "file two.mp3", "save"}));
        const FileItemInfo& header = window.items[0];
        QVERIFY(header.is_link && header.is_parent && header.is_folder);
        QCOMPARE(header.link_url, k);
        QCOMPARE(header.folder_nick_name, QString("Trip"));
        QCOMPARE(window.items[1].link_url, k);
        // A file's path is the link key plus "/" and its name.
        QCOMPARE(window.items[1].path, k + "/one.mp4");
        QVERIFY(recorder.messages.isEmpty());
    }

    void emptyListAddsTheHeaderAlone()
    {
        app()->importLink(key("empty"), "Nothing");
        QCOMPARE(window.calls, (QStringList{"folder Nothing", "save"}));
    }

    void serviceErrorShowsItsText()
    {
        // An unknown key adds no rows, but save still runs. The expected text carries the
        // service's code and, on a second line, the service's own message.
        app()->importLink("nosuchkey", "X");
        QCOMPARE(window.calls, QStringList{"save"});
        QCOMPARE(recorder.messages, QStringList{"提示|云加密链接无法导入：云加密服务拒绝了请求（10008）\n链接不存在或已失效"});
    }

    void noServiceShowsTheTransportError()
    {
        bg::Settings& s = bg::bridge()->settings();
        const bg::Value before = s.get(bg::keys::kEncHost);
        // Nothing listens on port 1 on localhost, so the request fails in transport and the
        // message must hold the transport code -7.
        s.set(bg::keys::kEncHost, bg::Value("https://127.0.0.1:1/goapi"));
        app()->importLink("otherkey", "X");
        // The host is restored before the comparisons, because a failing QCOMPARE returns at once
        // and would leave the wrong host for later tests.
        s.set(bg::keys::kEncHost, before);
        QCOMPARE(window.calls, QStringList{"save"});
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(recorder.messages[0].contains("-7"), qPrintable(recorder.messages[0]));
    }

    void cancelEndsAtOnceAndTheLateAnswerChangesNothing()
    {
        // The service delays the list answer by 2500, longer than the 2000 ms bound below, so the
        // cancel lands while the request is still open.
        QVERIFY(service.fault("delay", 1, 2500, "/goapi/user/enc/getLinkList"));
        // Cancel shortly after the dialog opened.
        QTimer::singleShot(300, this, [] {
            auto* d = qmptest::scanDialog();
            if (d) d->findChild<QPushButton*>("pushButton_ok")->click();
        });
        QElapsedTimer t;
        t.start();
        app()->importLink(key("alpha"), "Late");
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(window.calls, QStringList{"save"});
        // The 3000 ms wait outlasts the 2500 delay, so the late answer is handled before the
        // second comparison.
        QTest::qWait(3000); // the answer arrives meanwhile
        QCOMPARE(window.calls, QStringList{"save"});
        QVERIFY(recorder.messages.isEmpty());
    }

    void refreshThroughTheService()
    {
        app()->importLink(key("alpha"), "Trip");
        PlayListCore core; // takes the service client's fetcher
        for (const FileItemInfo& i : qAsConst(window.items)) core.addItem(i);
        TreeModel* m = core.model();
        // The link gives one top-level header row with the two files as its children.
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->rowCount(m->index(0, 0)), 2);
        auto fileUuids = [&] {
            QStringList out;
            for (int i = 0; i < m->rowCount(m->index(0, 0)); ++i)
                out << m->dataObject(m->index(i, 0, m->index(0, 0)))->uuid();
            return out;
        };

        // The same files again: they keep their uuids.
        const QStringList before = fileUuids();
        QSignalSpy removed(m, &QAbstractItemModel::rowsRemoved);
        core.refreshLinks();
        // A refresh with the same files is expected to emit rowsRemoved exactly once while the
        // file uuids stay the same.
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        QCOMPARE(fileUuids(), before);

        // A real list replaces them (here: the service now lists nothing).
        QVERIFY(service.fault("list_empty", 1, 0, "/goapi/user/enc/getLinkList"));
        core.refreshLinks();
        QTRY_COMPARE_WITH_TIMEOUT(m->rowCount(m->index(0, 0)), 0, 10000);
        QCOMPARE(m->rowCount(), 1);
        core.refreshLinks();
        QTRY_COMPARE_WITH_TIMEOUT(m->rowCount(m->index(0, 0)), 2, 10000);
        QVERIFY(recorder.messages.isEmpty());
    }

    // Answers that only look like success keep every link's rows, and all
    // the links of one refresh are told in one message, never the raw body.
    void refreshFailuresKeepRows()
    {
        // Two links are imported so that one refresh sends two list requests; items is copied
        // before the core is built.
        app()->importLink(key("alpha"), "Trip");
        app()->importLink(key("empty"), "Nothing");
        const QList<FileItemInfo> items = window.items;
        PlayListCore core;
        for (const FileItemInfo& i : qAsConst(items)) core.addItem(i);
        TreeModel* m = core.model();
        QCOMPARE(m->rowCount(), 2);
        for (const char* fault : {"nonjson", "undecryptable", "list_notarray"}) {
            recorder.messages.clear();
            // Each fault covers two requests, one per link. The single expected message names both
            // nicknames and code -10.
            QVERIFY(service.fault(fault, 2, 0, "/goapi/user/enc/getLinkList"));
            core.refreshLinks();
            QTRY_COMPARE_WITH_TIMEOUT(recorder.messages.size(), 1, 10000);
            // The 200 ms wait lets a second message arrive, if one would.
            QTest::qWait(200); // no second box follows
            QCOMPARE(recorder.messages,
                     QStringList{"提示|Trip、Nothing：云加密链接无法刷新：云加密服务的应答无法读取（-10）"});
            // Both headers and Trip's two files survive each failed refresh.
            QCOMPARE(m->rowCount(), 2);
            QCOMPARE(m->rowCount(m->index(0, 0)), 2);
        }
    }

    void cloudPlayback()
    {
        const QString k = key("alpha");
        app()->importLink(k, "Trip");
        const FileItemInfo f = window.items.value(1);
        QVERIFY(!f.is_folder);
        window.calls.clear();

        // The arguments are the file's id, account, show, link and type 1. The result is expected
        // to be "wait true" and then a start of a stream address carrying a quillkey query.
        app()->playLinkFile(f.id, f.account_id, f.show_id, f.link_url, 1);
        QTRY_COMPARE_WITH_TIMEOUT(window.calls.size(), 2, 10000);
        QCOMPARE(window.calls[0], QString("wait true"));
        QVERIFY2(window.calls[1].startsWith("start 1 " + service.base() + "/stream/") &&
                     window.calls[1].contains("?quillkey="),
                 qPrintable(window.calls[1]));

        // A file the link does not hold: the service's text is shown, nothing
        // is played and the controls come back.
        window.calls.clear();
        // Adding 1000 to the id asks for a file the link does not hold.
        app()->playLinkFile(f.id + 1000, f.account_id, f.show_id, f.link_url, 1);
        QTRY_COMPARE_WITH_TIMEOUT(window.calls.size(), 2, 10000);
        QCOMPARE(window.calls, (QStringList{"wait true", "wait false"}));
        QCOMPARE(recorder.messages, QStringList{"提示|云加密文件无法播放：云加密服务拒绝了请求（10007）\n文件不存在或无权访问"});

        // Two clicks in a row: only the second one starts.
        window.calls.clear();
        const FileItemInfo g = window.items.value(2);
        // The authority answer is delayed by 800, so both requests are out before either answer
        // arrives.
        QVERIFY(service.fault("delay", 1, 800, "/goapi/user/enc/getPlayAuthority"));
        app()->playLinkFile(f.id, f.account_id, f.show_id, f.link_url, 1);
        app()->playLinkFile(g.id, g.account_id, g.show_id, g.link_url, 2);
        QTRY_VERIFY_WITH_TIMEOUT(window.calls.filter("start").size() == 1, 10000);
        // The wait goes past the delay to show that the first answer starts nothing.
        QTest::qWait(1500);
        const QStringList starts = window.calls.filter("start");
        QCOMPARE(starts.size(), 1);
        QVERIFY(starts[0].startsWith("start 2 "));
    }

    // While a cloud file's address is being fetched, deleting another row
    // leaves the request alone; the requested row leaving cancels it and
    // brings the controls back; a newer start of a local file wins.
    void addressBeingFetched_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QStringList>("calls");
        // Each row names what happens while the address is fetched and gives the window calls
        // expected afterwards.
        QTest::newRow("another row deleted")
            << "stop other" << QStringList{"wait true", "stop {other}", "start 1 <stream>"};
        QTest::newRow("the requested row deleted") << "stop requested" << QStringList{"wait true", "wait false"};
        QTest::newRow("a local file started")
            << "local" << QStringList{"wait true", "wait true", "start 1 /media/x.mp4"};
    }
    void addressBeingFetched()
    {
        QFETCH(QString, then);
        QFETCH(QStringList, calls);
        app()->importLink(key("alpha"), "Trip");
        const FileItemInfo f = window.items.value(1);
        QVERIFY(!f.is_folder);
        window.calls.clear();
        QVERIFY(service.fault("delay", 1, 800, "/goapi/user/enc/getPlayAuthority"));
        // The row's uuid passed last lets stopPlayFile match the requested row.
        app()->playLinkFile(f.id, f.account_id, f.show_id, f.link_url, 1, f.uuid);
        if (then == "stop other")
            app()->stopPlayFile("{other}");
        else if (then == "stop requested")
            app()->stopPlayFile(f.uuid);
        else
            app()->playLocalFile("/media/x.mp4", 1);
        // The answer has come and been handled.
        QTRY_COMPARE_WITH_TIMEOUT(app()->netClient()->pendingCount(), 0, 10000);
        QStringList seen = window.calls;
        for (QString& c : seen) {
            // The stream address differs on each run, so it is replaced by a fixed marker before
            // the comparison.
            if (c.startsWith("start 1 " + service.base() + "/stream/") && c.contains("?quillkey="))
                c = "start 1 <stream>";
        }
        QCOMPARE(seen, calls);
        QVERIFY(recorder.messages.isEmpty());
    }
};

QMP_APP_TEST_MAIN(TestLinkImport)
#include "tst_linkimport.moc"
