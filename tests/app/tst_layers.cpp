// The layers of the source tree: the widgets (src/ui) sit on top, and no
// file below them includes one of their headers, except the program's entry
// point, which builds the windows and hands them to the application object.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The src/ui headers (and the forms uic makes from src/ui) a text includes.
QStringList uiIncludes(const QString& text)
{
    static const QRegularExpression include(
        QStringLiteral(R"(^\s*#\s*include\s*[<"]((?:\./|\.\./)*(?:src/)?(?:ui/[^">]+|ui_[^">/]+\.h))[">])"),
        QRegularExpression::MultilineOption);
    QStringList found;
    auto it = include.globalMatch(text);
    while (it.hasNext()) found << it.next().captured(1);
    return found;
}

} // namespace

class TestLayers : public QObject
{
    Q_OBJECT
private slots:
    // The check itself finds what it is meant to find.
    void includesAreRecognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("quoted") << "#include \"ui/window/mainwindow.h\"\n" << true;
        QTest::newRow("angle brackets, spaces") << "  #  include <ui/playback/controlwidget.h>\n" << true;
        QTest::newRow("relative") << "#include \"../ui/chrome/qssmanager.h\"\n" << true;
        QTest::newRow("a form") << "#include \"ui_controlwidget.h\"\n" << true;
        QTest::newRow("another layer") << "#include \"playback/transport.h\"\n" << false;
        QTest::newRow("a name that only starts alike") << "#include \"uilanguage.h\"\n" << false;
        QTest::newRow("in a comment") << "// see ui/window/mainwindow.h\n" << false;
    }
    void includesAreRecognised()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(!uiIncludes(text).isEmpty(), found);
    }

    void nothingBelowTheWidgetsIncludesThem()
    {
        const QDir src(QStringLiteral(QMP_SOURCE_DIR "/src"));
        QVERIFY(src.exists());
        QStringList offenders;
        int looked = 0;
        QDirIterator it(src.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = src.relativeFilePath(path);
            if (rel.startsWith(QLatin1String("ui/")) || rel == QLatin1String("app/main.cpp")) continue;
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            ++looked;
            for (const QString& inc : uiIncludes(QString::fromUtf8(f.readAll()))) offenders << rel + ": " + inc;
        }
        // The tree was really read (the application layer alone has a dozen files).
        QVERIFY(looked > 50);
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
