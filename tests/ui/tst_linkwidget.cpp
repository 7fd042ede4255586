// LinkWidget and InputLineEdit: the checks of "确定", the key and name handed
// on, the fields after each outcome, and the masked/clear echo of the fields.
#include "library/usermessage.h"
#include "bridge/bg.h"
#include "qmptest.h"
#include "ui/dialogs/inputlineedit.h"
#include "ui/dialogs/linkwidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Records each information() call as "title|text", so tests can compare the exact messages shown,
// in order; it is installed for the whole case and emptied before every test.
struct Messages : UserMessageSink
{
    QStringList texts;
    void information(const QString& title, const QString& text) override
    {
        texts << title + "|" + text;
    }
};
} // namespace

class TestLinkWidget : public QObject
{
    Q_OBJECT
    Messages messages;

private slots:
    void initTestCase()
    {
        setUserMessageSink(&messages);
        // Links name the configured service's host.
        bg::bridge()->settings().set(bg::keys::kEncHost, bg::Value("https://h/goapi"));
    }
    // Unhooked before messages, a member of this object, is destroyed.
    void cleanupTestCase() { setUserMessageSink(nullptr); }
    void init() { messages.texts.clear(); }

    void okChecksTheLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message"); // empty: accepted
        // For accepted rows, the key that sig_addLink must carry first; refused rows leave it
        // empty and it is not checked.
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "" << "提示|请输入云加密链接" << "";
        QTest::newRow("no uuid") << "https://h/share?id=abc" << "提示|请输入云加密有效的链接" << "";
        QTest::newRow("capital UUID") << "https://h/share?UUID=abc" << "提示|请输入云加密有效的链接" << "";
        QTest::newRow("uuid at the end") << "https://h/share?uuid=" << "提示|请输入云加密有效的链接" << "";
        QTest::newRow("blank key") << "https://h/share?uuid=%20%20" << "提示|请输入云加密有效的链接" << "";
        QTest::newRow("two uuid") << "https://h/?uuid=a&uuid=b" << "提示|请输入云加密有效的链接" << "";
        QTest::newRow("plain") << "https://h/share?uuid=abc" << "" << "abc";
        QTest::newRow("other items after") << "https://h/share?uuid=abc&x=1" << "" << "abc";
        // Outer spaces are trimmed and the parameter may follow others. %2B must decode to a
        // literal '+' rather than a space, and the leading space from %20 is not kept, giving
        // "a+b".
        QTest::newRow("percent-encoded, spaces") << " https://h/?x=2&uuid=%20a%2Bb " << "" << "a+b";
        QTest::newRow("fragment") << "https://h/?uuid=k1#top" << "" << "k1";
        QTest::newRow("base64 key") << "https://h/share?uuid=ab%2Fc%2Bd%3D%3D" << "" << "ab/c+d==";
        // A bare uuid= item, with no scheme or host, is accepted as it stands.
        QTest::newRow("the key alone") << "uuid=ab/c==" << "" << "ab/c==";
        QTest::newRow("another host") << "https://other.example/share?uuid=abc"
                                      << "提示|此链接不属于所设置的云加密服务（other.example），未发送" << "";
        // The same host name on another port is still refused, and the message names only the
        // host.
        QTest::newRow("another port") << "https://h:8443/share?uuid=abc"
                                      << "提示|此链接不属于所设置的云加密服务（h），未发送" << "";
        QTest::newRow("plain http") << "http://h/share?uuid=abc" << "提示|此链接不属于所设置的云加密服务（h），未发送"
                                    << "";
    }
    // Works through the widget's own fields and OK button, found by object name. A valid link
    // emits exactly one sig_addLink(key, name), hides the widget and empties both fields. A
    // refused link shows exactly one message and leaves the widget open with the user's text as
    // typed.
    void okChecksTheLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, message);
        QFETCH(QString, key);
        LinkWidget w;
        w.show();
        QSignalSpy added(&w, &LinkWidget::sig_addLink);
        // The import's dialog opens while the signal is handled: this one
        // is out of the way by then.
        bool shownDuringImport = true;
        // Starts as true, so the check below passes only if this handler ran and saw the widget
        // already hidden.
        connect(&w, &LinkWidget::sig_addLink, this, [&] { shownDuringImport = w.isVisible(); });
        auto* input = w.findChild<QLineEdit*>("lineEdit_link_input");
        auto* name = w.findChild<QLineEdit*>("lineEdit_link_name");
        input->setText(link);
        name->setText("Trip");
        w.findChild<QPushButton*>("pushButton_ok")->click();
        if (message.isEmpty()) {
            QCOMPARE(messages.texts, QStringList());
            QCOMPARE(added.size(), 1);
            QVERIFY(!shownDuringImport);
            QCOMPARE(added[0][0].toString(), key);
            QCOMPARE(added[0][1].toString(), QString("Trip"));
            QVERIFY(!w.isVisible());
            QVERIFY(input->text().isEmpty() && name->text().isEmpty());
        } else {
            QCOMPARE(messages.texts, QStringList{message});
            QCOMPARE(added.size(), 0);
            QVERIFY(w.isVisible());
            QCOMPARE(input->text(), link);
            QCOMPARE(name->text(), QString("Trip"));
        }
    }

    // linkNameOf(name, at) turns a blank name into at formatted as yyyyMMdd_HHmmss plus a suffix,
    // so 2024-01-31 09:45:01 gives 20240131_094501. Control characters are dropped, and the result
    // is cut to 255 characters.
    void generatedAndCleanedNames()
    {
        const QDateTime at(QDate(2024, 1, 31), QTime(9, 45, 1));
        QCOMPARE(LinkWidget::linkNameOf("", at), QString("20240131_094501 云加密文件"));
        QCOMPARE(LinkWidget::linkNameOf("  \t ", at), QString("20240131_094501 云加密文件"));
        // The literal is split so that \x01 ends before b; written as one literal, \x01b would be
        // read as a single hex escape.
        QCOMPARE(LinkWidget::linkNameOf("a\x01" "b\nc", at), QString("abc"));
        QCOMPARE(LinkWidget::linkNameOf(QString(300, 'x'), at).size(), 255);

        LinkWidget w;
        w.show();
        QSignalSpy added(&w, &LinkWidget::sig_addLink);
        // The name field is left empty, so the emitted name must be generated from the current
        // time.
        w.findChild<QLineEdit*>("lineEdit_link_input")->setText("https://h/?uuid=k");
        const QDateTime before = QDateTime::currentDateTime();
        w.findChild<QPushButton*>("pushButton_ok")->click();
        QCOMPARE(added.size(), 1);
        const QString n = added[0][1].toString();
        QVERIFY(n.endsWith(" 云加密文件"));
        // The first 15 characters hold the stamp (8 date digits, '_', 6 time digits); the 2 s
        // allowance covers a second boundary passing between before and the click.
        const QDateTime stamped = QDateTime::fromString(n.left(15), "yyyyMMdd_HHmmss");
        QVERIFY(qAbs(stamped.secsTo(before)) <= 2);
    }

    // Cancel hides the widget without emitting and clears both fields, so the widget shows blank
    // when opened again.
    void cancelEmptiesTheFields()
    {
        LinkWidget w;
        w.show();
        QSignalSpy added(&w, &LinkWidget::sig_addLink);
        w.findChild<QLineEdit*>("lineEdit_link_input")->setText("https://h/?uuid=k");
        w.findChild<QLineEdit*>("lineEdit_link_name")->setText("n");
        w.findChild<QPushButton*>("pushButton_cancel")->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(added.size(), 0);
        QVERIFY(w.findChild<QLineEdit*>("lineEdit_link_input")->text().isEmpty());
        QVERIFY(w.findChild<QLineEdit*>("lineEdit_link_name")->text().isEmpty());
    }

    // InputLineEdit masks its text while unfocused and empty, shows it plainly on focus-in, and on
    // focus-out masks again only when no text is left. The focus events are sent directly, so no
    // real focus or shown window is needed; host owns the edit.
    void echoFollowsFocusAndText()
    {
        QWidget host;
        auto* edit = new InputLineEdit(&host);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &in);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        edit->setText("typed");
        QApplication::sendEvent(edit, &out);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal); // text stays readable
        edit->clear();
        QApplication::sendEvent(edit, &in);
        QApplication::sendEvent(edit, &out);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }
};

QMP_TEST_MAIN(TestLinkWidget)
#include "tst_linkwidget.moc"
