// Renaming rows: every rule and message, on real temporary files and folders.
#include "library/diskrename.h"
#include "library/treeitemdataimpl.h"
#include "library/usermessage.h"
#include "qmptest.h"

#include <QApplication>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Stands in as the user-message sink during the tests, so each refusal is stored in these lists
// instead of being shown. init clears them before every test function and data row, and the tests
// compare whole lists to prove that exactly one message, or none, was sent.
struct Recorder : UserMessageSink
{
    QStringList titles, texts;
    void information(const QString& title, const QString& text) override
    {
        titles << title;
        texts << text;
    }
};

// Expected text for every name refused for its characters: forbidden signs, control characters and
// broken surrogate pairs. Each such row compares the recorded message against this one string.
const QString kSpecial = QStringLiteral("名字中不能包含特殊字符: \\/:*?\"<>|\uFF1F");

} // namespace

class TestRenameRules : public QObject
{
    Q_OBJECT
    Recorder rec;
    // A fresh temporary directory for each test function and data row. init replaces it, so files
    // from one row never collide with another's, and cleanupTestCase deletes the last one.
    QTemporaryDir* dir = nullptr;

    // Creates a file in the current temporary directory and returns its full path. Opening for
    // writing only leaves the file empty, so callers that need content write it themselves.
    QString touch(const QString& name)
    {
        const QString p = dir->path() + "/" + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        return p;
    }
    // Builds a file row backed by a real empty file. newFileItem fills the record's defaults
    // first, and folder_path is the temporary directory that holds the file.
    FileItemInfo fileRecord(const QString& name)
    {
        FileItemInfo r;
        newFileItem(r);
        r.path = touch(name);
        r.nick_name = name;
        r.folder_path = dir->path();
        return r;
    }
    // Builds a folder row whose path and folder_path are the same directory, made with mkpath.
    // nick_name equals folder_nick_name, so a rename has to keep both pairs in step.
    FileItemInfo folderRecord(const QString& name)
    {
        FileItemInfo r;
        newFileItem(r);
        r.path = r.folder_path = dir->path() + "/" + name;
        QDir().mkpath(r.path);
        r.nick_name = r.folder_nick_name = name;
        r.is_folder = true;
        return r;
    }

private slots:
    // Installed once for the whole class, so every message sent by any rename below lands in rec.
    void initTestCase() { setUserMessageSink(&rec); }
    // Runs before each test function and each data row. Every case therefore starts with no
    // recorded messages and a new, empty directory, and deleting the old one removes its files.
    void init()
    {
        rec.titles.clear();
        rec.texts.clear();
        delete dir;
        dir = new QTemporaryDir;
    }
    // The sink is unset before the test object, and rec with it, goes away.
    void cleanupTestCase()
    {
        setUserMessageSink(nullptr);
        delete dir;
    }

    // Accepted local renames: the file on disk, the path and the name.
    void localSuccess_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("expected");
        // The extension comes from the current name, never from the new one. For example,
        // "show.part1.mkv" keeps only ".mkv", and a folder named "a.b" gets nothing appended.
        QTest::newRow("file keeps its extension") << "clip.mp4" << false << "holiday" << "holiday.mp4";
        QTest::newRow("folder gets no extension") << "a.b" << true << "z" << "z";
        QTest::newRow("dot and space are allowed") << "clip.mp4" << false << "a.b c" << "a.b c.mp4";
        QTest::newRow("last suffix only") << "show.part1.mkv" << false << "final" << "final.mkv";
        QTest::newRow("no suffix, no trailing dot") << "notes" << false << "memo" << "memo";
        QTest::newRow("chinese name") << "clip.mp4" << false << "假期" << "假期.mp4";
        QTest::newRow("emoji, a valid surrogate pair") << "clip.mp4" << false << "trip \U0001F600" << "trip \U0001F600.mp4";
    }
    void localSuccess()
    {
        QFETCH(QString, current);
        QFETCH(bool, folder);
        QFETCH(QString, newName);
        QFETCH(QString, expected);
        const FileItemInfo r = folder ? folderRecord(current) : fileRecord(current);
        TreeItemDataImpl d(r);
        // An accepted rename returns true and records no message at all.
        QVERIFY(d.rename(newName));
        QVERIFY(rec.texts.isEmpty());
        const QString target = dir->path() + "/" + expected;
        QVERIFY(QFileInfo::exists(target));
        // The old path must be gone, which shows the entry was moved and not copied.
        QVERIFY(!QFileInfo::exists(r.path));
        QCOMPARE(d.path(), target);
        QCOMPARE(d.nick_name(), expected);
        // Only a folder row's own folder_path and folder_nick_name follow the new name. A file row
        // keeps the folder it lives in.
        QCOMPARE(d.info().folder_path, folder ? target : r.folder_path);
        QCOMPARE(d.info().folder_nick_name, folder ? expected : r.folder_nick_name);
        // The uuid survives the rename, so lookups by uuid still find the row.
        QCOMPARE(d.uuid(), r.uuid);
    }

    // Refused local renames: the message, and nothing changed.
    void localRefused_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "clip.mp4" << false << "" << "名称不能为空";
        QTest::newRow("question mark") << "clip.mp4" << false << "a?b" << kSpecial;
        QTest::newRow("full-width question mark") << "clip.mp4" << false << "a\uFF1Fb" << kSpecial;
        QTest::newRow("slash") << "clip.mp4" << false << "a/b" << kSpecial;
        QTest::newRow("folder, colon") << "dir" << true << "x:y" << kSpecial;
        // Names the disk would read differently from what is shown: a NUL
        // cut "notes\0 (copy)" to "notes", beside an existing "notes".
        QTest::newRow("nul") << "clip.mp4" << false << QString::fromUtf16(u"notes\0 (copy)", 13) << kSpecial;
        QTest::newRow("line break") << "clip.mp4" << false << "a\nb" << kSpecial;
        QTest::newRow("escape") << "clip.mp4" << false << "a\x1b[31m" << kSpecial;
        QTest::newRow("delete character") << "dir" << true << "a\x7f" << kSpecial;
        QTest::newRow("lone high surrogate") << "clip.mp4" << false << QString(QChar(0xD83D)) + "x" << kSpecial;
        QTest::newRow("lone low surrogate") << "dir" << true << "x" + QString(QChar(0xDE00)) << kSpecial;
        QTest::newRow("high surrogate at the end") << "clip.mp4" << false << "x" + QString(QChar(0xD83D)) << kSpecial;
        // "taken" becomes "taken.mp4" once the extension is added, and localRefused creates that
        // file beforehand. The message adds the clashing name after a line break.
        QTest::newRow("target exists") << "clip.mp4" << false << "taken"
                                       << QStringLiteral("目标文件已经存在\uFF1A\ntaken");
        // With its extension, a 300-character name is longer than the 255-byte name limit of
        // common Linux file systems, so the disk itself refuses. File rows and folder rows get
        // different messages.
        QTest::newRow("disk refuses, file") << "clip.mp4" << false << QString(300, 'x')
                                            << "该文件已被占用或正在播放中，不允许重命名";
        QTest::newRow("disk refuses, folder") << "dir" << true << QString(300, 'x')
                                              << "该文件夹已被占用或正在播放文件夹内视频，不允许重命名";
    }
    void localRefused()
    {
        QFETCH(QString, current);
        QFETCH(bool, folder);
        QFETCH(QString, newName);
        QFETCH(QString, message);
        // Made for every row. "taken.mp4" is the clash target, and "notes" is the existing file
        // that a name cut at the NUL would land on.
        touch("taken.mp4");
        touch("notes");
        const FileItemInfo r = folder ? folderRecord(current) : fileRecord(current);
        TreeItemDataImpl d(r);
        // QDir::System is included so that special entries made by a refused rename would also
        // show up as a change in the listing.
        const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
        QVERIFY(!d.rename(newName));
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
        QCOMPARE(QFileInfo(dir->path() + "/notes").size(), 0); // not replaced
        // Exactly one message per refusal, always under the same title.
        QCOMPARE(rec.titles, QStringList{"重命名失败"});
        QCOMPARE(rec.texts, QStringList{message});
        // The row's record keeps its old path and name, and the file stays where it was.
        QCOMPARE(d.path(), r.path);
        QCOMPARE(d.nick_name(), r.nick_name);
        QVERIFY(QFileInfo::exists(r.path));
    }

    // Confirming the name unchanged, as the dialog offers it (a file's name
    // without its extension) or whole: accepted, no message, nothing changed.
    void unchangedNameChangesNothing_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("newName");
        // The dialog offers a file's name without its last suffix. Confirming "show.part1" for
        // "show.part1.mkv" adds ".mkv" back, which gives the current name again.
        QTest::newRow("offered name of a file") << "song1.mp3" << false << "song1";
        QTest::newRow("offered name, last suffix only") << "show.part1.mkv" << false << "show.part1";
        QTest::newRow("whole file name") << "song1.mp3" << false << "song1.mp3";
        QTest::newRow("file without suffix") << "notes" << false << "notes";
        QTest::newRow("folder with a dot") << "Season.1" << true << "Season.1";
    }
    void unchangedNameChangesNothing()
    {
        QFETCH(QString, current);
        QFETCH(bool, folder);
        QFETCH(QString, newName);
        const FileItemInfo r = folder ? folderRecord(current) : fileRecord(current);
        TreeItemDataImpl d(r);
        const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // isUnchangedName and rename must agree. The unchanged name is accepted, yet the disk
        // listing, the record and the messages all stay as they were.
        QVERIFY(d.isUnchangedName(newName));
        QVERIFY(d.rename(newName));
        QCOMPARE(rec.texts, QStringList());
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(d.path(), r.path);
        QCOMPARE(d.nick_name(), r.nick_name);
        // A name that differs only in its letter case is a change.
        QVERIFY(!d.isUnchangedName(newName.toUpper()));
    }

    // A file whose path changes (renamed, inside a renamed folder, renamed by
    // another list) takes the thumbnail of its new path: the old picture is
    // carried over and the new path is queued for a thumbnail.
    void movedFileTakesItsCoverAlong_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed") << "rename";
        QTest::newRow("its folder renamed") << "move";
        QTest::newRow("renamed in another list") << "follow";
        QTest::newRow("a folder above renamed") << "prefix";
    }
    void movedFileTakesItsCoverAlong()
    {
        QFETCH(QString, how);
        // Records the calls the row makes on the item sink instead of acting on them. The test can
        // then see which path was queued for a preview and which cover move was asked for.
        struct Sink : FileItemSink
        {
            QStringList queued;
            QList<QPair<QString, QString>> moved;
            void queuePreview(const QString& path) override { queued << path; }
            void moveCover(const QString& from, const QString& to) override { moved << qMakePair(from, to); }
            // No pending row is expected here, so the call is ignored.
            void appendPending(const FileItemInfo&) override {}
        } sink;
        FileItemInfo r = fileRecord("clip.mp4");
        r.is_video = true;
        // The starting cover is the thumbnail of the old path. A later cover_path equal to
        // thumbnailPath(now) shows that it was worked out again for the new path.
        r.cover_path = thumbnailPath(r.path);
        TreeItemDataImpl d(r);
        const QString newDir = dir->path() + "/new";
        // The sink is installed only around the call under test and unset before the checks, so
        // the local object is not left registered once it goes out of scope.
        setFileItemSink(&sink);
        // Each data row reaches a new path a different way: a rename on disk, move_to_folder into
        // "new", followRename of a rename done elsewhere, or replacePathPrefix for a renamed
        // folder above.
        if (how == "rename")
            QVERIFY(d.rename("holiday"));
        else if (how == "move")
            QVERIFY(d.move_to_folder(newDir));
        else if (how == "follow")
            QVERIFY(d.followRename(r.path, dir->path() + "/holiday.mp4"));
        else
            QVERIFY(d.replacePathPrefix(dir->path(), newDir));
        setFileItemSink(nullptr);
        // "rename" and "follow" end at holiday.mp4 in the same directory, while "move" and
        // "prefix" keep the name clip.mp4 under newDir.
        const QString now = how == "rename" || how == "follow" ? dir->path() + "/holiday.mp4" : newDir + "/clip.mp4";
        QCOMPARE(d.path(), now);
        QCOMPARE(sink.queued, QStringList{now});
        // The picture is moved elsewhere (the media workers do it), not here.
        QCOMPARE(sink.moved, (QList<QPair<QString, QString>>{qMakePair(r.path, now)}));
        QCOMPARE(d.cover_path(), thumbnailPath(now));
    }

    // The disk rename itself never replaces and never copies: a target that
    // appears after the rules checked it is refused, for files and folders.
    void diskRenameNeverReplaces()
    {
        // The source gets five bytes so that, afterward, sizes tell the source apart from the
        // empty target.
        const QString from = touch("movie.mp4");
        QFile f(from);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("video");
        f.close();
        const QString to = touch("late.mp4"); // empty: appeared after the check
        // The target already exists, so renameNoReplace reports TargetExists and leaves both files
        // untouched, at 5 and 0 bytes.
        QCOMPARE(diskrename::renameNoReplace(from, to), diskrename::Result::TargetExists);
        QCOMPARE(QFileInfo(from).size(), 5);
        QCOMPARE(QFileInfo(to).size(), 0);
        // The link-and-unlink way used where the file system lacks the flag.
        QCOMPARE(diskrename::renameByLink(from, to), diskrename::Result::TargetExists);
        QCOMPARE(QFileInfo(from).size(), 5);
        // With a free target, the link way completes: the source name is gone and the five bytes
        // sit under the new name.
        QCOMPARE(diskrename::renameByLink(from, dir->path() + "/moved.mp4"), diskrename::Result::Done);
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(QFileInfo(dir->path() + "/moved.mp4").size(), 5);

        // An empty folder is a target a plain rename would replace.
        QVERIFY(QDir(dir->path()).mkpath("A/inner"));
        QVERIFY(QDir(dir->path()).mkpath("B"));
        // B is empty, so this checks TargetExists for a folder target, and A keeps its inner
        // folder.
        QCOMPARE(diskrename::renameNoReplace(dir->path() + "/A", dir->path() + "/B"), diskrename::Result::TargetExists);
        QVERIFY(QFileInfo::exists(dir->path() + "/A/inner"));
        QCOMPARE(diskrename::renameNoReplace(dir->path() + "/A", dir->path() + "/C"), diskrename::Result::Done);
        QVERIFY(QFileInfo::exists(dir->path() + "/C/inner"));

        // Across file systems a rename fails; nothing is copied.
        QTemporaryDir other("/dev/shm/qmp-rename-XXXXXX");
        // st_dev identifies the device that holds each directory. The same device, or no second
        // directory, means no cross-file-system case exists, so the test is skipped rather than
        // failed.
        struct stat a, b;
        if (!other.isValid() || ::stat(QFile::encodeName(other.path()).constData(), &a) != 0 ||
            ::stat(QFile::encodeName(dir->path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            QSKIP("no second file system to rename across");
        const QString there = other.path() + "/moved.mp4";
        // The target is free here, so the result is Failed and not TargetExists, and neither side
        // changes.
        QCOMPARE(diskrename::renameNoReplace(dir->path() + "/moved.mp4", there), diskrename::Result::Failed);
        QVERIFY(QFileInfo::exists(dir->path() + "/moved.mp4"));
        QVERIFY(!QFileInfo::exists(there));
    }

    void localEdges()
    {
        // The whole current name, unchanged: success without any change.
        const FileItemInfo f = folderRecord("plain");
        TreeItemDataImpl folder(f);
        // A folder confirmed with its whole current name is accepted with no message and keeps its
        // path.
        QVERIFY(folder.rename("plain"));
        QVERIFY(rec.texts.isEmpty());
        QCOMPARE(folder.path(), f.path);

        // Nothing at the path any more.
        FileItemInfo gone = fileRecord("gone.mp4");
        // The file is removed after its record was built, so the row points at nothing. The
        // refusal message gives the missing path after a line break.
        QFile::remove(gone.path);
        TreeItemDataImpl d(gone);
        QVERIFY(!d.rename("back"));
        QCOMPARE(rec.texts, QStringList{"该文件夹不存在:\n" + gone.path});
    }

    // Link rows change only the record; nothing is looked up on disk.
    void linkRows()
    {
        // A link row's path, folder_path and link_url share one value that is not a disk path.
        FileItemInfo r;
        newFileItem(r);
        r.is_link = r.is_folder = true;
        r.path = r.folder_path = r.link_url = "abc123";
        r.nick_name = "My link";
        TreeItemDataImpl d(r);

        // Empty and forbidden names are refused for link rows just as for local rows, with one
        // message each.
        QVERIFY(!d.rename(""));
        QCOMPARE(rec.texts, QStringList{"名称不能为空"});
        QVERIFY(!d.rename("a*b"));
        QCOMPARE(rec.texts.last(), kSpecial);
        QVERIFY(d.rename("My link")); // unchanged: accepted, nothing changes
        QCOMPARE(d.path(), QString("abc123"));
        // Still two messages, because confirming the unchanged name added none.
        QCOMPARE(rec.texts.size(), 2);

        // A dot in a link name is kept whole: no extension is split off or added. The path becomes
        // "./" plus the new name, while link_url and folder_path keep their old value.
        QVERIFY(d.rename("Trip.2024"));
        QCOMPARE(d.nick_name(), QString("Trip.2024"));
        QCOMPARE(d.path(), QString("./Trip.2024"));
        QCOMPARE(d.link_url(), QString("abc123"));
        QCOMPARE(d.folder_path(), QString("abc123"));
    }

    // move_to_folder here only rewrites the record. It swaps the directory part of path for the
    // new folder and sets folder_path, even though neither path exists on disk.
    void moveToFolder()
    {
        FileItemInfo r;
        newFileItem(r);
        r.path = "/old/x.mp4";
        r.nick_name = "x.mp4";
        r.folder_path = "/old";
        TreeItemDataImpl d(r);
        QVERIFY(d.move_to_folder("/new"));
        QCOMPARE(d.path(), QString("/new/x.mp4"));
        QCOMPARE(d.folder_path(), QString("/new"));
    }
};

QMP_TEST_MAIN(TestRenameRules)
#include "tst_renamerules.moc"
