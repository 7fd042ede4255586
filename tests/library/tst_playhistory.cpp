// PlayHistory: plays move a known file to the top, restores keep the file's
// texts and order, and the uuid index stays in step with every change.
#include "library/playhistory.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QtTest>

#include <vector>

class TestPlayHistory : public QObject
{
    Q_OBJECT

    static QStringList uuids(const PlayHistory& h)
    {
        QStringList out;
        for (int r = 0; r < h.count(); ++r) out << h.at(r).uuid;
        return out;
    }

private slots:
    void replayMovesToTopAndKeepsFirstRecording()
    {
        PlayHistory h;
        QCOMPARE(h.recordPlay("a.mp4", 1, "A", "2024-01-01 10:00:00"), -1);
        QCOMPARE(h.recordPlay("b.mp4", 2, "B", "2024-01-01 10:01:00"), -1);
        // A again, from another classification under another name.
        QCOMPARE(h.recordPlay("renamed.mp4", 5, "A", "2024-01-01 10:02:00"), 1);
        QCOMPARE(uuids(h), QStringList({"A", "B"}));
        QCOMPARE(h.at(0).date, QString("2024-01-01 10:02:00"));
        QCOMPARE(h.at(0).path, QString("a.mp4"));
        QCOMPARE(h.at(0).classId, QString("1"));
        QCOMPARE(h.indexOf("A"), 0);
        QCOMPARE(h.indexOf("B"), 1);
        // Keys are exact.
        QCOMPARE(h.indexOf("a"), -1);
    }

    void restoreKeepsTextsAndSkipsRepeatedUuid()
    {
        PlayHistory h;
        QVERIFY(h.append({"x.mkv", "not a number", "X", "yesterday"}));
        QVERIFY(h.append({"y.mkv", "3", "Y", ""}));
        QVERIFY(!h.append({"older x.mkv", "4", "X", "2020-01-01 00:00:00"}));
        QCOMPARE(uuids(h), QStringList({"X", "Y"}));
        QCOMPARE(h.at(0).classId, QString("not a number"));
        QCOMPARE(h.at(0).date, QString("yesterday"));
        QCOMPARE(h.at(0).path, QString("x.mkv"));
        // A play of a restored row moves it and takes a new date.
        QCOMPARE(h.recordPlay("y.mkv", 9, "Y", "2024-05-05 05:05:05"), 1);
        QCOMPARE(uuids(h), QStringList({"Y", "X"}));
        QCOMPARE(h.at(0).classId, QString("3"));
    }

    // Random plays, restores and deletions against a plain list: the order
    // and every uuid's row must agree after each step.
    void indexFollowsEveryChange()
    {
        QRandomGenerator rng(7);
        PlayHistory h;
        std::vector<QString> ref; // uuids, newest first
        auto refIndex = [&](const QString& u) {
            for (size_t i = 0; i < ref.size(); ++i)
                if (ref[i] == u) return int(i);
            return -1;
        };
        for (int step = 0; step < 3000; ++step) {
            const QString u = QString::number(rng.bounded(60));
            const int op = rng.bounded(10);
            if (op < 5) {
                const int before = refIndex(u);
                QCOMPARE(h.recordPlay("p" + u, 0, u, "d"), before);
                if (before >= 0) ref.erase(ref.begin() + before);
                ref.insert(ref.begin(), u);
            } else if (op < 7) {
                const bool fresh = refIndex(u) < 0;
                QCOMPARE(h.append({"p" + u, "0", u, "d"}), fresh);
                if (fresh) ref.push_back(u);
            } else if (op < 9 && !ref.empty()) {
                const int row = rng.bounded(int(ref.size()));
                h.removeAt(row);
                ref.erase(ref.begin() + row);
            } else if (step % 500 == 0) {
                h.clear();
                ref.clear();
            }
            QCOMPARE(h.count(), int(ref.size()));
            for (int r = 0; r < h.count(); ++r) {
                QCOMPARE(h.at(r).uuid, ref[size_t(r)]);
                QCOMPARE(h.indexOf(ref[size_t(r)]), r);
            }
        }
        // Removing outside the rows changes nothing.
        const int n = h.count();
        h.removeAt(-1);
        h.removeAt(n);
        QCOMPARE(h.count(), n);
    }

    void playDateForm()
    {
        const QString now = PlayHistory::nowText();
        QCOMPARE(now.size(), 19);
        QVERIFY(QDateTime::fromString(now, "yyyy-MM-dd HH:mm:ss").isValid());
    }
};

QTEST_GUILESS_MAIN(TestPlayHistory)
#include "tst_playhistory.moc"
