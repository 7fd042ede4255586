// The playlist panel with a find under way, on a real display, in Chinese and
// in English: saved as find_<language>_<dpi>.png for a person to look at, and
// checked for the find row's texts fitting their widgets. The suite runs this
// at 96 dpi and again at 144 dpi (QT_FONT_DPI=144, QMP_SCALE=1.5).
#include "app/qmpapp.h"
#include "app/uilanguage.h"
#include "library/projectxml.h"
#include "library/usermessage.h"
#include "qmptest.h"
#include "records.h"
#include "ui/chrome/qssmanager.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treeview.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using qmptest::folderRec;
using qmptest::rec;

namespace {
QString dpiTag() { return QssManager::scaleFactor() > 1.2 ? QStringLiteral("144") : QStringLiteral("96"); }

QList<FileItemInfo> library()
{
    QList<FileItemInfo> all;
    const QStringList folders{"Summer 2024", "海边旅行", "Concerts"};
    const QList<QStringList> files{{"Beach day.mp4", "City walk.mp4", "ＢＥＡＣＨ night.mp4"},
                                   {"海边日落.mp4", "beach volleyball.mp4", "山路.mp4"},
                                   {"Opening.mp3", "Encore.mp3"}};
    for (int f = 0; f < folders.size(); ++f) {
        FileItemInfo folder = folderRec("/nowhere/" + folders[f]);
        folder.is_parent = true;
        all << folder;
        for (const QString& name : files[f]) all << rec(name, "/nowhere/" + folders[f]);
    }
    return all;
}
} // namespace

class TestFindE2E : public QObject
{
    Q_OBJECT

    void shoot(const QString& language)
    {
        QVERIFY(UiLanguage::apply(language) == (language == "en"));
        PlayListWidget panel;
        panel.libraryFile()->setFileName(qmptest::sandboxRoot() + "/data/find-" + language + ".xml");
        const double s = QssManager::scaleFactor();
        panel.resize(int(300 * s), int(360 * s));
        panel.appendFileList(library(), 0);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.openFind();
        auto* field = panel.findChild<QLineEdit*>("lineEdit_find");
        auto* count = panel.findChild<QLabel*>("label_find_count");
        QCOMPARE(field->placeholderText(),
                 language == "en" ? QString("Search this classification") : QString("搜索当前分类"));
        // The placeholder fits its field.
        QVERIFY(field->fontMetrics().horizontalAdvance(field->placeholderText()) < field->width() - 12 * s);
        const QImage empty = panel.grab().toImage();
        qmptest::saveScreenshot(empty, "find_" + language + "_" + dpiTag() + "_empty");
        QTest::keyClicks(field, "beach");
        QTRY_VERIFY(count->isVisible());
        QCOMPARE(count->text(), language == "en" ? QString("3 files found") : QString("找到 3 个文件"));
        QVERIFY(count->fontMetrics().horizontalAdvance(count->text()) <= count->contentsRect().width());
        // The found rows are on screen, under their open folders.
        TreeView* view = panel.manager(0)->view();
        const QModelIndex firstFolder = view->model()->index(0, 0);
        QVERIFY(view->isExpanded(firstFolder));
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->model()->index(0, 0, firstFolder))));
        // The header buttons all keep their size.
        for (QPushButton* b : panel.findChildren<QPushButton*>())
            QVERIFY2(b->width() == b->height(), qPrintable(b->objectName()));
        const QImage img = panel.grab().toImage();
        QVERIFY(!qmptest::saveScreenshot(img, "find_" + language + "_" + dpiTag()).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        // The hint in the empty field is dimmer than the text typed there.
        const QRect inside = QRect(field->mapTo(&panel, QPoint(0, 0)), field->size()).adjusted(4, 4, -4, -4);
        const auto brightest = [&](const QImage& shot) {
            const QImage part = shot.copy(QRect(inside.topLeft() * shot.devicePixelRatio(),
                                                inside.size() * shot.devicePixelRatio()));
            int most = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x) most = qMax(most, qGray(part.pixel(x, y)));
            return most;
        };
        QVERIFY2(brightest(empty) + 40 < brightest(img),
                 qPrintable(QString("hint %1, text %2").arg(brightest(empty)).arg(brightest(img))));
        UiLanguage::apply("zh");
    }

private slots:
    void chinese() { shoot("zh"); }
    void english() { shoot("en"); }
};

QMP_APP_TEST_MAIN(TestFindE2E)
#include "tst_find.moc"
