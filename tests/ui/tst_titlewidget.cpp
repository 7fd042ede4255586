/*
 * Tests the title bar against the application object: its controls after construction, the sheet's
 * effect on pixels and button geometry, that every image a sheet names exists in the resources,
 * and that each button goes through QMPApp rather than the window. QMPApp passes window operations
 * to the target set with setWindowTargetForTesting; here that target is a WindowRecorder that
 * turns every call into a string, so the order of calls can be compared as one list. Each test
 * that installs a recorder resets the target to nullptr at its end.
 */
#include "app/qmpapp.h"
#include "qmptest.h"
#include "windowstub.h"
#include "ui/chrome/qssmanager.h"
#include "ui/chrome/titlewidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

// Stands in for the main window: records the operations the application
// object hands to it.
class WindowRecorder : public WindowStub
{
public:
    // Filled in the order calls arrive; bool arguments appear as 0 or 1, as the expected strings
    // show.
    QStringList calls;
    void flushLibrary() override { calls << "flushLibrary"; }
    void closeWindow() override { calls << "close"; }
    void showMaximizedMode(bool fromFullScreen) override { calls << QString("showMaximizedMode(%1)").arg(fromFullScreen); }
    void showNormalWindow() override { calls << "showNormal"; }
    void showMinimizedWindow() override { calls << "showMinimized"; }
    void slot_SwitchLiteMode(bool lite) override { calls << QString("slot_SwitchLiteMode(%1)").arg(lite); }
};

class TestTitleWidget : public QObject
{
    Q_OBJECT
    static QPushButton* button(TitleWidget& t, const char* name)
    {
        // Yields nullptr if no button has that object name.
        return t.findChild<QPushButton*>(QString::fromLatin1(name));
    }

private slots:
    void formAfterConstruction()
    {
        TitleWidget t;
        QCOMPARE(t.objectName(), QString("TitleWidget"));
        QVERIFY(t.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(t.findChild<QLabel*>("label_app_name")->text(), QString("zarar"));
        QCOMPARE(t.findChild<QLabel*>("label_version")->text(), QString("v1.0.0"));
        // The same 622×36 size is used in sheetIsApplied, so visibility and positions are judged
        // at one width.
        t.resize(622, 36);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QVERIFY(!t.findChild<QLabel*>("label_play_file")->isVisible());
        QVERIFY(!button(t, "pushButton_lite_mode")->isVisible());
        QVERIFY(!button(t, "pushButton_top_show")->isVisible());
        QVERIFY(button(t, "pushButton_min")->isVisible());
        QVERIFY(button(t, "pushButton_max")->isVisible());
        QVERIFY(button(t, "pushButton_close")->isVisible());
        QVERIFY(button(t, "pushButton_max")->isCheckable());
        QVERIFY(button(t, "pushButton_lite_mode")->isCheckable());

        QStringList names;
        for (QWidget* w : t.titleButtons()) {
            names << w->objectName();
            QCOMPARE(w->focusPolicy(), Qt::NoFocus);
        }
        // The comparison fixes both the set of buttons titleButtons returns and their order, and
        // the loop above requires every one to refuse focus.
        QCOMPARE(names, QStringList({"pushButton_close", "pushButton_lite_mode", "pushButton_max",
                                     "pushButton_min", "pushButton_top_show"}));
    }

    // The look comes from the sheet: the icon label paints the green app icon
    // and the visible buttons sit at the right end, 24 px each.
    void sheetIsApplied()
    {
        TitleWidget t;
        t.resize(622, 36);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        const QImage img = t.grab().toImage();
        qmptest::saveScreenshot(img, "title-widget");

        auto* icon = t.findChild<QLabel*>("label_icon");
        const QPoint c = icon->mapTo(&t, icon->rect().center());
        // A point 6 px up and left of the icon's centre is sampled for the icon colour; pixel (0,
        // 0) gives the bar's background.
        QCOMPARE(img.pixelColor(c + QPoint(-6, -6)).name(), QString("#79d388"));
        QCOMPARE(img.pixelColor(0, 0).name(), QString("#262626"));

        auto* close = button(t, "pushButton_close");
        const double s = QssManager::scaleFactor();
        QCOMPARE(close->size(), QSize(qRound(24 * s), qRound(24 * s)));
        // Sizes and margins scale with QssManager::scaleFactor: at 1.5 the button is 36 px and
        // int(15 * 1.5) = 22, so its right edge is width - 23.
        QCOMPARE(close->geometry().right(), t.width() - 1 - int(15 * s));
        QVERIFY(button(t, "pushButton_max")->geometry().right() < close->geometry().left());
        QVERIFY(button(t, "pushButton_min")->geometry().right() < button(t, "pushButton_max")->geometry().left());
    }

    // Every image a sheet of this window names is compiled in.
    void sheetImagesExist_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("title") << ":/css/title-widget.css";
        QTest::newRow("main") << ":/css/main-window.css";
    }
    void sheetImagesExist()
    {
        QFETCH(QString, sheet);
        QFile f(sheet);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // Captures everything between "url(" and the first ")"; the capture is trimmed and checked
        // as given, so resource paths such as ":/..." must resolve.
        QRegularExpressionMatchIterator it = QRegularExpression("url\\(([^)]*)\\)").globalMatch(text);
        while (it.hasNext()) {
            const QString path = it.next().captured(1).trimmed();
            QVERIFY2(QFile::exists(path), qPrintable(path));
        }
    }

    void buttonsAskTheApplication()
    {
        auto* app = QMPApp::instance();
        QVERIFY(app);
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        TitleWidget t;

        QPushButton* max = button(t, "pushButton_max");
        // The first click enters maximized mode and forwards showMaximizedMode with false; the
        // second leaves it through showNormal, and the button's checked state follows both times.
        max->click();
        QVERIFY(app->isMaximizedMode());
        QVERIFY(max->isChecked());
        max->click();
        QVERIFY(!app->isMaximizedMode());
        QVERIFY(!max->isChecked());
        QCOMPARE(rec.calls, QStringList({"showMaximizedMode(0)", "showNormal"}));

        rec.calls.clear();
        button(t, "pushButton_min")->click();
        button(t, "pushButton_top_show")->click();
        // The top_show click forwards nothing to the window, so only the minimize call is
        // recorded.
        QCOMPARE(rec.calls, QStringList({"showMinimized"}));

        rec.calls.clear();
        button(t, "pushButton_lite_mode")->click();
        QVERIFY(app->isLiteMode());
        button(t, "pushButton_lite_mode")->click();
        QVERIFY(!app->isLiteMode());
        QCOMPARE(rec.calls, QStringList({"slot_SwitchLiteMode(1)", "slot_SwitchLiteMode(0)"}));

        // Close quits through the application: the library is saved before the
        // window closes.
        rec.calls.clear();
        button(t, "pushButton_close")->click();
        // Closing saves the library before the window is told to close.
        QCOMPARE(rec.calls, QStringList({"flushLibrary", "close"}));
        app->setWindowTargetForTesting(nullptr);
    }

    // The maximize button follows its own clicks only.
    void maxButtonIgnoresOtherStateChanges()
    {
        auto* app = QMPApp::instance();
        WindowRecorder rec;
        app->setWindowTargetForTesting(&rec);
        TitleWidget t;
        // Maximizing through the application leaves the button unchecked; the second toggle
        // restores normal mode so later tests begin unmaximized.
        app->toggleMaximized();
        QVERIFY(!button(t, "pushButton_max")->isChecked());
        app->toggleMaximized();
        app->setWindowTargetForTesting(nullptr);
    }
};

QMP_APP_TEST_MAIN(TestTitleWidget)
#include "tst_titlewidget.moc"
