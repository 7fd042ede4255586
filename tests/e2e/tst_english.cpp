// The interface in English on a real display: the main window and each dialog
// are shown, saved as en_<dpi>_<name>.png for a person to look at, and
// searched for texts that do not fit their widget. The suite runs this at
// 96 dpi and again at 144 dpi (QT_FONT_DPI=144, QMP_SCALE=1.5).
#include "menulook.h"
#include "tst_window_fixture.h"

#include "app/uilanguage.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/confirmbox.h"
#include "ui/dialogs/createclassifywidget.h"
#include "ui/dialogs/linkwidget.h"
#include "ui/dialogs/renamewidget.h"
#include "ui/dialogs/scanprogressdialog.h"
#include "ui/dialogs/shortcutsdialog.h"
#include "ui/playlist/classifywidget.h"
#include "ui/playlist/historywidget.h"
#include "ui/playlist/playlistsortwidget.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <memory>
#include <QStandardItemModel>
#include <QTableWidget>

namespace {
// Texts wider than the room their widget gives them (each line; a label that
// wraps must have the height its lines need; texts the code elides to fit
// are skipped).
QStringList clippedTexts(QWidget* root)
{
    QStringList out;
    // findChildren searches the whole subtree, and isVisibleTo(root) judges visibility relative to
    // root, so a dialog's nested widgets are checked even before root itself is shown.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const QFontMetrics fm = w->fontMetrics();
        QString text;
        int room = 0;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // Rich text and picture labels are skipped, since measuring their raw text says
            // nothing about what is drawn.
            if (l->textFormat() == Qt::RichText || !l->pixmap(Qt::ReturnByValue).isNull()) continue;
            if (l->wordWrap()) {
                // A wrapping label is judged by height: e.g. three lines of 15 px need 45 px,
                // which fails a label 30 px high.
                const int need = l->heightForWidth(l->width());
                if (need > l->height())
                    out << QStringLiteral("%1 \"%2\": needs %3 px of height, has %4")
                               .arg(l->objectName(), l->text()).arg(need).arg(l->height());
                continue;
            }
            text = l->text();
            if (text.contains(QChar(0x2026))) continue; // elided to its width by the code
            // Margin counts on both sides, and indent on both sides only when positive (QLabel's
            // default of -1 adds nothing): a 200 px contents rect with margin 2 and indent 4
            // leaves 200 - 4 - 8 = 188 px.
            room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent() * (l->indent() > 0);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            text = c->text();
            // A check box shares its width with the style's indicator, so that width is taken off.
            room = c->width() - c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            // Only the icon's width is taken off a button; padding and spacing are not.
            room = b->width() - (b->icon().isNull() ? 0 : b->iconSize().width());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // A line edit is checked only for its placeholder, and only while empty, with 8 px
            // left for the frame.
            if (!e->text().isEmpty()) continue;
            text = e->placeholderText();
            room = e->width() - 8;
        }
        // Widgets of any other kind keep an empty text, which the blank-line test below skips; '&'
        // marks are removed so they are not measured.
        text.remove(QLatin1Char('&'));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty()) continue;
            const int need = fm.horizontalAdvance(line);
            // A line exactly as wide as its room passes; one pixel more is reported.
            if (need > room)
                out << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(w->objectName(), line).arg(need).arg(room);
        }
    }
    return out;
}

using menulook::dpiTag;
} // namespace

// Runs on WindowFixture's window and helpers (openWindowAndPlay, ctrl, display, boxCloser,
// screenshot) and adds a look at each dialog.
class TestEnglishE2E : public WindowFixture
{
    Q_OBJECT

    // Shows w, saves it, and fails on any clipped text.
    void look(QWidget* w, const QString& name)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The wait gives the window time to paint before its screen area is grabbed.
        QTest::qWait(300);
        const QImage img = w->screen()->grabWindow(w->winId()).toImage();
        // Passes when the image was saved or when no screenshot folder is set, so a folder that is
        // set but cannot be written fails.
        QVERIFY(!qmptest::saveScreenshot(img, "en_" + dpiTag() + "_" + name).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        const QStringList clipped = clippedTexts(w);
        // Every clipped text goes into one failure, headed by the screenshot name.
        if (!clipped.isEmpty()) QFAIL(qPrintable(name + ":\n" + clipped.join('\n')));
    }

private slots:
    void initTestCase()
    {
        // main sets QMP_LANG=en before QMPApp is built, so the interface must already be English
        // here.
        QCOMPARE(UiLanguage::current(), QString("en"));
        // Later slots need the window open and a video playing; pictureMenu asks for the picture
        // menu while it plays.
        openWindowAndPlay();
    }

    void mainWindow()
    {
        screenshot("en_" + dpiTag() + "_main");
        QCOMPARE(ctrl()->findChild<QPushButton*>("pushButton_loop")->toolTip(), QString("Play in order"));
        const QStringList clipped = clippedTexts(win);
        if (!clipped.isEmpty()) QFAIL(qPrintable(clipped.join('\n')));

        // The panel's add menu, each entry wide enough for its text.
        auto* panel = win->findChild<PlayListWidget*>();
        QVERIFY(panel);
        QTest::mouseClick(panel->findChild<QPushButton*>("pushButton_add"), Qt::LeftButton);
        QMenu* menu = panel->addMenu();
        QVERIFY(menu && QTest::qWaitForWindowExposed(menu));
        QTest::qWait(300);
        qmptest::saveScreenshot(menu->screen()->grabWindow(menu->winId()).toImage(), "en_" + dpiTag() + "_add_menu");
        // Unlike shownMenuFaults, separators are measured too, and the text must be strictly
        // narrower than its entry.
        for (QAction* a : menu->actions()) {
            const QRect r = menu->actionGeometry(a);
            QVERIFY2(menu->fontMetrics().horizontalAdvance(a->text()) < r.width(), qPrintable(a->text()));
        }
        // value(0) gives null on an empty menu, so an empty string is compared instead of
        // dereferencing null.
        QCOMPARE(menu->actions().value(0) ? menu->actions().value(0)->text() : QString(), QString("New classification"));
        menu->close();
    }

    void dialogs()
    {
        LinkWidget link;
        look(&link, "link");
        ReNameWidget renameFile;
        // The two rename dialogs differ only in whether the first argument is empty, and are saved
        // as rename_file and rename_link.
        renameFile.slot_getNewName(QString(), "holiday.mp4", QModelIndex());
        look(&renameFile, "rename_file");
        ReNameWidget renameLink;
        renameLink.slot_getNewName("82ab2bd07b2448bc9d12", "holiday", QModelIndex());
        look(&renameLink, "rename_link");
        CreateClassifyWidget create;
        look(&create, "new_classification");
        ClassifyWidget classify;
        classify.slot_newClassify("Concerts 2024", 0);
        classify.slot_newClassify("Films", 1);
        look(&classify, "classifications");
        HistoryWidget history;
        history.appendHistory(video, "0", "u1", "2024-08-12 10:00:00");
        look(&history, "history");
        PlaylistSortWidget sort;
        look(&sort, "sort");
        ScanProgressDialog scan;
        // The kind word is translated in the QMPApp context, so the running language's text is
        // what gets measured.
        scan.beginImport("/home/user/Videos", QCoreApplication::translate("QMPApp", "目录"));
        scan.setCounts(12, 345);
        look(&scan, "import_running");
        // The same dialog is looked at again after finishing, so both the running and the finished
        // layouts are checked.
        scan.setSkippedCount(3);
        scan.slot_ImportFinished();
        look(&scan, "import_done");
        TreeView tree;
        QStandardItemModel empty;
        tree.setModel(&empty);
        // Sized by scaleFactor: at QMP_SCALE=1.5 the 300x400 tree becomes 450x600.
        tree.resize(int(300 * QssManager::scaleFactor()), int(400 * QssManager::scaleFactor()));
        look(&tree, "empty_list");
    }

    // The control bar's settings menu and the list of keys it opens, every
    // cell wide enough for its text.
    void settingsMenuAndKeys()
    {
        auto* button = ctrl()->findChild<QPushButton*>("pushButton_play_setting");
        QCOMPARE(button->toolTip(), QString("Settings"));
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = ctrl()->settingsMenu();
        const QStringList faults = menulook::shownMenuFaults(menu, "en", "settings_menu");
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join('\n')));
        QCOMPARE(menu->findChild<QAction*>("action_shortcuts")->text(), QString("Keyboard shortcuts"));
        menu->close();

        // Waiting for the menu to close keeps it out of the shortcuts dialog's screen grab.
        QTRY_VERIFY(!menu->isVisible());
        ShortcutsDialog keys;
        QCOMPARE(keys.windowTitle(), QString("Keyboard shortcuts"));
        look(&keys, "shortcuts");
        QTableWidget* table = keys.table();
        QCOMPARE(table->item(0, 1)->text(), QString("Play / pause"));
        const QStringList clipped = menulook::clippedCells(table);
        if (!clipped.isEmpty()) QFAIL(qPrintable(clipped.join('\n')));
    }

    // The delete question, a modal box: looked at while it waits for an answer.
    void confirmBox()
    {
        // The fixture's box closer is stopped so the confirm box stays up until the timer below
        // looks at it.
        boxCloser.stop();
        QStringList clipped;
        // ask blocks in its own loop, so the look runs from a timer 500 ms in; the by-reference
        // capture of clipped stays valid because ask returns only after the box closes.
        QTimer::singleShot(500, this, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box) return;
            const QImage img = box->screen()->grabWindow(box->winId()).toImage();
            qmptest::saveScreenshot(img, "en_" + dpiTag() + "_confirm_delete");
            clipped = clippedTexts(box);
            box->close();
        });
        const QString question = QCoreApplication::translate("ClassifyWidget", "确定要删除分类“%1”吗?").arg("Films");
        // Closing the box instead of answering it must make ask return false.
        QVERIFY(!ConfirmBox::ask(QCoreApplication::translate("ClassifyWidget", "提示"), question));
        boxCloser.start(100);
        // The failure comes only after the closer is restarted, so a fault here does not leave
        // later boxes unanswered.
        if (!clipped.isEmpty()) QFAIL(qPrintable(clipped.join('\n')));
    }

    // The picture's right-click menu while the video plays, looked at.
    void pictureMenu()
    {
        // The unique_ptr deletes the menu when the slot ends.
        std::unique_ptr<QMenu> menu(display()->createTrackMenu(display()));
        QVERIFY(menu);
        menu->popup(display()->mapToGlobal(display()->rect().center()));
        const QStringList faults = menulook::shownMenuFaults(menu.get(), "en", "picture_menu");
        if (!faults.isEmpty()) QFAIL(qPrintable(faults.join('\n')));
        // The picture submenu is looked up by object name among the menu's children.
        QVERIFY(menu->findChild<QMenu*>("menu_picture"));
        menu->close();
    }

};

// Same order as QMP_APP_TEST_MAIN (isolate, no auto-initialise, views installed, then QMPApp),
// with QMP_LANG=en set before the application is built so it starts in English.
int main(int argc, char** argv)
{
    qmptest::isolateEnvironment();
    qputenv("QMP_LANG", "en");
    QMPApp::setAutoInitialize(false);
    qmptest::installViews();
    QMPApp app(argc, argv);
    TestEnglishE2E tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_english.moc"
