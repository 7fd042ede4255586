// Audio and subtitle tracks of a real file made by ffmpeg: two audio tracks,
// an embedded subtitle stream, a subtitle file beside it that loads by
// itself, and one added by hand.
#include "player/mediaplayer.h"
#include "player/surface.h"
#include "qmptest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Runs ffmpeg quietly and overwriting its output, for up to 120 s. It returns true only on a
// normal exit with code 0, so a run that cannot start or times out counts as a failure.
bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray srt(const QString& line)
{
    // One cue from 0 to one minute, so its text is shown all through the 10 s video.
    return QString("1\n00:00:00,000 --> 00:01:00,000\n%1\n").arg(line).toUtf8();
}

// The first selected track in the list, or nullptr when none is selected.
const MediaTrack* selected(const QList<MediaTrack>& list)
{
    for (const MediaTrack& t : list)
        if (t.selected) return &t;
    return nullptr;
}

} // namespace

class TestMediaTracks : public QObject
{
    Q_OBJECT
    QString dir, multi, added, junk, plain;
    // One surface and one player are shared by every test: they are made in initTestCase and
    // deleted in cleanupTestCase.
    Surface* surface = nullptr;
    MediaPlayer* player = nullptr;

    void playAndWait(const QString& path)
    {
        // The spy is made before playFile, so it counts only this start.
        QSignalSpy started(player, &MediaPlayer::started);
        QVERIFY(player->playFile(path));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
    }
    int64_t selectedId(const QList<MediaTrack>& list) const
    {
        const MediaTrack* t = selected(list);
        // 0 when nothing is selected; setSubtitleTrack(0) is the same value the tests use for
        // subtitles off.
        return t ? t->id : 0;
    }
    int64_t externalSubtitle(const QString& fileName) const
    {
        // Matches a loaded subtitle file by the end of its path; 0 when no such file is loaded.
        for (const MediaTrack& t : player->subtitleTracks())
            if (t.external && t.externalFile.endsWith(fileName)) return t.id;
        return 0;
    }

private slots:
    void initTestCase()
    {
        dir = qmptest::sandboxRoot() + "/tracks";
        QVERIFY(QDir().mkpath(dir + "/more"));
        multi = dir + "/two voices.mkv";
        QVERIFY(writeFile(dir + "/embedded.srt", srt("嵌入字幕")));
        // Video, two sine tones and the SRT are mapped in that order, so audio track 1 is AAC
        // stereo, chi, "国语", and track 2 is AC3 with 6 channels, eng; tracksAreListed expects
        // exactly these.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
                        "-f", "lavfi", "-i", "sine=frequency=880:duration=10",
                        "-i", dir + "/embedded.srt",
                        "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:s",
                        "-c:a:0", "aac", "-ac:a:0", "2", "-c:a:1", "ac3", "-ac:a:1", "6", "-c:s", "srt",
                        "-metadata:s:a:0", "language=chi", "-metadata:s:a:0", "title=国语",
                        "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=English & commentary",
                        "-metadata:s:s:0", "language=chi", "-metadata:s:s:0", "title=中文字幕",
                        "-pix_fmt", "yuv420p", multi}));
        // Named like the video, beside it: loads by itself.
        QVERIFY(writeFile(dir + "/two voices.srt", srt("旁边字幕")));
        added = dir + "/more/added.srt";
        QVERIFY(writeFile(added, srt("外加字幕")));
        junk = dir + "/more/junk.srt";
        QByteArray bytes;
        // 4096 bytes made by a fixed formula, not subtitle text; the player must reject this file
        // when it is added.
        for (int i = 0; i < 4096; ++i) bytes.append(char((i * 131 + 7) % 256));
        QVERIFY(writeFile(junk, bytes));
        plain = dir + "/plain.mp4";
        QVERIFY(qmptest::makeMedia(plain, "video", 3));

        surface = new Surface;
        surface->renderWidget()->resize(320, 240);
        surface->renderWidget()->show();
        player = new MediaPlayer;
        player->setVideoOut(surface);
    }
    void cleanupTestCase()
    {
        delete player;
        delete surface->renderWidget();
        delete surface;
    }

    void tracksAreListed()
    {
        // Before anything plays, the track lists are empty.
        QVERIFY(player->audioTracks().isEmpty()); // nothing plays
        playAndWait(multi);
        const QList<MediaTrack> audio = player->audioTracks();
        QCOMPARE(audio.size(), 2);
        QCOMPARE(audio[0].id, int64_t(1));
        QCOMPARE(audio[0].title, QString("国语"));
        QCOMPARE(audio[0].lang, QString("chi"));
        QCOMPARE(audio[0].codec, QString("aac"));
        QCOMPARE(audio[0].channels, 2);
        QVERIFY(audio[0].selected);
        QCOMPARE(audio[1].title, QString("English & commentary"));
        QCOMPARE(audio[1].lang, QString("eng"));
        QCOMPARE(audio[1].codec, QString("ac3"));
        QCOMPARE(audio[1].channels, 6);
        QVERIFY(!audio[1].selected);

        const QList<MediaTrack> subs = player->subtitleTracks();
        // The embedded stream comes first, then the SRT beside the video, loaded without being
        // asked for.
        QCOMPARE(subs.size(), 2);
        QCOMPARE(subs[0].title, QString("中文字幕"));
        QCOMPARE(subs[0].codec, QString("subrip"));
        QVERIFY(!subs[0].external);
        QVERIFY(subs[1].external);
        QVERIFY(subs[1].externalFile.endsWith("two voices.srt"));

        // After a stop the lists are empty again and both setters refuse, even id 1, which was
        // valid while the file played.
        player->stop();
        QVERIFY(player->audioTracks().isEmpty());
        QVERIFY(player->subtitleTracks().isEmpty());
        QVERIFY(!player->setAudioTrack(1));
        QVERIFY(!player->setSubtitleTrack(0));
    }

    void switchingActsAtOnce()
    {
        playAndWait(multi);
        QVERIFY(player->setAudioTrack(2));
        // QTRY, because the selected track is checked by polling after the call returns.
        QTRY_COMPARE(selectedId(player->audioTracks()), int64_t(2));
        QVERIFY(!player->setAudioTrack(3)); // the file has no third
        QCOMPARE(selectedId(player->audioTracks()), int64_t(2));

        // The embedded subtitle is at index 0, as tracksAreListed showed.
        const int64_t embedded = player->subtitleTracks().at(0).id;
        const int64_t beside = externalSubtitle("two voices.srt");
        QVERIFY(beside > 0);
        QVERIFY(player->setSubtitleTrack(embedded));
        QTRY_COMPARE(player->subtitleText(), QString("嵌入字幕"));
        QVERIFY(player->setSubtitleTrack(beside));
        QTRY_COMPARE(player->subtitleText(), QString("旁边字幕"));
        // Id 0 turns subtitles off: the text goes empty and no subtitle track is selected.
        QVERIFY(player->setSubtitleTrack(0));
        QTRY_COMPARE(player->subtitleText(), QString());
        QCOMPARE(selected(player->subtitleTracks()), nullptr);

        // The next file starts with its own default tracks, not the ones
        // chosen by hand in this one.
        playAndWait(multi);
        // Playing the same file again brings back default audio track 1 and a selected subtitle,
        // not the choices made above.
        QCOMPARE(selectedId(player->audioTracks()), int64_t(1));
        QVERIFY(selected(player->subtitleTracks()));
        player->stop();
    }

    void subtitleFileAdded()
    {
        playAndWait(plain);
        QVERIFY(player->subtitleTracks().isEmpty());
        QSignalSpy outcome(player, &MediaPlayer::subtitleFileAdded);

        // Refused at once: nothing reaches the decoder (a FIFO would leave it
        // waiting for ever).
        const QString fifo = dir + "/more/fifo.srt";
        // mkfifo makes a named pipe at fifo.srt, one of the paths that must be refused.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        for (const QString& bad : {QString("more/added.srt"), dir + "/more/none.srt", dir + "/more", fifo,
                                   QString("https://example.org/a.srt"), QString("av://lavfi:sine"), QString()})
            QVERIFY2(!player->addSubtitleFile(bad), qPrintable(bad));

        QVERIFY(player->addSubtitleFile(added));
        QTRY_COMPARE(outcome.size(), 1);
        // The signal carries the added path and whether it loaded.
        QCOMPARE(outcome.at(0).at(0).toString(), added);
        QVERIFY(outcome.at(0).at(1).toBool());
        const int64_t id = externalSubtitle("added.srt");
        QVERIFY(id > 0);
        QCOMPARE(selectedId(player->subtitleTracks()), id);
        QTRY_COMPARE(player->subtitleText(), QString("外加字幕"));

        // A file that is no subtitle is reported, and the shown one stays.
        QVERIFY(player->addSubtitleFile(junk));
        QTRY_COMPARE(outcome.size(), 2);
        // The second signal reports that junk.srt failed to load, and the track chosen before
        // stays selected.
        QVERIFY(!outcome.at(1).at(1).toBool());
        QCOMPARE(selectedId(player->subtitleTracks()), id);
        player->stop();
        // With nothing playing, adding even a good subtitle file is refused.
        QVERIFY(!player->addSubtitleFile(added));
    }
};

QMP_TEST_MAIN(TestMediaTracks)
#include "tst_mediatracks.moc"
