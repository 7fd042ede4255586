// AtomicFile: a file is replaced whole or not at all (a write cut short
// leaves the old one and no stray file), with the permissions asked for,
// through a link to its target; errors are told in our own words.
#include "platform/atomicfile.h"
#include "qmptest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t modeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    int serial = 0;
    QString freshFolder()
    {
        const QString dir = QString("%1/d%2").arg(tmp.path()).arg(++serial);
        QDir().mkpath(dir);
        return dir;
    }

private slots:
    void replacesWholeWithThePermissionsAsked()
    {
        const QString dir = freshFolder();
        const QString name = dir + "/file.json";
        int err = -1;
        QVERIFY(platform::writeFileAtomically(name, "first", platform::AtomicFile::Mode::OwnerOnly, &err));
        QCOMPARE(err, 0);
        QCOMPARE(modeOf(name), mode_t(0600));
        const ino_t before = inodeOf(name);
        QVERIFY(platform::writeFileAtomically(name, "second", platform::AtomicFile::Mode::OwnerOnly));
        QCOMPARE(readAll(name), QByteArray("second"));
        QVERIFY2(inodeOf(name) != before, "written in place");
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"});

        // Without a mode asked for, a replaced file keeps its own.
        QVERIFY(QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(platform::writeFileAtomically(name, "third", platform::AtomicFile::Mode::Default));
        QCOMPARE(modeOf(name), mode_t(0644));

        // Through a link, its target is replaced and the link stays.
        const QString target = dir + "/target.json";
        QVERIFY(platform::writeFileAtomically(target, "old", platform::AtomicFile::Mode::OwnerOnly));
        QVERIFY(QFile::link(target, dir + "/link.json"));
        QVERIFY(platform::writeFileAtomically(dir + "/link.json", "new", platform::AtomicFile::Mode::OwnerOnly));
        QVERIFY(QFileInfo(dir + "/link.json").isSymLink());
        QCOMPARE(readAll(target), QByteArray("new"));
    }

    // A write the system cuts short (here the process's file size limit, as
    // a full disk would) fails, says why, and leaves the old file alone.
    void aWriteCutShortLeavesTheOldFile()
    {
        const QString dir = freshFolder();
        const QString name = dir + "/file.xml";
        QVERIFY(platform::writeFileAtomically(name, "good", platform::AtomicFile::Mode::OwnerOnly));
        struct rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit tiny = old;
        tiny.rlim_cur = 1000;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        platform::AtomicFile file(name, platform::AtomicFile::Mode::OwnerOnly);
        const bool opened = file.open();
        bool wrote = true;
        for (int i = 0; i < 10 && wrote; ++i) wrote = file.write(QByteArray(400, 'x'));
        const bool committed = file.commit();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(opened);
        QVERIFY(!wrote);
        QVERIFY(!committed);
        QCOMPARE(file.error(), EFBIG);
        QCOMPARE(file.errorString(), platform::errorText(EFBIG));
        QCOMPARE(readAll(name), QByteArray("good"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"file.xml"});

        // No place for the file at all.
        int err = 0;
        QVERIFY(!platform::writeFileAtomically(name + "/below", "x", platform::AtomicFile::Mode::OwnerOnly, &err));
        QCOMPARE(err, ENOTDIR);
    }

    // The usual reasons a save fails, in our own words: never the system's
    // English text inside a Chinese sentence.
    void errorsInOurOwnWords()
    {
        const QSet<int> common{ENOSPC, EDQUOT, EACCES, EPERM, EROFS, EIO, ENOENT, ENOTDIR, EFBIG, ENAMETOOLONG};
        QSet<QString> texts;
        for (const int e : common) {
            const QString text = platform::errorText(e);
            QVERIFY2(!text.isEmpty() && text != QString::fromLocal8Bit(std::strerror(e)), qPrintable(text));
            bool latin = false;
            for (const QChar c : text) latin |= c.isLetter() && c.unicode() < 0x80;
            QVERIFY2(!latin, qPrintable(text));
            texts << text;
        }
        // Different causes read differently (EACCES and EPERM say the same).
        QCOMPARE(texts.size(), common.size() - 1);
        QVERIFY(platform::errorText(0).isEmpty());
        QVERIFY(platform::errorText(12345).contains("12345"));
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestAtomicFile tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_atomicfile.moc"
