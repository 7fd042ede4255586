// ProjectXml: the library file's exact bytes, a full round trip, files written
// by hand (TRUE, no settings, a repeated or renamed default classification, a
// syntax error half way), documents this version does not fully know and
// damaged files kept aside, failed saves, and a writer killed mid-save.
#include "library/findproxymodel.h"
#include "library/librarysink.h"
#include "library/librarysource.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "platform/atomicfile.h"
#include "qmptest.h"
#include "records.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct Messages : UserMessageSink
{
    QStringList shown;
    void information(const QString& title, const QString& text) override { shown << title + "|" + text; }
};

// A library as the panel keeps it: classifications (id, name, rows), the
// history and the settings; it records what the reader hands it, in order.
struct Library : LibrarySource, LibrarySink
{
    QMap<int, QString> names{{0, QStringLiteral("默认分类")}};
    std::map<int, std::unique_ptr<PlayListCore>> cores;
    QList<QStringList> history; // class id, uuid, path, date
    int current = 0, sort = 1;
    bool cover = false;
    QStringList calls;

    Library() { cores[0].reset(new PlayListCore); }
    PlayListCore& core(int id)
    {
        auto& c = cores[id];
        if (!c) c.reset(new PlayListCore);
        return *c;
    }

    QList<int> classifyIds() const override { return names.keys(); }
    QString classifyName(int id) const override { return names.value(id); }
    const TreeModel* classifyModel(int id) const override
    {
        auto it = cores.find(id);
        return it == cores.end() ? nullptr : it->second->model();
    }
    int historyCount() const override { return history.size(); }
    QStringList historyRow(int row) const override { return history.at(row); }
    int currentClassifyId() const override { return current; }
    int sortType() const override { return sort; }
    bool isCover() const override { return cover; }

    void addClassify(int id, const QString& name) override
    {
        calls << QString("addClassify %1 %2").arg(id).arg(name);
        names[id] = name;
        core(id);
    }
    void renameDefaultClassify(const QString& name) override
    {
        calls << "renameDefault " + name;
        names[0] = name;
    }
    bool runStartsInsideAFolder = false;
    void addNewFileList(const QList<FileItemInfo>& records, int classId) override
    {
        if (!records.isEmpty() && !records.first().is_parent) runStartsInsideAFolder = true;
        calls << QString("list %1 %2").arg(classId).arg(records.size());
        core(classId).addItems(records);
    }
    void appendHistory(const QString& path, const QString& classId, const QString& uuid,
                       const QString& date) override
    {
        calls << "history " + path;
        history << QStringList{classId, uuid, path, date};
    }
    void applySortType(int t) override { calls << QString("sort %1").arg(t); sort = t; }
    void applyCoverModel(bool c) override { calls << QString("cover %1").arg(c); cover = c; }
    void selectClassify(int id) override { calls << QString("select %1").arg(id); current = id; }
};

// Every row of a classification in model order: "top" or "  child", then
// the record's stored fields.
QStringList dump(const TreeModel* m)
{
    QStringList out;
    auto line = [](const FileItemInfo& r, bool child) {
        return QStringList{child ? "  " : "", QString::number(r.id), QString::number(r.account_id),
                           QString::number(r.show_id), QString::number(r.file_id),
                           QString::number(r.order_num), r.path, r.nick_name, r.cover_path,
                           QString::number(r.duration), QString::number(r.seconds_local), r.folder_path,
                           QString::number(r.is_exist), QString::number(r.is_video),
                           QString::number(r.is_audio), QString::number(r.is_folder), r.folder_nick_name,
                           QString::number(r.is_link), r.uuid, QString::number(r.is_recovery), r.link_url,
                           QString::number(r.file_size), QString::number(r.play_state),
                           QString::number(r.class_id), QString::number(r.is_parent)}
            .join('|');
    };
    for (const TreeItem* top : m->root()->children()) {
        out << line(top->data()->info(), false);
        for (const TreeItem* c : top->children()) out << line(c->data()->info(), true);
    }
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QString touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path;
}

// A folder of n files under dir, as a folder import brings it.
void addFolder(PlayListCore& c, const QString& dir, int n)
{
    FileItemInfo folder = qmptest::folderRec(dir);
    QDir().mkpath(dir);
    c.addItem(folder);
    for (int i = 0; i < n; ++i) {
        FileItemInfo f = qmptest::rec(QString("clip%1.mp4").arg(i), dir);
        touch(f.path);
        c.addItem(f);
    }
}

// The child process of killedWriterLeavesAReadableFile: saves a large library
// into the given file over and over until it is killed.
int runWriterChild(const QString& fileName)
{
    Library lib;
    addFolder(lib.core(0), QFileInfo(fileName).absolutePath() + "/media", 2000);
    ProjectXml xml(&lib, &lib);
    xml.setFileName(fileName);
    for (int round = 0;; ++round) {
        lib.current = round;
        if (!xml.write()) return 3;
    }
}

// What a save does on a full disk, one case at a time: the library file in
// dir is saved, then the disk is filled (fill), then room is made (unfill).
// Lines of what happened, for the test to compare.
// "save": a small library is saved, a change is saved on the full disk and
// saved again after room is made.
// "aside": a broken library is read; its copy cannot be kept aside on the
// full disk, so nothing is saved over it; after room is made it is.
QStringList fullDiskRun(const QString& which, const QString& dir, const std::function<void()>& fill,
                        const std::function<void()>& unfill)
{
    QStringList seen;
    Library lib;
    for (int i = 0; i < 12; ++i) lib.core(0).addItem(qmptest::rec(QString("clip%1.mp4").arg(i), dir + "/media"));
    ProjectXml xml(&lib, &lib);
    xml.setFileName(dir + "/QuillMediaPlayer.xml");
    seen << QString("first saved %1").arg(xml.write());
    QByteArray before = readAll(xml.fileName());
    seen << QString("small %1").arg(before.size() > 0 && before.size() < 16384);
    if (which == "aside") {
        before.chop(before.size() / 3);
        writeFile(xml.fileName(), before);
        Library back;
        ProjectXml reader(&back, &back);
        reader.setFileName(xml.fileName());
        seen << QString("complete %1").arg(reader.read() && reader.readComplete());
        fill();
        seen << QString("full saved %1").arg(reader.write());
        seen << QString("told why %1").arg(reader.errorString().contains("无法备份"));
        seen << QString("old file kept %1").arg(readAll(xml.fileName()) == before);
        seen << "files " + QDir(dir).entryList({"QuillMediaPlayer*"}, QDir::Files).join(' ');
        unfill();
        seen << QString("retry saved %1").arg(reader.write());
        seen << QString("kept aside %1").arg(readAll(reader.keptAsidePath()) == before);
        return seen;
    }
    fill();
    lib.core(0).addItem(qmptest::rec("clip-new.mp4", dir + "/media"));
    seen << QString("full saved %1").arg(xml.write());
    seen << "error " + xml.errorString();
    seen << QString("old file kept %1").arg(readAll(xml.fileName()) == before);
    unfill();
    seen << QString("retry saved %1").arg(xml.write());
    seen << QString("change in file %1").arg(readAll(xml.fileName()).contains("clip-new.mp4"));
    return seen;
}

// The child of fullDiskKeepsTheLibrary: dir is a small file system of its
// own, filled with one file until the disk refuses more.
int runFullDiskChild(const QString& which, const QString& dir)
{
    const QString filler = dir + "/filler";
    auto fill = [&] {
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
        const QByteArray block(4096, 'x');
        while (f.write(block) > 0) {}
    };
    auto unfill = [&] { QFile::remove(filler); };
    std::printf("%s\n", qPrintable(fullDiskRun(which, dir, fill, unfill).join('\n')));
    return 0;
}

} // namespace

class TestProjectXml : public QObject
{
    Q_OBJECT
    Messages messages;
    QTemporaryDir tmp;
    QString file() const { return tmp.path() + "/QuillMediaPlayer.xml"; }

    std::unique_ptr<ProjectXml> xmlFor(Library& lib)
    {
        std::unique_ptr<ProjectXml> x(new ProjectXml(&lib, &lib));
        x->setFileName(file());
        return x;
    }

private slots:
    void initTestCase()
    {
        setUserMessageSink(&messages);
        QVERIFY(tmp.isValid());
    }
    void init()
    {
        messages.shown.clear();
        QFile::remove(file());
    }
    void cleanupTestCase() { setUserMessageSink(nullptr); }

    void defaultFileIsInTheDataDirectory()
    {
        const QString name = ProjectXml::defaultFileName();
        QVERIFY(name.endsWith("/QuillMediaPlayer/QuillMediaPlayer.xml"));
        QVERIFY(name.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }

    void emptyLibraryIsWrittenByteForByte()
    {
        Library lib;
        QVERIFY(xmlFor(lib)->write());
        const QByteArray expected =
            "<QuillMediaPlayer Version=\"1.0.0\">\r\n"
            "  <PlayListTreeWidgets>\r\n"
            "    <PlayListTreeWidget class_id=\"0\" class_name=\"\xe9\xbb\x98\xe8\xae\xa4\xe5\x88\x86\xe7\xb1\xbb\"/>\r\n"
            "  </PlayListTreeWidgets>\r\n"
            "  <HistoryTreeWidget/>\r\n"
            "  <Others>\r\n"
            "    <classify_id>0</classify_id>\r\n"
            "    <sort_type>1</sort_type>\r\n"
            "    <is_cover>false</is_cover>\r\n"
            "  </Others>\r\n"
            "</QuillMediaPlayer>\r\n";
        QCOMPARE(readAll(file()), expected);
        // It holds link keys: readable by its owner only.
        QCOMPARE(QFile::permissions(file()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    void recordIsWrittenAsTwentyTwoElementsInOrder()
    {
        Library lib;
        FileItemInfo r = qmptest::rec("a.mp4", "");
        r.path = touch(tmp.path() + "/a.mp4");
        r.uuid = "{u}";
        r.play_state = 2;
        r.file_size = 5000000000LL;
        r.duration = -3;
        r.seconds_local = 4000000000u;
        lib.core(0).addItem(r);
        QVERIFY(xmlFor(lib)->write());
        const QByteArray bytes = readAll(file());
        const QByteArray expected =
            "    <PlayListTreeWidget class_id=\"0\" class_name=\"\xe9\xbb\x98\xe8\xae\xa4\xe5\x88\x86\xe7\xb1\xbb\">\r\n"
            "      <parent>\r\n"
            "        <info>\r\n"
            "          <id>-1</id>\r\n"
            "          <account_id>-1</account_id>\r\n"
            "          <show_id>-1</show_id>\r\n"
            "          <file_id>-1</file_id>\r\n"
            "          <order_num>0</order_num>\r\n"
            "          <path>" + r.path.toUtf8() + "</path>\r\n"
            "          <nick_name>a.mp4</nick_name>\r\n"
            "          <cover_path></cover_path>\r\n"
            "          <duration>-3</duration>\r\n"
            "          <seconds_local>4000000000</seconds_local>\r\n"
            "          <folder_path></folder_path>\r\n"
            "          <is_exist>true</is_exist>\r\n"
            "          <is_video>true</is_video>\r\n"
            "          <is_audio>false</is_audio>\r\n"
            "          <is_folder>false</is_folder>\r\n"
            "          <folder_nick_name></folder_nick_name>\r\n"
            "          <is_link>false</is_link>\r\n"
            "          <uuid>{u}</uuid>\r\n"
            "          <is_recovery>false</is_recovery>\r\n"
            "          <link_url></link_url>\r\n"
            "          <file_size>5000000000</file_size>\r\n"
            "          <play_state>1</play_state>\r\n"
            "        </info>\r\n"
            "        <child/>\r\n"
            "      </parent>\r\n"
            "    </PlayListTreeWidget>\r\n";
        QVERIFY2(bytes.contains(expected), bytes.constData());
    }

    void roundTripKeepsEverything()
    {
        Library lib;
        const QString media = tmp.path() + "/media <&> \"q\" 'a'";
        // Default classification: a folder, a single file in play state 2,
        // a link folder with its files.
        addFolder(lib.core(0), media + "/电影", 3);
        FileItemInfo single = qmptest::rec("été & <b>.mkv");
        single.path = touch(media + "/été & <b>.mkv");
        single.play_state = 2;
        single.file_size = 9876543210123LL;
        single.duration = 7322;
        single.seconds_local = 4294967295u;
        single.is_recovery = true;
        single.cover_path = "/tmp/x]]>y.jpg";
        lib.core(0).addItem(single);
        FileItemInfo link = qmptest::folderRec("链接 <1>", true);
        link.link_url = "abc&def=1";
        link.id = 11;
        link.account_id = 2147483647;
        link.show_id = -2147483647 - 1;
        const QModelIndex linkRow = lib.core(0).model()->appendItem(new TreeItemDataImpl(link));
        FileItemInfo lf = qmptest::rec("云 file.mp4");
        lf.is_link = true;
        lf.link_url = link.link_url;
        lf.file_id = 99;
        lib.core(0).model()->appendItem(new TreeItemDataImpl(lf), linkRow);
        // A file whose name XML cannot hold as text: control characters and
        // a carriage return.
        FileItemInfo odd = qmptest::rec(QString("bell\x07") + "cr\r" + "tab\t.mp4");
        odd.path = touch(media + "/" + odd.nick_name);
        lib.core(0).addItem(odd);

        // A second classification with an awkward name and a nested folder.
        lib.names[5] = "Séries \"&\" <x>\x01";
        addFolder(lib.core(5), media + "/series", 2);
        lib.history << QStringList{"5", "{h1}", "été & <b>.mkv", "2026-01-02 03:04:05"}
                    << QStringList{"0", "{h2}", "line\nbreak", "not a date"};
        lib.current = 5;
        lib.sort = 3;
        lib.cover = true;

        QVERIFY(xmlFor(lib)->write());
        Library back;
        auto x = xmlFor(back);
        QVERIFY(x->read());
        QVERIFY(x->readComplete());

        QCOMPARE(back.names, lib.names);
        QCOMPARE(back.history, lib.history);
        QCOMPARE(back.calls.mid(back.calls.size() - 3), (QStringList{"sort 3", "cover 1", "select 5"}));
        // Document order: classification 0's list, then 5 announced and
        // listed, then the history, then the settings.
        QCOMPARE(back.calls.mid(0, 3), (QStringList{"list 0 8", QString("addClassify 5 ") + lib.names[5], "list 5 3"}));

        for (int id : {0, 5}) {
            QStringList want = dump(lib.core(id).model());
            // Stored play state 2 comes back as 1; records read carry their
            // classification and their place in the tree.
            for (QString& l : want) {
                QStringList f = l.split('|');
                if (f[22] == "2") f[22] = "1";
                f[23] = QString::number(id);
                f[24] = QString::number(f[0].isEmpty());
                l = f.join('|');
            }
            QCOMPARE(dump(back.core(id).model()), want);
        }
        // The awkward file is found on disk again under its exact name.
        QVERIFY(back.core(0).findByUuid(odd.uuid).isValid());

        // Writing what was read gives the same bytes.
        const QByteArray first = readAll(file());
        QVERIFY(x->write());
        QCOMPARE(readAll(file()), first);
    }

    // A row keeps in memory only what it cannot make again (the cover by the
    // thumbnail rule, the name from the path, the uuid as bytes): every
    // shape of a field, the one the rule makes and the ones it does not,
    // comes back from the file exactly.
    void compactRowsKeepEveryField_data()
    {
        QTest::addColumn<QString>("name");     // the file's name on disk
        QTest::addColumn<QString>("nick");     // empty: the file's name
        QTest::addColumn<QString>("cover");    // "rule": thumbnailPath(path)
        QTest::addColumn<QString>("uuid");     // empty: a new one
        QTest::addColumn<bool>("keepsFolded"); // a folded name is kept
        QTest::addColumn<QString>("found");    // a find text that finds it

        QTest::newRow("all by rule") << "Show.S01E01.mkv" << "" << "rule" << "" << false << "s01e01";
        QTest::newRow("name of its own") << "b.mkv" << "片名 Title" << "rule" << "" << false << "title";
        QTest::newRow("cover elsewhere") << "c.mkv" << "" << "/tmp/elsewhere.jpg" << "" << false << "c.mkv";
        QTest::newRow("cover no text") << "d.mkv" << "" << "" << "" << false << "d";
        QTest::newRow("cover of another path") << "e.mkv" << "" << "other" << "" << false << "e";
        QTest::newRow("uuid upper case") << "f.mkv" << "" << "rule" << "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"
                                         << false << "f";
        QTest::newRow("uuid not one") << "g.mkv" << "" << "rule" << "{g}" << false << "g";
        QTest::newRow("full-width name") << "ＡＢＣ第1集.mp4" << "" << "rule" << "" << true << "abc";
        QTest::newRow("accents") << "Été À.mp4" << "" << "rule" << "" << false << "été à";
    }

    void compactRowsKeepEveryField()
    {
        QFETCH(QString, name);
        QFETCH(QString, nick);
        QFETCH(QString, cover);
        QFETCH(QString, uuid);
        QFETCH(bool, keepsFolded);
        QFETCH(QString, found);
        const QString dir = tmp.path() + "/compact";
        FileItemInfo r = qmptest::rec(name, dir);
        r.path = touch(dir + "/" + name);
        if (!nick.isEmpty()) r.nick_name = nick;
        r.folder_path.clear();
        if (cover == "rule") r.cover_path = thumbnailPath(r.path);
        else if (cover == "other") r.cover_path = thumbnailPath(r.path + ".old");
        else r.cover_path = cover;
        if (!uuid.isEmpty()) r.uuid = uuid;
        r.id = -7;
        r.account_id = 8;
        r.show_id = 2147483647;
        r.file_id = -2147483647 - 1;
        r.order_num = -1;
        r.duration = 123456789012LL;
        r.seconds_local = 4294967295u;
        r.file_size = 1LL << 40;
        r.is_recovery = true;
        r.is_audio = true;
        r.is_video = false;
        r.play_state = 1;
        r.class_id = 0;
        r.is_parent = true;
        r.link_url = "not & a link";
        r.folder_nick_name = "shared <name>";
        const TreeItemDataImpl row(r);
        QCOMPARE(row.keepsFoldedName(), keepsFolded);

        Library lib;
        lib.core(0).addItems({r});
        QVERIFY(xmlFor(lib)->write());
        Library back;
        QVERIFY(xmlFor(back)->read());
        QCOMPARE(dump(back.core(0).model()), dump(lib.core(0).model()));
        const FileItemInfo got = back.core(0).model()->dataObject(back.core(0).model()->index(0, 0))->info();
        QCOMPARE(got.cover_path, r.cover_path);
        QCOMPARE(got.nick_name, r.nick_name);
        QCOMPARE(got.uuid, r.uuid);
        QCOMPARE(got.path, r.path);
        QCOMPARE(got.link_url, r.link_url);
        QCOMPARE(got.folder_nick_name, r.folder_nick_name);

        // The name is found as the fold finds it, whichever way it is kept.
        QCOMPARE(back.core(0).findProxy()->setFindText(found), true);
        QCOMPARE(back.core(0).findProxy()->rowCount(), 1);
        back.core(0).findProxy()->setFindText("zzz-not-there");
        QCOMPARE(back.core(0).findProxy()->rowCount(), 0);
    }

    // Rows written the plain way are read straight from the file's bytes;
    // whatever a file holds, that gives what the XML reader alone makes of
    // it. A written library (names with entities, non-ASCII, four-byte
    // characters, tabs, newlines, a carriage return, a row in an empty
    // folder, a link) is read whole, cut short at every byte and with bytes
    // replaced one by one, each time both ways.
    void plainRowsReadAsTheXmlReaderDoes()
    {
        Library lib;
        const QString media = tmp.path() + "/plainrows";
        addFolder(lib.core(0), media + "/folder", 3);
        const QStringList names{"a&b<c>\"d'e.mp4", QString::fromUtf8("默认 \xf0\x9f\x8e\xac\xc2\x85.mkv"),
                                "tab\there.avi", "line\nbreak.mp4", "x]]>y.mp4"};
        for (const QString& n : names) {
            FileItemInfo f = qmptest::rec(n);
            f.path = touch(media + "/" + n);
            lib.core(0).addItem(f);
        }
        lib.core(0).addItem(qmptest::folderRec(media + "/empty"));
        QDir().mkpath(media + "/empty");
        lib.core(0).addItem(qmptest::folderRec("https://example.com/s/abc?x=1&y=2", true));
        lib.names[3] = "three & <3>";
        addFolder(lib.core(3), media + "/other", 2);
        FileItemInfo cr = qmptest::rec("carriage\rreturn.mp4");
        cr.path = touch(media + "/" + cr.nick_name);
        lib.core(3).addItem(cr);
        addFolder(lib.core(3), media + "/after", 1);
        lib.history << QStringList{"0", "{h}", "h & i", "d"};
        lib.current = 3;
        lib.sort = 2;
        QVERIFY(xmlFor(lib)->write());
        const QByteArray original = readAll(file());

        // What one read gives, rows masked where the reader made a uuid up.
        auto readOnce = [&](const QByteArray& bytes, bool plain) {
            writeFile(file(), bytes);
            ProjectXml::setPlainRowReading(plain);
            Library back;
            auto x = xmlFor(back);
            const bool ok = x->read();
            ProjectXml::setPlainRowReading(true);
            QStringList seen = back.calls;
            seen << QString("ok %1 complete %2").arg(ok).arg(x->readComplete());
            for (const auto& c : back.cores) {
                seen << QString("classification %1").arg(c.first);
                for (QString line : dump(c.second->model())) {
                    QStringList f = line.split('|');
                    if (!bytes.contains(f[18].toUtf8())) f[18] = "(new)";
                    seen << f.join('|');
                }
            }
            for (const QStringList& h : back.history) seen << h.join('|');
            return seen;
        };
        const qint64 plainBefore = ProjectXml::plainRowsRead();
        const QStringList whole = readOnce(original, true);
        // Every row of the first classification was read straight.
        QVERIFY2(ProjectXml::plainRowsRead() - plainBefore >= lib.core(0).model()->rowCount() + 3,
                 qPrintable(QString::number(ProjectXml::plainRowsRead() - plainBefore)));
        QCOMPARE(whole, readOnce(original, false));
        QCOMPARE(whole.filter(QRegularExpression("^  ")).size(), 3 + 2 + 1);

        // Start tags of a classification that are not what they seem: an
        // empty one with a row after it (not its row), a '>' in a quoted
        // name, one in a comment, one split over lines.
        const int from = original.indexOf("<parent>");
        const QByteArray row = original.mid(from, original.indexOf("</parent>", from) + 9 - from);
        const QByteArray root = "<QuillMediaPlayer Version=\"1.0.0\"><PlayListTreeWidgets>";
        const QByteArray end = "</PlayListTreeWidgets></QuillMediaPlayer>";
        for (const QByteArray& bytes :
             {root + "<PlayListTreeWidget class_id=\"0\"/>" + row + "<PlayListTreeWidget class_id=\"4\">" + row +
                  "</PlayListTreeWidget>" + end,
              root + "<PlayListTreeWidget class_id=\"4\" class_name=\"a>b\">" + row + "</PlayListTreeWidget>" + end,
              root + "<!-- <PlayListTreeWidget class_id=\"9\"> -->" + row + "<PlayListTreeWidget class_id=\"4\">" +
                  row + "</PlayListTreeWidget>" + end,
              root + "<PlayListTreeWidget\r\n class_id=\"4\"\r\n>" + row + row + "</PlayListTreeWidget>" + end})
            QCOMPARE(readOnce(bytes, true), readOnce(bytes, false));

        // Cut and changed at every fourth byte of the first record, then in
        // longer steps.
        const int dense = original.indexOf("</info>") + 7;
        QVERIFY(dense > 7);
        const char replacements[] = {'<', '&', '\r', '\x01', ' ', '/', '>', ']', '\t'};
        int cases = 0;
        for (int at = 0; at < original.size(); at += at < dense ? 4 : 53) {
            const QByteArray cut = original.left(at);
            QByteArray changed = original;
            // (Part of a character beyond ASCII is left: the XML reader
            // stops at the start of the piece it was given then, below.)
            if (uchar(original.at(at)) < 0x80) changed[at] = replacements[at % int(sizeof replacements)];
            for (const QByteArray& bytes : {cut, changed}) {
                const QString where = QString("%1 at %2\n").arg(&bytes == &cut ? "cut" : "changed").arg(at);
                QCOMPARE(where + readOnce(bytes, true).join('\n'), where + readOnce(bytes, false).join('\n'));
                ++cases;
            }
        }
        QVERIFY(cases > 400);

        // A byte that is not UTF-8 ends the reading at its row; the rows
        // before it are kept, and the file is kept aside.
        QByteArray broken = original;
        const int bad = broken.indexOf("\xf0\x9f\x8e\xac");
        QVERIFY(bad > 0);
        broken[bad + 1] = '\xff';
        const QStringList kept = readOnce(broken, true);
        QCOMPARE(kept.mid(0, 2), (QStringList{"list 0 5", "ok 1 complete 0"}));
        messages.shown.clear();
    }

    // A large classification reaches the sink in several runs, each
    // beginning with a top-level row, so a folder's files always come with
    // their folder; the lists end up as one hand-over would make them.
    void largeLibraryArrivesInRunsOfWholeFolders()
    {
        Library lib;
        const QString media = tmp.path() + "/runs";
        addFolder(lib.core(0), media + "/a", 5000);
        addFolder(lib.core(0), media + "/b", 4000); // the first run's end falls in here
        addFolder(lib.core(0), media + "/c", 10);
        for (int i = 0; i < 700; ++i) {
            FileItemInfo f = qmptest::rec(QString("single%1.mp4").arg(i));
            f.path = touch(media + "/" + f.nick_name);
            lib.core(0).addItem(f);
        }
        QVERIFY(xmlFor(lib)->write());
        Library back;
        const qint64 plainBefore = ProjectXml::plainRowsRead();
        QVERIFY(xmlFor(back)->read());
        // Written the plain way, every row is read straight from the bytes,
        // up to the file's last one.
        QCOMPARE(ProjectXml::plainRowsRead() - plainBefore, qint64(5001 + 4001 + 11 + 700));
        const QStringList lists = back.calls.filter(QRegularExpression("^list 0 "));
        QVERIFY2(lists.size() > 1, qPrintable(lists.join(", ")));
        int total = 0;
        for (const QString& l : lists) total += l.section(' ', 2).toInt();
        QCOMPARE(total, 5001 + 4001 + 11 + 700);
        QVERIFY(!back.runStartsInsideAFolder);
        QStringList want = dump(lib.core(0).model());
        for (QString& l : want) {
            QStringList f = l.split('|');
            f[23] = "0";
            f[24] = QString::number(f[0].isEmpty());
            l = f.join('|');
        }
        QCOMPARE(dump(back.core(0).model()), want);
    }

    // What the file holds is handed over in the file's order, also when the
    // history comes first and spans several runs, and settings sit between.
    void sinkCallsFollowTheFile()
    {
        QByteArray history;
        QStringList expected;
        for (int i = 0; i < 2500; ++i) {
            history += "<HistoryTreeWidgetItem><path>h" + QByteArray::number(i) + "</path></HistoryTreeWidgetItem>";
            expected << QString("history h%1").arg(i);
        }
        const QByteArray info = "<info><path>/nowhere/x.mp4</path><is_link>true</is_link></info>";
        writeFile(file(), "<R><HistoryTreeWidget>" + history + "</HistoryTreeWidget>"
                          "<PlayListTreeWidgets><PlayListTreeWidget class_id=\"0\"><parent>" + info +
                          "</parent></PlayListTreeWidget></PlayListTreeWidgets>"
                          "<Others><sort_type>2</sort_type></Others>"
                          "<PlayListTreeWidgets><PlayListTreeWidget class_id=\"4\" class_name=\"Four\"><parent>" +
                          info + "</parent><parent>" + info + "</parent></PlayListTreeWidget></PlayListTreeWidgets>"
                          "<HistoryTreeWidget><HistoryTreeWidgetItem><path>last</path></HistoryTreeWidgetItem>"
                          "</HistoryTreeWidget></R>");
        expected << "list 0 1" << "sort 2" << "cover 0" << "select 0" << "addClassify 4 Four" << "list 4 2"
                 << "history last";
        Library lib;
        QVERIFY(xmlFor(lib)->read());
        QCOMPARE(lib.calls, expected);
    }

    // The player starts reading its library while it builds its window; the
    // read that follows takes over that work instead of reading again. A
    // read ahead of another file is not used, and one dropped ends.
    void readAheadIsTakenOver()
    {
        const QString media = tmp.path() + "/ahead";
        Library first;
        addFolder(first.core(0), media + "/first", 3000); // long enough to be caught reading
        QVERIFY(xmlFor(first)->write());
        const QString other = tmp.path() + "/other.xml";
        QVERIFY(QFile::copy(file(), other));
        Library second;
        addFolder(second.core(0), media + "/second", 2);
        const QString replacement = tmp.path() + "/replacement.xml";
        {
            auto x = xmlFor(second);
            x->setFileName(replacement);
            QVERIFY(x->write());
        }
        // Whether this process has the file open now.
        const QString target = QFileInfo(file()).canonicalFilePath();
        auto openHere = [&] {
            const QFileInfoList fds = QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files);
            for (const QFileInfo& fd : fds)
                if (fd.symLinkTarget() == target) return true;
            return false;
        };
        ProjectXml::readAhead(file());
        QElapsedTimer clock;
        clock.start();
        bool caught = false;
        while (!caught && clock.elapsed() < 10000) caught = openHere();
        QVERIFY2(caught, "the read ahead never opened the file");
        // Replaced while being read: the read ahead goes on with what it opened.
        QVERIFY(QFile::remove(file()));
        QVERIFY(QFile::rename(replacement, file()));
        Library back;
        QVERIFY(xmlFor(back)->read());
        QCOMPARE(back.core(0).model()->rowCount(), 1);
        QCOMPARE(back.core(0).model()->rowCount(back.core(0).model()->index(0, 0)), 3000);

        // Another file read ahead: not used; dropped, it ends.
        ProjectXml::readAhead(other);
        Library again;
        QVERIFY(xmlFor(again)->read());
        QCOMPARE(again.core(0).model()->rowCount(again.core(0).model()->index(0, 0)), 2);
        ProjectXml::dropReadAhead();
    }

    // A library path that is a pipe or a folder is not read (reading a pipe
    // would never end) and nothing is kept aside; a save never replaces a
    // pipe, a folder or a device a link points at.
    void onlyRegularFilesAreRead()
    {
        {
            // A link to a pipe elsewhere: the link and the pipe stay.
            const QString pipe = tmp.path() + "/elsewhere.fifo";
            QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
            QVERIFY(QFile::link(pipe, file()));
            Library lib;
            auto x = xmlFor(lib);
            QVERIFY(!x->read());
            QVERIFY(!x->write());
            QVERIFY(!x->errorString().isEmpty());
            QVERIFY(QFileInfo(file()).isSymLink());
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(pipe).constData(), &st) == 0);
            QVERIFY(S_ISFIFO(st.st_mode));
            QVERIFY(QFile::remove(file()));
            QVERIFY(QFile::remove(pipe));
        }
        QVERIFY(mkfifo(QFile::encodeName(file()).constData(), 0600) == 0);
        Library lib;
        auto x = xmlFor(lib);
        QVERIFY(!x->read());
        QVERIFY(x->readComplete());
        QVERIFY(QFile::remove(file()));
        QVERIFY(QDir().mkdir(file()));
        QVERIFY(!x->read());
        QVERIFY(x->readComplete());
        QVERIFY(!x->write());
        QVERIFY(QFileInfo(file()).isDir());
        QVERIFY(QDir().rmdir(file()));
        QVERIFY(lib.calls.isEmpty());
    }

    void handWrittenFile()
    {
        const QString dir = tmp.path() + "/hand";
        const QString there = touch(dir + "/there.mp4");
        const QByteArray info = "<info><unknown><deep/></unknown><path>" + there.toUtf8() +
                                "</path><nick_name>n<b>ignored</b>x</nick_name><is_link>TRUE</is_link>"
                                "<is_video>true</is_video><order_num>x12</order_num>"
                                "<file_size>123456789012</file_size></info>";
        writeFile(file(),
                  "<?xml version=\"1.0\"?>\n<AnyRoot>\n<Skipped><PlayListTreeWidgets/></Skipped>"
                  "<PlayListTreeWidgets>"
                  "<PlayListTreeWidget class_id=\"0\" class_name=\"My Default\"><parent>" + info +
                  "<child/></parent></PlayListTreeWidget>"
                  "<Other/>"
                  "<PlayListTreeWidget class_id=\"3\" class_name=\"Three\"><parent>" + info + "</parent></PlayListTreeWidget>"
                  "<PlayListTreeWidget class_id=\"3\" class_name=\"Again\"><junk/><parent>" + info + "</parent></PlayListTreeWidget>"
                  "<PlayListTreeWidget class_name=\"no id\"><parent>" + info + "</parent></PlayListTreeWidget>"
                  "</PlayListTreeWidgets>"
                  "<HistoryTreeWidget><HistoryTreeWidgetItem><uuid>{u}</uuid><x/><path>p</path></HistoryTreeWidgetItem>"
                  "<Nope/></HistoryTreeWidget>"
                  "</AnyRoot>\n");
        Library lib;
        auto x = xmlFor(lib);
        QVERIFY(x->read());
        // Read as far as it goes; what this version does not know is kept
        // aside at the next save.
        QVERIFY(!x->readComplete());
        // Id 0 keeps being the default under the stored name; a repeated id
        // is announced once and gets the rows of both; no settings stored,
        // none applied.
        QCOMPARE(lib.calls, (QStringList{"renameDefault My Default", "list 0 1", "addClassify 3 Three",
                                         "list 3 1", "list 3 1", "list 0 1", "history p"}));
        QCOMPARE(lib.names.value(0), QString("My Default"));
        QCOMPARE(lib.core(3).model()->rowCount(), 2);
        QCOMPARE(lib.core(0).model()->rowCount(), 2);
        QCOMPARE(lib.history, (QList<QStringList>{{"", "{u}", "p", ""}}));
        TreeItemDataImpl* d = lib.core(0).model()->dataObject(lib.core(0).model()->index(0, 0));
        const FileItemInfo r = d->info();
        QCOMPARE(r.nick_name, QString("nx"));
        QVERIFY(!r.is_link);
        QVERIFY(r.is_video);
        QCOMPARE(r.order_num, 0);
        QCOMPARE(r.file_size, 123456789012LL);
        QVERIFY(!r.uuid.isEmpty()); // a row without a uuid is given one
        QVERIFY(r.uuid != lib.core(3).model()->dataObject(lib.core(3).model()->index(0, 0))->uuid());
    }

    // Texts split by entities, comments and CDATA sections are read whole,
    // also in number fields; rows of one folder keep their own folder texts.
    void elementTextsAreReadWhole()
    {
        const QString dir = tmp.path() + "/whole";
        const QString a = touch(dir + "/a.mp4"), b = touch(dir + "/b.mp4");
        auto info = [](const QString& path, const QByteArray& folder, const QByteArray& rest) {
            return "<info><path>" + path.toUtf8() + "</path><folder_path>" + folder + "</folder_path>" + rest +
                   "</info>";
        };
        writeFile(file(),
                  "<QuillMediaPlayer><PlayListTreeWidgets><PlayListTreeWidget class_id=\"0\"><parent>" +
                      info(a, "f&amp;1", "<nick_name>a&amp;b<!-- c -->c<![CDATA[<d>]]></nick_name>"
                                         "<duration><!--x-->6<?pi?>1</duration><is_video>tr<!---->ue</is_video>") +
                      "<child>" + info(b, "f&amp;1", "") + info(b, "f2", "<nick_name></nick_name>") +
                      "</child></parent></PlayListTreeWidget></PlayListTreeWidgets></QuillMediaPlayer>");
        Library lib;
        auto x = xmlFor(lib);
        QVERIFY(x->read());
        const TreeModel* m = lib.core(0).model();
        const FileItemInfo top = m->dataObject(m->index(0, 0))->info();
        QCOMPARE(top.nick_name, QString("a&bc<d>"));
        QCOMPARE(top.duration, int64_t(61));
        QVERIFY(top.is_video);
        QCOMPARE(top.folder_path, QString("f&1"));
        const QModelIndex parent = m->index(0, 0);
        QCOMPARE(m->rowCount(parent), 2);
        QCOMPARE(m->dataObject(m->index(0, 0, parent))->info().folder_path, QString("f&1"));
        QCOMPARE(m->dataObject(m->index(1, 0, parent))->info().folder_path, QString("f2"));
        QVERIFY(m->dataObject(m->index(1, 0, parent))->info().nick_name.isEmpty());
    }

    // A document this version cannot fully take in (another program's, or
    // one a later version wrote, with an element or attribute more) is read
    // as far as it goes and kept aside before the first save over it, as a
    // broken one; what this version writes is fully taken in (see
    // roundTripKeepsEverything).
    void notFullyUnderstoodIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("understood");
        auto doc = [&](const QByteArray& root, const QByteArray& rootAttrs, const QByteArray& classAttrs,
                       const QByteArray& inInfo, const QByteArray& rest) {
            return "<" + root + rootAttrs + "><PlayListTreeWidgets><PlayListTreeWidget class_id=\"0\"" + classAttrs +
                   "><parent><info><path>/m/a.mp4</path>" + inInfo + "</info><child/></parent></PlayListTreeWidget>"
                   "</PlayListTreeWidgets>" + rest + "</" + root + ">";
        };
        const QByteArray q = "QuillMediaPlayer";
        QTest::newRow("as this version writes it") << doc(q, " Version=\"1.0.0\"", "", "<nick_name>a</nick_name>",
                                                          "<Others><classify_id>0</classify_id></Others>")
                                                  << true;
        QTest::newRow("foreign root") << doc("Playlist", "", "", "", "") << false;
        QTest::newRow("root in a namespace") << doc(q, " xmlns=\"urn:other\"", "", "", "") << false;
        QTest::newRow("newer version") << doc(q, " Version=\"2.0.0\"", "", "", "") << false;
        QTest::newRow("root attribute added") << doc(q, " Version=\"1.0.0\" sync=\"on\"", "", "", "") << false;
        QTest::newRow("record element added") << doc(q, "", "", "<rating>5</rating>", "") << false;
        QTest::newRow("element inside a text") << doc(q, "", "", "<nick_name>a<i>b</i></nick_name>", "") << false;
        QTest::newRow("text attribute added") << doc(q, "", "", "<nick_name lang=\"fr\">a</nick_name>", "") << false;
        QTest::newRow("classification attribute added") << doc(q, "", " color=\"red\"", "", "") << false;
        QTest::newRow("settings element added")
            << doc(q, "", "", "", "<Others><classify_id>0</classify_id><volume>3</volume></Others>") << false;
        QTest::newRow("history element added")
            << doc(q, "", "", "", "<HistoryTreeWidget><HistoryTreeWidgetItem><path>p</path><speed>2</speed>"
                                  "</HistoryTreeWidgetItem></HistoryTreeWidget>") << false;
        QTest::newRow("section added") << doc(q, "", "", "", "<Bookmarks><b/></Bookmarks>") << false;
    }
    void notFullyUnderstoodIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, understood);
        writeFile(file(), bytes);
        Library lib;
        auto x = xmlFor(lib);
        QVERIFY(x->read());
        QCOMPARE(x->readComplete(), understood);
        // Read as far as it goes.
        QVERIFY2(lib.calls.contains("list 0 1"), qPrintable(lib.calls.join(", ")));
        QVERIFY(messages.shown.isEmpty());
        if (understood) {
            QVERIFY(x->write());
            QVERIFY(x->keptAsidePath().isEmpty());
            QVERIFY(messages.shown.isEmpty());
            return;
        }
        // Before the first save over it: the original kept, the user told.
        QVERIFY(x->write());
        QCOMPARE(readAll(x->keptAsidePath()), bytes);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.shown.first().contains(QDir::toNativeSeparators(x->keptAsidePath())));
        QFile::remove(x->keptAsidePath());
        // What was written now is this version's own.
        Library back;
        auto y = xmlFor(back);
        QVERIFY(y->read());
        QVERIFY(y->readComplete());
    }

    void settingsAreCheckedBeforeUse()
    {
        writeFile(file(), "<r><Others><sort_type>9</sort_type><is_cover>True</is_cover>"
                          "<classify_id>4</classify_id></Others></r>");
        Library lib;
        QVERIFY(xmlFor(lib)->read());
        QCOMPARE(lib.calls, (QStringList{"sort 1", "cover 0", "select 4"}));
    }

    void missingOrEmptyFileGivesDefaults()
    {
        for (const QByteArray& content : {QByteArray(), QByteArray("  \r\n")}) {
            QFile::remove(file());
            if (!content.isNull()) writeFile(file(), content);
            Library lib;
            auto x = xmlFor(lib);
            QVERIFY(!x->read());
            QVERIFY(lib.calls.isEmpty());
            QVERIFY(x->readComplete()); // nothing there to keep
            QVERIFY(x->write());
            QVERIFY(x->keptAsidePath().isEmpty());
            QVERIFY(messages.shown.isEmpty());
            QVERIFY(readAll(file()).startsWith("<QuillMediaPlayer"));
        }
    }

    void syntaxErrorKeepsWhatWasReadAndTheOriginal()
    {
        Library lib;
        addFolder(lib.core(0), tmp.path() + "/broken", 4);
        lib.names[1] = "one";
        addFolder(lib.core(1), tmp.path() + "/broken1", 2);
        lib.history << QStringList{"0", "{h}", "h", "d"};
        QVERIFY(xmlFor(lib)->write());
        // Cut the document inside classification 0's third file.
        QByteArray bytes = readAll(file());
        int cut = -1;
        for (int i = 0; i < 4; ++i) cut = bytes.indexOf("<info>", cut + 1);
        bytes = bytes.left(cut) + "<info><path>oops</pa";
        writeFile(file(), bytes);

        Library back;
        auto x = xmlFor(back);
        QVERIFY(x->read());
        QVERIFY(!x->readComplete());
        // The folder and its first two files are handed over; nothing after
        // (the record cut in the middle names no file on disk).
        QCOMPARE(back.calls, (QStringList{"list 0 3"}));
        QCOMPARE(back.core(0).model()->rowCount(back.core(0).model()->index(0, 0)), 2);

        // The first save keeps the original aside and says where, once.
        QVERIFY(x->write());
        const QString aside = x->keptAsidePath();
        QVERIFY(!aside.isEmpty());
        QCOMPARE(QFileInfo(aside).absolutePath(), tmp.path());
        QVERIFY(QFileInfo(aside).fileName().startsWith("QuillMediaPlayer-"));
        QCOMPARE(readAll(aside), bytes);
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.shown.first().contains(QDir::toNativeSeparators(aside)));
        QVERIFY(x->write());
        QVERIFY(x->keptAsidePath().isEmpty());
        QCOMPARE(messages.shown.size(), 1);
        QFile::remove(aside);

        // Garbage without a root element is kept too.
        writeFile(file(), "not xml at all");
        Library none;
        auto y = xmlFor(none);
        QVERIFY(!y->read());
        QVERIFY(!y->readComplete());
        QVERIFY(y->write());
        QCOMPARE(readAll(y->keptAsidePath()), QByteArray("not xml at all"));
        QFile::remove(y->keptAsidePath());
    }

    void negativeClassificationIsKeptAside()
    {
        writeFile(file(), "<r><PlayListTreeWidgets><PlayListTreeWidget class_id=\"-1\" class_name=\"x\"/>"
                          "<PlayListTreeWidget class_id=\"2\" class_name=\"two\"/></PlayListTreeWidgets></r>");
        Library lib;
        auto x = xmlFor(lib);
        QVERIFY(x->read());
        QCOMPARE(lib.calls, (QStringList{"addClassify 2 two", "list 2 0"}));
        QVERIFY(!x->readComplete());
    }

    // A small file that would expand to gigabytes (one entity of 4,000
    // characters referenced 300,000 times), or one element's text far beyond
    // any path or name: read as an unreadable file, kept aside at the first
    // save, the program going on.
    void hostileFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE QuillMediaPlayer [<!ENTITY a \"" +
                          QByteArray(4000, 'a') + "\">]>\n<QuillMediaPlayer Version=\"1.0.0\"><PlayListTreeWidgets>"
                          "<PlayListTreeWidget class_id=\"0\" class_name=\"x\"><parent><info><path>";
        bomb.reserve(bomb.size() + 3 * 300000 + 200);
        for (int i = 0; i < 300000; ++i) bomb += "&a;";
        bomb += "</path></info><child/></parent></PlayListTreeWidget></PlayListTreeWidgets></QuillMediaPlayer>";
        QTest::newRow("entity expansion") << bomb;
        QTest::newRow("declared entity, small") << QByteArray(
            "<!DOCTYPE r [<!ENTITY n \"/m/x.mp4\">]><QuillMediaPlayer><PlayListTreeWidgets><PlayListTreeWidget "
            "class_id=\"0\"><parent><info><path>&n;</path></info></parent></PlayListTreeWidget>"
            "</PlayListTreeWidgets></QuillMediaPlayer>");
        QTest::newRow("text of 100,000 characters")
            << "<QuillMediaPlayer><PlayListTreeWidgets><PlayListTreeWidget class_id=\"0\"><parent><info><path>/m/" +
                   QByteArray(100000, 'p') + "</path></info></parent></PlayListTreeWidget></PlayListTreeWidgets>"
                   "</QuillMediaPlayer>";
    }
    void hostileFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        writeFile(file(), bytes);
        Library lib;
        auto x = xmlFor(lib);
        x->read();
        QVERIFY(!x->readComplete());
        QCOMPARE(lib.core(0).model()->rowCount(), 0);
        QVERIFY(x->write());
        QCOMPARE(readAll(x->keptAsidePath()), bytes);
        QCOMPARE(messages.shown.size(), 1);
        QFile::remove(x->keptAsidePath());
    }

    // A save in the background writes the library as it was when the save
    // began, and says so on the owner's thread; a change made meanwhile goes
    // into the next save; a save on the calling thread waits for the one
    // under way, which is told first.
    void backgroundSaveWritesWhatWasThere()
    {
        Library lib;
        addFolder(lib.core(0), tmp.path() + "/bg", 2000);
        auto x = xmlFor(lib);
        QList<bool> told;
        connect(x.get(), &ProjectXml::written, this, [&](bool ok) {
            QCOMPARE(QThread::currentThread(), thread());
            told << ok;
        });
        QVERIFY(x->startWrite());
        QVERIFY(x->isWriting());
        QVERIFY(!x->startWrite());
        lib.core(0).addItem(qmptest::rec("later.mp4", tmp.path() + "/bg2"));
        lib.current = 5;
        lib.names[3] = "three";
        QTRY_COMPARE_WITH_TIMEOUT(told, (QList<bool>{true}), 60000);
        QVERIFY(!x->isWriting());
        QByteArray bytes = readAll(file());
        QVERIFY(bytes.contains("clip1999.mp4"));
        QVERIFY(!bytes.contains("later.mp4"));
        QVERIFY(!bytes.contains("three"));
        QVERIFY(bytes.contains("<classify_id>0</classify_id>"));

        QVERIFY(x->startWrite());
        lib.history << QStringList{"0", "{h}", "after", "d"};
        QVERIFY(x->write());
        QCOMPARE(told, (QList<bool>{true, true}));
        bytes = readAll(file());
        QVERIFY(bytes.contains("later.mp4"));
        QVERIFY(bytes.contains("class_name=\"three\""));
        QVERIFY(bytes.contains("<path>after</path>"));
        QVERIFY(bytes.contains("<classify_id>5</classify_id>"));
    }

    // A large library's snapshot is taken over several turns of the event
    // loop. Rows that go or come meanwhile make it start again, so the file
    // holds every row once, as the list is when the taking ends (never a row
    // twice, never one lost); a row changed in place before it was taken is
    // saved changed. A way out meanwhile takes the rest at once.
    void snapshotTakenOverSeveralTurns()
    {
        Library lib;
        PlayListCore& c = lib.core(0);
        for (int f = 0; f < 4; ++f) addFolder(c, tmp.path() + QString("/turns%1").arg(f), 30);
        auto x = xmlFor(lib);
        x->setRowsPerTurn(20);
        QSignalSpy written(x.get(), &ProjectXml::written);
        // The stored fields (class id and place come from where a row is).
        const auto stored = [](const QStringList& rows) {
            QStringList out;
            for (const QString& row : rows) out << row.section('|', 0, -3);
            return out;
        };
        const auto reread = [this, stored] {
            Library back;
            auto r = xmlFor(back);
            r->read();
            return stored(dump(back.core(0).model()));
        };

        QVERIFY(x->startWrite());
        QVERIFY(x->isWriting());
        c.model()->removeItem(c.model()->index(1, 0));
        addFolder(c, tmp.path() + "/turns4", 3);
        const QModelIndex last = c.model()->index(2, 0);
        c.model()->dataObject(c.model()->index(29, 0, last))->set_play_state(1);
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 60000);
        QVERIFY(written.first().first().toBool());
        QCOMPARE(reread(), stored(dump(c.model())));

        // The way out while it is taken: what is there when it is called.
        QVERIFY(x->startWrite());
        c.model()->removeItem(c.model()->index(0, 0));
        x->waitForWrite();
        QCOMPARE(written.count(), 2);
        QVERIFY(!x->isWriting());
        QCOMPARE(reread(), stored(dump(c.model())));
    }

    void failedSaveIsReportedAndLeavesTheFile()
    {
        Library lib;
        QVERIFY(xmlFor(lib)->write());
        const QByteArray before = readAll(file());
        lib.current = 7;
        // The folder cannot take the new file beside the old one.
        QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::ExeOwner));
        const bool rootIgnoresPermissions = QFile(tmp.path() + "/probe").open(QIODevice::WriteOnly);
        QFile::remove(tmp.path() + "/probe");
        auto x = xmlFor(lib);
        if (!rootIgnoresPermissions) {
            QVERIFY(!x->write());
            QVERIFY(!x->errorString().isEmpty());
        }
        QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(readAll(file()), before);

        // A file name under a plain file can never be written, whoever runs.
        writeFile(tmp.path() + "/plain", "x");
        x->setFileName(tmp.path() + "/plain/QuillMediaPlayer.xml");
        QVERIFY(!x->write());
        QVERIFY(!x->errorString().isEmpty());
        QCOMPARE(readAll(tmp.path() + "/plain"), QByteArray("x"));
    }

    // A disk too full for the new file: the save fails and says why, the
    // library file stays as it was, and the save after room is made
    // succeeds. On a small file system of its own (a tmpfs in a mount
    // namespace) where the machine allows one; elsewhere a file size limit
    // cuts the writes instead.
    void fullDiskKeepsTheLibrary_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("expected"); // %1: the error of the full disk
        QTest::newRow("save") << "save"
                              << QStringList{"first saved 1", "small 1", "full saved 0", "error %1",
                                             "old file kept 1", "retry saved 1", "change in file 1"};
        QTest::newRow("broken file kept in place")
            << "aside"
            << QStringList{"first saved 1", "small 1", "complete 0", "full saved 0", "told why 1",
                           "old file kept 1", "files QuillMediaPlayer.xml", "retry saved 1", "kept aside 1"};
    }
    void fullDiskKeepsTheLibrary()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, expected);
        const QString dir = tmp.path() + "/full-" + which;
        QDir().mkpath(dir);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QMP_FULL_DISK", which);
        env.insert("QMP_FULL_DISK_DIR", dir);
        child.setProcessEnvironment(env);
        child.start("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=128k tmpfs \"$1\" && exec \"$2\"", "sh",
                                dir, QCoreApplication::applicationFilePath()});
        QStringList seen;
        QString diskFull;
        if (child.waitForFinished(120000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
            seen = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n');
            diskFull = QStringLiteral("磁盘空间不足");
        } else {
            qInfo("no file system of our own here (%s): a file size limit stands in for the full disk",
                  child.readAllStandardError().constData());
            struct rlimit old{};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            auto fill = [&] {
                struct rlimit tiny = old;
                tiny.rlim_cur = 1000;
                ::setrlimit(RLIMIT_FSIZE, &tiny);
            };
            auto unfill = [&] { ::setrlimit(RLIMIT_FSIZE, &old); };
            seen = fullDiskRun(which, dir, fill, unfill);
            unfill();
            std::signal(SIGXFSZ, oldHandler);
            diskFull = platform::errorText(EFBIG);
        }
        expected.replaceInStrings("%1", diskFull);
        QCOMPARE(seen, expected);
    }

    void killedWriterLeavesAReadableFile()
    {
        const QString dir = tmp.path() + "/kill";
        QDir().mkpath(dir);
        const QString name = dir + "/QuillMediaPlayer.xml";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QMP_LIBRARY_WRITER", name);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForStarted());
        const pid_t pid = pid_t(child.processId());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(name) || child.state() != QProcess::Running, 120000);
        QCOMPARE(child.state(), QProcess::Running);
        // Stop the writer now and then until it is caught with a new library
        // file open (the one being written, not yet in place), and kill it
        // there.
        bool caught = false;
        for (int attempt = 0; attempt < 2000 && !caught; ++attempt) {
            QThread::msleep(1 + attempt % 7);
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            const QDir fds(QString("/proc/%1/fd").arg(pid));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
                const QString target = fd.symLinkTarget();
                if (target.startsWith(dir + "/") && !target.startsWith(dir + "/media")) caught = true;
            }
            if (!caught) ::kill(pid, SIGCONT);
        }
        QVERIFY2(caught, "the writer was never caught in the middle of a save");
        ::kill(pid, SIGKILL);
        ::kill(pid, SIGCONT);
        QVERIFY(child.waitForFinished());

        Library back;
        ProjectXml x(&back, &back);
        x.setFileName(name);
        QVERIFY(x.read());
        QVERIFY(x.readComplete());
        QCOMPARE(back.core(0).model()->rowCount(back.core(0).model()->index(0, 0)), 2000);
        QVERIFY(back.calls.last().startsWith("select "));
    }
};

int main(int argc, char** argv)
{
    const QString fullDisk = qEnvironmentVariable("QMP_FULL_DISK");
    if (!fullDisk.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runFullDiskChild(fullDisk, QString::fromLocal8Bit(qgetenv("QMP_FULL_DISK_DIR")));
    }
    const QString writerFile = qEnvironmentVariable("QMP_LIBRARY_WRITER");
    if (!writerFile.isEmpty()) {
        QCoreApplication app(argc, argv);
        return runWriterChild(writerFile);
    }
    qmptest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestProjectXml tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_projectxml.moc"
