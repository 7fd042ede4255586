// The control bar's settings menu and the list of keys it opens, in Chinese,
// on a real display with a video playing: saved as zh_<dpi>_<name>.png for a
// person to look at, every text within its cell. The suite runs this at
// 96 dpi and again at 144 dpi (QT_FONT_DPI=144, QMP_SCALE=1.5); the English
// pass looks at the same in English.
#include "menulook.h"
#include "tst_window_fixture.h"

#include "playback/shortcuts.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/shortcutsdialog.h"

#include <QHeaderView>
#include <QMenu>
#include <memory>
#include <QPushButton>
#include <QTableWidget>

using menulook::clippedCells;
using menulook::dpiTag;

class TestMenusE2E : public WindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { openWindowAndPlay(); }

    void settingsMenuAndKeys()
    {
        auto* button = ctrl()->findChild<QPushButton*>("pushButton_play_setting");
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = ctrl()->settingsMenu();
        const QStringList faults = menulook::shownMenuFaults(menu, "zh", "settings_menu");
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join('\n')));
        QAction* keys = menu->findChild<QAction*>("action_shortcuts");
        QCOMPARE(keys->text(), QString("快捷键"));
        // The menu opens above the button, inside the screen.
        QVERIFY(menu->geometry().bottom() <= button->mapToGlobal(QPoint(0, 0)).y());
        keys->trigger();
        menu->close();

        ShortcutsDialog* dialog = ctrl()->shortcutsDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(300);
        const QImage img = dialog->screen()->grabWindow(dialog->winId()).toImage();
        qmptest::saveScreenshot(img, "zh_" + dpiTag() + "_shortcuts");
        QTableWidget* table = dialog->table();
        QCOMPARE(table->rowCount(), (Shortcuts::table().size() + 1) / 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("按键"));
        QCOMPARE(table->item(0, 1)->text(), QString("播放 / 暂停"));
        // Every row in sight, none cut, the dialog on the screen.
        QVERIFY(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
        const QRect last = table->visualItemRect(dialog->actionItem(Shortcuts::table().size() - 1));
        QVERIFY(table->viewport()->rect().contains(last));
        const QStringList clipped = clippedCells(table);
        if (!clipped.isEmpty()) QFAIL(qPrintable(clipped.join('\n')));
        dialog->close();
    }

    // The picture's right-click menu while the video plays, looked at.
    void pictureMenu()
    {
        std::unique_ptr<QMenu> menu(display()->createTrackMenu(display()));
        QVERIFY(menu);
        menu->popup(display()->mapToGlobal(display()->rect().center()));
        const QStringList faults = menulook::shownMenuFaults(menu.get(), "zh", "picture_menu");
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join('\n')));
        QVERIFY(menu->findChild<QMenu*>("menu_picture"));
        menu->close();
    }

};

QMP_APP_TEST_MAIN(TestMenusE2E)
#include "tst_menus.moc"
