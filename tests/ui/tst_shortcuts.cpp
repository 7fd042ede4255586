// The keys and mouse gestures of the main window, through the window's own
// event handling, read back from the Transport: a table of key → state after
// it (press, auto-repeat, Shift), keys going to the focused widget's window
// whatever has the focus but a text field, the wheel and the double click on
// the picture, the volume bar's click and unmute, and the list of keys.
#include "app/qmpapp.h"
#include "playback/shortcuts.h"
#include "playback/transport.h"
#include "player/mediaplayer.h"
#include "qmptest.h"
#include "ui/dialogs/linkwidget.h"
#include "ui/dialogs/shortcutsdialog.h"
#include "ui/playback/controlwidget.h"
#include "ui/playback/displaywidget.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"
#include "ui/window/mainwindow.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QWheelEvent>
#include <QtTest>

namespace {
// What a case looks at after its key.
enum class Watch { Position, Volume, Muted, Speed, Paused, FullScreen };

struct KeyCase
{
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    Watch watch;
    // Position: the change in ms; Volume: the value on 0…128; Muted, Paused,
    // FullScreen: 1/0; Speed: index into the speed keys.
    qint64 expected;
};
} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT

    QPointer<MainWindow> win;
    Transport* transport = nullptr;
    QTemporaryDir dir;
    QString clip;
    QTimer boxCloser;

    QMPApp* app() const { return QMPApp::instance(); }
    ControlWidget* ctrl() const { return win->findChild<ControlWidget*>(); }
    DisplayWidget* display() const { return win->findChild<DisplayWidget*>(); }
    QSlider* volumeBar() const { return ctrl()->findChild<QSlider*>("horizontalSlider_audio"); }

    void press(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), autoRepeat);
        QCoreApplication::sendEvent(to, &e);
    }

    // Paused at `ms`, the seek landed.
    void pausedAt(qint64 ms)
    {
        if (transport->state() == Transport::State::Playing) transport->pause();
        QCOMPARE(transport->state(), Transport::State::Paused);
        transport->seekTo(ms);
        QTRY_VERIFY_WITH_TIMEOUT(!transport->mediaPlayer()->isSeeking(), 20000);
    }

    qint64 watched(Watch w) const
    {
        switch (w) {
        case Watch::Position:
            return transport->position();
        case Watch::Volume:
            return transport->volume();
        case Watch::Muted:
            return transport->isMuted();
        case Watch::Speed:
            return speedTable.keys().indexOf(transport->speedText());
        case Watch::Paused:
            return transport->state() == Transport::State::Paused;
        case Watch::FullScreen:
            return app()->isFullScreenMode();
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app());
        qmptest::acceptMessageBoxes(boxCloser, 50);
        clip = dir.path() + "/clip.mp4";
        QVERIFY(qmptest::makeMedia(clip, "video", 150, "64x48"));

        transport = new Transport;
        transport->setHost(app());
        win = new MainWindow(transport);
        app()->setWindowTargetForTesting(win);
        win->show();
        QVERIFY(QTest::qWaitForWindowExposed(win));
        win->slot_WaitPlayFile(true);
        win->slot_StartPlayFile(clip, 1);
        QTRY_VERIFY_WITH_TIMEOUT(transport->state() == Transport::State::Playing, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(transport->length() > 140000, 10000);
    }

    void cleanupTestCase()
    {
        if (app()->isFullScreenMode()) app()->toggleFullScreen();
        app()->setWindowTargetForTesting(nullptr);
        delete win;
        delete transport;
    }

    // Every key of the table does what the list of keys says, on the press
    // (the release does nothing), and again at an auto-repeat where holding
    // the key makes sense.
    void keysDriveTheTransport()
    {
        const int one = speedTable.keys().indexOf("1.0x");
        const KeyCase cases[] = {
            {"Right", Qt::Key_Right, Qt::NoModifier, false, Watch::Position, 5000},
            {"Right held", Qt::Key_Right, Qt::NoModifier, true, Watch::Position, 5000},
            {"Left", Qt::Key_Left, Qt::NoModifier, false, Watch::Position, -5000},
            {"Left held", Qt::Key_Left, Qt::NoModifier, true, Watch::Position, -5000},
            {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, false, Watch::Position, 60000},
            {"Shift+Left held", Qt::Key_Left, Qt::ShiftModifier, true, Watch::Position, -60000},
            {"keypad Right", Qt::Key_Right, Qt::KeypadModifier, false, Watch::Position, 5000},
            {"Ctrl+Right does not seek", Qt::Key_Right, Qt::ControlModifier, false, Watch::Position, 0},
            // 64 is 50 %: 55 % and 45 % of 128.
            {"Up", Qt::Key_Up, Qt::NoModifier, false, Watch::Volume, 70},
            {"Down held", Qt::Key_Down, Qt::NoModifier, true, Watch::Volume, 58},
            {"M", Qt::Key_M, Qt::NoModifier, false, Watch::Muted, 1},
            {"M held does not flicker", Qt::Key_M, Qt::NoModifier, true, Watch::Muted, 0},
            {"]", Qt::Key_BracketRight, Qt::NoModifier, false, Watch::Speed, one + 1},
            {"] held", Qt::Key_BracketRight, Qt::NoModifier, true, Watch::Speed, one + 1},
            {"[", Qt::Key_BracketLeft, Qt::NoModifier, false, Watch::Speed, one - 1},
            {"Space", Qt::Key_Space, Qt::NoModifier, false, Watch::Paused, 0},
            {"F", Qt::Key_F, Qt::NoModifier, false, Watch::FullScreen, 1},
            {"Escape outside full screen", Qt::Key_Escape, Qt::NoModifier, false, Watch::FullScreen, 0},
        };
        for (const KeyCase& c : cases) {
            // The same start for each: paused at 70 s, volume 50 %, not muted, 1.0x, a window.
            if (app()->isFullScreenMode()) app()->toggleFullScreen();
            if (transport->state() != Transport::State::Paused) transport->pause();
            pausedAt(70000);
            transport->setVolume(64);
            transport->setMuted(false);
            transport->selectSpeed("1.0x");
            const qint64 before = watched(c.watch);
            press(win, c.key, c.modifiers, c.autoRepeat);
            const qint64 after = watched(c.watch);
            if (c.watch == Watch::Position) {
                QVERIFY2(qAbs(after - before - c.expected) <= 100,
                         qPrintable(QString("%1: moved %2 ms").arg(c.name).arg(after - before)));
                // The release adds nothing.
                QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), false);
                QCoreApplication::sendEvent(win, &release);
                QVERIFY2(qAbs(transport->position() - after) <= 100, c.name);
            } else {
                QVERIFY2(after == c.expected, qPrintable(QString("%1: %2").arg(c.name).arg(after)));
            }
        }
        if (app()->isFullScreenMode()) app()->toggleFullScreen();

        // The seek keys stop at both ends of the file.
        pausedAt(2000);
        press(win, Qt::Key_Left, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!transport->mediaPlayer()->isSeeking(), 20000);
        QVERIFY(transport->position() <= 100);
        // Backspace puts the speed back at 1.0x.
        transport->selectSpeed("2.5x");
        press(win, Qt::Key_Backspace);
        QCOMPARE(transport->speedText(), QString("1.0x"));
        // Volume keys stop at 0 and 128, and unmute.
        transport->setVolume(3);
        transport->setMuted(true);
        press(win, Qt::Key_Down);
        QCOMPARE(transport->volume(), 0);
        QVERIFY(!transport->isMuted());
        transport->setVolume(126);
        press(win, Qt::Key_Up);
        QCOMPARE(transport->volume(), 128);
    }

    // F toggles full screen and the button shows it; Escape leaves it.
    void fullScreenKeys()
    {
        auto* full = ctrl()->findChild<QPushButton*>("pushButton_full");
        press(win, Qt::Key_F);
        QVERIFY(app()->isFullScreenMode());
        QVERIFY(full->isChecked());
        QTRY_VERIFY(win->isFullScreen());
        // Keys still act in full screen.
        transport->setVolume(64);
        press(win, Qt::Key_Up);
        QCOMPARE(transport->volume(), 70);
        press(win, Qt::Key_Escape);
        QVERIFY(!app()->isFullScreenMode());
        QVERIFY(!full->isChecked());
        QTRY_VERIFY(!win->isFullScreen());
    }

    // The keys act whichever widget of the window has the focus (the list
    // uses the arrows itself), but a text field keeps every key.
    void focusDecidesWhoGetsTheKeys()
    {
        QApplication::setActiveWindow(win);
        auto* list = win->findChild<TreeView*>();
        QVERIFY(list);
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        pausedAt(70000);
        transport->setVolume(64);
        QTest::keyClick(list, Qt::Key_Right);
        QVERIFY(qAbs(transport->position() - 75000) <= 100);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(transport->volume(), 58);

        auto* panel = win->findChild<PlayListWidget*>();
        panel->openFind();
        auto* find = panel->findChild<QLineEdit*>("lineEdit_find");
        QVERIFY(find);
        QTRY_COMPARE(QApplication::focusWidget(), find);
        pausedAt(70000);
        const qint64 at = transport->position();
        QTest::keyClicks(find, "fm ");
        QTest::keyClick(find, Qt::Key_Left);
        QTest::keyClick(find, Qt::Key_Up);
        QTest::keyClick(find, Qt::Key_BracketRight);
        QTest::keyClick(find, Qt::Key_Backspace);
        // A key sent to the window itself while the field has the focus is the field's too.
        press(win, Qt::Key_Right);
        QCOMPARE(find->text(), QString("fm "));
        QCOMPARE(find->cursorPosition(), 2);
        QCOMPARE(transport->position(), at);
        QCOMPARE(transport->volume(), 58);
        QVERIFY(!transport->isMuted());
        QCOMPARE(transport->speedText(), QString("1.0x"));
        QCOMPARE(transport->state(), Transport::State::Paused);
        QVERIFY(!app()->isFullScreenMode());
        find->clear();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
    }

    // Ctrl+O opens the add-files dialog, Ctrl+L the link dialog.
    void dialogKeys()
    {
        bool sawFileDialog = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                sawFileDialog = true;
                d->reject();
            }
        });
        closer.start(20);
        press(win, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(sawFileDialog, 20000);
        closer.stop();

        auto* link = win->findChild<PlayListWidget*>()->linkWidget();
        QVERIFY(!link->isVisible());
        press(win, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(link->isVisible());
        link->hide();
    }

    // The wheel over the picture: a notch is 5 %, half notches add up;
    // a double click toggles full screen.
    void pictureGestures()
    {
        transport->setVolume(64);
        auto wheel = [this](int delta) {
            QWidget* target = display();
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent e(at, target->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &e);
        };
        wheel(120);
        QCOMPARE(transport->volume(), 70);
        wheel(60);
        QCOMPARE(transport->volume(), 70);
        wheel(60);
        QCOMPARE(transport->volume(), 77);
        wheel(-360);
        QCOMPARE(transport->volume(), 58);

        QTest::mouseDClick(display(), Qt::LeftButton, Qt::NoModifier, display()->rect().center());
        QVERIFY(app()->isFullScreenMode());
        QTest::mouseDClick(display(), Qt::LeftButton, Qt::NoModifier, display()->rect().center());
        QVERIFY(!app()->isFullScreenMode());
    }

    // A click on the volume bar puts the handle there (not a page step);
    // moving it while muted unmutes; a change from elsewhere does not.
    void volumeBarClickAndUnmute()
    {
        QSlider* bar = volumeBar();
        transport->setVolume(128);
        transport->setMuted(true);
        QVERIFY(bar->isEnabled());
        // Near the left end and at a quarter.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, bar->height() / 2));
        QVERIFY2(transport->volume() <= 8, qPrintable(QString::number(transport->volume())));
        QVERIFY(!transport->isMuted());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 4, bar->height() / 2));
        QVERIFY2(qAbs(transport->volume() - 32) <= 14, qPrintable(QString::number(transport->volume())));

        // Dragging while muted unmutes too.
        transport->setMuted(true);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY(!transport->isMuted());
        // Set from elsewhere (the desktop's remote, the settings): muted stays.
        transport->setMuted(true);
        transport->setVolume(90);
        QCOMPARE(bar->value(), 90);
        QVERIFY(transport->isMuted());
        transport->setMuted(false);
    }

    // The settings menu lists the keys: one row per entry of the table the
    // window's keys are read from, and no key is bound twice.
    void listOfKeys()
    {
        QMenu* menu = ctrl()->settingsMenu();
        QVERIFY(!ctrl()->findChild<QPushButton*>("pushButton_play_setting")->isHidden());
        QAction* keys = menu->findChild<QAction*>("action_shortcuts");
        QVERIFY(keys);
        QCOMPARE(keys->text(), QString("快捷键"));
        keys->trigger();
        ShortcutsDialog* dialog = ctrl()->shortcutsDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QTableWidget* table = dialog->table();
        // Every entry of the table once, down two pairs of columns.
        QCOMPARE(table->rowCount(), (Shortcuts::table().size() + 1) / 2);
        QSet<QString> bound;
        for (int i = 0; i < Shortcuts::table().size(); ++i) {
            const Shortcuts::Entry& e = Shortcuts::table().at(i);
            QVERIFY(dialog->keyItem(i) && dialog->actionItem(i));
            QCOMPARE(dialog->actionItem(i)->text(), Shortcuts::actionText(e));
            const QString key = dialog->keyItem(i)->text();
            QVERIFY(!key.isEmpty());
            QVERIFY2(!bound.contains(key), qPrintable(key));
            bound.insert(key);
            if (e.key != 0) QCOMPARE(Shortcuts::find(e.key, e.modifiers), &e);
        }
        // Keys as the desktop names them (in the interface's language).
        QVERIFY(bound.contains(QKeySequence(Qt::SHIFT | Qt::Key_Left).toString(QKeySequence::NativeText)));
        dialog->close();
    }
};

QMP_APP_TEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
