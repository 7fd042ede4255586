/*
 * Builds a repeatable test library for the large-library benchmarks and times a bare XML read of
 * it. Maker draws every random choice from one fixed-seed generator and fills one classification
 * at a time with branches: a folder row over its file rows, or a lone file row. It counts every
 * row in made, so each classification gets exactly the rows asked for. makeLibrary gives each
 * filled TreeModel to a Source, which owns the models and answers the writer's questions, and adds
 * history entries naming the uuids of the file rows made. bareRead is the baseline: it walks the
 * written file and keeps nothing.
 */
#pragma once
// The generated library of the million-row benchmarks: three classifications
// (most rows in the default one), folders of series, films, music and
// Chinese-named shows with their files under them, a part of the rows as
// files on their own, cover paths by the thumbnail rule, play states and
// lengths on a part of them, and 10,000 history entries, written by the
// player's own writer. Every file exists (empty) on disk, so the existence
// checks of a load see what a real library shows.
#include "library/fileiteminfo.h"
#include "library/librarysource.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

namespace millionlibrary {
// History entries written after the rows; none are written when no file row was made.
constexpr int kHistory = 10000;

// ---- the library ------------------------------------------------------------------

class Source : public LibrarySource
{
public:
    // Classification id to its name and model; each model belongs to this Source and is deleted
    // with it.
    std::map<int, std::pair<QString, TreeModel*>> classes;
    QList<QStringList> history;
    ~Source() override
    {
        for (auto& c : classes) delete c.second.second;
    }
    QList<int> classifyIds() const override
    {
        QList<int> ids;
        for (const auto& c : classes) ids << c.first;
        return ids;
    }
    // at() throws std::out_of_range for an id not in classes, so only ids from classifyIds may be
    // asked for.
    QString classifyName(int id) const override { return classes.at(id).first; }
    const TreeModel* classifyModel(int id) const override { return classes.at(id).second; }
    int historyCount() const override { return history.size(); }
    // value() gives an empty row for an index out of range.
    QStringList historyRow(int row) const override { return history.value(row); }
    int currentClassifyId() const override { return 0; }
    int sortType() const override { return 1; }
    bool isCover() const override { return false; }
};

// pick is passed 24 for this list, the count of its words, and 14, 12 and 10 for the lists below,
// so a list's length and the count given with it must change together.
const char* const kShowWords[] = {"Northern", "Lights", "Silent", "River", "Empire", "Crown", "Lost", "City",
                                  "Dark", "Harbor", "Golden", "Hour", "Broken", "Signal", "Last", "Voyage",
                                  "Wild", "Frontier", "Hidden", "Garden", "Iron", "Valley", "Blue", "Planet"};
const char* const kTitleWords[] = {"Pilot", "Return", "Reckoning", "Homecoming", "Storm", "Truth", "Escape",
                                   "Ashes", "Promise", "Legacy", "Shadows", "Awakening", "Crossing", "Reunion"};
const char* const kCjkShows[] = {"山河令", "琅琊榜", "长安十二时辰", "隐秘的角落", "觉醒年代", "繁花", "漫长的季节",
                                 "人世间", "庆余年", "甄嬛传", "大江大河", "白夜追凶"};
const char* const kArtists[] = {"Aurora Lane", "The Paper Kites", "Max Richter", "Nils Frahm", "Ólafur Arnalds",
                                "周杰伦", "王菲", "陈奕迅", "Yann Tiersen", "Hania Rani"};

struct Maker
{
    // The same calls in the same order draw the same numbers each run, so one n gives the same
    // names, lengths and sizes.
    std::mt19937 rng{20240812};
    QString root;
    // Numbers top-level rows (folders and lone files) within a classification; makeLibrary sets it
    // back to 0 for each one.
    int order = 0;
    // Rows made so far over all classifications, folder rows included; fill stops on it.
    int made = 0;
    // When false no media files are written, though folderRecord still creates each folder.
    bool touchFiles = true;
    // Uuids of file rows only, the pool the history entries draw from.
    QStringList uuids;

    // n must be the length of words; rng() % n is the index.
    QString pick(const char* const* words, int n) { return QString::fromUtf8(words[rng() % unsigned(n)]); }

    FileItemInfo fileRecord(const QString& path, const QString& folder, int classId)
    {
        FileItemInfo r;
        newFileItem(r);
        r.path = path;
        r.nick_name = QFileInfo(path).fileName();
        r.cover_path = thumbnailPath(path);
        r.folder_path = folder;
        r.folder_nick_name = folder.isEmpty() ? QString() : QFileInfo(folder).fileName();
        const QString suffix = QFileInfo(path).suffix();
        r.is_audio = suffix == QLatin1String("flac") || suffix == QLatin1String("mp3");
        r.is_video = !r.is_audio;
        // Seven draws in ten give a length of 60 to 7259 seconds, the rest 0; the test and the
        // length are two separate draws.
        r.duration = rng() % 10 < 7 ? qint64(60 + rng() % 7200) : 0;
        r.seconds_local = 1500000000u + rng() % 200000000u;
        r.file_size = qint64(1000000) + qint64(rng() % 4000000000u);
        // One file in ten gets play state 1.
        r.play_state = rng() % 10 == 0 ? 1 : 0;
        r.class_id = classId;
        // Opening write-only creates the file empty, or empties one already there.
        if (touchFiles) QFile(path).open(QIODevice::WriteOnly);
        uuids << r.uuid;
        ++made;
        return r;
    }

    FileItemInfo folderRecord(const QString& dir, int classId)
    {
        QDir().mkpath(dir);
        FileItemInfo f;
        newFileItem(f);
        // A folder row names itself as both its path and its folder.
        f.path = f.folder_path = dir;
        f.nick_name = f.folder_nick_name = QFileInfo(dir).fileName();
        f.is_folder = true;
        // Only top-level rows take order numbers; fill sets them on lone files itself, and files
        // under a folder get none here.
        f.order_num = order++;
        f.seconds_local = 1500000000u + rng() % 200000000u;
        f.class_id = classId;
        ++made;
        return f;
    }

    // One folder with its files, as a folder import makes it.
    void folder(QVector<TreeModel::Branch>* out, const QString& dir, const QStringList& names, int classId)
    {
        // The branch adds 1 + names.size() to made: the folder row and one row per name.
        TreeModel::Branch b;
        b.top = new TreeItemDataImpl(folderRecord(dir, classId));
        for (const QString& n : names) b.children << new TreeItemDataImpl(fileRecord(dir + '/' + n, dir, classId));
        out->append(b);
    }

    QString series(int i) { return pick(kShowWords, 24) + ' ' + pick(kShowWords, 24) + QString::number(i); }

    // Rows of one classification until `rows` were made.
    void fill(QVector<TreeModel::Branch>* out, int classId, int rows, int kind)
    {
        // made runs on across calls, so the target is counted from where this classification
        // starts.
        const int stop = made + rows;
        const QString base = root + QStringLiteral("/media/c%1").arg(classId);
        int i = 0;
        while (made < stop) {
            ++i;
            const int left = stop - made;
            // Every fourth pass makes up to 60 lone top-level files with an empty folder_path;
            // their directory changes every 400 passes (i / 400).
            if (i % 4 == 0) {
                // A run of single files in a download folder.
                const QString dir = base + QStringLiteral("/Downloads%1").arg(i / 400);
                QDir().mkpath(dir);
                for (int k = 0; k < 60 && made < stop; ++k) {
                    const QString name = series(i) + QStringLiteral(".%1.1080p.WEB-DL.x264.mp4").arg(k);
                    FileItemInfo r = fileRecord(dir + '/' + name, QString(), classId);
                    r.order_num = order++;
                    out->append(TreeModel::Branch{new TreeItemDataImpl(r), {}});
                }
                continue;
            }
            QStringList names;
            QString dir;
            // left - 1 keeps room for the folder row: with 5 rows left, 4 files plus the folder
            // reach stop exactly; with 1 left the folder is made empty. Otherwise 20 to 219 files.
            const int files = std::min(left - 1, 20 + int(rng() % 200));
            // kind 1 makes film folders, kind 2 music albums, and any other kind TV: one pass in
            // five (i % 5 == 1) a Chinese-named season, the rest English-named seasons.
            if (kind == 1) {
                const QString title = pick(kShowWords, 24) + ' ' + pick(kTitleWords, 14);
                dir = base + QStringLiteral("/Films/%1 (%2)").arg(title).arg(1970 + i % 50);
                for (int k = 0; k < files; ++k)
                    names << QStringLiteral("%1.%2.Part%3.1080p.BluRay.x264.mkv").arg(title).arg(1970 + i % 50).arg(k + 1);
            } else if (kind == 2) {
                const QString artist = pick(kArtists, 10);
                dir = base + QStringLiteral("/Music/%1/Album %2").arg(artist).arg(i);
                for (int k = 0; k < files; ++k)
                    names << QStringLiteral("%1 - %2 %3.flac").arg(k + 1, 2, 10, QLatin1Char('0')).arg(pick(kTitleWords, 14)).arg(pick(kShowWords, 24));
            } else if (i % 5 == 1) {
                const QString show = pick(kCjkShows, 12);
                dir = base + QStringLiteral("/剧集/%1 第%2季").arg(show).arg(i);
                for (int k = 0; k < files; ++k)
                    names << QStringLiteral("%1 第%2集 %3.mp4").arg(show).arg(k + 1, 2, 10, QLatin1Char('0')).arg(pick(kTitleWords, 14));
            } else {
                const QString show = series(i);
                QString dotted = show;
                dotted.replace(' ', '.');
                dir = base + QStringLiteral("/TV/%1/Season %2").arg(show).arg(1 + i % 9, 2, 10, QLatin1Char('0'));
                for (int k = 0; k < files; ++k)
                    names << QStringLiteral("%1.S%2E%3.%4.1080p.WEB-DL.x264.mkv")
                                 .arg(dotted)
                                 .arg(1 + i % 9, 2, 10, QLatin1Char('0'))
                                 .arg(k + 1, 2, 10, QLatin1Char('0'))
                                 .arg(pick(kTitleWords, 14));
            }
            folder(out, dir, names, classId);
        }
    }
};

// Writes the library of n rows (and its files) under root; returns its path.
inline QString makeLibrary(const QString& root, int n, bool touchFiles)
{
    Source src;
    Maker m;
    m.root = root;
    m.touchFiles = touchFiles;
    // Default gets n - n/10 - n/20, films n/10 and music the remainder (n/20), so the three always
    // sum to n; for n = 100000 that is 85000, 10000 and 5000.
    const int sizes[3] = {n - n / 10 - n / 20, n / 10, n - (n - n / 10 - n / 20) - n / 10};
    const QString names[3] = {QStringLiteral("默认分类"), QStringLiteral("电影"), QStringLiteral("音乐")};
    for (int c = 0; c < 3; ++c) {
        QVector<TreeModel::Branch> branches;
        // Order numbers restart in each classification.
        m.order = 0;
        // The classification id is also the kind: 0 TV, 1 films, 2 music.
        m.fill(&branches, c, sizes[c], c);
        auto* model = new TreeModel;
        model->appendBranches(branches);
        src.classes[c] = {names[c], model};
    }
    // Each entry names a random file row's uuid, so one file can appear in many entries.
    for (int i = 0; i < kHistory && !m.uuids.isEmpty(); ++i)
        src.history << QStringList{QStringLiteral("0"), m.uuids.at(int(m.rng() % unsigned(m.uuids.size()))),
                                   QStringLiteral("clip%1.mp4").arg(i), QStringLiteral("2024-08-12 10:00:00")};
    const QString file = root + QStringLiteral("/QuillMediaPlayer.xml");
    QFile out(file);
    // Failing to open or to write ends the process with exit code 1.
    if (!out.open(QIODevice::WriteOnly) || !ProjectXml::writeDocument(src, &out)) {
        std::fprintf(stderr, "bench: million: cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    return file;
}

// Every element and its text, nothing kept: the least any reader does.
inline double bareRead(const QString& file)
{
    QElapsedTimer t;
    t.start();
    QFile f(file);
    // An unreadable file gives 0 s, the same as an instant read.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    QXmlStreamReader xml(&f);
    qint64 chars = 0;
    // Adds up attribute counts and text lengths so that every token is read and looked at.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            chars += xml.attributes().size();
        else if (xml.isCharacters())
            chars += xml.text().size();
    }
    if (chars < 0) std::puts("");
    return t.nsecsElapsed() / 1e9;
}

} // namespace millionlibrary
