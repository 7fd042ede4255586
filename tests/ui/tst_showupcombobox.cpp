// The upward combo box: where its list opens and what it reports.
#include "qmptest.h"
#include "ui/playback/showupcombobox.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Returns the combo box's popup list: the direct child that is a top-level window and inherits
// QComboBoxPrivateContainer, or nullptr if there is no such child, which is why each test checks
// the result before using it.
QWidget* listWindowOf(QComboBox* box)
{
    for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->inherits("QComboBoxPrivateContainer")) return w;
    return nullptr;
}

// A window at `windowPos` holding a combo box of the given class at (40, 30).
template <typename Box>
struct Host
{
    QWidget window;
    Box* box;
    explicit Host(const QPoint& windowPos)
    {
        window.setGeometry(QRect(windowPos, QSize(240, 80)));
        box = new Box(&window);
        box->setGeometry(40, 30, 80, 24);
        // Eight items make the list taller than the 24 px box, which opensDirectlyAboveItself
        // relies on when it checks the list's height.
        for (int i = 0; i < 8; ++i) box->addItem(QString("%1x").arg(i));
        window.show();
    }
};

} // namespace

class TestShowUpComboBox : public QObject
{
    Q_OBJECT
private slots:
    // Construction defaults only: not editable, so there is no line edit, and the box never takes
    // keyboard focus.
    void isAPlainNonEditableBox()
    {
        ShowUpComboBox box;
        QVERIFY(!box.isEditable());
        QVERIFY(!box.lineEdit());
        QCOMPARE(box.focusPolicy(), Qt::NoFocus);
    }

    void opensDirectlyAboveItself()
    {
        Host<ShowUpComboBox> host(QPoint(100, 200));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        host.box->showPopup();
        QWidget* list = listWindowOf(host.box);
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        const QPoint boxTop = host.box->mapToGlobal(QPoint(0, 0));
        // QRect::bottom() is top + height - 1, so the list's last row must sit one row above the
        // box; a box whose global top is 230 needs a list whose bottom() is 229.
        QCOMPARE(list->geometry().bottom() + 1, boxTop.y());
        // Only the list's left edge is bounded, so any horizontal offset that still overlaps the
        // box passes.
        QVERIFY(list->x() <= boxTop.x() + host.box->width());
        QVERIFY(list->height() > host.box->height());
        host.box->hidePopup();
    }

    void tooLowKeepsTheBaseClassPlacement()
    {
        // A window top 70 px above the bottom of the virtual desktop leaves its 80 px window
        // partly off screen.
        const int screenBottom = QGuiApplication::primaryScreen()->virtualGeometry().bottom();
        const QPoint low(100, screenBottom - 70);
        Host<QComboBox> plain(low);
        QVERIFY(QTest::qWaitForWindowExposed(&plain.window));
        plain.box->showPopup();
        QWidget* plainList = listWindowOf(plain.box);
        QVERIFY(plainList);
        QTRY_VERIFY(plainList->isVisible());
        // The expected geometry comes from a plain QComboBox in the same place, so the check
        // follows whatever placement Qt chooses rather than a fixed rectangle.
        const QRect expected = plainList->geometry();
        plain.box->hidePopup();
        plain.window.hide();

        Host<ShowUpComboBox> ours(low);
        QVERIFY(QTest::qWaitForWindowExposed(&ours.window));
        ours.box->showPopup();
        QWidget* list = listWindowOf(ours.box);
        QTRY_VERIFY(list && list->isVisible());
        QCOMPARE(list->geometry(), expected);
        ours.box->hidePopup();
    }

    void reportsListVisibilityOnRepaint()
    {
        Host<ShowUpComboBox> host(QPoint(100, 200));
        // The spy exists before the window is exposed, so the report from the first paint is
        // caught.
        QSignalSpy spy(host.box, &ShowUpComboBox::sig_popListShow);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QTRY_VERIFY(!spy.isEmpty());
        QCOMPARE(spy.last().at(0).toBool(), false); // no list yet
        spy.clear();
        host.box->showPopup();
        QTRY_VERIFY(!spy.isEmpty() && spy.last().at(0).toBool());
        spy.clear();
        host.box->hidePopup();
        QTRY_VERIFY(!spy.isEmpty() && !spy.last().at(0).toBool());
    }

    void showsTheCurrentText()
    {
        Host<ShowUpComboBox> host(QPoint(100, 200));
        // Red text on black with a zero-width drop-down leaves the text as the only strongly red
        // pixels in the grab.
        host.box->setStyleSheet("QComboBox { color: #ff0000; background: #000000; border: none; }"
                                "QComboBox::drop-down { width: 0px; border: none; }");
        host.box->setCurrentIndex(3);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        const QImage img = host.box->grab().toImage();
        // Red text pixels, and centred: as many on the left half as on the right.
        int left = 0, right = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y).red() > 128 && img.pixelColor(x, y).green() < 80)
                    (x < img.width() / 2 ? left : right)++;
        QVERIFY(left + right > 10);
        // The tolerance is a third of all red pixels: with 30 found, the halves may differ by at
        // most 9.
        QVERIFY2(qAbs(left - right) < (left + right) / 3, qPrintable(QString("%1 %2").arg(left).arg(right)));
    }
};

QMP_TEST_MAIN(TestShowUpComboBox)
#include "tst_showupcombobox.moc"
