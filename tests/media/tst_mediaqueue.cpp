// The order in which files waiting for a media worker are served.
#include "media/mediaqueue.h"

#include <QtTest>

namespace {
QStringList drain(MediaQueue& q)
{
    QStringList order;
    QString p;
    while (q.take(&p)) order << p;
    return order;
}
} // namespace

class TestMediaQueue : public QObject
{
    Q_OBJECT
private slots:
    // A file added while a large import waits is served within a turn,
    // not after the whole import.
    void importsAndSingleFilesTakeTurns()
    {
        MediaQueue q;
        for (int i = 0; i < 5; ++i) q.push(QString("big%1").arg(i), 7);
        QString p;
        QVERIFY(q.take(&p));
        QCOMPARE(p, QString("big0"));
        q.push("single", 0);
        q.push("small0", 8);
        q.push("small1", 8);
        QCOMPARE(drain(q), QStringList({"small0", "single", "big1", "small1", "big2", "big3", "big4"}));
        QVERIFY(q.isEmpty());
    }

    void rowsOnScreenGoFirst()
    {
        MediaQueue q;
        for (int i = 0; i < 4; ++i) q.push(QString("f%1").arg(i), 1);
        // Only waiting paths count; asking twice changes nothing.
        q.prefer({"f3", "unknown", "f2"});
        q.prefer({"f3"});
        QCOMPARE(drain(q), QStringList({"f3", "f2", "f0", "f1"}));
    }

    void droppedFilesAreNotServed()
    {
        MediaQueue q;
        q.push("a", 1);
        q.push("b", 1);
        q.push("c", 2);
        q.push("d", 0);
        q.prefer({"b"});
        q.dropTag(1);
        q.dropPath("d");
        QCOMPARE(q.size(), 1);
        QCOMPARE(drain(q), QStringList({"c"}));
        // Dropped and queued again: served once, under its new tag.
        q.push("a", 3);
        q.dropTag(1);
        QCOMPARE(drain(q), QStringList({"a"}));
        // What a cancelled import still queues is not taken; single files are.
        q.push("late", 1);
        q.dropTag(0);
        q.push("single", 0);
        QCOMPARE(drain(q), QStringList({"single"}));
    }

    // A path asked for again is served once; a later asker keeps it when
    // the earlier import is cancelled.
    void samePathOnceUnderTheLaterTag()
    {
        MediaQueue q;
        q.push("x", 1);
        q.push("y", 1);
        q.push("x", 1);
        q.push("x", 0);
        q.dropTag(1);
        QCOMPARE(drain(q), QStringList({"x"}));
    }

    // A file a worker failed on comes back once, after every other file,
    // under the tag it was asked for with.
    void secondTriesComeLast()
    {
        MediaQueue q;
        q.push("a", 1);
        q.push("b", 1);
        QString p;
        quint64 tag = 99;
        bool again = true;
        QVERIFY(q.take(&p, &tag, &again));
        QCOMPARE(p, QString("a"));
        QCOMPARE(tag, quint64(1));
        QVERIFY(!again);
        q.pushAgain("a", 1);
        q.push("c", 2);
        // Not ahead of the rest even when on screen.
        q.prefer({"a"});
        QCOMPARE(q.size(), 3);
        QVERIFY(q.take(&p, &tag, &again));
        QCOMPARE(p, QString("c"));
        QVERIFY(q.take(&p, &tag, &again));
        QCOMPARE(p, QString("b"));
        QVERIFY(q.take(&p, &tag, &again));
        QCOMPARE(p, QString("a"));
        QCOMPARE(tag, quint64(1));
        QVERIFY(again);
        QVERIFY(q.isEmpty());

        // Its import cancelled, or the file gone from the lists: no second try.
        q.pushAgain("x", 3);
        q.pushAgain("y", 0);
        q.dropTag(3);
        q.dropPath("y");
        QVERIFY(q.isEmpty());
        QVERIFY(!q.take(&p));
        q.pushAgain("z", 3);
        QVERIFY(q.isEmpty());
        // Asked for afresh meanwhile: a first try in its lane.
        q.pushAgain("w", 0);
        q.push("w", 0);
        QVERIFY(q.take(&p, &tag, &again));
        QCOMPARE(p, QString("w"));
        QVERIFY(!again);
        QVERIFY(!q.take(&p));
    }
};

QTEST_MAIN(TestMediaQueue)
#include "tst_mediaqueue.moc"
