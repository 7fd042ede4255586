// Playlist files read and written without any window: the entries in order,
// relative entries against the playlist's folder, file:// and http(s)
// addresses, #EXTINF and TitleN names, entries of other kinds counted,
// encodings, and an exported list read back the same.
#include "library/playlistfile.h"
#include "qmptest.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Returns the path only when the file could be opened, and an empty string otherwise, so a failed
// write hands the following read an empty path rather than stopping the test; the number of bytes
// written is not checked.
QString write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(bytes);
    return path;
}

// Entries keep their order here, and names() walks the same list, so index i in both lists refers
// to the same entry.
QStringList locations(const playlistfile::Contents& c)
{
    QStringList out;
    for (const auto& e : c.entries) out << e.location;
    return out;
}
QStringList names(const playlistfile::Contents& c)
{
    QStringList out;
    for (const auto& e : c.entries) out << e.name;
    return out;
}
} // namespace

// One temporary folder serves every test function, so each test writes under its own file name.
class TestPlaylistFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void m3uEntries()
    {
        // A subfolder, so the expected locations show that relative entries resolve against the
        // playlist's own folder and not the test folder.
        const QString base = dir.path() + "/lists";
        QVERIFY(QDir().mkpath(base));
        const QByteArray text = "\xEF\xBB\xBF#EXTM3U\r\n"
                                "#EXTINF:123,Artist - First\r\n"
                                "first.mp4\r\n"
                                "\r\n"
                                "# a comment\n"
                                "sub/../second.mkv\n"
                                "/abs/third.mp3\n"
                                "#EXTINF:-1 tvg-id=\"x\",Radio, live\n"
                                "https://example.org/live/stream.aac?x=1\n"
                                "http://example.org/a%20b.mp4\n"
                                "file:///abs/fourth%20x.mp4\n"
                                "rtsp://example.org/cam\n"
                                "smb://share/v.mp4\n"
                                "  spaced.mp4  \n"
                                "other.m3u\n"
                                "视频.mp4";
        const auto c = playlistfile::read(write(base + "/list.m3u8", text));
        QVERIFY(c.readable);
        QCOMPARE(locations(c), (QStringList{base + "/first.mp4", base + "/second.mkv", "/abs/third.mp3",
                                            "https://example.org/live/stream.aac?x=1", "http://example.org/a%20b.mp4",
                                            "/abs/fourth x.mp4", base + "/spaced.mp4", base + "/other.m3u",
                                            base + "/视频.mp4"}));
        // A name belongs to the entry right after it only.
        QCOMPARE(names(c), (QStringList{"Artist - First", "", "", "Radio, live", "", "", "", "", ""}));
        QCOMPARE(c.unusable, 2);
    }

    void plsEntries()
    {
        const QByteArray text = "[playlist]\n"
                                "File2=b.mp4\n"
                                "Title2=Second\n"
                                "File1=http://example.org/one.mp3\n"
                                "Title1=One\n"
                                "File3=ftp://example.org/x.mp4\n"
                                "NumberOfEntries=3\n"
                                "Version=2\n";
        const auto c = playlistfile::read(write(dir.path() + "/list.pls", text));
        QCOMPARE(locations(c), (QStringList{"http://example.org/one.mp3", dir.path() + "/b.mp4"}));
        QCOMPARE(names(c), (QStringList{"One", "Second"}));
        QCOMPARE(c.unusable, 1);
    }

    // An .m3u in an old 8-bit encoding reads as such; in an .m3u8 the
    // same bytes are not a path.
    void encodings()
    {
        // Byte E9 is é in Latin-1, so this line is not valid UTF-8; the .m3u read decodes it,
        // while the .m3u8 read drops that entry.
        const QByteArray latin1 = "#EXTINF:1,Caf\xE9\n/music/caf\xE9.mp3\n/music/plain.mp3\n";
        const auto old = playlistfile::read(write(dir.path() + "/old.m3u", latin1));
        QCOMPARE(locations(old), (QStringList{QString::fromUtf8("/music/café.mp3"), "/music/plain.mp3"}));
        QCOMPARE(names(old).first(), QString::fromUtf8("Café"));
        const auto utf8 = playlistfile::read(write(dir.path() + "/strict.m3u8", latin1));
        // Only the plain path survives; the undecodable path counts once toward unusable.
        QCOMPARE(locations(utf8), QStringList{"/music/plain.mp3"});
        QCOMPARE(utf8.unusable, 1);
    }

    void unreadablePlaylists()
    {
        QVERIFY(!playlistfile::read(dir.path() + "/missing.m3u").readable);
        QVERIFY(!playlistfile::read(dir.path()).readable); // a folder
        const QString fifo = dir.path() + "/pipe.m3u";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Opening a FIFO for reading waits for a writer, so the read has to reject it by its file
        // type before it opens it.
        QVERIFY(!playlistfile::read(fifo).readable); // never opened: it would block
        const QString locked = write(dir.path() + "/locked.m3u", "/a.mp4\n");
        // With write-only permission the open for reading fails, except for root, which ignores
        // permissions; hence the euid check on the next line.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        if (::geteuid() != 0) QVERIFY(!playlistfile::read(locked).readable);
        const auto empty = playlistfile::read(write(dir.path() + "/empty.m3u", ""));
        // An empty file still counts as readable; it simply has zero entries and zero unusable
        // lines.
        QVERIFY(empty.readable && empty.entries.isEmpty() && empty.unusable == 0);
    }

    // 100,000 entries read in one go, and a stop ends the reading.
    void largePlaylist()
    {
        QByteArray text = "#EXTM3U\n";
        // Every entry takes two lines, so entry i carries the name "n"+i and the last name is
        // n99999.
        for (int i = 0; i < 100000; ++i) text += "#EXTINF:1,n" + QByteArray::number(i) + "\nf" + QByteArray::number(i) + ".mp4\n";
        const QString path = write(dir.path() + "/big.m3u8", text);
        const auto all = playlistfile::read(path);
        QCOMPARE(all.entries.size(), 100000);
        QCOMPARE(all.entries.last().name, QString("n99999"));
        // The flag is already set when the read starts, so the read must check it before it
        // collects any entry.
        std::atomic<bool> stop{true};
        QVERIFY(playlistfile::read(path, &stop).entries.isEmpty());
    }

    void streamAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QString>("name");
        // The name is the decoded last path segment with the query dropped: "clip%20one.mkv?t=1"
        // becomes "clip one.mkv". With no path at all, the whole address serves as the name.
        QTest::newRow("https file") << "https://example.org/media/clip%20one.mkv?t=1" << true << "clip one.mkv";
        QTest::newRow("http bare host") << "http://example.org" << true << "http://example.org";
        QTest::newRow("http slash") << "HTTP://example.org/" << true << "HTTP://example.org/";
        QTest::newRow("no host") << "http:///x.mp4" << false << "";
        QTest::newRow("ftp") << "ftp://example.org/x.mp4" << false << "";
        QTest::newRow("local") << "/x/y.mp4" << false << "";
        QTest::newRow("line break") << "http://example.org/a\nb" << false << "";
    }
    void streamAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, stream);
        QFETCH(QString, name);
        QCOMPARE(playlistfile::isStreamAddress(text), stream);
        // streamRecord is checked only for text that counts as a stream address.
        if (!stream) return;
        const FileItemInfo r = playlistfile::streamRecord(text);
        QCOMPARE(r.path, text);
        QCOMPARE(r.nick_name, name);
        QVERIFY(r.cover_path.isEmpty() && r.duration == 0 && !r.is_link && !r.uuid.isEmpty());
        // A name that is given is trimmed and its line break becomes a space: " Named\nrow " gives
        // "Named row".
        QCOMPARE(playlistfile::streamRecord(text, " Named\nrow ").nick_name, QString("Named row"));
    }

    // What is written reads back as the same entries, names included.
    void exportReadsBack()
    {
        const QList<playlistfile::ExportEntry> out = {
            {"/media/a b/第一.mp4", "第一", 95},
            {"https://example.org/s.mp3", "Radio, live", -1},
            {"/media/#hash.mp4", "Odd\nname", 3},
        };
        const QByteArray bytes = playlistfile::toM3u8(out);
        // The third field of an entry is written as the #EXTINF number. The path with a space and
        // CJK characters goes out raw, with no escaping.
        QVERIFY(bytes.startsWith("#EXTM3U\n#EXTINF:95,第一\n/media/a b/第一.mp4\n"));
        const auto back = playlistfile::read(write(dir.path() + "/export.m3u8", bytes));
        QCOMPARE(locations(back), (QStringList{"/media/a b/第一.mp4", "https://example.org/s.mp3", "/media/#hash.mp4"}));
        // The newline in "Odd\nname" cannot survive on one line, so it comes back as a space.
        // "/media/#hash.mp4" begins with "/" and therefore is not read as a comment.
        QCOMPARE(names(back), (QStringList{"第一", "Radio, live", "Odd name"}));
    }
};

QMP_TEST_MAIN(TestPlaylistFile)
#include "tst_playlistfile.moc"
