// PlaylistSortWidget: one option always checked, a choice reports its type and
// closes the popup, a restored type checks its option silently.
#include "qmptest.h"
#include "ui/playlist/playlistsortwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QtTest>

class TestSortWidget : public QObject
{
    Q_OBJECT

    static QList<QCheckBox*> boxes(PlaylistSortWidget& w)
    {
        // Options are found by object name; the order time, name, type is the index used below,
        // and the reported type is index + 1.
        return {w.findChild<QCheckBox*>("checkBox_time"), w.findChild<QCheckBox*>("checkBox_name"),
                w.findChild<QCheckBox*>("checkBox_type")};
    }
    static QList<bool> checks(PlaylistSortWidget& w)
    {
        QList<bool> out;
        for (QCheckBox* b : boxes(w)) out << b->isChecked();
        return out;
    }

private slots:
    void form()
    {
        PlaylistSortWidget w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowType(), Qt::Popup);
        QCOMPARE(w.size(), QSize(98, 136));
        const QStringList texts{"时间排序", "名称排序", "类型排序"};
        for (int i = 0; i < 3; ++i) QCOMPARE(boxes(w)[i]->text(), texts[i]);
        // Only the first option is checked by default, and checkedType reports it as 1, so types
        // are one-based.
        QCOMPARE(checks(w), QList<bool>({true, false, false}));
        QCOMPARE(w.checkedType(), 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        qmptest::saveScreenshot(w.grab().toImage(), "sort-popup");
    }

    void choosing_data()
    {
        QTest::addColumn<int>("option");
        QTest::newRow("time, already checked") << 0;
        // The already-checked option is one of the rows, to show that clicking it still reports a
        // choice.
        QTest::newRow("name") << 1;
        QTest::newRow("type") << 2;
    }
    void choosing()
    {
        QFETCH(int, option);
        PlaylistSortWidget w;
        QSignalSpy sorted(&w, &PlaylistSortWidget::sig_sortType);
        for (int round = 0; round < 2; ++round) { // a second click on the checked option reports it again
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTest::mouseClick(boxes(w)[option], Qt::LeftButton);
            // A choice hides the popup straight away, so the next round shows it again before
            // clicking.
            QVERIFY(!w.isVisible());
            QCOMPARE(sorted.count(), round + 1);
            // Clicking checkBox_type, index 2, reports 3.
            QCOMPARE(sorted.last().at(0).toInt(), option + 1);
            QList<bool> expected{false, false, false};
            expected[option] = true;
            QCOMPARE(checks(w), expected);
        }
    }

    void setCheckedTypeIsSilent()
    {
        PlaylistSortWidget w;
        QSignalSpy sorted(&w, &PlaylistSortWidget::sig_sortType);
        // Type 2 checks the name option, index 1.
        w.setCheckedType(2);
        QCOMPARE(checks(w), QList<bool>({false, true, false}));
        // 0, 4 and -1 are outside 1 to 3 and leave the checked option unchanged.
        for (int bad : {0, 4, -1}) {
            w.setCheckedType(bad);
            QCOMPARE(checks(w), QList<bool>({false, true, false}));
        }
        w.setCheckedType(3);
        QCOMPARE(w.checkedType(), 3);
        // Neither valid nor invalid calls to setCheckedType emit sig_sortType.
        QCOMPARE(sorted.count(), 0);
    }

    void showUnderButton()
    {
        QWidget button;
        button.setGeometry(300, 200, 32, 32);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        PlaylistSortWidget w;
        w.showUnder(&button);
        QVERIFY(w.isVisible());
        // The popup's top-left lands at the button's bottom centre: (16, 32) for a 32×32 button.
        QCOMPARE(w.pos(), button.mapToGlobal(QPoint(16, 32)));
        // A click elsewhere closes the popup without a choice.
        QSignalSpy sorted(&w, &PlaylistSortWidget::sig_sortType);
        // The click goes to the button's own window, outside the popup, which Qt closes for a
        // Qt::Popup.
        QTest::mouseClick(button.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(sorted.count(), 0);
    }
};

QMP_TEST_MAIN(TestSortWidget)
#include "tst_sortwidget.moc"
