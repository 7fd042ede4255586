// The list with the lengths of files never played, on a real display: saved
// as list_lengths_<dpi>.png for a person to look at. The suite runs this at
// 96 dpi and again at 144 dpi (QT_FONT_DPI=144, QMP_SCALE=1.5).
#include "app/qmpapp.h"
#include "library/playlistcore.h"
#include "library/projectxml.h"
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "qmptest.h"
#include "records.h"
#include "ui/chrome/qssmanager.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/playlistwidget.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QtTest>

using qmptest::folderRec;
using qmptest::rec;

class TestLengthsE2E : public QObject
{
    Q_OBJECT
private slots:
    void lengthsOfUnplayedRows()
    {
        const double s = QssManager::scaleFactor();
        const QString tag = s > 1.2 ? QStringLiteral("144") : QStringLiteral("96");
        PlayListWidget panel;
        panel.libraryFile()->setFileName(qmptest::sandboxRoot() + "/data/lengths.xml");
        panel.resize(int(320 * s), int(330 * s));
        // As the library file keeps them: lengths read at import, nothing
        // played yet, one length not known. The files are there (a file
        // whose disk is away would be drawn faded).
        const QString dir = qmptest::sandboxRoot() + "/Season 1";
        QVERIFY(QDir().mkpath(dir));
        FileItemInfo folder = folderRec(dir);
        folder.is_parent = true;
        QList<FileItemInfo> rows{folder};
        const QList<QPair<QString, qint64>> files{{"第一集 出发.mp4", 2702},
                                                  {"Episode 2 - The long road.mkv", 3725},
                                                  {"Episode 3.mp4", 0},
                                                  {"holiday clip.mp4", 95}};
        for (const auto& f : files) {
            FileItemInfo r = rec(f.first, dir);
            r.duration = f.second;
            QFile touch(r.path);
            QVERIFY(touch.open(QIODevice::WriteOnly));
            rows << r;
        }
        // The last one on its own at the top.
        rows.last().is_parent = true;
        rows.last().folder_path.clear();
        panel.appendFileList(rows, 0);
        PlayListTreeManager* m = panel.manager(0);
        m->view()->expandAll();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        TreeView* view = m->view();
        const QImage shot = view->viewport()->grab().toImage();
        const QImage whole = panel.grab().toImage();
        QVERIFY(!qmptest::saveScreenshot(whole, "list_lengths_" + tag).isNull() ||
                qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"));
        // Each known length is drawn at the row's right end, in white; the
        // row without one has nothing there.
        const auto inkAtRightEnd = [&](const QString& uuid) {
            const QModelIndex source = m->core()->model()->findByUuid(uuid);
            const QRect row = view->visualRect(m->core()->proxy()->mapFromSource(source));
            const QFontMetrics fm(view->font());
            const int w = fm.horizontalAdvance(TreeDelegate::durationText(3725) + "0");
            const QRect area(row.right() - w, row.top(), w - 2, row.height());
            const qreal dpr = shot.devicePixelRatio();
            int ink = 0;
            for (int y = int(area.top() * dpr); y < int((area.bottom() + 1) * dpr); ++y)
                for (int x = int(area.left() * dpr); x < int((area.right() + 1) * dpr); ++x)
                    if (qGray(shot.pixel(x, y)) > 200) ++ink;
            return ink;
        };
        for (int i = 1; i < rows.size(); ++i) {
            const int ink = inkAtRightEnd(rows.at(i).uuid);
            QVERIFY2((ink > 10) == (rows.at(i).duration > 0),
                     qPrintable(QString("%1: %2").arg(rows.at(i).nick_name).arg(ink)));
        }
    }
};

QMP_APP_TEST_MAIN(TestLengthsE2E)
#include "tst_lengths.moc"
