// Encrypted cloud streams from the reference service: the decrypting reader
// gives the file's own bytes at any offset, and the player plays, seeks and
// ends such a stream; a damaged or wrong key fails with lastError.
#include "bridge/bg.h"
#include "cloudservice.h"
// moc loses its way in jsoncpp's headers; the test class needs none of them.
#ifndef Q_MOC_RUN
#include "net/encnet.h"
#endif
#include "player/cloudstream.h"
#include "player/mediaplayer.h"
#include "player/playaddress.h"
#include "player/surface.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <QWidget>
#include <QtTest>

namespace {

// Records started, stoped and error in the order they arrive, so a test can compare the whole
// sequence; codes keeps the code of each lastError.
struct SignalLog : QObject
{
    QStringList events;
    QList<int> codes;
    explicit SignalLog(MediaPlayer* p)
    {
        connect(p, &MediaPlayer::started, this, [this] { events << "started"; });
        connect(p, &MediaPlayer::stoped, this, [this] { events << "stoped"; });
        connect(p, &MediaPlayer::lastError, this, [this](int code, const QString&) {
            events << "error";
            codes << code;
        });
    }
};

} // namespace

class TestCloudStream : public QObject
{
    Q_OBJECT
    qmptest::CloudService service;
    QString clip, blob;
    // address is the clip's and blobAddress the blob's, each carrying its key in the quillkey
    // query item.
    QString address, blobAddress; // play addresses with their keys

    // The play address of a link's only file, as the service client obtains it.
    QString playAddress(const QString& folder, int64_t expectedDuration)
    {
        EncNet net;
        const std::string link = service.link(folder).toStdString();
        std::string listed, granted;
        // -99 means no reply yet; each wait below polls up to 400 × 50 ms, about 20 s.
        int code = -99;
        net.getLinkList(link, [&](int c, const std::string&, const std::string& r) {
            code = c;
            listed = r;
        });
        for (int i = 0; i < 400 && code == -99; ++i) QTest::qWait(50);
        const QList<FileItemInfo> files = EncNet::parseLinkList(listed, link);
        // An empty string on any failure, including a listing that is not exactly one file of the
        // expected duration; the isCloudStreamAddress checks in initTestCase then fail.
        if (code != 0 || files.size() != 1 || files[0].duration != expectedDuration) return QString();
        code = -99;
        net.getPlayAuthority(files[0].id, files[0].account_id, files[0].show_id, link,
                             [&](int c, const std::string&, const std::string& r) {
                                 code = c;
                                 granted = r;
                             });
        for (int i = 0; i < 400 && code == -99; ++i) QTest::qWait(50);
        return code == 0 ? QString::fromStdString(EncNet::parsePlayAddress(granted)) : QString();
    }

    // Returns the clip's address with its key replaced. Removing every quillkey first leaves only
    // the new one, and FullyEncoded keeps the key percent-encoded in the URL.
    QString withKey(const QString& key) const
    {
        QUrl url(address);
        QUrlQuery q(url);
        q.removeAllQueryItems("quillkey");
        q.addQueryItem("quillkey", key);
        url.setQuery(q);
        return url.toString(QUrl::FullyEncoded);
    }

private slots:
    void initTestCase()
    {
        const QString media = qmptest::sandboxRoot() + "/media";
        QVERIFY(QDir().mkpath(media + "/clips"));
        clip = media + "/clips/clip.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 6));
        // A larger file of arbitrary bytes, so that reads cross chunk edges.
        QVERIFY(QDir().mkpath(media + "/blobs"));
        blob = media + "/blobs/blob.bin";
        QFile b(blob);
        QVERIFY(b.open(QIODevice::WriteOnly));
        // 1300000 bytes from a fixed seed, each taken from the top 8 bits of the 32-bit state, so
        // the file is the same on every run.
        QByteArray bytes(1300000, '\0');
        quint32 x = 12345;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = char(x >> 24);
        }
        QVERIFY(b.write(bytes) == bytes.size());
        b.close();
        // Serves the media directory; configureClient then points the service client at it, and
        // playAddress needs that.
        QVERIFY2(service.start(media), qPrintable(service.error()));
        service.configureClient();
        address = playAddress("clips", 6);
        QVERIFY(player::isCloudStreamAddress(address));
        blobAddress = playAddress("blobs", -3661);
        QVERIFY(player::isCloudStreamAddress(blobAddress));
    }

    void readerGivesTheFileBytesAtAnyOffset()
    {
        QFile f(blob);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray plain = f.readAll();
        const player::PlayAddress a = player::classifyPlayAddress(blobAddress);
        std::string key;
        QVERIFY(player::decodeCloudKey(a.key, &key));
        player::CloudStreamReader reader(a.target.toStdString(), key);
        QVERIFY(reader.open());
        QCOMPARE(reader.size(), int64_t(plain.size()));

        QByteArray all;
        // A 70000-byte buffer, so each read spans many bytes and the loop ends on the first read
        // that returns 0.
        char buf[70000];
        for (int64_t n; (n = reader.read(buf, sizeof buf)) > 0;) all.append(buf, int(n));
        QVERIFY(all == plain);

        // Offsets inside a cipher block, across chunk edges, and the last byte.
        for (int64_t at : {int64_t(1), int64_t(17), int64_t(262143), int64_t(262144 + 524288 + 3), int64_t(plain.size() / 2 + 5),
                           int64_t(plain.size() - 1)}) {
            QCOMPARE(reader.seek(at), at);
            const int64_t n = reader.read(buf, 100);
            QVERIFY(n > 0);
            QVERIFY2(QByteArray(buf, int(n)) == plain.mid(int(at), int(n)), qPrintable(QString::number(at)));
        }
        // Seeking to exactly the size is accepted and reads 0 bytes there; one byte further is
        // refused with -1.
        QCOMPARE(reader.seek(plain.size()), int64_t(plain.size()));
        QCOMPARE(reader.read(buf, 10), int64_t(0));
        QCOMPARE(reader.seek(plain.size() + 1), int64_t(-1));
    }

    void encryptedVideoPlaysSeeksAndEnds()
    {
        Surface surface;
        surface.renderWidget()->resize(320, 240);
        // The render widget is shown, and the test later requires more than 5 frames on the
        // surface.
        surface.renderWidget()->show();
        MediaPlayer player;
        player.setVideoOut(&surface);
        SignalLog log(&player);
        QVERIFY(player.playFile(address));
        QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"started"}, 20000);
        // Within 200 ms of 6000, the length of the 6 s clip.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.duration() - 6000) < 200, 5000);
        // seek takes a fraction: 0.6 of 6000 ms is 3600, so a position of at least 3500 shows it
        // landed.
        player.seek(0.6);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 3500, 5000);
        // After the seek the clip plays to its end: stoped follows started with no error between
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"started", "stoped"}), 20000);
        QVERIFY(surface.frameCount() > 5);
    }

    void damagedOrWrongKeyFails_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("damaged key") << "damaged";
        QTest::newRow("another file's key") << "wrong";
        QTest::newRow("not enc1") << "type";
    }
    void damagedOrWrongKeyFails()
    {
        QFETCH(QString, which);
        const QString key = QUrlQuery(QUrl(address)).queryItemValue("quillkey", QUrl::FullyDecoded);
        QString other;
        if (which == "damaged") {
            other = key;
            // Character 10 becomes A, or B if it already was A, so the damaged key always differs
            // from the real one.
            other[10] = other[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        } else {
            // The wrong row encodes a key meant for another file with type enc1; the type row
            // encodes type plain. Both use envelopeKey, as the real keys do.
            const std::string desc = which == "wrong"
                                         ? "{\"key\": \"00112233445566778899aabbccddeeff\", \"type\": \"enc1\"}"
                                         : "{\"key\": \"00112233445566778899aabbccddeeff\", \"type\": \"plain\"}";
            other = QString::fromStdString(bg::bridge()->codec().encodePlayKey(desc, Base::envelopeKey()));
        }
        MediaPlayer player;
        SignalLog log(&player);
        player.playFile(withKey(other));
        // Each bad key must give one error, then stoped, and no started; the only code must be
        // ErrorOpenFailed.
        QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"error", "stoped"}), 20000);
        QCOMPARE(log.codes, QList<int>{MediaPlayer::ErrorOpenFailed});
    }
};

QMP_TEST_MAIN(TestCloudStream)
#include "tst_cloudstream.moc"
