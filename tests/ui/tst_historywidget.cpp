// HistoryWidget and ListHistoryItem: recording plays (a replay builds a fresh
// row at the top), restoring and reading rows for the library file, replay by
// double-click, deleting and clearing (which asks first), row widgets made
// only for rows in view, and the window's place beside the list.
#include "qmptest.h"
#include "tst_playlist_modal.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/listhistoryitem.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

class TestHistoryWidget : public QObject
{
    Q_OBJECT

    static QTreeWidget* tree(HistoryWidget& w) { return w.findChild<QTreeWidget*>("treeWidget_history"); }
    // Returns null both when the row does not exist and when the tree has no widget set for it
    // yet, which happens for rows that were never in view.
    static ListHistoryItem* rowWidget(HistoryWidget& w, int row)
    {
        QTreeWidgetItem* item = tree(w)->topLevelItem(row);
        return item ? qobject_cast<ListHistoryItem*>(tree(w)->itemWidget(item, 0)) : nullptr;
    }
    // Runs the deletions queued with deleteLater now, so a QPointer to a widget dropped that way
    // reads null at once instead of after the next event loop turn.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // A fixed size, and waiting until the window is exposed, make the tree's viewport height
    // known, so its visible rows (and the row widgets built for them) can be checked.
    static void showAt(HistoryWidget& w, const QSize& size)
    {
        w.setFixedSize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
    }

private slots:
    // Runs after every test function and test data row, so a modal handler a test set up but never
    // used cannot answer a box in the next test.
    void cleanup() { modal::cancelAll(); }

    void form()
    {
        HistoryWidget w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.windowFlags() & Qt::Window);
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        // Only column 0 shows the row widget; the hidden columns carry the data the tests read
        // back, such as the uuid in column 2 and the name in column 3.
        QCOMPARE(tree(w)->columnCount(), 4);
        QVERIFY(tree(w)->isHeaderHidden());
        QVERIFY(!tree(w)->isColumnHidden(0));
        for (int c = 1; c <= 3; ++c) QVERIFY(tree(w)->isColumnHidden(c));
        QCOMPARE(tree(w)->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w.findChild<QPushButton*>("pushButton_clear")->text(), QString("   清空"));
        QCOMPARE(w.findChild<QLabel*>("label_history")->text(), QString("播放记录"));
    }

    void replayBuildsFreshRowAtTop()
    {
        HistoryWidget w;
        showAt(w, QSize(450, 400));
        QSignalSpy changed(&w, &HistoryWidget::sig_historyChanged);
        w.slot_playFileHistory("A.mp4", 1, "uuid-a");
        w.slot_playFileHistory("B.mp4", 2, "uuid-b");
        // A QPointer so the test can see whether this exact widget object is destroyed by the
        // replay below.
        QPointer<ListHistoryItem> oldA = rowWidget(w, 1);
        QVERIFY(oldA);
        oldA->setDate("2000-01-01 00:00:00"); // so the replay's new date shows

        // Same uuid as the first play with a new name and class id: the row must move up, not be
        // duplicated.
        w.slot_playFileHistory("A renamed.mp4", 3, "uuid-a");
        flushDeletes();
        QCOMPARE(w.historyCount(), 2);
        QCOMPARE(tree(w)->topLevelItemCount(), 2);
        // The moved row keeps its first class id "1" and name "A.mp4". Only its date (column 3)
        // changes, so that column is compared with itself.
        QCOMPARE(w.historyRow(0), QStringList({"1", "uuid-a", "A.mp4", w.historyRow(0).at(3)}));
        QCOMPARE(w.historyRow(1).mid(0, 3), QStringList({"2", "uuid-b", "B.mp4"}));
        QCOMPARE(tree(w)->topLevelItem(0)->text(2), QString("uuid-a"));
        QCOMPARE(tree(w)->topLevelItem(0)->text(3), QString("A.mp4"));
        // The moved row has a new, working widget; the old one is gone.
        QVERIFY(!oldA);
        ListHistoryItem* top = rowWidget(w, 0);
        QVERIFY(top);
        QCOMPARE(top->treeItem(), tree(w)->topLevelItem(0));
        QCOMPARE(top->name(), QString("A.mp4"));
        // Same 19-character length as the old date set above, yet a different value.
        QCOMPARE(top->date().size(), 19);
        QVERIFY(top->date() != "2000-01-01 00:00:00");
        QCOMPARE(w.historyRow(0).at(3), top->date());
        // One signal per play: two first plays and one replay.
        QCOMPARE(changed.count(), 3);
        qmptest::saveScreenshot(w.grab().toImage(), "history-window");

        // Its delete button still works.
        QTest::mouseClick(top->findChild<QToolButton*>("toolButton_delete"), Qt::LeftButton);
        QCOMPARE(w.historyCount(), 1);
        QCOMPARE(w.historyRow(0).at(1), QString("uuid-b"));
        QCOMPARE(tree(w)->topLevelItemCount(), 1);
    }

    void restoreAndRows()
    {
        HistoryWidget w;
        QSignalSpy changed(&w, &HistoryWidget::sig_historyChanged);
        w.appendHistory("<a&b>.mkv", "7", "u1", "31/01/2024");
        w.appendHistory("中文 name.mp3", "x", "u2", "");
        w.appendHistory("again.mkv", "8", "u1", "2020-01-01 00:00:00"); // repeated uuid: skipped
        // Each of the three calls emitted nothing, including the skipped duplicate.
        QCOMPARE(changed.count(), 0); // nothing to save: the rows came from the file
        QCOMPARE(w.historyCount(), 2);
        QCOMPARE(w.historyRow(0), QStringList({"7", "u1", "<a&b>.mkv", "31/01/2024"}));
        QCOMPARE(w.historyRow(1), QStringList({"x", "u2", "中文 name.mp3", ""}));
        // Any out-of-range row, above or below, yields an empty list rather than failing.
        QCOMPARE(w.historyRow(2), QStringList());
        QCOMPARE(w.historyRow(-1), QStringList());

        // Rows shown later get the stored date unchanged; names are plain text.
        showAt(w, QSize(450, 400));
        QCOMPARE(rowWidget(w, 0)->date(), QString("31/01/2024"));
        // Plain text keeps a name like "<a&b>.mkv" from being read as rich-text markup.
        QCOMPARE(rowWidget(w, 0)->findChild<QLabel*>("label_name")->textFormat(), Qt::PlainText);

        // A play of a restored row keeps its class id text and moves it up.
        w.slot_playFileHistory("other", 3, "u2");
        // The play passed class id 3 and name "other", but the row keeps "x" and its stored name;
        // only its place changes.
        QCOMPARE(w.historyRow(0).mid(0, 3), QStringList({"x", "u2", "中文 name.mp3"}));
    }

    void longNameIsElided()
    {
        HistoryWidget w;
        // Twenty repeats give roughly 400 characters, far wider than a 450-pixel row, so the label
        // must cut it and end with the ellipsis U+2026.
        const QString name = QString("very long file name ").repeated(20) + ".mp4";
        w.slot_playFileHistory(name, 0, "u");
        showAt(w, QSize(450, 400));
        auto* label = rowWidget(w, 0)->findChild<QLabel*>("label_name");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        // Wider window, longer visible part.
        const QString narrow = label->text();
        w.setFixedSize(900, 400);
        // Lets the resize reach the label so it elides again at the new width.
        QApplication::processEvents();
        QVERIFY(label->text().size() > narrow.size());
    }

    void doubleClickReplays_data()
    {
        QTest::addColumn<QString>("classId");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << "4" << 4;
        // Class id text that is not a number reaches the signal as 0.
        QTest::newRow("not a number") << "abc" << 0;
    }
    void doubleClickReplays()
    {
        QFETCH(QString, classId);
        QFETCH(int, expected);
        HistoryWidget w;
        w.appendHistory("a.mp4", classId, "uuid-a", "d");
        showAt(w, QSize(450, 400));
        QSignalSpy find(&w, &HistoryWidget::sig_findHistoryFile);
        // A null item is ignored: no signal, and the window stays open.
        w.slot_itemDoubleClicked(nullptr, 0);
        QCOMPARE(find.count(), 0);
        QVERIFY(w.isVisible());
        // A double-click on the row's name reaches the tree through the row widget.
        QLabel* name = rowWidget(w, 0)->findChild<QLabel*>("label_name");
        const QPoint at = name->mapTo(&w, name->rect().center());
        // The events go to the window handle at a point mapped into w's coordinates, so they
        // travel through the row widget's label as a real click would.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(find.count(), 1);
        QCOMPARE(find.at(0).at(0).toInt(), expected);
        QCOMPARE(find.at(0).at(1).toString(), QString("uuid-a"));
        // A replay request closes the window.
        QVERIFY(!w.isVisible());
        QCOMPARE(w.historyCount(), 1); // rows survive closing
        // Calling the slot directly on the hidden window still emits.
        w.slot_itemDoubleClicked(tree(w)->topLevelItem(0), 0);
        QCOMPARE(find.count(), 2);
    }

    void deleteRow()
    {
        HistoryWidget w;
        w.appendHistory("a", "0", "A", "d");
        w.appendHistory("b", "0", "B", "d");
        w.appendHistory("c", "0", "C", "d");
        showAt(w, QSize(450, 400));
        QPointer<ListHistoryItem> middle = rowWidget(w, 1);
        QSignalSpy changed(&w, &HistoryWidget::sig_historyChanged);
        QTest::mouseClick(middle->findChild<QToolButton*>("toolButton_delete"), Qt::LeftButton);
        // Without this the deleted row's widget would still be alive and the QPointer check below
        // would fail.
        flushDeletes();
        QVERIFY(!middle);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(w.historyCount(), 2);
        QCOMPARE(w.historyRow(1).at(1), QString("C"));
        QCOMPARE(tree(w)->topLevelItem(1)->text(2), QString("C"));
        // An item that is not in the list is ignored.
        QTreeWidgetItem stray;
        w.slot_delete(&stray);
        w.slot_delete(nullptr);
        QCOMPARE(w.historyCount(), 2);
        // A play after the deletion still finds the right row.
        w.slot_playFileHistory("c", 0, "C");
        QCOMPARE(w.historyRow(0).at(1), QString("C"));
        QCOMPARE(w.historyCount(), 2);
    }

    void clearAsksFirst()
    {
        HistoryWidget w;
        QSignalSpy changed(&w, &HistoryWidget::sig_historyChanged);
        // An empty list: nothing to ask, nothing happens.
        bool asked = false;
        // The comma expression records that a box appeared and closes it. On an empty list no box
        // may appear at all.
        modal::whenShown<QMessageBox>([&](QMessageBox* box) { asked = true, box->close(); });
        w.on_pushButton_clear_clicked();
        QApplication::processEvents();
        // Drops the unused handler so it cannot catch the confirmation box asked for below.
        modal::cancelAll();
        QVERIFY(!asked);
        QCOMPARE(changed.count(), 0);

        w.appendHistory("a", "0", "A", "d");
        w.appendHistory("b", "0", "B", "d");
        // Records the shown box's default button and text while answering it with the named
        // button.
        modal::BoxSeen seen;
        modal::answer("取消", &seen);
        w.on_pushButton_clear_clicked();
        QCOMPARE(seen.defaultButton, QString("取消"));
        QVERIFY(seen.text.contains("清空"));
        QCOMPARE(w.historyCount(), 2);
        QCOMPARE(changed.count(), 0);

        // An empty answer closes the box without pressing a button, which must keep every row just
        // like the cancel answer.
        modal::answer(QString()); // closed without an answer
        w.on_pushButton_clear_clicked();
        QCOMPARE(w.historyCount(), 2);

        modal::answer("确定");
        w.on_pushButton_clear_clicked();
        QCOMPARE(w.historyCount(), 0);
        QCOMPARE(tree(w)->topLevelItemCount(), 0);
        QCOMPARE(changed.count(), 1);
        // After a clear, a play records again from an empty list.
        w.slot_playFileHistory("a", 0, "A");
        QCOMPARE(w.historyCount(), 1);
    }

    // Ten thousand restored rows: only the rows in view get widgets, and
    // scrolling brings widgets for the rows that come into view.
    void rowWidgetsOnlyInView()
    {
        HistoryWidget w;
        for (int i = 0; i < 10000; ++i)
            w.appendHistory(QString("file %1").arg(i), "0", QString("u%1").arg(i), "d");
        // Walks all 10,000 top-level items and counts those that have a row widget set.
        auto withWidgets = [&] {
            int n = 0;
            for (int r = 0; r < tree(w)->topLevelItemCount(); ++r) n += rowWidget(w, r) != nullptr;
            return n;
        };
        // Before the window is shown, no row is in view, so none has a widget.
        QCOMPARE(withWidgets(), 0);
        showAt(w, QSize(450, 400));
        const int shown = withWidgets();
        QVERIFY(shown > 0);
        // A 400-pixel window holds far fewer than 20 rows, so widgets were not built for all rows.
        QVERIFY(shown < 20);
        QVERIFY(rowWidget(w, 0));
        QCOMPARE(rowWidget(w, 0)->name(), QString("file 0"));

        tree(w)->verticalScrollBar()->setValue(tree(w)->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QVERIFY(rowWidget(w, 9999));
        QCOMPARE(rowWidget(w, 9999)->name(), QString("file 9999"));
        // After jumping to the end, the total stays under about two screens' worth, so the jump
        // built widgets only for the rows now in view.
        QVERIFY(withWidgets() < 2 * shown + 2);
        // A row never scrolled into view has no widget.
        QVERIFY(!rowWidget(w, 5000));

        // A replay of a row far down moves it to the top with a widget once shown.
        w.slot_playFileHistory("x", 0, "u5000");
        tree(w)->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        QCOMPARE(rowWidget(w, 0)->name(), QString("file 5000"));
        QCOMPARE(w.historyRow(0).at(1), QString("u5000"));
        // Moving u5000 to the top shifts rows 0 to 4999 down by one, so row 5000 now holds u4999,
        // while row 5001 keeps u5001.
        QCOMPARE(w.historyRow(5000).at(1), QString("u4999"));
        QCOMPARE(w.historyRow(5001).at(1), QString("u5001"));
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("list");
        QTest::addColumn<QRect>("expected");
        // Width 300 × 1.5 = 450, height 600 / 3 × 2 = 400; x = 100 + 300 − 450 = −50, y = 50 + 600
        // − 400 = 250.
        QTest::newRow("300x600") << QRect(100, 50, 300, 600) << QRect(-50, 250, 450, 400);
        // Fractions are cut: 301 * 1.5 = 451.5, 601 / 3 * 2 = 400.67.
        QTest::newRow("odd") << QRect(1000, 20, 301, 601) << QRect(850, 221, 451, 400);
    }
    void placement()
    {
        QFETCH(QRect, list);
        QFETCH(QRect, expected);
        // For the "odd" row: x = 1000 + 301 − 451 = 850, y = 20 + 601 − 400 = 221.
        const QRect r = HistoryWidget::placementFor(list);
        QCOMPARE(r, expected);
        // Bottom-right corners together.
        QCOMPARE(r.topLeft() + QPoint(r.width(), r.height()), list.topLeft() + QPoint(list.width(), list.height()));
    }

    void showBesideList()
    {
        QWidget list;
        list.setGeometry(600, 100, 300, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        HistoryWidget w;
        w.showBeside(&list);
        QVERIFY(w.isVisible());
        QCOMPARE(w.size(), QSize(450, 400));
        // Equal minimum and maximum sizes mean the window is fixed at 450 × 400.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        const QPoint listCorner = list.mapToGlobal(QPoint(300, 600));
        // Uses position plus size rather than QRect::bottomRight, which lies one pixel inside. The
        // list's corner is taken in global coordinates because w is a top-level window.
        QCOMPARE(w.pos() + QPoint(450, 400), listCorner);
    }
};

QMP_TEST_MAIN(TestHistoryWidget)
#include "tst_historywidget.moc"
