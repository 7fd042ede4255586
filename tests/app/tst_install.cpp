// Installation into a temporary DESTDIR: the files land under the prefix,
// and the desktop entry and metainfo pass the desktop's own validators.
#include "library/folderscan.h"
#include "library/mediasuffixes.h"
#include "qmptest.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QProcessEnvironment>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

// Every slot after initTestCase checks the tree that initTestCase installs once into destDir, and
// destDir deletes that tree when the test object is destroyed.
class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir destDir;
    // Stays empty until the install succeeds, and every path checked below is built on it.
    QString root; // DESTDIR + prefix

    // Runs a program to completion and returns its output, with *code set to the exit code; a
    // crash gives -1, and a run past the two-minute wait gives -1 and the text "did not finish".
    static QString run(const QString& program, const QStringList& args, int* code,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        // Merging stderr into the returned text lets desktopEntryValidates treat warnings printed
        // on stderr as failures.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(120000)) {
            *code = -1;
            return "did not finish";
        }
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAll());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(destDir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", destDir.path());
        int code = 0;
        // With DESTDIR set, cmake --install puts each prefix path below it, so /opt/qmp-test/bin
        // becomes destDir/opt/qmp-test/bin; the build tree to install comes from QMP_BINARY_DIR.
        const QString out = run("cmake", {"--install", QMP_BINARY_DIR, "--prefix", "/opt/qmp-test"}, &code, env);
        QVERIFY2(code == 0, qPrintable(out));
        root = destDir.path() + "/opt/qmp-test";
    }

    void filesUnderPrefix()
    {
        const QStringList expected = {
            "bin/quillmediaplayer",
            "share/applications/quillmediaplayer.desktop",
            "share/metainfo/org.quillmediaplayer.QuillMediaPlayer.metainfo.xml",
            "share/icons/hicolor/scalable/apps/quillmediaplayer.svg",
        };
        for (const QString& rel : expected) QVERIFY2(QFileInfo::exists(root + "/" + rel), qPrintable(rel));
        // Existence is checked in the loop above, but the binary also needs its execute bit to be
        // usable after install.
        QVERIFY(QFileInfo(root + "/bin/quillmediaplayer").isExecutable());
        // Nothing was written outside DESTDIR's prefix.
        QVERIFY(!QFileInfo::exists("/opt/qmp-test"));
    }

    void iconsHaveTheirSize()
    {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // Both %2 take the same argument, so a size of 48 gives
            // share/icons/hicolor/48x48/apps/quillmediaplayer.png.
            const QString path = QString("%1/share/icons/hicolor/%2x%2/apps/quillmediaplayer.png").arg(root).arg(size);
            QImage image(path);
            // QImage is null when the file is missing or cannot be decoded, so this check puts the
            // path in the message before the size is compared.
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(size, size));
        }
    }

    void desktopEntryValidates()
    {
        int code = 0;
        const QString out = run("desktop-file-validate", {root + "/share/applications/quillmediaplayer.desktop"}, &code);
        // The validator can exit with 0 and still print hints, so any output at all fails the
        // test.
        QVERIFY2(code == 0 && out.trimmed().isEmpty(), qPrintable(out));
    }

    void metainfoValidates()
    {
        int code = 0;
        const QString out = run("appstreamcli",
                                {"validate", "--no-net", root + "/share/metainfo/org.quillmediaplayer.QuillMediaPlayer.metainfo.xml"},
                                &code);
        // Only the exit code counts here; --no-net keeps the validator from making network checks.
        QVERIFY2(code == 0, qPrintable(out));
        QFile f(root + "/share/metainfo/org.quillmediaplayer.QuillMediaPlayer.metainfo.xml");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray xml = f.readAll();
        QVERIFY(xml.contains("<caption>"));
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">quillmediaplayer.desktop</launchable>"));
    }

    // The entry opens files (%F), sits in the player categories and names a
    // MIME type for every suffix the player accepts, as this system's MIME
    // database sees it.
    void desktopEntryContent()
    {
        QFile file(root + "/share/applications/quillmediaplayer.desktop");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QHash<QString, QString> entry;
        // All groups share one hash, so a key repeated in a later group, such as an action's Exec,
        // replaces the earlier value.
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            const int eq = line.indexOf('=');
            // The split is at the first '=', so a value that holds '=' stays whole; a line
            // starting with '=' has eq 0 and is skipped.
            if (eq > 0) entry.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
        }
        QCOMPARE(entry.value("Exec"), QString("quillmediaplayer %F"));
        QCOMPARE(entry.value("Icon"), QString("quillmediaplayer"));
        QVERIFY(!entry.value("GenericName").isEmpty());
        QVERIFY(!entry.value("Name[zh_CN]").isEmpty());
        const QStringList categories = entry.value("Categories").split(';');
        for (const char* c : {"AudioVideo", "Player", "Video", "Audio"}) QVERIFY2(categories.contains(c), c);
        // The trailing ';' would leave an empty item, which SkipEmptyParts drops.
        const QStringList mimeTypes = entry.value("MimeType").split(';', Qt::SkipEmptyParts);
        QMimeDatabase db;
        for (const QString& suffix : mediaSuffixes()) {
            const QList<QMimeType> types = mediaMimeTypesOf(db, suffix);
            // A suffix that this MIME database does not know fails here instead of passing with
            // nothing to check.
            QVERIFY2(!types.isEmpty(), qPrintable(suffix));
            for (const QMimeType& type : types)
                QVERIFY2(mimeTypes.contains(type.name()), qPrintable(suffix + " -> " + type.name()));
        }
        // A suffix shared with other files claims only the media: ".ts" is
        // not offered for translation sources.
        for (const QString& type : mimeTypes) QVERIFY2(!type.startsWith("text/"), qPrintable(type));
    }
};

QMP_TEST_MAIN(TestInstall)
#include "tst_install.moc"
