// LibraryLock: whatever a lock file left behind holds (nothing, garbage,
// another machine, a process that is gone), or whatever stands at its place
// (a folder, a link, a pipe), never keeps a start out for good; a lock held
// by a live holder (another player, an earlier version's lock) still does.
#include "library/librarylock.h"
#include "qmptest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestLibraryLock : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    int serial = 0;

    // A library file in a fresh folder of its own.
    QString freshLibrary()
    {
        const QString dir = QString("%1/lib-%2").arg(tmp.path()).arg(++serial);
        QDir().mkpath(dir);
        return dir + "/QuillMediaPlayer.xml";
    }

private slots:
    void leftoversAreTakenOver_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("empty file (a power cut)") << "empty";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("another machine") << "other host";
        QTest::newRow("a process that is gone") << "gone";
        QTest::newRow("empty folder") << "empty folder";
        QTest::newRow("folder with something in it") << "full folder";
        QTest::newRow("link elsewhere") << "link";
        QTest::newRow("pipe") << "pipe";
    }
    void leftoversAreTakenOver()
    {
        QFETCH(QString, leftover);
        const QString library = freshLibrary();
        const QString lock = LibraryLock::lockFileName(library);
        const QString elsewhere = QFileInfo(library).absolutePath() + "/elsewhere";
        QVERIFY(writeFile(elsewhere, "keep me"));
        if (leftover == "empty") QVERIFY(writeFile(lock, ""));
        if (leftover == "garbage") QVERIFY(writeFile(lock, "\x01\xff garbage\n\n"));
        // A home folder restored from another computer, the holder's number
        // there being ours here.
        if (leftover == "other host")
            QVERIFY(writeFile(lock, QByteArray::number(qint64(::getpid())) + "\nquillmediaplayer\nother-machine\n"));
        if (leftover == "gone") QVERIFY(writeFile(lock, "999999999\nquillmediaplayer\nhere\n"));
        if (leftover == "empty folder") QVERIFY(QDir().mkdir(lock));
        if (leftover == "full folder") {
            QVERIFY(QDir().mkdir(lock));
            QVERIFY(writeFile(lock + "/inside", "x"));
        }
        if (leftover == "link") QVERIFY(QFile::link(elsewhere, lock));
        if (leftover == "pipe") QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);

        {
            LibraryLock l(library);
            QCOMPARE(l.tryLock(), LibraryLock::Result::Taken);
            QVERIFY(l.isLocked());
            // A plain file of ours at the place, naming this process.
            const QFileInfo info(lock);
            QVERIFY(info.isFile() && !info.isSymLink());
            QCOMPARE(readAll(lock).split('\n').value(0).toLongLong(), qint64(::getpid()));
            // What stood there is moved aside, not followed or removed.
            QCOMPARE(readAll(elsewhere), QByteArray("keep me"));
            if (leftover == "full folder") {
                const QStringList aside =
                    QDir(info.absolutePath()).entryList({"QuillMediaPlayer.xml.lock-*"}, QDir::Dirs);
                QCOMPARE(aside.size(), 1);
                QCOMPARE(readAll(info.absolutePath() + "/" + aside.first() + "/inside"), QByteArray("x"));
            }
        }
        // Let go: nothing is left at the place.
        QVERIFY(!QFileInfo::exists(lock));
    }

    // A live holder keeps every other one out, whoever it is; once it lets
    // go, the next one takes the library.
    void aLiveHolderKeepsOthersOut()
    {
        const QString library = freshLibrary();
        auto first = std::make_unique<LibraryLock>(library);
        QCOMPARE(first->tryLock(), LibraryLock::Result::Taken);
        LibraryLock second(library);
        QCOMPARE(second.tryLock(), LibraryLock::Result::HeldElsewhere);
        QCOMPARE(second.holderPid(), qint64(::getpid()));
        QVERIFY(!second.isLocked());
        // Asking again changes nothing for either.
        QCOMPARE(second.tryLock(), LibraryLock::Result::HeldElsewhere);
        QCOMPARE(first->tryLock(), LibraryLock::Result::Taken);
        first.reset();
        QCOMPARE(second.tryLock(), LibraryLock::Result::Taken);
        second.unlock();

        // An earlier version of the player held its lock through QLockFile.
        QLockFile earlier(LibraryLock::lockFileName(library));
        QVERIFY(earlier.tryLock(0));
        LibraryLock third(library);
        QCOMPARE(third.tryLock(), LibraryLock::Result::HeldElsewhere);
        earlier.unlock();
        QCOMPARE(third.tryLock(), LibraryLock::Result::Taken);
    }

    // No lock file can be made at all: said, not held by anyone.
    void noPlaceForALock()
    {
        const QString plain = tmp.path() + "/plain";
        QVERIFY(writeFile(plain, "x"));
        LibraryLock l(plain + "/QuillMediaPlayer.xml");
        QCOMPARE(l.tryLock(), LibraryLock::Result::NotPossible);
        QVERIFY(!l.isLocked());
        QCOMPARE(l.error(), ENOTDIR);
        QCOMPARE(readAll(plain), QByteArray("x"));
    }
};

int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestLibraryLock tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_librarylock.moc"
