#pragma once
// Test helper: acts on the next message box or pop-up menu as soon as it is
// shown (they run their own event loop, so the test cannot act after them).
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <functional>

namespace modal {

// Helpers still waiting; a test's cleanup cancels them, so that none acts on
// a later test's windows.
inline QList<QPointer<QTimer>>& pending()
{
    static QList<QPointer<QTimer>> list;
    return list;
}
inline void cancelAll()
{
    for (const QPointer<QTimer>& t : pending()) delete t.data();
    pending().clear();
}

// Calls f with the next widget of type W that becomes the active modal
// widget (or the active pop-up, for menus). Gives up after a few seconds.
template <class W>
void whenShown(std::function<void(W*)> f)
{
    auto* timer = new QTimer;
    pending().append(timer);
    auto ticks = std::make_shared<int>(0);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, f] {
        QWidget* w = std::is_same<W, QMenu>::value ? QApplication::activePopupWidget()
                                                   : QApplication::activeModalWidget();
        W* hit = qobject_cast<W*>(w);
        if (hit || ++*ticks > 2000) {
            timer->stop();
            timer->deleteLater();
            if (hit) f(hit);
        }
    });
    timer->start();
}

struct BoxSeen
{
    QString title, text, defaultButton;
    QStringList buttons;
};

// Answers the next message box by clicking the button with that text (or
// closing it when the text is empty) and records what it showed.
inline void answer(const QString& button, BoxSeen* seen = nullptr)
{
    whenShown<QMessageBox>([button, seen](QMessageBox* box) {
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            seen->buttons.clear();
            for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
        }
        if (button.isEmpty()) {
            box->close();
            return;
        }
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
    });
}

// Picks the entry with that text in the next pop-up menu (or closes it when
// the text is empty) and records the entries it offered.
inline void pick(const QString& entry, QStringList* offered = nullptr)
{
    whenShown<QMenu>([entry, offered](QMenu* menu) {
        QAction* chosen = nullptr;
        if (offered) offered->clear();
        for (QAction* a : menu->actions()) {
            if (offered) offered->append(a->text());
            if (a->text() == entry) chosen = a;
        }
        if (chosen)
            menu->setActiveAction(chosen), QTest::keyClick(menu, Qt::Key_Return);
        else
            menu->close();
    });
}

} // namespace modal
