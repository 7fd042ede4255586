/*
 * Checks the library's record helpers: seconds turned into "hh:mm:ss" text and back, a record
 * reset to new values, a record built from a file on disk, and lists of records carried in a
 * QVariant. Each _data method supplies rows for the test method of the same name, which QtTest
 * runs once per row. The file-based rows write into qmptest's sandbox root, so that directory must
 * already exist.
 */
#include "library/durationtext.h"
#include "library/fileiteminfo.h"
#include "qmptest.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

class TestFileItem : public QObject
{
    Q_OBJECT
private slots:
    void durationToText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Only 0 to 86399 seconds, the span of one day, get text. A full day, a negative count or
        // a huge count gives an empty string. For example, 3661 is 1 h + 1 min + 1 s, so
        // "01:01:01".
        QTest::newRow("zero") << qint64(0) << "00:00:00";
        QTest::newRow("3661") << qint64(3661) << "01:01:01";
        QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
        QTest::newRow("24 hours") << qint64(86400) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("huge") << qint64(1) * 1000000000000LL << "";
    }
    void durationToText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(::durationToText(seconds), text);
    }
    void durationFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("01:02:03") << "01:02:03" << qint64(3723);
        // Text that is not in full hh:mm:ss form, whether empty or "1:2", gives the same value in
        // both rows.
        QTest::newRow("empty") << "" << qint64(-3661);
        QTest::newRow("garbage") << "1:2" << qint64(-3661);
        // The row's text comes from durationToText, so parsing it must give the same count back.
        QTest::newRow("round trip") << ::durationToText(86399) << qint64(86399);
    }
    void durationFromText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        QCOMPARE(::durationFromText(text), seconds);
    }

    void newRecordValues()
    {
        FileItemInfo a;
        a.path = "x";
        a.play_state = 2;
        // newFileItem overwrites the path and play_state set just above, so these checks show a
        // reset and not a default.
        newFileItem(a);
        QCOMPARE(a.id, -1);
        QCOMPARE(a.class_id, -1);
        QVERIFY(a.path.isEmpty());
        QCOMPARE(a.play_state, 0);
        QVERIFY(a.is_exist);
        QCOMPARE(a.uuid.size(), 38);
        QVERIFY(a.uuid.startsWith('{') && a.uuid.endsWith('}'));
        FileItemInfo b;
        newFileItem(b);
        // Two fresh records get different uuids.
        QVERIFY(a.uuid != b.uuid);
    }

    void makeFileItemKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("audio");
        QTest::newRow("audio") << "song.mp3" << false << true;
        QTest::newRow("video") << "clip.mp4" << true << false;
        QTest::newRow("unknown") << "noext" << false << false;
        QTest::newRow("application type") << "archive.rm" << false << false;
        // Suffixes another kind of file shares (".ts" names translation sources too).
        QTest::newRow("transport stream") << "camera.ts" << true << false;
        QTest::newRow("blu-ray stream") << "00001.m2ts" << true << false;
        QTest::newRow("matroska audio") << "album.mka" << false << true;
        QTest::newRow("opus") << "voice.opus" << false << true;
    }
    void makeFileItemKinds()
    {
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(bool, audio);
        // Each row writes exactly 10 bytes, so file_size can be compared exactly.
        const QString path = qmptest::sandboxRoot() + "/" + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
        f.close();
        // An empty second argument leaves folder_path empty, as checked below.
        const FileItemInfo item = makeFileItem(path, QString());
        QCOMPARE(item.is_video, video);
        QCOMPARE(item.is_audio, audio);
        QCOMPARE(item.nick_name, name);
        QCOMPARE(item.file_size, qint64(10));
        QVERIFY(item.folder_path.isEmpty());
        QVERIFY(item.cover_path.startsWith(QDir::tempPath() + "/"));
        QVERIFY(item.cover_path.endsWith(".jpg"));
        QCOMPARE(item.cover_path, thumbnailPath(item.path));
        QVERIFY(item.seconds_local > 0);
    }

    void recordsCrossQueuedConnections()
    {
        // Registration comes first, because the type lookups below expect both names to be known.
        registerFileItemMetaTypes();
        QVERIFY(QMetaType::type("FileItemInfo") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("QList<FileItemInfo>") != QMetaType::UnknownType);
        FileItemInfo item;
        newFileItem(item);
        item.nick_name = "名字";
        // Two copies make a list, and reading index 1 shows the non-ASCII nick_name survives the
        // QVariant round trip.
        const QVariant v = QVariant::fromValue(QList<FileItemInfo>{item, item});
        QCOMPARE(v.value<QList<FileItemInfo>>().at(1).nick_name, QString("名字"));
    }
};

QMP_TEST_MAIN(TestFileItem)
#include "tst_fileitem.moc"
