// Cloud streams from a failing service (the fake service on 127.0.0.1): a
// stream cut off mid-play is a playback error of that file, not its end, and
// a stream too slow to ever fill the cache fails instead of hanging.
#include "bridge/bg.h"
#include "fakeservice.h"
#include "player/cloudstream.h"
#include "player/mediaplayer.h"
#include "player/playaddress.h"
#include "qmptest.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#endif

#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

class TestCloudStreamFaults : public QObject
{
    Q_OBJECT
    qmptest::FakeService service;
    QByteArray audio;

    // The play address of the service's file, as the service client obtains it.
    QString playAddress()
    {
        EncNet net;
        const std::string link = service.link().toStdString();
        std::string granted;
        int code = -99;
        net.getPlayAuthority(1, 1, 1, link, [&](int c, const std::string&, const std::string& r) {
            code = c;
            granted = r;
        });
        for (int i = 0; i < 400 && code == -99; ++i) QTest::qWait(50);
        return code == 0 ? QString::fromStdString(EncNet::parsePlayAddress(granted)) : QString();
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

    void streamCutMidPlayIsAnError()
    {
        service.setMode(qmptest::FakeService::Mode::CutStream);
        service.setCutAt(400000);
        const QString address = playAddress();
        QVERIFY(!address.isEmpty());
        MediaPlayer player;
        QStringList events;
        connect(&player, &MediaPlayer::started, this, [&] { events << "started"; });
        connect(&player, &MediaPlayer::stoped, this, [&] { events << "stoped"; });
        connect(&player, &MediaPlayer::lastError, this, [&](int, const QString&) { events << "error"; });
        QVERIFY(player.playFile(address));
        QTRY_COMPARE_WITH_TIMEOUT(events.value(0), QString("started"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("stoped"), 60000);
        QCOMPARE(events, (QStringList{"started", "error", "stoped"}));
        service.setMode(qmptest::FakeService::Mode::Normal);
    }

    // One byte a second would take days to fill the first buffer: the open
    // fails as a stalled stream does.
    void streamTooSlowForTheCacheFails()
    {
        service.setMode(qmptest::FakeService::Mode::SlowBytes);
        const player::PlayAddress a = player::classifyPlayAddress(playAddress());
        std::string key;
        QVERIFY(player::decodeCloudKey(a.key, &key));
        player::CloudStreamReader reader(a.target.toStdString(), key);
        std::atomic<int> opened{-1};
        std::thread t([&] { opened = reader.open() ? 1 : 0; });
        // The limit is 15 s; a loaded machine gets more than twice that.
        for (int i = 0; i < 900 && opened < 0; ++i) QTest::qWait(50);
        const int result = opened;
        if (result < 0) reader.cancel();
        t.join();
        service.setMode(qmptest::FakeService::Mode::Normal);
        QCOMPARE(result, 0);
    }
};

QMP_TEST_MAIN(TestCloudStreamFaults)
#include "tst_cloudstreamfaults.moc"
