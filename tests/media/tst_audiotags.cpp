// Music files through the media workers: the tags (title, artist, album,
// track) of an MP3 with ID3 and a picture, a FLAC with Vorbis comments, an
// M4A without any, and tags that carry direction and control characters;
// the embedded picture becomes the file's cover; a video says nothing.
#include "library/fileiteminfo.h"
#include "library/thumbnailfolder.h"
#include "media/mediaworkers.h"
#include "qmptest.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Runs ffmpeg quietly, overwriting any existing output. It returns true only when ffmpeg finishes
// within 120 s, exits normally and exits with code 0. If ffmpeg cannot start, waitForFinished
// returns false, so the result is false.
bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(120000)) return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Used both by the file made in initTestCase and by the cleaning row. Its escaped characters are
// expected to disappear, leaving "Evilgnp.exe".
const QString kBidiTitle = QString::fromUtf8("Evil\xE2\x80\xAEgnp.exe\xE2\x80\x8F");
} // namespace

class TestAudioTags : public QObject
{
    Q_OBJECT
    QString dir, mp3, flac, m4a, bidi, video;

    // The tags the workers read of a file (waits for them).
    static bool readTags(MediaWorkers& w, const QString& path, MediaTags* tags)
    {
        // The spy only lets the loop below run the event loop in slices of up to 200 ms. The loop
        // polls audioTags until tags exist or 60 s pass.
        QSignalSpy spy(&w, &MediaWorkers::tagsRead);
        w.requestTags(path);
        QDeadlineTimer deadline(60000);
        while (!w.audioTags(path, tags) && !deadline.hasExpired()) spy.wait(200);
        // Asked once more after the loop, so the answer reflects the latest state even when the
        // deadline ran out.
        return w.audioTags(path, tags);
    }

private slots:
    void initTestCase()
    {
        dir = qmptest::sandboxRoot() + "/music";
        QVERIFY(QDir().mkpath(dir));
        const QString picture = dir + "/cover.png";
        // A 200 x 160 picture in one colour. tagsOfMusicFiles later checks its 1.25 proportions
        // and its red-heavy colour on the mp3's cover.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=0xd04020:s=200x160", "-frames:v", "1", picture}));
        mp3 = dir + "/01 track.mp3";
        // The picture goes in as a second stream marked attached_pic in an ID3v2.3 tag. The track
        // tag "1/5" is expected to read back as 1.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-i", picture, "-map", "0", "-map", "1", "-c:v",
                        "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3", "-metadata",
                        "title=Blue Train", "-metadata", "artist=John Coltrane", "-metadata", "album=Blue Train",
                        "-metadata", "track=1/5", mp3}));
        flac = dir + "/02 track.flac";
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-metadata", QString::fromUtf8("title=月光"),
                        "-metadata", "artist=Debussy", "-metadata", "album=Suite bergamasque", "-metadata",
                        "track=3", flac}));
        m4a = dir + "/03 untagged.m4a";
        // -map_metadata -1 drops all metadata, so this file has no tags at all.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-map_metadata", "-1", "-c:a", "aac", m4a}));
        bidi = dir + "/04 bidi.mp3";
        // The artist holds a tab and an escaped character, expected to read back as "Tab here".
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-metadata", "title=" + kBidiTitle, "-metadata",
                        QString::fromUtf8("artist=Tab\there\xE2\x80\x8B"), bidi}));
        video = dir + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(video, "video", 1));
    }

    void tagsOfMusicFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("track");
        QTest::addColumn<bool>("cover");
        QTest::newRow("mp3 with ID3 and a picture") << "mp3" << "Blue Train" << "John Coltrane" << "Blue Train" << 1 << true;
        QTest::newRow("flac with Vorbis comments")
            << "flac" << QString::fromUtf8("月光") << "Debussy" << "Suite bergamasque" << 3 << false;
        // Absent tags come back as empty strings and track 0.
        QTest::newRow("m4a without tags") << "m4a" << "" << "" << "" << 0 << false;
        QTest::newRow("direction and control characters") << "bidi" << "Evilgnp.exe" << "Tab here" << "" << 0 << false;
    }
    void tagsOfMusicFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(int, track);
        QFETCH(bool, cover);
        // Any row name other than mp3, flac or m4a picks the bidi file.
        const QString path = file == "mp3" ? mp3 : file == "flac" ? flac : file == "m4a" ? m4a : bidi;
        // Each row gets its own single worker, so no tags are carried over from an earlier row.
        MediaWorkers w(1);
        QVariantMap lengths;
        // Each batch is merged into lengths, so a later batch does not erase an earlier path.
        connect(&w, &MediaWorkers::filesDone, this, [&](const QVariantMap& done) {
            for (auto it = done.cbegin(); it != done.cend(); ++it) lengths.insert(it.key(), it.value());
        });
        MediaTags tags;
        QVERIFY(readTags(w, path, &tags));
        // The length comes with them (2 s).
        QTRY_COMPARE_WITH_TIMEOUT(lengths.value(path, -1).toLongLong(), 2LL, 30000);
        QCOMPARE(tags.title, title);
        QCOMPARE(tags.artist, artist);
        QCOMPARE(tags.album, album);
        QCOMPARE(tags.track, track);
        // The embedded picture is the cover, larger than a frame's and in
        // its own proportions (200 x 160).
        const QImage picture(thumbnailPath(path));
        // Files without an embedded picture must end with no picture at all, not with a frame.
        QCOMPARE(!picture.isNull(), cover);
        if (cover) {
            // Wider than 60 and at most 320 pixels.
            QVERIFY2(picture.width() > 60 && picture.width() <= 320, qPrintable(QString::number(picture.width())));
            // 200 / 160 = 1.25; a scaled copy must keep that ratio within 0.05.
            QVERIFY(qAbs(double(picture.width()) / picture.height() - 1.25) < 0.05);
            // Mostly the picture's colour.
            const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            // The fill colour 0xd04020 has red 208 and green 64, so the centre pixel must stay
            // clearly red.
            QVERIFY2(c.red() > 150 && c.green() < 120, qPrintable(c.name()));
        }
        w.stop();
    }

    // A video's answer carries no tags; its picture stays a 60 x 40 frame.
    void videoSaysNothing()
    {
        MediaWorkers w(1);
        QSignalSpy done(&w, &MediaWorkers::filesDone);
        // Tag 0 is used as for a single file. filesDone marks the end of the worker's answer,
        // after which the absence of tags can be checked.
        w.queueFile(video, 0);
        QVERIFY(done.wait(60000));
        MediaTags tags;
        QVERIFY(!w.audioTags(video, &tags));
        QCOMPARE(QImage(thumbnailPath(video)).size(), QSize(60, 40));
        w.stop();
    }

    // Tags follow a renamed file.
    void tagsFollowAMove()
    {
        MediaWorkers w(1);
        MediaTags tags;
        // Reading first gives the old path stored tags to carry over.
        QVERIFY(readTags(w, flac, &tags));
        const QString moved = dir + "/02 renamed.flac";
        QVERIFY(QFile::rename(flac, moved));
        // The file is renamed on disk first, then the workers are told. The check that follows
        // does not wait, so the tags must already be under the new path.
        w.moveCover(flac, moved);
        MediaTags after;
        QVERIFY(w.audioTags(moved, &after));
        QCOMPARE(after.title, tags.title);
        // Restores the name so the flac member path stays valid.
        QVERIFY(QFile::rename(moved, flac));
        w.stop();
    }

    void caption_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("caption");
        // An em dash separates the title from the rest; a middle dot separates artist from album.
        QTest::newRow("all") << "T" << "A" << "B" << QString::fromUtf8("T — A · B");
        QTest::newRow("no album") << "T" << "A" << "" << QString::fromUtf8("T — A");
        QTest::newRow("no artist") << "T" << "" << "B" << QString::fromUtf8("T — B");
        QTest::newRow("title only") << "T" << "" << "" << "T";
        QTest::newRow("no title") << "" << "A" << "B" << QString::fromUtf8("A · B");
        QTest::newRow("nothing") << "" << "" << "" << "";
    }
    void caption()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, album);
        QFETCH(QString, caption);
        // The fourth field is left empty; only title, artist and album shape the caption.
        QCOMPARE(MediaTags::fromFields(title, artist, album, QString()).caption(), caption);
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override") << kBidiTitle << "Evilgnp.exe";
        QTest::newRow("isolates and embeddings")
            << QString::fromUtf8("\xE2\x81\xA6" "abc\xE2\x80\xAA" "def\xE2\x81\xA9") << "abcdef";
        // Runs of line breaks and tabs collapse to one space, as the "\r\t" pair shows.
        QTest::newRow("line breaks and tabs") << "one\ntwo\r\tthree" << "one two three";
        QTest::newRow("paragraph and line separators")
            << QString::fromUtf8("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c") << "a b c";
        // No-break spaces count as blanks and are trimmed.
        QTest::newRow("blanks around") << QString::fromUtf8("\xC2\xA0 x \xC2\xA0") << "x";
        // Longer text is cut to 200 characters.
        QTest::newRow("too long") << QString(500, 'x') << QString(200, 'x');
    }
    void cleaning()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(MediaTags::clean(raw), shown);
    }
};

QMP_TEST_MAIN(TestAudioTags)
#include "tst_audiotags.moc"
