// The classification editor and the new-classification dialog: rows, renames,
// deletion after a question, the 50-character limit, the masked input field,
// the shared question box and where the windows open.
#include "qmptest.h"
#include "tst_playlist_modal.h"
#include "ui/dialogs/confirmbox.h"
#include "ui/dialogs/createclassifywidget.h"
#include "ui/dialogs/inputlineedit.h"
#include "ui/dialogs/windowplacement.h"
#include "ui/playlist/classifywidget.h"
#include "ui/playlist/listclassifyitem.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {
// A style that asks for one platform's button order.
class ButtonOrderStyle : public QProxyStyle
{
public:
    // The int is one of the QDialogButtonBox::ButtonLayout values, cast by confirmBoxOrder_data,
    // so each data row can pretend to be a different platform.
    explicit ButtonOrderStyle(int layout) : layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        // Only the dialog button layout hint is replaced. Every other hint goes to the proxied
        // style, so the message box differs between rows in button order alone.
        if (hint == SH_DialogButtonLayout) return layout_;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    int layout_;
};

// Looks the row's editor up by object name. It returns null if no child carries that name, and
// each caller here dereferences it at once.
QLineEdit* nameField(ListClassifyItem* row) { return row->findChild<QLineEdit*>("lineEdit_name"); }
} // namespace

class TestClassifyWidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after every test function, so whatever modal::cancelAll resets is
    // reset between cases.
    void cleanup() { modal::cancelAll(); }

    void editorRowsAndRename()
    {
        ClassifyWidget w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        QVERIFY(w.findChild<QPushButton*>("pushButton_cancel")->isHidden());
        QCOMPARE(w.findChild<QLabel*>("label")->text(), QString("编辑分类"));
        // Rows follow call order, so classifyItem(0) is "电影" with id 1 and classifyItem(1) is
        // "Music" with id 4.
        w.slot_newClassify("电影", 1);
        w.slot_newClassify("Music", 4);
        QCOMPARE(w.classifyCount(), 2);
        QCOMPARE(w.classifyItem(1)->id(), 4);
        QCOMPARE(nameField(w.classifyItem(0))->text(), QString("电影"));
        QCOMPARE(nameField(w.classifyItem(0))->maxLength(), 50);

        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        qmptest::saveScreenshot(w.grab().toImage(), "classify-editor");
        QSignalSpy renamed(&w, &ClassifyWidget::sig_classifyRename);
        QLineEdit* field = nameField(w.classifyItem(1));
        field->setFocus();
        field->clear();
        // The field is empty here, so the signal carries an empty string and id 4; the editor does
        // not filter empty names.
        QTest::keyClick(field, Qt::Key_Return); // an empty name is sent too
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0).at(0).toString(), QString());
        QCOMPARE(renamed.at(0).at(1).toInt(), 4);
        // Moving the focus away from an unchanged field sends the same name again.
        QTest::keyClicks(field, "Jazz");
        QTest::keyClick(field, Qt::Key_Return);
        // Focus-out may emit again. Checking last() requires only that the newest emission still
        // carries "Jazz", whichever event produced it.
        nameField(w.classifyItem(0))->setFocus();
        QCOMPARE(renamed.last().at(0).toString(), QString("Jazz"));
        QCOMPARE(w.classifyItem(1)->name(), QString("Jazz"));
        QCOMPARE(w.classifyCount(), 2); // renaming does not move rows

        // Ok only hides the editor: the rows and their widgets stay for the next showing.
        QTest::mouseClick(w.findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.classifyCount(), 2); // rows stay while hidden
    }

    void nameLimit()
    {
        ListClassifyItem row("a", 1);
        // maxLength 50 drops keystrokes past the limit: "a" plus 60 typed x's leaves "a" plus 49
        // x's, 50 characters in all.
        QTest::keyClicks(nameField(&row), QString(60, QChar('x')));
        QCOMPARE(nameField(&row)->text(), QString("a") + QString(49, QChar('x')));
        // Chinese text arrives from the input method, several characters at once.
        CreateClassifyWidget dialog;
        auto* field = dialog.findChild<InputLineEdit*>("lineEdit_name");
        QInputMethodEvent typed;
        // A single commit of 51 characters is cut to 50, so the limit holds for input-method text
        // as well as for key presses.
        typed.setCommitString(QString(51, QChar(0x4e2d)));
        QApplication::sendEvent(field, &typed);
        QCOMPARE(field->text(), QString(50, QChar(0x4e2d)));
    }

    void deleteAsksWithNameAndCount()
    {
        ClassifyWidget w;
        QList<int> asked;
        // The comma operator records the id asked about and returns 7 as the count; the question
        // text must then show both the name and that 7.
        w.setRowCountProvider([&](int id) { return asked << id, 7; });
        w.slot_newClassify("Movies", 2);
        w.slot_newClassify("Other", 3);
        w.show();
        QSignalSpy deleted(&w, &ClassifyWidget::sig_classifyDelete);
        QPointer<ListClassifyItem> row = w.classifyItem(0);
        auto* del = row->findChild<QToolButton*>("toolButton_delete");

        modal::BoxSeen seen;
        modal::answer("取消", &seen);
        QTest::mouseClick(del, Qt::LeftButton);
        // The provider is consulted once, with the clicked row's id 2, before any answer is given.
        QCOMPARE(asked, QList<int>({2}));
        QVERIFY(seen.text.contains("Movies"));
        QVERIFY(seen.text.contains("7"));
        QCOMPARE(seen.defaultButton, QString("取消"));
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(w.classifyCount(), 2);

        // An empty answer stands for closing the box without a button, which must count as a
        // refusal.
        modal::answer(QString()); // closed: counts as cancel
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(deleted.count(), 0);

        modal::answer("确定");
        QTest::mouseClick(del, Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 2);
        QCOMPARE(w.classifyCount(), 1);
        QCOMPARE(w.classifyItem(0)->id(), 3);
        // The removed row is deleted later. Flushing deferred deletes nulls the QPointer, which
        // proves the widget was destroyed and not just taken out of the list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!row);

        // Without a provider the question still names the classification.
        ClassifyWidget bare;
        bare.slot_newClassify("Solo", 9);
        // bare has no row count provider, so the question is built from the name alone.
        modal::answer("确定", &seen);
        QTest::mouseClick(bare.classifyItem(0)->findChild<QToolButton*>("toolButton_delete"), Qt::LeftButton);
        QVERIFY(seen.text.contains("Solo"));
        QCOMPARE(bare.classifyCount(), 0);
    }

    // The panel may drop the row itself while the question is open (the
    // classification went away meanwhile): no crash, no stale removal.
    void rowGoneWhileAsking()
    {
        ClassifyWidget w;
        w.slot_newClassify("A", 1);
        w.slot_newClassify("B", 2);
        ListClassifyItem* a = w.classifyItem(0);
        // During the delete signal this handler removes row 0 from the tree itself. The count of 1
        // afterwards shows that the widget did not go on to remove a second row.
        connect(&w, &ClassifyWidget::sig_classifyDelete, &w, [&](int) {
            auto* tree = w.findChild<QTreeWidget*>("treeWidget");
            delete tree->takeTopLevelItem(0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        modal::answer("确定");
        // Called directly rather than by a click, so the row pointer is handed in as it stood
        // before the handler removes it.
        w.slot_delete(a);
        QCOMPARE(w.classifyCount(), 1);
        QCOMPARE(w.classifyItem(0)->id(), 2);
        // A row that is not listed is ignored without a question.
        ListClassifyItem stranger("x", 5);
        // The stranger has no entry in the tree; the count stays at 1.
        w.slot_delete(&stranger);
        QCOMPARE(w.classifyCount(), 1);
    }

    void createDialog()
    {
        CreateClassifyWidget w;
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        auto* field = w.findChild<InputLineEdit*>("lineEdit_name");
        QCOMPARE(field->placeholderText(), QString("请输入分类名称"));
        // An empty own sheet means the field's look comes only from the dialog's style sheet.
        QCOMPARE(field->styleSheet(), QString()); // styled by the dialog's sheet
        QSignalSpy created(&w, &CreateClassifyWidget::sig_CreateNewClassify);

        // With no parent window, showOver still shows the dialog and gives the name field focus.
        w.showOver(nullptr);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(field->hasFocus());
        QTest::keyClicks(field, "  A  ");
        QCOMPARE(field->echoMode(), QLineEdit::Normal); // typed text shows in clear
        qmptest::saveScreenshot(w.grab().toImage(), "create-classify-dialog");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(created.count(), 1);
        // The name is sent as typed, spaces included; any trimming is left to the receiver.
        QCOMPARE(created.last().at(0).toString(), QString("  A  ")); // untrimmed
        QVERIFY(!w.isVisible());

        // The next opening shows the last name; an empty field is sent too.
        w.showOver(nullptr);
        // The field is not cleared on closing, so the previous name reappears.
        QCOMPARE(field->text(), QString("  A  "));
        field->clear();
        QTest::mouseClick(w.findChild<QPushButton*>("pushButton_ok"), Qt::LeftButton);
        QCOMPARE(created.count(), 2);
        QCOMPARE(created.last().at(0).toString(), QString());
        QVERIFY(!w.isVisible());

        // Escape and "取消" close without sending.
        w.showOver(nullptr);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(created.count(), 2);
        // Plain show() is enough for the cancel button case, since placement is not checked here.
        w.show();
        QTest::mouseClick(w.findChild<QPushButton*>("pushButton_cancel"), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(created.count(), 2);
    }

    void createDialogMoveArea()
    {
        CreateClassifyWidget w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // isMoveArea and the edge checks take global coordinates, so each widget's centre is
        // mapped to global first.
        auto centre = [](QWidget* c) { return c->mapToGlobal(c->rect().center()); };
        for (QWidget* excluded : w.dragExcludedWidgets()) {
            const QPoint p = centre(excluded);
            // A press on any excluded widget must not count as a drag area; the widget's name is
            // printed when one fails.
            QVERIFY2(!w.isMoveArea(p.x(), p.y()), qPrintable(excluded->objectName()));
        }
        const QPoint title = centre(w.findChild<QLabel*>("label_classify"));
        QVERIFY(w.isMoveArea(title.x(), title.y()));
        // The title centre is a drag point and lies on neither the left nor the bottom resize
        // edge.
        QVERIFY(!w.isLeftEdge(title.x(), title.y()) && !w.isBottomEdge(title.x(), title.y()));
    }

    void inputLineEditMasking()
    {
        QWidget host;
        auto* other = new QLineEdit(&host);
        auto* field = new InputLineEdit(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        other->setFocus();
        // Unfocused and empty, the field masks itself; focus or typed text switches it to clear
        // display, and only an empty field masks again.
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        field->setFocus();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(field, "abc");
        other->setFocus();
        QCOMPARE(field->echoMode(), QLineEdit::Normal); // keeps its text in clear
        field->setFocus();
        field->clear();
        other->setFocus();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }

    // "取消" left of "确定" and the default, whatever order the style prefers;
    // Enter and Escape both cancel.
    void confirmBoxOrder_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("windows") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("mac") << int(QDialogButtonBox::MacLayout);
        QTest::newRow("kde") << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("gnome") << int(QDialogButtonBox::GnomeLayout);
    }
    void confirmBoxOrder()
    {
        QFETCH(int, layout);
        QApplication::setStyle(new ButtonOrderStyle(layout));
        // -1 marks a button not found; the check after ask needs both positions set.
        int cancelX = -1, okX = -1;
        QString defaultText;
        modal::whenShown<QMessageBox>([&](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons()) {
                // The x is taken relative to the box. Any button whose text is not "取消" is taken
                // as the ok button.
                const int x = b->mapTo(box, QPoint(0, 0)).x();
                (b->text() == "取消" ? cancelX : okX) = x;
            }
            defaultText = box->defaultButton()->text();
            // Return triggers the default button, "取消", so ask must return false.
            QTest::keyClick(box, Qt::Key_Return);
        });
        QCOMPARE(ConfirmBox::ask("提示", "text"), false);
        QVERIFY(cancelX >= 0 && okX >= 0);
        QVERIFY2(cancelX < okX, qPrintable(QString("%1 %2").arg(cancelX).arg(okX)));
        QCOMPARE(defaultText, QString("取消"));

        // Escape must also make ask return false; only an explicit "确定" answer gives true.
        modal::whenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(ConfirmBox::ask("提示", "text"), false);
        modal::answer("确定");
        QCOMPARE(ConfirmBox::ask("提示", "text"), true);
        // QApplication owns styles set through setStyle and deletes the previous one, so this
        // resets the look for later cases.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }

    void centring_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        // The centre of over is (600, 400); a 400 by 300 window centred there starts at (400,
        // 250).
        QTest::newRow("inside") << QSize(400, 300) << QRect(100, 100, 1000, 600) << QRect(400, 250, 400, 300);
        // Centring over (1850, 200) gives x 1650, whose right edge 2050 passes 1920. x is clamped
        // to 1920 - 400 = 1520, and y stays 50.
        QTest::newRow("over right edge") << QSize(400, 300) << QRect(1700, 100, 300, 200) << QRect(1520, 50, 400, 300);
        // Centring over (-200, -150) gives (-400, -300), clamped to the screen's corner (0, 0).
        QTest::newRow("over top-left") << QSize(400, 300) << QRect(-300, -200, 200, 100) << QRect(0, 0, 400, 300);
        // The centre gives (-40, -60), clamped to (0, 0). The size is kept, so a window larger
        // than the screen is not shrunk.
        QTest::newRow("larger than screen") << QSize(2000, 1200) << QRect(0, 0, 1920, 1080) << QRect(0, 0, 2000, 1200);
    }
    void centring()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, over);
        QFETCH(QRect, expected);
        // The screen is passed in, so the expectations do not depend on the machine running the
        // test.
        QCOMPARE(WindowPlacement::centredOver(size, over, QRect(0, 0, 1920, 1080)), expected);
    }

    void windowsOpenCentredOverMainWindow()
    {
        QWidget main;
        // Inside the test screen (800 x 600), so no edge moves the windows.
        main.setGeometry(60, 50, 620, 480);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The frame geometry includes decorations, and both windows are measured the same way.
        const QPoint mainCentre = main.frameGeometry().center();

        ClassifyWidget editor;
        editor.showOver(&main);
        QVERIFY(editor.isVisible());
        // A tolerance of 2 allows for halving odd sizes when centring.
        QVERIFY((editor.frameGeometry().center() - mainCentre).manhattanLength() <= 2);

        CreateClassifyWidget dialog;
        dialog.showOver(&main);
        QVERIFY(dialog.isVisible());
        QVERIFY((dialog.frameGeometry().center() - mainCentre).manhattanLength() <= 2);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // After showOver the dialog gives the name field focus as well.
        QVERIFY(dialog.findChild<InputLineEdit*>("lineEdit_name")->hasFocus());
    }
};

QMP_TEST_MAIN(TestClassifyWidget)
#include "tst_classifywidget.moc"
