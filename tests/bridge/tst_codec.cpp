/*
 * Checks the codec and settings reached through bg::bridge(): path digests, keyed encrypt and
 * decrypt of envelopes and their URL-safe play-key form, size limits on texts, the log line a
 * failed decrypt leaves, and how environment variables and settings.ini overrides weigh against
 * values set in code. Every failure is seen as an empty string result, never as an exception or
 * error code.
 */
#include "bridge/bg.h"
#include "qmptest.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void digestIsLowercaseMd5()
    {
        const bg::Codec& c = bg::bridge()->codec();
        // The empty input pins digest to the well-known MD5 of nothing; the path with CJK
        // characters must equal Qt's MD5 of its UTF-8 bytes, in lowercase hex.
        QCOMPARE(QString::fromStdString(c.digest("")), QString("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(QString::fromStdString(c.digest("/home/u/视频.mp4")),
                 QString(QCryptographicHash::hash(QString("/home/u/视频.mp4").toUtf8(),
                                                  QCryptographicHash::Md5)
                             .toHex()));
    }

    void encryptRoundTripAndTamper()
    {
        const bg::Codec& c = bg::bridge()->codec();
        // A 16-character key is accepted; the last check below shows that a 5-character key makes
        // encrypt return an empty string.
        const std::string key = "0123456789abcdef";
        const std::string plain = "{\"a\": \"中文\", \"n\": 1}";
        const std::string enc = c.encrypt(plain, key);
        QVERIFY(!enc.empty());
        QVERIFY(enc != c.encrypt(plain, key)); // fresh nonce every time
        QCOMPARE(c.decrypt(enc, key), plain);
        // Empty plain text still gives an envelope that decrypts to empty, so an empty result
        // alone cannot tell a failure from an empty message.
        QCOMPARE(c.decrypt(c.encrypt("", key), key), std::string());

        QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(enc));
        // Flipping one bit of one byte inside the decoded envelope must make decrypt fail with an
        // empty string.
        raw[14] = char(raw[14] ^ 1);
        QCOMPARE(c.decrypt(raw.toBase64().toStdString(), key), std::string());
        // A wrong key, text that is not base64 and an empty text all fail the same way.
        QCOMPARE(c.decrypt(enc, "fedcba9876543210"), std::string());
        QCOMPARE(c.decrypt("not base64 !!", key), std::string());
        QCOMPARE(c.decrypt("", key), std::string());
        QCOMPARE(c.encrypt(plain, "short"), std::string());
    }

    // Only one envelope, exactly as written, decrypts: not two in a row, not
    // one with anything around it.
    void decryptTakesExactlyOneEnvelope_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("suffix");
        // "<first>" and "<second>" are placeholders that expand() swaps for real envelopes;
        // "envelope twice", for example, gives first followed by first.
        QTest::newRow("two envelopes") << QByteArray() << QByteArray("<second>");
        QTest::newRow("envelope twice") << QByteArray("<first>") << QByteArray();
        QTest::newRow("junk after") << QByteArray() << QByteArray("AAAA");
        QTest::newRow("padding after") << QByteArray() << QByteArray("==");
        QTest::newRow("line break after") << QByteArray() << QByteArray("\n");
        QTest::newRow("space before") << QByteArray(" ") << QByteArray();
        // A single trailing NUL byte must be refused as well, so it is not ignored as a string
        // end.
        QTest::newRow("nul after") << QByteArray() << QByteArray(1, '\0');
    }
    void decryptTakesExactlyOneEnvelope()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, suffix);
        const bg::Codec& c = bg::bridge()->codec();
        const std::string key = "0123456789abcdef";
        // Lengths that are multiples of three: no padding, so two envelopes
        // in a row are valid base64 as a whole.
        const std::string first = c.encrypt("abc", key);
        const std::string second = c.encrypt("xyz", key);
        // The untouched envelope decrypts, so the empty result below comes from the added text
        // alone.
        QCOMPARE(c.decrypt(first, key), std::string("abc"));
        const auto expand = [&](QByteArray b) {
            return b.replace("<first>", first.c_str()).replace("<second>", second.c_str()).toStdString();
        };
        const std::string text = expand(prefix) + first + expand(suffix);
        QCOMPARE(c.decrypt(text, key), std::string());
        // The play-key form is held to the same rule.
        const std::string play = c.encodePlayKey("abc", key);
        QCOMPARE(c.decodePlayKey(play, key), std::string("abc"));
        QCOMPARE(c.decodePlayKey(expand(prefix) + play + expand(suffix), key), std::string());
    }

    // Sizes beyond what Qt holds are refused whole; the old int conversion
    // turned 4 GiB of junk plus an envelope into just the envelope.
    void oversizedTextsAreRefused()
    {
        // kMaxCipherText is the last size accepted and one more is refused; 4 GiB plus 40 is
        // refused too, though cut to 32 bits it would be just 40.
        QVERIFY(bg::Codec::cipherTextSizeAccepted(bg::Codec::kMaxCipherText));
        QVERIFY(!bg::Codec::cipherTextSizeAccepted(bg::Codec::kMaxCipherText + 1));
        QVERIFY(!bg::Codec::cipherTextSizeAccepted((size_t(1) << 32) + 40));
        // The limit stays below INT_MAX, so any accepted size converts to int unchanged.
        QVERIFY(bg::Codec::kMaxCipherText < size_t(std::numeric_limits<int>::max()));
        // The largest plain text accepted still gives a cipher text accepted.
        const size_t envelope = (bg::Codec::kMaxPlainText + 28 + 2) / 3 * 4;
        QVERIFY(bg::Codec::cipherTextSizeAccepted(envelope));
        QVERIFY(!bg::Codec::plainTextSizeAccepted(bg::Codec::kMaxPlainText + 1));
    }

    void playKeyIsUrlSafe()
    {
        const bg::Codec& c = bg::bridge()->codec();
        const std::string key = "0123456789abcdef";
        const std::string desc = "{\"key\":\"00112233445566778899aabbccddeeff\"}";
        const std::string enc = c.encodePlayKey(desc, key);
        QVERIFY(!enc.empty());
        // Only letters, digits, '-' and '_' may appear, so the play key fits in a URL without
        // escaping.
        for (char ch : enc) QVERIFY2(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_', enc.c_str());
        QCOMPARE(c.decodePlayKey(enc, key), desc);
        // Dropping the first character must make decoding fail, not return part of the
        // description.
        QCOMPARE(c.decodePlayKey(enc.substr(1), key), std::string());
    }

    void decryptFailureIsLogged()
    {
        const QString path = QString::fromStdString(bg::bridge()->logger().filePath());
        // A log an older run left readable by others becomes the owner's alone.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // "AAAA" is valid base64 but no envelope, so decrypt fails and appends an error line;
        // after this call the log must have lost the group and other read rights.
        bg::bridge()->codec().decrypt("AAAA", "0123456789abcdef");
        // Qt also reports the current user's rights, which here match the owner's, so the user
        // flags are part of the expected mask.
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QFile log(path);
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The last non-empty line is the one this decrypt just wrote.
        const QString last = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts).last();
        // "mmdd-HH:MM:SS[E][bg] bg.cpp <line>: "<message>""
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d:\\d\\d:\\d\\d\\[E\\]\\[bg\\] bg\\.cpp \\d+ *: \".*\"$")
                     .match(last)
                     .hasMatch(),
                 qPrintable(last));
    }

    void settingsOverrides()
    {
        bg::Settings& s = bg::bridge()->settings();
        s.set("host", bg::Value("https://own/goapi"));
        QCOMPARE(s.get("host").toStdString(), std::string("https://own/goapi"));
        // The environment variable wins over the value set in code for as long as it is set.
        qputenv("QMP_HOST", "https://env/goapi");
        QCOMPARE(s.get("host").toStdString(), std::string("https://env/goapi"));
        qunsetenv("QMP_HOST");
        s.setWebDomain("quill.local");
        qputenv("QMP_WEB_HOST", "media.example");
        // QMP_WEB_HOST likewise wins over setWebDomain; once unset, the domain set in code comes
        // back.
        QCOMPARE(s.webDomain(), std::string("media.example"));
        qunsetenv("QMP_WEB_HOST");
        QCOMPARE(s.webDomain(), std::string("quill.local"));

        // The overrides live in the [overrides] group of settings.ini under XDG_CONFIG_HOME.
        const QString dir = qEnvironmentVariable("XDG_CONFIG_HOME") + "/QuillMediaPlayer";
        QDir().mkpath(dir);
        QFile ini(dir + "/settings.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[overrides]\nsign_salt=salt-from-ini\nrelease=false\n");
        ini.close();
        // The file was written after start, so reloadOverrides must be called before its values
        // take effect.
        s.reloadOverrides();
        QCOMPARE(s.get("sign_salt").toStdString(), std::string("salt-from-ini"));
        // Only the service keys can be overridden.
        s.set("release", bg::Value(true));
        // The ini's release=false does not replace the true set in code.
        QCOMPARE(s.get("release").toBool(false), true);
        // A missing key gives back the default passed in.
        QCOMPARE(s.get("missing", bg::Value(7)).toInt(), 7);
    }
};

QMP_TEST_MAIN(TestCodec)
#include "tst_codec.moc"
