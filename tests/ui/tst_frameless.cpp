#include "qmptest.h"
#include "ui/chrome/framelesshelper.h"
#include "ui/chrome/nativeeventfilter.h"
#include "ui/chrome/resizeinterface.h"
#include "ui/chrome/shadowproxy.h"

#include <QApplication>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace {

// Answers fixed in advance; remembers what it was asked.
class FixedAnswers : public ResizeInterface
{
public:
    bool left = false, top = false, right = false, bottom = false, move = false;
    QPoint lastPoint;
    bool isTopEdge(int x, int y) override { return note(x, y), top; }
    bool isBottomEdge(int x, int y) override { return note(x, y), bottom; }
    bool isLeftEdge(int x, int y) override { return note(x, y), left; }
    bool isRightEdge(int x, int y) override { return note(x, y), right; }
    bool isMoveArea(int x, int y) override { return note(x, y), move; }
    void note(int x, int y) { lastPoint = QPoint(x, y); }
};

// A frameless window with the main window's rules: 5 px borders, a title band
// as move area except its button, nothing at all in full screen. onSizing keeps
// the width at most maxWidth.
class FramedWindow : public QWidget, public ResizeInterface
{
public:
    explicit FramedWindow(Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint)
        : QWidget(nullptr, flags)
    {
        button = new QPushButton("x", this);
        button->setGeometry(200, 3, 24, 24);
        setMinimumSize(150, 100);
        helper = new FramelessHelper(this, this);
    }

    static constexpr int kBorder = 5;
    static constexpr int kTitle = 30;
    bool fullScreen = false;
    int maxWidth = 100000;
    QList<int> sizingEdges;
    QPushButton* button = nullptr;
    FramelessHelper* helper = nullptr;

    QPoint local(int x, int y) const { return mapFromGlobal(QPoint(x, y)); }
    bool isTopEdge(int x, int y) override { return !fullScreen && local(x, y).y() <= kBorder; }
    bool isBottomEdge(int x, int y) override { return !fullScreen && local(x, y).y() >= height() - kBorder; }
    bool isLeftEdge(int x, int y) override { return !fullScreen && local(x, y).x() <= kBorder; }
    bool isRightEdge(int x, int y) override { return !fullScreen && local(x, y).x() >= width() - kBorder; }
    bool isMoveArea(int x, int y) override
    {
        if (fullScreen || local(x, y).y() >= kTitle) return false;
        return !button->rect().contains(button->mapFromGlobal(QPoint(x, y)));
    }
    void onSizing(int edges, int* top, int* bottom, int* left, int* right) override
    {
        Q_UNUSED(top) Q_UNUSED(bottom)
        sizingEdges << edges;
        if (*right - *left > maxWidth) {
            if (edges & EdgeLeft)
                *left = *right - maxWidth;
            else
                *right = *left + maxWidth;
        }
    }
};

int luminance(QRgb c) { return qGray(c); }

// Press at a point of the window, move the mouse by delta, release there. The
// release is given at the same screen point as the move, wherever the window
// went meanwhile (otherwise Qt sees the mouse jump and sends another move).
void drag(QWidget& w, const QPoint& from, const QPoint& delta)
{
    QWindow* win = w.windowHandle();
    const QPoint globalTo = w.mapToGlobal(from) + delta;
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(win, from + delta);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, w.mapFromGlobal(globalTo));
}

} // namespace

class TestFrameless : public QObject
{
    Q_OBJECT
private slots:
    void hitTestTable_data()
    {
        QTest::addColumn<int>("answers"); // bits: 1 left, 2 top, 4 right, 8 bottom, 16 move
        QTest::addColumn<int>("hit");
        QTest::newRow("left and top: corner, not the left side") << (1 | 2) << 13;
        QTest::newRow("left and bottom") << (1 | 8) << 16;
        QTest::newRow("right and top") << (4 | 2) << 14;
        QTest::newRow("right and bottom") << (4 | 8) << 17;
        QTest::newRow("all four: first corner wins") << (1 | 2 | 4 | 8) << 13;
        QTest::newRow("left and right: left") << (1 | 4) << 10;
        QTest::newRow("top and bottom: top") << (2 | 8) << 12;
        QTest::newRow("left") << 1 << 10;
        QTest::newRow("top") << 2 << 12;
        QTest::newRow("right") << 4 << 11;
        QTest::newRow("bottom") << 8 << 15;
        QTest::newRow("a border beats the move area") << (2 | 16) << 12;
        QTest::newRow("move area") << 16 << 2;
        QTest::newRow("nothing") << 0 << 1;
    }
    void hitTestTable()
    {
        QFETCH(int, answers);
        QFETCH(int, hit);
        FixedAnswers a;
        a.left = answers & 1;
        a.top = answers & 2;
        a.right = answers & 4;
        a.bottom = answers & 8;
        a.move = answers & 16;
        QCOMPARE(FramelessHelper::hitTest(&a, -20, 1300), hit);
        QCOMPARE(a.lastPoint, QPoint(-20, 1300)); // the global point reaches the interface as is
        QCOMPARE(FramelessHelper::hitTest(nullptr, 0, 0), int(FramelessHelper::HitClient));
    }

    void fullScreenIsClientEverywhere()
    {
        FramedWindow w;
        w.setGeometry(100, 100, 400, 300);
        w.fullScreen = true;
        for (int y = 95; y <= 405; y += 5)
            for (int x = 95; x <= 505; x += 5)
                QCOMPARE(FramelessHelper::hitTest(&w, x, y), int(FramelessHelper::HitClient));
        w.fullScreen = false;
        QCOMPARE(FramelessHelper::hitTest(&w, 102, 103), int(FramelessHelper::HitTopLeft));
        QCOMPARE(FramelessHelper::hitTest(&w, 250, 120), int(FramelessHelper::HitCaption));
        QCOMPARE(FramelessHelper::hitTest(&w, 310, 110), int(FramelessHelper::HitClient)); // the button
    }

    void nativeParameters()
    {
        // WM_SIZING sides become edge sets.
        const int expected[10] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 0};
        for (int side = 0; side <= 9; ++side)
            QCOMPARE(FramelessHelper::edgesOfSizingSide(side), expected[side]);
        QCOMPARE(FramelessHelper::edgesOfSizingSide(-1), 0);
        // Every border answer names the edges that move.
        QCOMPARE(FramelessHelper::edgesOfHit(FramelessHelper::HitTopLeft), 5);
        QCOMPARE(FramelessHelper::edgesOfHit(FramelessHelper::HitBottomRight), 10);
        QCOMPARE(FramelessHelper::edgesOfHit(FramelessHelper::HitCaption), 0);
        // Hit-test points are signed 16-bit halves (a monitor left of or above
        // the primary one has negative coordinates).
        const qint64 lParam = (qint64(quint16(-10)) << 16) | quint16(-5);
        QCOMPARE(FramelessHelper::pointOfHitTestParam(lParam), QPoint(-5, -10));
        QCOMPARE(FramelessHelper::pointOfHitTestParam((qint64(1) << 40) | (300 << 16) | 1200),
                 QPoint(1200, 300));
    }

    void registry()
    {
        const int before = NativeEventFilter::registeredCount();
        {
            // Not frameless: never registers, its events pass untouched.
            FramedWindow framed(Qt::Window);
            framed.show();
            QVERIFY(QTest::qWaitForWindowExposed(&framed));
            QVERIFY(!framed.helper->isRegistered());
            QVERIFY(!NativeEventFilter::helperFor(framed.winId()));
            QCOMPARE(NativeEventFilter::registeredCount(), before);
        }

        auto* w = new FramedWindow;
        QVERIFY(!w->helper->isRegistered()); // no native window yet
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(NativeEventFilter::instance()); // installed with the first registration
        QVERIFY(w->helper->isRegistered());
        QCOMPARE(w->helper->window(), w->windowHandle());
        const WId id = w->winId();
        QCOMPARE(NativeEventFilter::helperFor(id), w->helper);
        QCOMPARE(NativeEventFilter::registeredCount(), before + 1);

        // A second helper for the same window (made after the window exists)
        // does not replace the first; destroying it leaves the first in place.
        auto* second = new FramelessHelper(w, w);
        QVERIFY(!second->isRegistered());
        QCOMPARE(NativeEventFilter::helperFor(id), w->helper);
        delete second;
        QCOMPARE(NativeEventFilter::helperFor(id), w->helper);

        // On another platform the filter lets every message through.
        long result = 0;
        QByteArray type("xcb_generic_event_t");
        QVERIFY(!NativeEventFilter::instance()->nativeEventFilter(type, nullptr, &result));

        delete w; // destroying the helper removes the entry
        QVERIFY(!NativeEventFilter::helperFor(id));
        QCOMPARE(NativeEventFilter::registeredCount(), before);

        // A window that already exists when its helper is made registers too.
        FixedAnswers a;
        QWidget late(nullptr, Qt::Window | Qt::FramelessWindowHint);
        late.show();
        QVERIFY(QTest::qWaitForWindowExposed(&late));
        auto* lateHelper = new FramelessHelper(&late, &a);
        QVERIFY(lateHelper->isRegistered());
    }

    void cursorOverBorders()
    {
        FramedWindow w;
        w.setGeometry(200, 150, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWindow* win = w.windowHandle();
        struct Probe { QPoint pos; Qt::CursorShape shape; };
        const Probe probes[] = {
            {{2, 150}, Qt::SizeHorCursor},    {{398, 150}, Qt::SizeHorCursor},
            {{200, 1}, Qt::SizeVerCursor},    {{200, 298}, Qt::SizeVerCursor},
            {{1, 1}, Qt::SizeFDiagCursor},    {{398, 298}, Qt::SizeFDiagCursor},
            {{398, 2}, Qt::SizeBDiagCursor},  {{2, 298}, Qt::SizeBDiagCursor},
            {{200, 150}, Qt::ArrowCursor},    {{100, 15}, Qt::ArrowCursor},
        };
        for (const Probe& p : probes) {
            QTest::mouseMove(win, p.pos);
            QCOMPARE(win->cursor().shape(), p.shape);
        }
        // Leaving a border gives back the cursor of the widget under the mouse.
        w.button->setCursor(Qt::PointingHandCursor);
        QTest::mouseMove(win, QPoint(2, 150));
        QCOMPARE(win->cursor().shape(), Qt::SizeHorCursor);
        QTest::mouseMove(win, w.button->geometry().center());
        QCOMPARE(win->cursor().shape(), Qt::PointingHandCursor);
    }

    // Without a window manager (offscreen, bare Xvfb) the window system cannot
    // move or resize, so the helper does it; the geometry must follow the mouse.
    void pressInMoveAreaMovesTheWindow()
    {
        FramedWindow w;
        w.setGeometry(200, 150, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWindow* win = w.windowHandle();
        QSignalSpy clicked(w.button, &QPushButton::clicked);

        drag(w, QPoint(100, 15), QPoint(30, 40));
        QTRY_COMPARE(w.geometry(), QRect(230, 190, 400, 300));
        QVERIFY(w.sizingEdges.isEmpty());

        // The button in the title band is client area: it gets its click and
        // the window stays.
        const QRect before = w.geometry();
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, w.button->geometry().center());
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(w.geometry(), before);
    }

    void pressOnBorderResizes_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<int>("edges");
        QTest::addColumn<QRect>("result");
        // Window at (200, 150), 400 x 300.
        QTest::newRow("right grows") << QPoint(398, 150) << QPoint(50, 7) << 8 << QRect(200, 150, 450, 300);
        QTest::newRow("bottom shrinks") << QPoint(200, 298) << QPoint(9, -40) << 2 << QRect(200, 150, 400, 260);
        QTest::newRow("left keeps the right side") << QPoint(2, 150) << QPoint(-30, 0) << 4 << QRect(170, 150, 430, 300);
        QTest::newRow("top-left corner") << QPoint(1, 1) << QPoint(20, 10) << 5 << QRect(220, 160, 380, 290);
        QTest::newRow("minimum size holds") << QPoint(398, 298) << QPoint(-390, -290) << 10 << QRect(200, 150, 150, 100);
        QTest::newRow("onSizing limits the width") << QPoint(398, 150) << QPoint(300, 0) << 8 << QRect(200, 150, 500, 300);
        QTest::newRow("onSizing limits, left side") << QPoint(2, 150) << QPoint(-300, 0) << 4 << QRect(100, 150, 500, 300);
    }
    void pressOnBorderResizes()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, delta);
        QFETCH(int, edges);
        QFETCH(QRect, result);
        FramedWindow w;
        w.maxWidth = 500;
        w.setGeometry(200, 150, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWindow* win = w.windowHandle();
        QSignalSpy clicked(w.button, &QPushButton::clicked);

        drag(w, press, delta);
        QTRY_COMPARE(w.geometry(), result);
        QVERIFY(!w.sizingEdges.isEmpty());
        QCOMPARE(w.sizingEdges.last(), edges);

        // After the release the mouse hovers again without dragging.
        const QRect settled = w.geometry();
        QTest::mouseMove(win, w.mapFromGlobal(settled.center()));
        QCOMPARE(w.geometry(), settled);
        QCOMPARE(clicked.count(), 0);
    }

    void fullScreenWindowPassesPressesOn()
    {
        FramedWindow w;
        w.setGeometry(200, 150, 400, 300);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.fullScreen = true;
        QWindow* win = w.windowHandle();
        // The button sits in the title band; in full screen the band is client area
        // and the edge next to it is no border.
        w.button->setGeometry(0, 0, 40, 40);
        QSignalSpy clicked(w.button, &QPushButton::clicked);
        QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(clicked.count(), 1);
        drag(w, QPoint(398, 150), QPoint(52, 0));
        QCOMPARE(w.geometry(), QRect(200, 150, 400, 300));
        QVERIFY(w.sizingEdges.isEmpty());
        QCOMPARE(win->cursor().shape(), Qt::ArrowCursor);
    }

    void shadowPiecesAreCompiledIn()
    {
        for (const char* path : ShadowProxy::kPieces) {
            const QPixmap p(QString::fromLatin1(path));
            QVERIFY2(!p.isNull(), path);
        }
    }

    void shadowMarginsAndPainting()
    {
        QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
        QPalette pal = w.palette();
        pal.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
        w.setPalette(pal);
        w.resize(200, 120);
        auto* shadow = new ShadowProxy(&w);
        QCOMPARE(w.contentsMargins(), QMargins(5, 5, 5, 5));
        QVERIFY(shadow->isShadowVisible());

        const QImage on = w.grab().toImage();
        qmptest::saveScreenshot(on, "frameless_shadow_on");
        // The band darkens towards the window; the face is white.
        for (const QPoint& outer : {QPoint(0, 60), QPoint(199, 60), QPoint(100, 0), QPoint(100, 119)}) {
            const QPoint inner = outer + QPoint(outer.x() == 0 ? 4 : outer.x() == 199 ? -4 : 0,
                                                outer.y() == 0 ? 4 : outer.y() == 119 ? -4 : 0);
            QVERIFY2(luminance(on.pixel(inner)) < luminance(on.pixel(outer)) - 20,
                     qPrintable(QString("%1,%2").arg(inner.x()).arg(inner.y())));
        }
        QVERIFY(luminance(on.pixel(4, 4)) < 0xc0 - 10); // corners are drawn too
        QCOMPARE(luminance(on.pixel(0, 0)), 0xc0);      // and round off outside
        QCOMPARE(on.pixel(100, 60), qRgb(255, 255, 255));

        shadow->setShadowVisible(false);
        QCOMPARE(w.contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(shadow->shadowWidth(), 0);
        const QImage off = w.grab().toImage();
        qmptest::saveScreenshot(off, "frameless_shadow_off");
        // Only the white face with its faint outline is left.
        QCOMPARE(off.pixel(100, 60), qRgb(255, 255, 255));
        QCOMPARE(off.pixel(3, 60), qRgb(255, 255, 255));
        QVERIFY(luminance(off.pixel(0, 60)) < 255 && luminance(off.pixel(0, 60)) > 200);

        shadow->setShadowVisible(true);
        QCOMPARE(w.contentsMargins(), QMargins(5, 5, 5, 5));
    }

    void helperSwitchesTheShadowOff()
    {
        FramedWindow w;
        QVERIFY(w.helper->shadow());
        QVERIFY(!w.helper->shadow()->isShadowVisible());
        QCOMPARE(w.contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(w.helper->shadow()->parent(), &w);
    }
};

QMP_TEST_MAIN(TestFrameless)
#include "tst_frameless.moc"
