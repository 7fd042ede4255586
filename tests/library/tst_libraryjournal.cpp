// LibraryJournal: changes come back in order; a record cut short or damaged
// at the end is dropped, a damaged one with good records after it ends the
// reading there with the rest kept aside, a journal of a newer format or of
// another kind is left alone; appends after a torn end and a replacement
// keep the journal readable.
#include "library/libraryjournal.h"
#include "library/libraryrecorder.h"
#include "library/playlistcore.h"
#include "library/treeitem.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "qmptest.h"
#include "records.h"

#include <QDir>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One change of every kind, in a fixed order.
QVector<LibraryChange> everyKind()
{
    QVector<LibraryChange> all;
    LibraryChange add;
    add.kind = LibraryChange::RowAdd;
    add.classId = 3;
    add.parentUuid = "{parent}";
    add.beforeUuid = "{before}";
    add.record = qmptest::rec("片 <1>.mkv", "/media/剧");
    add.record.uuid = "{6b1d7a8e-0000-4000-8000-000000000001}";
    add.record.file_size = 1LL << 42;
    add.record.duration = -5;
    add.record.seconds_local = 4294967295u;
    add.record.play_state = 1;
    add.record.link_url = "link";
    all << add;
    LibraryChange set = add;
    set.kind = LibraryChange::RowSet;
    set.parentUuid.clear();
    set.beforeUuid.clear();
    set.record.play_state = 2;
    all << set;
    LibraryChange rm;
    rm.kind = LibraryChange::RowRemove;
    rm.classId = 3;
    rm.uuid = add.record.uuid;
    all << rm;
    LibraryChange put;
    put.kind = LibraryChange::ClassPut;
    put.classId = 7;
    put.name = "电影 \"&\"";
    all << put;
    LibraryChange crm;
    crm.kind = LibraryChange::ClassRemove;
    crm.classId = 7;
    all << crm;
    LibraryChange play;
    play.kind = LibraryChange::HistoryPlay;
    play.texts = QStringList{"name.mkv", "3", "{u}", "2024-01-02 03:04:05"};
    all << play;
    LibraryChange hrm;
    hrm.kind = LibraryChange::HistoryRemove;
    hrm.uuid = "{u}";
    all << hrm;
    LibraryChange hrn;
    hrn.kind = LibraryChange::HistoryRename;
    hrn.uuid = "{u}";
    hrn.name = "new name";
    all << hrn;
    LibraryChange clear;
    clear.kind = LibraryChange::HistoryClear;
    all << clear;
    LibraryChange settings;
    settings.kind = LibraryChange::Settings;
    settings.classId = 3;
    settings.sortType = 2;
    settings.cover = true;
    all << settings;
    return all;
}

// The rows of a list in model order, as records (is_parent marks the top).
QList<FileItemInfo> rowsAsRecords(const PlayListCore& core)
{
    QList<FileItemInfo> out;
    for (const TreeItem* top : core.model()->root()->children()) {
        FileItemInfo r = top->data()->info();
        r.is_parent = true;
        out << r;
        for (const TreeItem* c : top->children()) {
            FileItemInfo f = c->data()->info();
            f.is_parent = false;
            out << f;
        }
    }
    return out;
}

// Every row and its stored fields, in model order.
QStringList dumpOf(const PlayListCore& core)
{
    QStringList out;
    for (const FileItemInfo& r : rowsAsRecords(core))
        out << QStringList{QString::number(r.is_parent), r.uuid, r.path, r.nick_name, r.folder_path,
                           // as kept: a row last started comes back played
                           QString::number(r.duration), QString::number(r.play_state != 0), QString::number(r.order_num),
                           r.cover_path}
                   .join('|');
    return out;
}

QModelIndex rowOf(const PlayListCore& core, const QString& name)
{
    const TreeModel* m = core.model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex top = m->index(r, 0);
        if (m->dataObject(top)->nick_name() == name) return top;
        for (int c = 0; c < m->rowCount(top); ++c)
            if (m->dataObject(m->index(c, 0, top))->nick_name() == name) return m->index(c, 0, top);
    }
    return QModelIndex();
}

QStringList encoded(const QVector<LibraryChange>& changes)
{
    QStringList out;
    for (const LibraryChange& c : changes) out << QString::fromLatin1(c.encode().toHex());
    return out;
}

} // namespace

class TestLibraryJournal : public QObject
{
    Q_OBJECT
    QTemporaryDir tmp;
    QString path() const { return tmp.path() + "/QuillMediaPlayer.xml.journal"; }

    // A journal holding the changes of everyKind(), synced.
    void writeEveryKind()
    {
        LibraryJournal j(path());
        QVERIFY(j.open(0));
        for (const LibraryChange& c : everyKind()) j.append(c);
        QVERIFY(j.sync());
        QCOMPARE(j.synced(), quint64(everyKind().size()));
        QCOMPARE(j.size(), QFileInfo(path()).size());
    }

private slots:
    void init()
    {
        for (const QString& f : QDir(tmp.path()).entryList(QDir::Files)) QFile::remove(tmp.path() + "/" + f);
    }

    void changesComeBackInOrder()
    {
        QCOMPARE(LibraryJournal::read(path()).status, LibraryJournal::ReadResult::Missing);
        writeEveryKind();
        const LibraryJournal::ReadResult r = LibraryJournal::read(path());
        QCOMPARE(r.status, LibraryJournal::ReadResult::Complete);
        QCOMPARE(encoded(r.changes), encoded(everyKind()));
        QCOMPARE(r.changes.at(0).record.path, everyKind().at(0).record.path);
        QCOMPARE(r.changes.at(0).record.class_id, 3);
        QVERIFY(!r.changes.at(0).record.is_parent);
        QCOMPARE(r.goodBytes, QFileInfo(path()).size());
        QCOMPARE(QFile::permissions(path()) & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
    }

    // Damage at the end is a crash in the middle of an append: dropped.
    // Damage with good records after it is not: the reading ends there, the
    // rest is kept aside, nothing is thrown away.
    void damage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("changesRead");
        const int all = everyKind().size();
        QTest::newRow("last record cut short") << "cut" << int(LibraryJournal::ReadResult::TailDropped) << all - 1;
        QTest::newRow("last record damaged") << "flip-last" << int(LibraryJournal::ReadResult::TailDropped) << all - 1;
        QTest::newRow("zeros after the end") << "zeros" << int(LibraryJournal::ReadResult::TailDropped) << all;
        QTest::newRow("third record damaged") << "flip-third" << int(LibraryJournal::ReadResult::ReadUpToDamage) << 2;
        QTest::newRow("header only, cut") << "header-cut" << int(LibraryJournal::ReadResult::TailDropped) << 0;
        QTest::newRow("newer format") << "newer" << int(LibraryJournal::ReadResult::Newer) << 0;
        QTest::newRow("not a journal") << "other" << int(LibraryJournal::ReadResult::Unreadable) << 0;
    }

    void damage()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(int, changesRead);
        writeEveryKind();
        QByteArray bytes = bytesOf(path());
        // Offsets of the records: 16-byte header, then length + crc + payload.
        QList<int> starts;
        for (int p = 16; p < bytes.size();) {
            starts << p;
            const quint32 len = quint32(uchar(bytes[p])) | quint32(uchar(bytes[p + 1])) << 8 |
                                quint32(uchar(bytes[p + 2])) << 16 | quint32(uchar(bytes[p + 3])) << 24;
            p += 8 + int(len);
        }
        if (how == "cut") bytes.chop(3);
        if (how == "flip-last") bytes[starts.last() + 9] = char(bytes[starts.last() + 9] ^ 0x40);
        if (how == "zeros") bytes += QByteArray(4096, '\0');
        if (how == "flip-third") bytes[starts.at(2) + 10] = char(bytes[starts.at(2) + 10] ^ 0x01);
        if (how == "header-cut") bytes = bytes.left(11);
        if (how == "newer") bytes[8] = char(LibraryJournal::kFormatVersion + 1);
        if (how == "other") bytes = "<QuillMediaPlayer Version=\"1.0.0\"/>\n";
        putBytes(path(), bytes);

        const LibraryJournal::ReadResult r = LibraryJournal::read(path());
        QCOMPARE(int(r.status), status);
        QCOMPARE(encoded(r.changes), encoded(everyKind().mid(0, changesRead)));
        if (status == LibraryJournal::ReadResult::ReadUpToDamage) {
            QCOMPARE(bytesOf(r.keptAside), bytes.mid(starts.at(2)));
        } else {
            QVERIFY(r.keptAside.isEmpty());
        }
        if (status == LibraryJournal::ReadResult::Newer || status == LibraryJournal::ReadResult::Unreadable) {
            // Left alone: nothing read, nothing changed.
            QCOMPARE(bytesOf(path()), bytes);
            return;
        }

        // Appending goes on after what was read; the journal reads whole.
        LibraryJournal j(path());
        QVERIFY(j.open(r.goodBytes));
        LibraryChange more;
        more.kind = LibraryChange::HistoryClear;
        j.append(more);
        QVERIFY(j.sync());
        const LibraryJournal::ReadResult again = LibraryJournal::read(path());
        QCOMPARE(again.status, LibraryJournal::ReadResult::Complete);
        QCOMPARE(encoded(again.changes), encoded(everyKind().mid(0, changesRead) << more));
    }

    // What the lists record replays into the same lists: onto the library
    // before the changes, onto the lists that hold them all already, and
    // onto lists that hold only the first part of them (a crash after the
    // library file was rewritten, before the journal was emptied).
    void recordedChangesReplayToTheSameLists()
    {
        const QString dir = tmp.path() + "/media";
        QDir().mkpath(dir + "/show");
        auto touch = [](const QString& p) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            return p;
        };
        QVector<LibraryChange> recorded;
        PlayListCore live;
        FileItemInfo kept = qmptest::rec("kept.mp4", "");
        kept.path = touch(dir + "/kept.mp4");
        live.addItem(kept);
        const QList<FileItemInfo> before = rowsAsRecords(live);

        LibraryRecorder recorder([&](const LibraryChange& c) { recorded << c; });
        recorder.watch(0, live.model());
        live.addItem(qmptest::folderRec(dir + "/show"));
        for (const char* name : {"e1.mkv", "e2.mkv", "e3.mkv"}) {
            FileItemInfo f = qmptest::rec(name, dir + "/show");
            touch(f.path);
            live.addItem(f);
        }
        FileItemInfo single = qmptest::rec("single.mp4", "");
        single.path = touch(dir + "/single.mp4");
        live.addItem(single);
        live.updateDuration(single.uuid, 61);
        const QModelIndex e2 = rowOf(live, "e2.mkv");
        QVERIFY(live.applyRename("second", e2));
        live.play(rowOf(live, "e1.mkv"));
        live.play(rowOf(live, "single.mp4"));
        const int cut = recorded.size(); // a compaction took the lists here
        live.remove(rowOf(live, "e3.mkv"));
        live.remove(rowOf(live, "kept.mp4"));
        FileItemInfo late = qmptest::rec("late.mp4", "");
        late.path = touch(dir + "/late.mp4");
        live.addItem(late);
        const QStringList want = dumpOf(live);
        QVERIFY(recorded.size() > 10);

        // The library file as it was, and the journal replayed.
        PlayListCore fromStart;
        fromStart.addItems(before);
        LibraryRecorder::replayRows(fromStart, recorded);
        QCOMPARE(dumpOf(fromStart), want);

        // The journal replayed again onto the result: nothing changes.
        LibraryRecorder::replayRows(fromStart, recorded);
        QCOMPARE(dumpOf(fromStart), want);

        // A library file rewritten at the cut, with the whole journal.
        PlayListCore rewritten;
        rewritten.addItems(before);
        LibraryRecorder::replayRows(rewritten, recorded.mid(0, cut));
        PlayListCore reread;
        reread.addItems(rowsAsRecords(rewritten));
        LibraryRecorder::replayRows(reread, recorded);
        QCOMPARE(dumpOf(reread), want);
    }

    // A batch the disk refuses is not lost: it waits, and goes with the next
    // change once there is room, without a sync being asked for. (A file
    // size limit stands in for the full disk.)
    void refusedBatchGoesWithTheNextChange()
    {
        LibraryJournal j(path());
        QVERIFY(j.open(0));
        const QVector<LibraryChange> all = everyKind();
        j.append(all.at(0));
        QVERIFY(j.sync());
        const qint64 good = QFileInfo(path()).size();

        struct rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        full.rlim_cur = rlim_t(good);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        j.append(all.at(1));
        const bool written = j.sync();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QCOMPARE(j.synced(), quint64(1));
        QVERIFY(!j.errorString().isEmpty());
        QCOMPARE(QFileInfo(path()).size(), good); // the part written was cut back

        j.append(all.at(2));
        QTRY_COMPARE_WITH_TIMEOUT(j.synced(), quint64(3), 60000);
        const LibraryJournal::ReadResult r = LibraryJournal::read(path());
        QCOMPARE(r.status, LibraryJournal::ReadResult::Complete);
        QCOMPARE(encoded(r.changes), encoded(all.mid(0, 3)));

        // A journal closed while the disk still refuses ends all the same.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &full), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        auto closing = std::make_unique<LibraryJournal>(path());
        QVERIFY(closing->open(LibraryJournal::read(path()).goodBytes));
        closing->append(all.at(3));
        QVERIFY(!closing->sync());
        closing->append(all.at(4));
        closing.reset();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(encoded(LibraryJournal::read(path()).changes), encoded(all.mid(0, 3)));
    }

    // A replacement keeps exactly what came after the mark, also what was
    // appended while it was under way.
    void dropBeforeKeepsWhatFollows()
    {
        LibraryJournal j(path());
        QVERIFY(j.open(0));
        const QVector<LibraryChange> all = everyKind();
        for (int i = 0; i < 4; ++i) j.append(all.at(i));
        const qint64 mark = j.mark();
        for (int i = 4; i < 7; ++i) j.append(all.at(i));
        QVERIFY(j.sync());
        j.append(all.at(7));
        QVERIFY2(j.dropBefore(mark), qPrintable(j.errorString()));
        j.append(all.at(8));
        QVERIFY(j.sync());
        const LibraryJournal::ReadResult r = LibraryJournal::read(path());
        QCOMPARE(r.status, LibraryJournal::ReadResult::Complete);
        QCOMPARE(encoded(r.changes), encoded(all.mid(4, 5)));
        QCOMPARE(j.size(), QFileInfo(path()).size());
        QVERIFY(!QFile::exists(path() + ".new"));
    }
};

QMP_TEST_MAIN(TestLibraryJournal)
#include "tst_libraryjournal.moc"
