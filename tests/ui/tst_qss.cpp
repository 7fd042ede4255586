/*
 * Tests QssManager's scaling of style sheets and layouts by a screen factor. scaleSheet multiplies
 * each px length in a sheet's text by the factor; the rows show that 1 and 0.75 leave the text as
 * it is and that pt sizes and the rest of the text are kept. scaleWidgetLayouts scales the margins
 * and the explicitly set spacings of a widget's layouts, including nested layouts and child
 * widgets' layouts. scaleFactor is QMP_SCALE when that is set, otherwise the primary screen's
 * logical DPI divided by 96. A manager made on a widget becomes its child and may scale that
 * widget's layouts right away; loadStyleSheet then reads, scales and applies a sheet, and keeps
 * the current sheet when the file cannot be read.
 */
#include "qmptest.h"
#include "ui/chrome/qssmanager.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

namespace {

// A widget with a layout, a nested layout and a child widget with its own
// layout; every margin 18 or 9, every spacing 6.
struct Form
{
    QWidget root;
    QVBoxLayout* outer;
    QHBoxLayout* nested;
    QGridLayout* childGrid;
    QWidget* child;

    Form()
    {
        outer = new QVBoxLayout(&root);
        outer->setContentsMargins(18, 18, 9, 0);
        outer->setSpacing(6);
        nested = new QHBoxLayout;
        nested->setContentsMargins(9, 9, 9, 9);
        nested->setSpacing(6);
        outer->addLayout(nested);
        nested->addWidget(new QLabel("a"));
        child = new QWidget;
        // The grid belongs to the child widget, not to outer, so scaling reaches it only by going
        // down into child widgets' own layouts.
        childGrid = new QGridLayout(child);
        childGrid->setContentsMargins(18, 0, 18, 0);
        childGrid->setSpacing(6);
        childGrid->addWidget(new QLabel("b"), 0, 0);
        outer->addWidget(child);
    }
};

// Sets QMP_SCALE for its own lifetime and unsets it afterwards, so later test functions fall back
// to the screen's factor; a value set before is not restored.
class ScaleOverride
{
public:
    explicit ScaleOverride(const char* s) { qputenv("QMP_SCALE", s); }
    ~ScaleOverride() { qunsetenv("QMP_SCALE"); }
};

} // namespace

class TestQss : public QObject
{
    Q_OBJECT
private slots:
    void scaleSheet_data()
    {
        QTest::addColumn<double>("s");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("scaled");
        const QString sheet = "QPushButton#pushButton_play { width: 24px; height: 9px; font: 9pt; border: 0px; }";
        QTest::newRow("s = 1 leaves the text alone") << 1.0 << sheet << sheet;
        QTest::newRow("s = 0.75 too") << 0.75 << sheet << sheet;
        // 24 * 1.25 = 30 and 9 * 1.25 = 11.25; 9pt is not a px length and 0px stays 0.
        QTest::newRow("s = 1.25")
            << 1.25 << sheet
            << "QPushButton#pushButton_play { width: 30px; height: 11.25px; font: 9pt; border: 0px; }";
        QTest::newRow("adjacent values") << 1.25 << "margin:10px 10px 1px 100px" << "margin:12.5px 12.5px 1.25px 125px";
        // A number that directly follows "px" is still found and scaled.
        QTest::newRow("no space between") << 1.5 << "10px10px" << "15px15px";
        // 100/96 is about 1.0417: 24 becomes exactly 25, while 13 gives 13.541666…, printed to six
        // significant digits; row 76 shows that whole results drop their trailing ".0".
        QTest::newRow("100 dpi") << 100.0 / 96 << "24px 13px" << "25px 13.5417px";
        // A decimal size is one number (it once came out as "1.6.25px").
        QTest::newRow("decimal") << 1.25 << "border: 1.5px; width: .5px; x: 0.75px" << "border: 1.875px; width: 0.625px; x: 0.9375px";
        QTest::newRow("decimal with a zero") << 2.0 << "margin: 10.0px 3px" << "margin: 20px 6px";
        QTest::newRow("utf-8 text kept") << 2.0 << "/* 播放 */ QLabel { padding: 5px; }" << "/* 播放 */ QLabel { padding: 10px; }";
    }
    void scaleSheet()
    {
        QFETCH(double, s);
        QFETCH(QString, sheet);
        QFETCH(QString, scaled);
        QCOMPARE(QssManager::scaleSheet(sheet, s), scaled);
    }

    void scaleLayouts_data()
    {
        QTest::addColumn<double>("s");
        QTest::addColumn<QMargins>("outer");
        QTest::addColumn<QMargins>("nested");
        QTest::addColumn<QMargins>("childGrid");
        QTest::addColumn<int>("spacing");
        // Scaled integers lose their fraction: at 1.25, 18 gives 22.5 → 22, 9 gives 11.25 → 11 and
        // 6 gives 7.5 → 7.
        QTest::newRow("s = 1") << 1.0 << QMargins(18, 18, 9, 0) << QMargins(9, 9, 9, 9) << QMargins(18, 0, 18, 0) << 6;
        QTest::newRow("s = 1.25: 18 -> 22, 9 -> 11, 6 -> 7")
            << 1.25 << QMargins(22, 22, 11, 0) << QMargins(11, 11, 11, 11) << QMargins(22, 0, 22, 0) << 7;
        QTest::newRow("s = 2") << 2.0 << QMargins(36, 36, 18, 0) << QMargins(18, 18, 18, 18) << QMargins(36, 0, 36, 0) << 12;
    }
    void scaleLayouts()
    {
        QFETCH(double, s);
        QFETCH(QMargins, outer);
        QFETCH(QMargins, nested);
        QFETCH(QMargins, childGrid);
        QFETCH(int, spacing);
        // A fresh Form for each row, since scaling changes the layouts in place.
        Form f;
        QssManager::scaleWidgetLayouts(&f.root, s);
        QCOMPARE(f.outer->contentsMargins(), outer);
        QCOMPARE(f.nested->contentsMargins(), nested);
        QCOMPARE(f.childGrid->contentsMargins(), childGrid);
        QCOMPARE(f.outer->spacing(), spacing);
        QCOMPARE(f.nested->spacing(), spacing);
        QCOMPARE(f.childGrid->spacing(), spacing);
    }

    // A spacing never set (-1, the style's default) is left to the style; a
    // grid's two spacings are scaled each on its own.
    void unsetSpacingStaysDefault()
    {
        QWidget root;
        auto* outer = new QVBoxLayout(&root);
        auto* nested = new QHBoxLayout;
        nested->setSpacing(8);
        outer->addLayout(nested);
        auto* inner = new QHBoxLayout; // inherits the nested layout's spacing
        nested->addLayout(inner);
        auto* child = new QWidget;
        auto* grid = new QGridLayout(child);
        grid->setHorizontalSpacing(4);
        grid->setVerticalSpacing(10);
        outer->addWidget(child);
        // Read before scaling. Because fractions are dropped, a default of 3 would stay 3 at 1.25,
        // so only a default of 4 or more proves the style's value was left alone.
        const int styleDefault = outer->spacing();
        QVERIFY2(styleDefault >= 4, "the style's spacing must change when scaled by 1.25");
        // inner never set a spacing and reports its parent layout's 8.
        QCOMPARE(inner->spacing(), 8);

        QssManager::scaleWidgetLayouts(&root, 1.25);
        QCOMPARE(outer->spacing(), styleDefault);
        QCOMPARE(nested->spacing(), 10);
        QCOMPARE(inner->spacing(), 10); // still inherited, now from the scaled value
        // 4 * 1.25 = 5 and 10 * 1.25 = 12.5 → 12, each from its own value.
        QCOMPARE(grid->horizontalSpacing(), 5);
        QCOMPARE(grid->verticalSpacing(), 12);
        // Still unset: clearing it changes nothing.
        outer->setSpacing(-1);
        QCOMPARE(outer->spacing(), styleDefault);
    }

    void scaleFactorIsTheScreenDpi()
    {
        // Cleared so the DPI path is taken even if the environment already sets QMP_SCALE.
        qunsetenv("QMP_SCALE");
        QCOMPARE(QssManager::scaleFactor(), QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0);
        // The variable takes precedence over the screen's DPI.
        ScaleOverride o("1.25");
        QCOMPARE(QssManager::scaleFactor(), 1.25);
    }

    // The manager as widgets use it: scales the widget's layouts when made,
    // then loads, scales and applies a sheet.
    void managerLoadsAndScales_data()
    {
        QTest::addColumn<QByteArray>("scale");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("margin");
        QTest::newRow("s = 1") << QByteArray("1") << "QLabel { min-width: 24px; font: 9pt; margin: 9px; }" << 18;
        QTest::newRow("s = 1.25") << QByteArray("1.25") << "QLabel { min-width: 30px; font: 9pt; margin: 11.25px; }" << 22;
    }
    void managerLoadsAndScales()
    {
        QFETCH(QByteArray, scale);
        QFETCH(QString, sheet);
        QFETCH(int, margin);
        QTemporaryDir dir;
        QFile css(dir.path() + "/label.css");
        QVERIFY(css.open(QIODevice::WriteOnly));
        // The file holds the unscaled sheet; each row's expected text is that sheet after scaling.
        css.write("QLabel { min-width: 24px; font: 9pt; margin: 9px; }");
        css.close();

        // Set before the Form and the manager exist, because the layouts are scaled as the manager
        // is constructed.
        ScaleOverride o(scale.constData());
        Form f;
        auto* qss = new QssManager(&f.root, true);
        QCOMPARE(qss->parent(), &f.root);
        // 18 * 1.25 = 22.5 → 22 in the "s = 1.25" row.
        QCOMPARE(f.outer->contentsMargins().left(), margin);
        qss->loadStyleSheet(css.fileName());
        QCOMPARE(f.root.styleSheet(), sheet);

        // Without layout scaling the layouts stay as they are.
        Form g;
        // Parented to g.root, so it is freed along with the Form.
        new QssManager(&g.root, false);
        QCOMPARE(g.outer->contentsMargins().left(), 18);
    }

    void missingSheetLeavesTheWidgetAlone()
    {
        QWidget w;
        w.setStyleSheet("QWidget { color: #C2C2C2; }");
        QssManager qss(&w, true);
        // A resource path that does not resolve, so loading fails and the earlier sheet must
        // survive.
        qss.loadStyleSheet(":/css/no-such-sheet.css");
        QCOMPARE(w.styleSheet(), QString("QWidget { color: #C2C2C2; }"));
    }
};

QMP_TEST_MAIN(TestQss)
#include "tst_qss.moc"
