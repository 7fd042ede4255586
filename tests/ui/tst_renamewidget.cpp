// ReNameWidget: its two layouts (file, link folder), what it sends back, where
// it can be dragged from, and what it looks like.
#include "bridge/bg.h"
#include "qmptest.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/renamewidget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

class TestReNameWidget : public QObject
{
    Q_OBJECT
    template <class T>
    static T* child(ReNameWidget& w, const char* name) { return w.findChild<T*>(name); }

private slots:
    void layouts()
    {
        ReNameWidget w;
        QVERIFY(!w.isVisible());
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        QStandardItemModel model(2, 1);

        w.slot_getNewName(QString(), "clip", model.index(0, 0));
        QVERIFY(w.isVisible());
        QCOMPARE(w.height(), int(150 * QssManager::scaleFactor()));
        QCOMPARE(child<QLabel>(w, "label_name")->text(), QString("文件名称"));
        QVERIFY(!child<QLabel>(w, "label_link")->isVisible());
        QVERIFY(!child<QLabel>(w, "label_link_url")->isVisible());
        QCOMPARE(child<QLineEdit>(w, "lineEdit_name")->text(), QString("clip"));
        QCOMPARE(child<QLabel>(w, "label")->text(), QString("重命名"));

        bg::bridge()->settings().set(bg::keys::kWebHost, bg::Value("links.example"));
        w.slot_getNewName("k9Q2", "Holiday", model.index(1, 0));
        QCOMPARE(w.height(), int(180 * QssManager::scaleFactor()));
        QCOMPARE(child<QLabel>(w, "label_name")->text(), QString("链接名称"));
        QCOMPARE(child<QLabel>(w, "label_link")->text(), QString("链接"));
        QVERIFY(child<QLabel>(w, "label_link")->isVisible());
        QCOMPARE(child<QLabel>(w, "label_link_url")->text(), QString("https://links.example/?uuid=k9Q2"));
        // The address is shown as text, never as markup.
        QCOMPARE(child<QLabel>(w, "label_link_url")->textFormat(), Qt::PlainText);

        // Back to a file: the link row goes away again.
        w.slot_getNewName(QString(), "next", model.index(0, 0));
        QCOMPARE(w.height(), int(150 * QssManager::scaleFactor()));
        QVERIFY(!child<QLabel>(w, "label_link_url")->isVisible());
    }

    // The dialog closes when the row it was opened for goes away (removed,
    // or the whole model reset or destroyed); other rows going changes
    // nothing. OK on a row that is gone closes it and sends nothing.
    void closesWhenItsRowIsGone()
    {
        ReNameWidget w;
        QSignalSpy sent(&w, &ReNameWidget::sig_newname);
        QStandardItemModel model(3, 1);
        w.slot_getNewName(QString(), "clip", model.index(1, 0));
        model.removeRow(2);
        QVERIFY(w.isVisible());
        model.removeRow(0); // the row moves up: still there
        QVERIFY(w.isVisible());
        model.removeRow(0);
        QVERIFY(!w.isVisible());

        // Opened for a row of another model: the old one is no longer watched.
        auto* other = new QStandardItemModel(1, 1);
        w.slot_getNewName(QString(), "clip", other->index(0, 0));
        model.clear();
        QVERIFY(w.isVisible());
        delete other;
        QVERIFY(!w.isVisible());

        // A row that vanished while the dialog was hidden and shown again.
        QStandardItemModel third(2, 1);
        w.slot_getNewName(QString(), "clip", third.index(1, 0));
        const QSignalBlocker quiet(&third);
        third.removeRow(1);
        QVERIFY(w.isVisible());
        QTest::mouseClick(child<QPushButton>(w, "pushButton_ok"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(sent.count(), 0);
    }

    void buttons()
    {
        ReNameWidget w;
        QStandardItemModel model(3, 1);
        QSignalSpy sent(&w, &ReNameWidget::sig_newname);
        w.slot_getNewName(QString(), "clip", model.index(2, 0));
        child<QLineEdit>(w, "lineEdit_name")->setText("a?b");
        QTest::mouseClick(child<QPushButton>(w, "pushButton_ok"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(w, "pushButton_ok"), Qt::LeftButton);
        QCOMPARE(sent.count(), 2); // each press sends; the dialog stays open
        QVERIFY(w.isVisible());
        QCOMPARE(sent.at(1).at(0).toString(), QString("a?b"));
        QCOMPARE(sent.at(1).at(1).toModelIndex(), model.index(2, 0));

        QTest::mouseClick(child<QPushButton>(w, "pushButton_cancel"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(sent.count(), 2);

        // Enter sends like the OK button; Escape closes like Cancel.
        w.slot_getNewName(QString(), "clip", model.index(1, 0));
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_name")->selectedText(), QString("clip"));
        QTest::keyClicks(child<QLineEdit>(w, "lineEdit_name"), "holiday");
        QTest::keyClick(child<QLineEdit>(w, "lineEdit_name"), Qt::Key_Return);
        QCOMPARE(sent.count(), 3);
        QCOMPARE(sent.at(2).at(0).toString(), QString("holiday"));
        QTest::keyClick(child<QLineEdit>(w, "lineEdit_name"), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        // The next opening shows the new row's name, not the edited text.
        w.slot_getNewName(QString(), "other", model.index(0, 0));
        QCOMPARE(child<QLineEdit>(w, "lineEdit_name")->text(), QString("other"));
    }

    // Dragged from anywhere but the field, the buttons and the address.
    void moveArea()
    {
        ReNameWidget w;
        QStandardItemModel model(1, 1);
        w.slot_getNewName("k9Q2", "Holiday", model.index(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto global = [](QWidget* x) { return x->mapToGlobal(x->rect().center()); };
        for (const char* name : {"lineEdit_name", "pushButton_cancel", "pushButton_ok", "label_link_url"}) {
            const QPoint p = global(w.findChild<QWidget*>(name));
            QVERIFY2(!w.isMoveArea(p.x(), p.y()), name);
        }
        for (const char* name : {"label", "label_name", "label_link"}) {
            const QPoint p = global(w.findChild<QWidget*>(name));
            QVERIFY2(w.isMoveArea(p.x(), p.y()), name);
        }
        const QPoint corner = w.mapToGlobal(QPoint(1, 1));
        QVERIFY(w.isMoveArea(corner.x(), corner.y()));
        QVERIFY(!w.isTopEdge(corner.x(), corner.y()) && !w.isLeftEdge(corner.x(), corner.y()));
        QVERIFY(!w.isBottomEdge(corner.x(), corner.y()) && !w.isRightEdge(corner.x(), corner.y()));
        QCOMPARE(w.dragExcludedWidgets().size(), 4);
        QCOMPARE(w.dragExcludedWidgets().first()->objectName(), QString("lineEdit_name"));
    }

    void looks()
    {
        ReNameWidget w;
        QStandardItemModel model(1, 1);
        w.slot_getNewName("k9Q2", "Holiday", model.index(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage img = w.grab().toImage();
        // A point of each widget's own background (its right end).
        auto colourAt = [&](const char* name) {
            QWidget* x = w.findChild<QWidget*>(name);
            return img.pixelColor(x->mapTo(&w, QPoint(x->width() - 4, x->height() / 3)));
        };
        QCOMPARE(colourAt("pushButton_ok"), QColor("#79d388"));
        QCOMPARE(colourAt("pushButton_cancel"), QColor("#6d6d6d"));
        QCOMPARE(colourAt("lineEdit_name"), QColor("#636363"));
        QCOMPARE(img.pixelColor(2, 2), QColor("#4a4a4a"));
        QCOMPARE(w.findChild<QWidget*>("widget")->width(), int(500 * QssManager::scaleFactor() + 0.5));
        if (!qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"))
            img.save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/rename-widget-link.png");
        w.slot_getNewName(QString(), "clip", model.index(0, 0));
        if (!qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"))
            w.grab().save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/rename-widget-file.png");
    }
};

QMP_TEST_MAIN(TestReNameWidget)
#include "tst_renamewidget.moc"
