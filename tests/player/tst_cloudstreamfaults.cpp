// Cloud streams from a failing service (the fake service on 127.0.0.1): a
// stream cut off mid-play is a playback error of that file, not its end; and
// every way a stream fails is told as what happened to it, naming the file
// (a local file keeps its own text).
#include "bridge/bg.h"
#include "fakeservice.h"
#include "player/cloudstream.h"
#include "player/mediaplayer.h"
#include "player/playaddress.h"
#include "player/playfailure.h"
#include "qmptest.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#endif

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestCloudStreamFaults : public QObject
{
    Q_OBJECT
    qmptest::FakeService service;
    QByteArray audio;

    // The play address of the service's file, as the service client obtains it.
    static QString playAddress(const qmptest::FakeService& from)
    {
        from.configureClient();
        EncNet net;
        const std::string link = from.link().toStdString();
        std::string granted;
        int code = -99;
        net.getPlayAuthority(1, 1, 1, link, [&](int c, const std::string&, const std::string& r) {
            code = c;
            granted = r;
        });
        for (int i = 0; i < 1200 && code == -99; ++i) QTest::qWait(50);
        return code == 0 ? QString::fromStdString(EncNet::parsePlayAddress(granted)) : QString();
    }

    // The same address for a service whose certificate the client refuses
    // (so it cannot be asked): the stream's place and key as it would grant.
    static QString addressAt(const qmptest::FakeService& from)
    {
        const QJsonObject grant{{"url", from.base() + "/stream/1"}, {"jkey", "00112233445566778899aabbccddeeff"}};
        return QString::fromStdString(
            EncNet::parsePlayAddress(QJsonDocument(grant).toJson(QJsonDocument::Compact).toStdString()));
    }

private slots:
    void initTestCase()
    {
        // Plain PCM: about 88 KB a second, so the first fetch holds the first
        // three seconds and a cut after it falls mid-play.
        const QString wav = qmptest::sandboxRoot() + "/tone.wav";
        QVERIFY(qmptest::makeMedia(wav, "audio", 12));
        QFile f(wav);
        QVERIFY(f.open(QIODevice::ReadOnly));
        audio = f.readAll();
        QVERIFY(audio.size() > 800000);
        service.setFiles({{"tone.wav", audio}});
        QVERIFY(service.start());
        service.configureClient();
    }
    void init()
    {
        service.setMode(qmptest::FakeService::Mode::Normal);
        service.configureClient();
    }

    void streamCutMidPlayIsAnError()
    {
        const QString address = playAddress(service);
        QVERIFY(!address.isEmpty());
        service.setMode(qmptest::FakeService::Mode::CutStream);
        service.setCutAt(400000);
        MediaPlayer player;
        QStringList events;
        connect(&player, &MediaPlayer::started, this, [&] { events << "started"; });
        connect(&player, &MediaPlayer::stoped, this, [&] { events << "stoped"; });
        connect(&player, &MediaPlayer::lastError, this, [&](int, const QString&) { events << "error"; });
        QVERIFY(player.playFile(address));
        QTRY_COMPARE_WITH_TIMEOUT(events.value(0), QString("started"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("stoped"), 60000);
        QCOMPARE(events, (QStringList{"started", "error", "stoped"}));
        QCOMPARE(player.streamFailure().reason, player::CloudFailure::BrokeOff);
    }

    // A file read on from its start takes two requests, the opening's and
    // one answer with all the rest (not a request per growing piece), and
    // gives the file's bytes.
    void readingOnIsOneAnswer()
    {
        const player::PlayAddress a = player::classifyPlayAddress(playAddress(service));
        std::string key;
        QVERIFY(player::decodeCloudKey(a.key, &key));
        const int before = service.streamRequests();
        player::CloudStreamReader reader(a.target.toStdString(), key);
        QVERIFY(reader.open());
        QCOMPARE(reader.size(), int64_t(audio.size()));
        QByteArray all;
        char buf[65536];
        for (int64_t n; (n = reader.read(buf, sizeof buf)) > 0;) all.append(buf, int(n));
        QVERIFY(all == audio);
        QCOMPARE(service.streamRequests() - before, 2);
    }

    // What the failure box says for each way a cloud file's stream fails.
    // (A stall and a stream too slow to ever fill the cache end after the
    // reader's 15 s limit.)
    void failureTexts_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        const QString cannot = "云加密文件“tone.wav”无法播放：";
        QTest::newRow("cut") << "cut" << cannot + "与云加密服务的连接中断了";
        QTest::newRow("stall") << "stall" << cannot + "云加密服务停止发送数据，或发送得太慢";
        QTest::newRow("slow") << "slow" << cannot + "云加密服务停止发送数据，或发送得太慢";
        QTest::newRow("gone") << "gone" << cannot + "无法连接云加密服务";
        QTest::newRow("untrusted certificate") << "untrusted" << cannot + "云加密服务的证书不受信任";
        QTest::newRow("certificate of another host") << "other host" << cannot + "云加密服务的证书属于另一个主机";
        QTest::newRow("expired certificate") << "expired" << cannot + "云加密服务的证书已过期或尚未生效";
        QTest::newRow("HTTP 403") << "403" << cannot + "云加密服务拒绝提供此文件（HTTP 403）";
        QTest::newRow("local file") << "local" << "此件无法播放，可能是文件被重命名、删除或改变了存储路径";
    }
    void failureTexts()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        using M = qmptest::FakeService::Mode;
        using C = qmptest::FakeService::Certificate;
        std::unique_ptr<qmptest::FakeService> other;
        QString address;
        if (fault == "local") {
            address = qmptest::sandboxRoot() + "/moved away.wav";
        } else if (fault == "gone" || fault == "untrusted" || fault == "other host" || fault == "expired") {
            const C certificate = fault == "untrusted"    ? C::Untrusted
                                  : fault == "other host" ? C::OtherHost
                                  : fault == "expired"    ? C::Expired
                                                          : C::Good;
            other.reset(new qmptest::FakeService);
            other->setFiles({{"tone.wav", audio}});
            QVERIFY(other->start(certificate));
            other->configureClient();
            address = fault == "gone" ? playAddress(*other) : addressAt(*other);
            if (fault == "gone") other->stop();
        } else {
            address = playAddress(service);
            if (fault == "cut") {
                service.setCutAt(400000);
                service.setMode(M::CutStream);
            }
            if (fault == "stall") service.setMode(M::Stall);
            if (fault == "slow") service.setMode(M::SlowBytes);
            if (fault == "403") service.setMode(M::StreamForbidden);
        }
        QVERIFY(!address.isEmpty());

        MediaPlayer player;
        QSignalSpy failed(&player, &MediaPlayer::lastError);
        player.playFile(address);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 120000);
        const QString shown = player::playFailureText(address, QFileInfo::exists(address), player.streamFailure(),
                                                      "tone.wav");
        player.stop();
        service.setMode(M::Normal);
        QCOMPARE(shown, text);
    }

    // A cloud file whose service gives no name, or whose stream could be
    // read but not played: still not the local file's text.
    void cloudTextsWithoutNameOrFault()
    {
        const QString address = addressAt(service);
        QCOMPARE(player::playFailureText(address, false, player::CloudFailure(), QString()),
                 QString("云加密文件无法播放：文件的内容无法播放，可能是文件类型不受支持或文件已损坏"));
    }
};

QMP_TEST_MAIN(TestCloudStreamFaults)
#include "tst_cloudstreamfaults.moc"
