/*
 * Checks the bg::Value text forms for Qt types: ValueQt carries strings, points, sizes and
 * rectangles, ValueQtG colours and fonts, and each writes a "[type]..." text that read() parses
 * again by the name in brackets. A Qt value goes through fromVariant into a value, its exact text
 * is compared, then the text is read by both classes and turned back through toVariant. Failing
 * reads must leave the value null, numbers outside their type's range are refused rather than cut,
 * and the Qt type ids must already be registered before the test starts.
 */
#include "bridge/bg.h"
#include "qmptest.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

namespace {

// Builds the value class that carries a Qt value.
bg::Value fromVariant(const QVariant& v)
{
    // QVariant::type() is compared against QMetaType ids; strings and geometry go into ValueQt,
    // colour and font into ValueQtG, and the result is returned as the base type. Any other type
    // gives a null Value, which roundTrip rejects.
    switch (int(v.type())) {
    case QMetaType::QString: return bg::ValueQt(v.toString());
    case QMetaType::QPoint: return bg::ValueQt(v.toPoint());
    case QMetaType::QPointF: return bg::ValueQt(v.toPointF());
    case QMetaType::QRect: return bg::ValueQt(v.toRect());
    case QMetaType::QRectF: return bg::ValueQt(v.toRectF());
    case QMetaType::QSize: return bg::ValueQt(v.toSize());
    case QMetaType::QSizeF: return bg::ValueQt(v.toSizeF());
    case QMetaType::QColor: return bg::ValueQtG(v.value<QColor>());
    case QMetaType::QFont: return bg::ValueQtG(v.value<QFont>());
    default: return bg::Value();
    }
}

QVariant toVariant(const bg::Value& v)
{
    // Both wrappers are built from the same value so whichever accessor the type tag picks can be
    // called.
    const bg::ValueQt q(v);
    const bg::ValueQtG g(v);
    // The switch goes by the stored type tag, not by which wrapper did the read, so a colour read
    // by ValueQt still comes back as a QColor.
    switch (v.type()) {
    case bg::TypeQStr: return q.toQString();
    case bg::TypePoint: return q.toPoint();
    case bg::TypePointF: return q.toPointF();
    case bg::TypeRect: return q.toRect();
    case bg::TypeRectF: return q.toRectF();
    case bg::TypeSize: return q.toSize();
    case bg::TypeSizeF: return q.toSizeF();
    case bg::TypeColor: return g.toColor();
    case bg::TypeFont: return g.toFont();
    default: return QVariant();
    }
}

// Runs fn with standard error going to a file; returns what was written.
template <typename Fn>
QByteArray captureStderr(Fn fn)
{
    QTemporaryFile tmp;
    // The marker text matches no expected output, so a missing temp file fails the comparison
    // instead of passing silently.
    if (!tmp.open()) return "<no temp file>";
    // Flushing before the swap keeps output buffered earlier out of the captured file.
    std::fflush(stderr);
    // The duplicate of descriptor 2 is what lets the real standard error be put back afterwards.
    const int saved = dup(2);
    dup2(tmp.handle(), 2);
    fn();
    // Flushing again before restoring makes sure everything fn printed reaches the file.
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    // The write position is at the end after capture, so it is moved back to the start before
    // reading.
    tmp.seek(0);
    return tmp.readAll();
}

} // namespace

class TestValue : public QObject
{
    Q_OBJECT
private slots:
    // Text forms as written, and what reading them back gives (a colour loses
    // its alpha).
    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("back");
        const auto row = [](const char* name, const QVariant& v, const QString& text,
                            const QVariant& back = QVariant()) {
            // Without a third argument, the value expected after reading back is the original.
            QTest::newRow(name) << v << text << (back.isValid() ? back : v);
        };
        row("point", QPoint(3, -4), "[point]x:3;y:-4");
        // Floating values are written with six decimals, so 2 becomes "2.000000".
        row("pointf six decimals", QPointF(1.5, 2), "[pointf]x:1.500000;y:2.000000");
        row("rect", QRect(-1, 2, 300, 40), "[rect]x:-1;y:2;w:300;h:40");
        row("rectf", QRectF(0.25, -0.5, 10, 20.125),
            "[rectf]x:0.250000;y:-0.500000;w:10.000000;h:20.125000");
        row("size", QSize(1028, 589), "[size]w:1028;h:589");
        row("sizef", QSizeF(2.5, 0), "[sizef]w:2.500000;h:0.000000");
        row("qstr ascii", QString("hello"), "[qstr:5]hello");
        // The length counts UTF-8 bytes; the text may hold "]" and ";".
        row("qstr utf8 and brackets", QString("默认]a;b"), QString("[qstr:10]默认]a;b"));
        row("qstr empty", QString(""), "[qstr:0]");
        row("color opaque", QColor(0x79, 0xd3, 0x88), "[color]#79d388");
        // The alpha of 0x80 is dropped from the written text, so reading it back gives the same
        // colour fully opaque.
        row("color alpha comes back opaque", QColor(0x26, 0x26, 0x26, 0x80), "[color]#262626",
            QColor(0x26, 0x26, 0x26));
        QFont f("Noto Sans CJK SC");
        f.setPointSizeF(9);
        f.setBold(true);
        // The font form is Qt's own QFont::toString text after the tag.
        row("font", f, "[font]" + f.toString());
    }
    void roundTrip()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QVariant, back);
        const bg::Value v = fromVariant(value);
        // A null value here would mean fromVariant has no case for the row's type.
        QVERIFY(!v.isNull());
        QCOMPARE(QString::fromStdString(v.write()), text);
        // The derived classes write the same text as the generic writer.
        if (v.type() == bg::TypeColor || v.type() == bg::TypeFont)
            QCOMPARE(QString::fromStdString(bg::ValueQtG(v).write()), text);
        else
            QCOMPARE(QString::fromStdString(bg::ValueQt(v).write()), text);

        const std::string bytes = text.toStdString();
        bg::ValueQt q;
        bg::ValueQtG g;
        // Both classes must read every form, because the reader is chosen by the name in brackets,
        // not by the class.
        QVERIFY(q.read(bytes));
        QVERIFY(g.read(bytes));
        QCOMPARE(q.type(), v.type());
        QCOMPARE(toVariant(q), back);
        QCOMPARE(toVariant(g), back);
        // Writing what was read must give the same bytes, so a form is stable after one round
        // trip.
        QCOMPARE(q.write(), bytes);
    }

    void longNumbersAreCutAt127Characters()
    {
        // With six decimals, 1e300 needs over 300 characters, far beyond the limit.
        const bg::ValueQt v(QRectF(1e300, -1e300, 1e300, 1e300));
        const std::string text = v.write();
        // The written text is cut to exactly 127 characters, starting with the tag and the first
        // digits of x.
        QCOMPARE(text.size(), size_t(127));
        QVERIFY(text.rfind("[rectf]x:1000000000", 0) == 0);
        // What is cut does not read back as the same rectangle.
        bg::ValueQt back;
        back.read(text);
        // The read result is not checked, only that the cut text cannot give back the same
        // rectangle.
        QVERIFY(back.toRectF() != v.toRectF());
    }

    void failingReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("three characters") << "[a]";
        QTest::newRow("no closing bracket") << "[point x:1;y:2";
        QTest::newRow("null form") << "<null>[point]x:1;y:2";
        QTest::newRow("unknown type") << "[vector]x:1;y:2";
        // Id 38 has no type registered, so it cannot be read.
        QTest::newRow("unused id 38 has no name") << "[38]x";
        QTest::newRow("point missing y") << "[point]x:1";
        QTest::newRow("point not numbers") << "[point]x:a;y:b";
        QTest::newRow("rect three numbers") << "[rect]x:1;y:2;w:3";
        QTest::newRow("rectf three numbers") << "[rectf]x:1;y:2;w:3";
        // A four-character label fails here, while labelsAreNotChecked shows labels of one to
        // three characters are accepted.
        QTest::newRow("size label of four characters") << "[size]wide:1;h:2";
        QTest::newRow("sizef label of four characters") << "[sizef]w:1;high:2";
        // A stated length longer than the text fails; a shorter one cuts the text, as
        // qstrWithoutLengthPrintsTheErrorLine shows.
        QTest::newRow("qstr longer than its text") << "[qstr:10]abc";
        QTest::newRow("color unknown name") << "[color]notacolour";
        // Numbers outside their type's range are not cut or saturated.
        QTest::newRow("point x above int32") << "[point]x:4294967296;y:1";
        QTest::newRow("point y below int32") << "[point]x:1;y:-2147483649";
        QTest::newRow("size of 23 nines") << "[size]w:99999999999999999999999;h:1";
        // 2147483647 + 2 passes the int32 maximum, so the right edge cannot be held.
        QTest::newRow("rect right edge overflows") << "[rect]x:2147483647;y:0;w:2;h:1";
        // -2147483648 + (-1) - 1 falls below the int32 minimum at the bottom edge.
        QTest::newRow("rect bottom edge overflows") << "[rect]x:0;y:-2147483648;w:1;h:-1";
        QTest::newRow("pointf beyond double") << "[pointf]x:1e999;y:0";
        QTest::newRow("rectf infinity") << "[rectf]x:inf;y:0;w:1;h:1";
        QTest::newRow("sizef not a number") << "[sizef]w:nan;h:1";
        // A value whose text form would be cut cannot be written back.
        QTest::newRow("rectf too long to write back") << "[rectf]x:1e30;y:1e30;w:1e30;h:1e30";
    }
    void failingReads()
    {
        QFETCH(QString, text);
        bg::ValueQt q(QPoint(7, 7)); // a read clears whatever was there
        QVERIFY(!q.read(text.toStdString()));
        QVERIFY(q.isNull());
        // A null value gives a default QPoint, not the 7, 7 it held before.
        QCOMPARE(q.toPoint(), QPoint());
        bg::ValueQtG g(QColor(Qt::red));
        QVERIFY(!g.read(text.toStdString()));
        QVERIFY(g.isNull());
    }

    // The edges of the int32 range read exactly; the int form is an int.
    void rangeEdges()
    {
        bg::ValueQt v;
        QVERIFY(v.read("[point]x:2147483647;y:-2147483648"));
        QCOMPARE(v.toPoint(), QPoint(2147483647, -2147483648));
        // x 2147483645 with w 2 gives the right edge 2147483646, and x + w = 2147483647 still
        // fits.
        QVERIFY(v.read("[rect]x:2147483645;y:-2147483648;w:2;h:1"));
        QCOMPARE(v.toRect(), QRect(QPoint(2147483645, -2147483648), QPoint(2147483646, -2147483648)));
        // Qt forms x + w on the way to the last column.
        QVERIFY(!v.read("[rect]x:2147483646;y:0;w:2;h:1"));

        bg::Value i;
        QVERIFY(i.read("[int]-2147483648"));
        // The minimum is written as -2147483647 - 1 because 2147483648 alone is not an int
        // literal.
        QCOMPARE(i.toInt(0), -2147483647 - 1);
        QVERIFY(!i.read("[int]2147483648"));
        QVERIFY(!i.read("[int]99999999999999999999999"));
        QVERIFY(i.isNull());
        // A value built from text whose number is beyond int32 returns the default, here -5.
        QCOMPARE(bg::Value("4294967297").toInt(-5), -5);
        // A text holding an in-range number converts to that int.
        QCOMPARE(bg::Value("-12").toInt(0), -12);
    }

    void labelsAreNotChecked()
    {
        bg::ValueQt v;
        // Labels are skipped and numbers are taken by position: "a" is x and "bcd" is y.
        QVERIFY(v.read("[point]a:3;bcd:-4"));
        QCOMPARE(v.toPoint(), QPoint(3, -4));
        QVERIFY(v.read("[rectf]p:1;q:2;r:3;s:4.5"));
        QCOMPARE(v.toRectF(), QRectF(1, 2, 3, 4.5));
    }

    void qstrWithoutLengthPrintsTheErrorLine()
    {
        bg::ValueQt v(QString("x"));
        bool ok = true;
        // A qstr tag without a length fails, leaves the value null and prints exactly one line to
        // standard error.
        const QByteArray err = captureStderr([&] { ok = v.read("[qstr]abc"); });
        QVERIFY(!ok);
        QVERIFY(v.isNull());
        QCOMPARE(err, QByteArray("> bg::Value:read() err: type='qstr', missing 'len'.\n"));
        // A length that is not a number is missing too.
        const QByteArray err2 = captureStderr([&] { ok = v.read("[qstr:-3]abc"); });
        QVERIFY(!ok);
        // The error line quotes the whole tag, "qstr:-3", as the type.
        QCOMPARE(err2, QByteArray("> bg::Value:read() err: type='qstr:-3', missing 'len'.\n"));
        // A longer text is cut to the stated length.
        QVERIFY(v.read("[qstr:2]abc"));
        // The stated length 2 cuts "abc" to "ab".
        QCOMPARE(v.toQString(), QString("ab"));
    }

    void variantFormIsRawText()
    {
        bg::ValueQt v;
        // The "<variant>" prefix stores the rest as plain text of TypeText, with no parsing of the
        // bracket form.
        QVERIFY(v.read("<variant>[point]x:1;y:2"));
        QCOMPARE(v.type(), int(bg::Value::TypeText));
        QCOMPARE(v.toStdString(), std::string("[point]x:1;y:2"));
        bg::ValueQtG g;
        QVERIFY(g.read("<variant>"));
        // An empty text after the prefix gives an empty string, not the "unset" default, so the
        // value holds empty text rather than nothing.
        QCOMPARE(g.toStdString("unset"), std::string());
    }

    void otherTypesUseTheBaseForms()
    {
        const bg::ValueQt i(bg::Value(42));
        // Types that are not Qt values are written by the base class form unchanged.
        QCOMPARE(i.write(), bg::Value(42).write());
        const bg::ValueQtG t(bg::Value("text"));
        QCOMPARE(t.write(), bg::Value("text").write());
        // A geometry class reads a colour text too: the reader is found by name.
        bg::ValueQt c;
        // ValueQt reads a colour as well, with type TypeColor; seen through ValueQtG it is opaque
        // red.
        QVERIFY(c.read("[color]#ff0000"));
        QCOMPARE(c.type(), int(bg::TypeColor));
        QCOMPARE(bg::ValueQtG(c).argb(), 0xffff0000u);
    }

    void registeredOnceBeforeMain()
    {
        // All nine ids answer before the test touched them; 38 stays free.
        for (int id : {31, 32, 33, 34, 35, 36, 37, 39, 40}) QVERIFY2(bg::registered_writer(id), qPrintable(QString::number(id)));
        // Nine ids answer to registered_writer while 38 does not, so the registration ran before
        // the test called it.
        QVERIFY(!bg::registered_writer(38));
        // Another registration changes nothing.
        bg::registerQtValueTypes();
        // Registering an id already taken under a new name returns false; the point text below
        // still reads with the first reader.
        QVERIFY(!bg::regist_value_type(35, "point2", bg::registered_writer(35),
                                       [](const std::string&, const std::string&) { return new bg::Value; }));
        bg::ValueQt p;
        QVERIFY(p.read("[point]x:1;y:2"));
        QCOMPARE(p.toPoint(), QPoint(1, 2));
    }

    void settingsKeepQtValues()
    {
        bg::Settings& s = bg::bridge()->settings();
        // Settings keep a ValueQt as given: the same rectangle and the same text form come back.
        s.set("window_geometry", bg::ValueQt(QRect(10, 20, 1028, 589)));
        const bg::ValueQt back(s.get("window_geometry"));
        QCOMPARE(back.toRect(), QRect(10, 20, 1028, 589));
        QCOMPARE(back.write(), std::string("[rect]x:10;y:20;w:1028;h:589"));
    }
};

QMP_TEST_MAIN(TestValue)
#include "tst_value.moc"
