// TreeView and TreeDelegate: what a row looks like (checked by pixel colour)
// and what mouse actions on rows lead to.
#include "library/treeitemdataimpl.h"
#include "library/treemodel.h"
#include "library/usermessage.h"
#include "media/mediarequests.h"
#include "qmptest.h"
#include "records.h"
#include "tst_playlist_modal.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/renamewidget.h"
#include "ui/playlist/playlisttreemanager.h"
#include "ui/playlist/treedelegate.h"
#include "ui/playlist/treeview.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QImage>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QContextMenuEvent>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Takes the place of the user message sink and keeps each message as "title|text", so a test could
// read what would have been shown. It is installed once in initTestCase and emptied before every
// test in init.
struct Recorder : UserMessageSink
{
    QStringList messages;
    void information(const QString& title, const QString& text) override { messages << title + "|" + text; }
};

using qmptest::folderRec;
using qmptest::rec;

// Counts the pixels of `area` for which `pred` holds, after clipping `area` to the image, so
// rectangles that reach past an edge are safe to pass. QRect's right() and bottom() are inclusive.
// For a 300×50 image and area (290, 0, 20, 50), the clipped loop visits x 290..299 and y 0..49,
// which is at most 500 pixels.
int count(const QImage& img, const QRect& area, const std::function<bool(QColor)>& pred)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += pred(img.pixelColor(x, y));
    return n;
}

// These predicates classify one pixel each. The fuzzy ones allow a tolerance per channel so that
// antialiased text and icon edges still match. `tile` alone needs an exact colour, so only flat
// filled areas count towards it.
bool green(QColor c) { return qAbs(c.red() - 121) < 25 && qAbs(c.green() - 211) < 25 && qAbs(c.blue() - 136) < 25; }
bool light(QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() > 150; }
bool white(QColor c) { return c.red() > 245 && c.green() > 245 && c.blue() > 245; }
bool iconGrey(QColor c) { return qAbs(c.red() - 0xC2) < 20 && qAbs(c.green() - 0xC2) < 20 && qAbs(c.blue() - 0xC2) < 20; }
bool tile(QColor c) { return c == QColor(0x4a, 0x4a, 0x4a); }
bool red(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// Every offscreen row is painted and probed at this size. The delegate's button rectangles in the
// tests are always computed from QRect(0, 0, kRow). Its height of 50 matches the delegate's size
// hint checked in emptyHint.
const QSize kRow(300, 50);

// The media workers as the views see them: what the list reports, and a
// notice of new pictures sent by hand.
class MediaStandIn : public MediaRequests
{
public:
    // Every list handed to preferPaths, in arrival order; the last entry is the latest report from
    // the view.
    QList<QStringList> preferred;
    void preferPaths(const QStringList& paths) override { preferred << paths; }
    // Never produces a frame, so in cover mode a picture can only come from the file at
    // cover_path.
    bool requestFrame(const QString&, int, const QSize&, QImage*) override { return false; }
    // Emits the notice by hand, so a test decides exactly when the delegate may look at the disk
    // again.
    void report() { emit coversChanged(); }
};

} // namespace

class TestTreeView : public QObject
{
    Q_OBJECT
    Recorder messages;
    MediaStandIn media;
    std::unique_ptr<PlayListTreeManager> m;

    TreeView* view() { return m->view(); }
    // findByUuid answers with a source model index, while the view and the delegate work on proxy
    // indexes, so the index is mapped through the proxy first.
    QModelIndex proxyOf(const QString& uuid) { return m->proxy()->mapFromSource(m->findByUuid(uuid)); }
    TreeItemDataImpl* data(const QString& uuid) { return m->model()->dataObject(m->findByUuid(uuid)); }

    // One row painted by the delegate on the list's background.
    QImage paintRow(const QString& uuid, bool hovered = false)
    {
        // The row is painted into an image rather than on screen, so colours can be read pixel by
        // pixel with no window state involved. Only the row's own rectangle at (0, 0) is painted.
        QImage img(kRow, QImage::Format_ARGB32);
        img.fill(QColor("#323232"));
        QPainter p(&img);
        QStyleOptionViewItem opt;
        opt.initFrom(view()->viewport());
        opt.rect = QRect(QPoint(0, 0), kRow);
        opt.widget = view();
        opt.font = view()->font();
        // State_Selected is never set, so these images show the unselected look. With `hovered`
        // set, the delegate draws its hover buttons.
        opt.state = QStyle::State_Enabled | (hovered ? QStyle::State_MouseOver : QStyle::State_None);
        p.setFont(opt.font);
        m->delegate()->paint(&p, opt, proxyOf(uuid));
        return img;
    }
    // Moves the delegate's idea of the mouse to a point of the painted row.
    void mouseAt(const QString& uuid, const QPoint& pos)
    {
        // The delegate receives only a move event, through editorEvent, and keeps the position for
        // the next paint. The option rect equals the one paintRow uses, so the points passed in
        // are in the same coordinates as the painted image.
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QStyleOptionViewItem opt;
        opt.rect = QRect(QPoint(0, 0), kRow);
        m->delegate()->editorEvent(&move, m->proxy(), opt, proxyOf(uuid));
    }
    QPoint centerOf(const QRect& r) { return r.center(); }
    // Viewport coordinates of the row as the view lays it out. Clicks on the real widget need
    // these, not the offscreen kRow coordinates.
    QRect rowRect(const QString& uuid) { return view()->visualRect(proxyOf(uuid)); }
    // What a user's double click sends: click, then press as a double click, release.
    void doubleClickAt(const QPoint& pos)
    {
        // The sequence is click, double-click press and then release, so the view sees the same
        // event order a real double click produces.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, pos);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, {}, pos);
    }

private slots:
    void initTestCase()
    {
        // Both hooks are global and set once, before any manager exists, so every manager created
        // later reports to these objects.
        setUserMessageSink(&messages);
        setMediaRequests(&media);
    }
    void init()
    {
        messages.messages.clear();
        media.preferred.clear();
        // A new manager per test keeps rows, selection, expansion and cover mode from carrying
        // over between tests.
        m.reset(new PlayListTreeManager);
        view()->resize(320, 400);
        view()->show();
        // Grabs and clicks need a viewport that is shown and laid out at 320×400.
        QVERIFY(QTest::qWaitForWindowExposed(view()));
    }
    void cleanup()
    {
        modal::cancelAll();
        m.reset();
    }

    void emptyHint()
    {
        // A band at y 150..249 across the middle of the 400 px viewport; the empty list's hint
        // icon is expected in it.
        const QRect middle(0, 150, 320, 100);
        QImage shot = view()->viewport()->grab().toImage();
        QVERIFY(count(shot, middle, iconGrey) > 20);
        if (!qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"))
            shot.save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/tree-view-empty.png");
        m->addItem(rec("one.mp4"));
        // Lets the view handle the insertion and repaint before the second grab, which must then
        // show no hint.
        QCoreApplication::processEvents();
        shot = view()->viewport()->grab().toImage();
        QCOMPARE(count(shot, middle, iconGrey), 0);
        // Even with a default option and an invalid index, the size hint is 80×50, and its height
        // equals kRow's.
        QCOMPARE(m->delegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(80, 50));
    }

    // The row names give the play states: 0 is never played, 1 is played and 2 is last started. A
    // duration of 0 or −1 shows no length, and so does hovering, even with a known length.
    void rowColoursAndDuration_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("greenName");
        QTest::addColumn<bool>("durationShown");
        QTest::newRow("never played") << 0 << qint64(3725) << false << false << true;
        QTest::newRow("never played, length unknown") << 0 << qint64(0) << false << false << false;
        QTest::newRow("played, length unreadable") << 1 << qint64(-1) << false << false << false;
        QTest::newRow("played") << 1 << qint64(3725) << false << false << true;
        QTest::newRow("last started") << 2 << qint64(3725) << false << true << true;
        QTest::newRow("played, no duration") << 1 << qint64(0) << false << false << false;
        QTest::newRow("played, hovered") << 1 << qint64(3725) << true << false << false;
    }
    void rowColoursAndDuration()
    {
        QFETCH(int, state);
        QFETCH(qint64, duration);
        QFETCH(bool, hovered);
        QFETCH(bool, greenName);
        QFETCH(bool, durationShown);
        const FileItemInfo r = rec("abc.mp4");
        m->addItem(r);
        data(r.uuid)->set_play_state(state);
        data(r.uuid)->set_duration(duration);
        const QImage img = paintRow(r.uuid, hovered);
        // The name starts right of the icon column, which is x 3..22, so x 30..89 holds only the
        // name's pixels.
        const QRect name(30, 0, 60, 50);
        // Exactly one of the two colours must mark the name: green only in the last-started state,
        // white otherwise.
        QCOMPARE(count(img, name, green) > 10, greenName);
        QCOMPARE(count(img, name, white) > 10, !greenName);
        // The width is the advance of the duration text plus one extra digit, measured from the
        // right edge. For 3725 that is the advance of "01:02:050". The area stops 2 px short of
        // the edge. The text is looked for in the same colour as the name.
        const int w = QFontMetrics(view()->font()).horizontalAdvance(TreeDelegate::durationText(duration) + "0");
        const QRect durationArea(kRow.width() - w, 0, w - 2, 50);
        const int ink = count(img, durationArea, greenName ? green : white);
        QCOMPARE(ink > 10, durationShown);
        // 3725 s is 1 h 2 min 5 s, which gives "01:02:05". 360000 s is 100 h, and the hours are
        // not cut to two digits.
        QCOMPARE(TreeDelegate::durationText(3725), QString("01:02:05"));
        QCOMPARE(TreeDelegate::durationText(360000), QString("100:00:00"));
    }

    // A row whose disk was away at loading is drawn faded: its name is
    // there but nowhere white.
    void missingRowIsDimmed()
    {
        FileItemInfo r = rec("away.mp4");
        // Marks the file as not on disk, which is what the delegate's dimmed look depends on.
        r.is_exist = false;
        m->addItem(r);
        const QImage img = paintRow(r.uuid);
        const QRect name(30, 0, 60, 50);
        QCOMPARE(count(img, name, white), 0);
        // A red channel of 100..180 is neither white nor the background's 0x32 (50), so it finds
        // text drawn in a faded tone.
        QVERIFY(count(img, name, [](QColor c) { return c.red() > 100 && c.red() < 180; }) > 10);
    }

    void hoverButtons_data()
    {
        QTest::addColumn<int>("kind"); // 0 local file, 1 local folder, 2 link folder, 3 link file
        QTest::addColumn<bool>("locate");
        QTest::addColumn<bool>("remove");
        QTest::newRow("local file") << 0 << true << true;
        QTest::newRow("local folder") << 1 << true << true;
        QTest::newRow("link folder") << 2 << false << true;
        QTest::newRow("link file") << 3 << false << false;
    }
    void hoverButtons()
    {
        QFETCH(int, kind);
        QFETCH(bool, locate);
        QFETCH(bool, remove);
        // Kinds 0 and 3 start as a plain file. Kind 2 is a folder record with the link flag. Kind
        // 3 needs its link folder "LNK" added first and the file placed under it with is_link set.
        FileItemInfo r = kind == 1 ? folderRec("/lib/F") : kind == 2 ? folderRec("LNK", true) : rec("x.mp4");
        if (kind == 3) {
            m->addItem(folderRec("LNK", true));
            r = rec("x.mp4", "LNK");
            r.is_link = true;
        }
        m->addItem(r);
        const QRect row(QPoint(0, 0), kRow);
        const QImage still = paintRow(r.uuid, false);
        const QImage over = paintRow(r.uuid, true);
        // Without hover, neither button area has any light pixel. With hover, a button counts as
        // shown when its area has more than 10 light pixels.
        QCOMPARE(count(still, TreeDelegate::locateButtonRect(row), light), 0);
        QCOMPARE(count(still, TreeDelegate::deleteButtonRect(row), light), 0);
        QCOMPARE(count(over, TreeDelegate::locateButtonRect(row), light) > 10, locate);
        QCOMPARE(count(over, TreeDelegate::deleteButtonRect(row), light) > 10, remove);
    }

    // The button under the mouse is drawn in its hover look (white).
    void hoverLookFollowsTheMouse()
    {
        const FileItemInfo r = rec("x.mp4");
        m->addItem(r);
        const QRect row(QPoint(0, 0), kRow);
        const QRect del = TreeDelegate::deleteButtonRect(row);
        const QRect loc = TreeDelegate::locateButtonRect(row);
        // (40, 25) lies on the name, away from both buttons, so both buttons keep their grey look.
        mouseAt(r.uuid, QPoint(40, 25));
        QImage img = paintRow(r.uuid, true);
        QCOMPARE(count(img, del, white), 0);
        QVERIFY(count(img, del, iconGrey) > 10);
        // Moving onto one button turns only that one white, and the other button keeps its look.
        mouseAt(r.uuid, del.center());
        img = paintRow(r.uuid, true);
        QVERIFY(count(img, del, white) > 10);
        QCOMPARE(count(img, loc, white), 0);
        mouseAt(r.uuid, loc.topLeft()); // edges count as inside
        img = paintRow(r.uuid, true);
        QVERIFY(count(img, loc, white) > 10);
        QCOMPARE(count(img, del, white), 0);
    }

    void textModeIcons()
    {
        const FileItemInfo video = rec("v.mp4");
        FileItemInfo none = rec("n.bin");
        none.is_video = false;
        m->addItem(video);
        m->addItem(none);
        // The text-mode icon area; the name region in other tests starts at x 30, so that region
        // never overlaps it.
        const QRect icon(3, 15, 20, 20);
        QVERIFY(count(paintRow(video.uuid), icon, light) > 10);
        QCOMPARE(count(paintRow(none.uuid), icon, light), 0); // a file of no kind has no icon
    }

    void coverMode()
    {
        // The temporary directory is removed when the test ends. The cover path names a file that
        // does not exist yet, so the first paints have no thumbnail to find.
        QTemporaryDir dir;
        FileItemInfo video = rec("v.mp4");
        video.cover_path = dir.path() + "/later.jpg";
        const FileItemInfo folder = folderRec("/lib/F");
        m->addItem(video);
        m->addItem(folder);
        m->setCoverMode(true);
        QVERIFY(m->delegate()->coverMode());
        // The area holds 58×35 = 2030 pixels. More than 500 tile pixels marks the placeholder
        // picture, and more than 1500 red ones means the thumbnail fills most of the area.
        const QRect cover(2, 5, 58, 35);
        const QRect textIcon(3, 15, 20, 20);

        // No thumbnail yet: the video picture.
        QImage img = paintRow(video.uuid);
        QVERIFY(count(img, cover, tile) > 500);
        QCOMPARE(count(img, cover, red), 0);
        // Folders keep the text-mode look.
        img = paintRow(folder.uuid);
        QVERIFY(count(img, textIcon, light) > 10);
        QCOMPARE(count(img, cover, tile), 0);

        // The thumbnail made afterwards shows once the workers report (the
        // disk is not asked again on every paint before).
        QImage thumb(60, 40, QImage::Format_RGB32);
        thumb.fill(Qt::red);
        // Saved as JPEG, so compression can shift pure red a little; the `red` predicate allows
        // for that.
        QVERIFY(thumb.save(video.cover_path, "JPG"));
        // The file now exists, but without a coversChanged notice the delegate still does not show
        // it.
        QCOMPARE(count(paintRow(video.uuid), cover, red), 0);
        media.report();
        img = paintRow(video.uuid);
        QVERIFY(count(img, cover, red) > 1500);
        if (!qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR"))
            img.save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/tree-row-cover.png");
        // Then it comes from the cache: deleting the file changes nothing.
        QFile::remove(video.cover_path);
        // After the notice, the image is kept in memory: the file is removed, yet the red
        // thumbnail is still drawn.
        QVERIFY(count(paintRow(video.uuid), cover, red) > 1500);
        m->setCoverMode(false);
        // Leaving cover mode brings back the small text-mode icon for the same video row.
        QVERIFY(count(paintRow(video.uuid), textIcon, light) > 10);
    }

    // The list tells the media workers which files on screen still lack a
    // length, after it is filled and after each scroll (not while painting).
    void rowsOnScreenAreReported()
    {
        QStringList paths;
        for (int i = 0; i < 100; ++i) {
            // Three-digit zero padding (f000..f099) makes the order of the names equal the numeric
            // order. f000 is then the first name and f099 the last.
            FileItemInfo r = rec(QString("f%1.mp4").arg(i, 3, 10, QChar('0')));
            if (i == 1) r.duration = 30; // known: not asked for
            m->addItem(r);
            paths << r.path;
        }
        // The latest report, or an empty list while none has arrived.
        auto last = [&] { return media.preferred.isEmpty() ? QStringList() : media.preferred.last(); };
        // Reports arrive through the event loop after filling, so QTRY_VERIFY polls with event
        // processing instead of checking once.
        QTRY_VERIFY(last().contains(paths.first()));
        QVERIFY(!last().contains(paths.at(1)));
        QVERIFY(!last().contains(paths.last()));
        // Only rows on screen are reported. At 50 px a row, a 400 px viewport holds about eight,
        // far fewer than 20.
        QVERIFY(last().size() < 20);
        view()->scrollToBottom();
        QTRY_VERIFY(last().contains(paths.last()));
        QVERIFY(!last().contains(paths.first()));
        // Painting alone asks nothing.
        const int reports = media.preferred.size();
        view()->viewport()->repaint();
        QCOMPARE(media.preferred.size(), reports);
    }

    void longNamesAreElided()
    {
        // An 80-character name of wide letters, far longer than the row can show.
        const FileItemInfo r = rec(QString(80, 'W') + ".mp4");
        m->addItem(r);
        const QImage img = paintRow(r.uuid);
        // Scans one-pixel columns and keeps the last column with any white pixel, which is where
        // the drawn name ends.
        int rightmost = -1;
        for (int x = 0; x < img.width(); ++x)
            if (count(img, QRect(x, 0, 1, 50), white) > 0) rightmost = x;
        // The name starts at x 30 and may use the row's remaining width less a reserve on the
        // right scaled by the UI factor. At factor 1 that is 30 + 270 − 70 = 230. A rightmost
        // pixel above 100 shows text was drawn; one at or below the limit shows it was cut.
        const int limit = 30 + (kRow.width() - 30) - int(70 * QssManager::scaleFactor());
        QVERIFY2(rightmost > 100 && rightmost <= limit, qPrintable(QString::number(rightmost)));
    }

    void deleteButton()
    {
        const FileItemInfo a = rec("a.mp4"), b = rec("b.mp4");
        m->addItem(a);
        m->addItem(b);
        QSignalSpy del(m->delegate(), &TreeDelegate::sig_del);

        // `seen` receives what the confirmation box showed: title, text, default button and button
        // texts.
        modal::BoxSeen seen;
        // The first click is answered with "取消", so nothing is emitted and both rows stay.
        modal::answer("取消", &seen);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::deleteButtonRect(rowRect(a.uuid)).center());
        QCOMPARE(seen.title, QString("提示"));
        QCOMPARE(seen.text, QString("确定要删除a.mp4吗?"));
        QCOMPARE(seen.defaultButton, QString("取消"));
        QCOMPARE(seen.buttons.size(), 2);
        QVERIFY(seen.buttons.contains("确定"));
        QCOMPARE(del.count(), 0);
        QCOMPARE(m->model()->rowCount(), 2);

        // A box closed with no button chosen must also leave the row in place.
        modal::answer(QString()); // closed without an answer
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::deleteButtonRect(rowRect(a.uuid)).center());
        QCOMPARE(del.count(), 0);

        // Only the answer "确定" deletes: sig_del fires once and only row a leaves the model.
        modal::answer("确定");
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::deleteButtonRect(rowRect(a.uuid)).center());
        QCOMPARE(del.count(), 1);
        QCOMPARE(m->model()->rowCount(), 1);
        QVERIFY(!m->findByUuid(a.uuid).isValid());
        QVERIFY(m->findByUuid(b.uuid).isValid());
    }

    // "取消" stands left of "确定" on screen, and is the default, whatever
    // button layout the platform's style asks for.
    void deleteConfirmationOrder_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("windows") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("mac") << int(QDialogButtonBox::MacLayout);
        QTest::newRow("kde") << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("gnome") << int(QDialogButtonBox::GnomeLayout);
        QTest::newRow("android") << int(QDialogButtonBox::AndroidLayout);
    }
    void deleteConfirmationOrder()
    {
        QFETCH(int, layout);
        // Uses Fusion in every other respect, but reports the chosen layout for
        // SH_DialogButtonLayout, so the message box orders its buttons as that platform would.
        class PlatformLayout : public QProxyStyle
        {
        public:
            explicit PlatformLayout(int l) : QProxyStyle(QStyleFactory::create("Fusion")), m_layout(l) {}
            int styleHint(StyleHint h, const QStyleOption* o, const QWidget* w, QStyleHintReturn* r) const override
            {
                return h == SH_DialogButtonLayout ? m_layout : QProxyStyle::styleHint(h, o, w, r);
            }
            int m_layout;
        };
        // The application style is global, so its name is kept to put it back for the tests that
        // follow.
        const QString before = QApplication::style()->objectName();
        QApplication::setStyle(new PlatformLayout(layout));
        const FileItemInfo a = rec("a.mp4");
        m->addItem(a);
        QSignalSpy del(m->delegate(), &TreeDelegate::sig_del);
        int cancelX = -1, okX = -1;
        QString def;
        // Runs when the box appears. It records each button's screen x and the default button's
        // text, then clicks cancel so the modal box closes and the click below returns.
        modal::whenShown<QMessageBox>([&](QMessageBox* box) {
            QAbstractButton* cancel = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                // Both buttons are mapped to global coordinates in the same box, so their x values
                // can be compared directly.
                const int x = b->mapToGlobal(QPoint()).x();
                if (b->text() == "取消") cancelX = x, cancel = b;
                if (b->text() == "确定") okX = x;
            }
            def = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (cancel) cancel->click();
        });
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::deleteButtonRect(rowRect(a.uuid)).center());
        // The style is restored before any check, so a failed QVERIFY, which returns at once,
        // cannot leave the proxy style behind.
        QApplication::setStyle(before);
        QVERIFY(cancelX >= 0 && okX >= 0);
        QVERIFY2(cancelX < okX, qPrintable(QString("取消 at %1, 确定 at %2").arg(cancelX).arg(okX)));
        QCOMPARE(def, QString("取消"));
        QCOMPARE(del.count(), 0);
    }

    void locateButtonAndLinkFiles()
    {
        const FileItemInfo a = rec("a.mp4");
        const FileItemInfo link = folderRec("LNK", true);
        FileItemInfo lf = rec("lf.mp4", "LNK");
        lf.is_link = true;
        m->addItem(a);
        m->addItem(link);
        m->addItem(lf);
        // Expanding puts the link file under its folder on screen, so rowRect gives it a real
        // rectangle to click.
        view()->expandAll();
        QCoreApplication::processEvents();
        QSignalSpy open(m->delegate(), &TreeDelegate::sig_open);
        QSignalSpy del(m->delegate(), &TreeDelegate::sig_del);

        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::locateButtonRect(rowRect(a.uuid)).center());
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.at(0).at(0).toModelIndex(), m->findByUuid(a.uuid)); // a model index, not the proxy's
        // A link folder has no locate button; a link file has no buttons.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::locateButtonRect(rowRect(link.uuid)).center());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::locateButtonRect(rowRect(lf.uuid)).center());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, TreeDelegate::deleteButtonRect(rowRect(lf.uuid)).center());
        QCOMPARE(open.count(), 1);
        QCOMPARE(del.count(), 0);
        // The link folder still has its one child, so none of the clicks removed anything.
        QCOMPARE(m->model()->rowCount(m->findByUuid(link.uuid)), 1);
    }

    void contextMenus_data()
    {
        QTest::addColumn<int>("kind"); // 0 local file, 1 local folder, 2 link folder, 3 link file
        // An empty string stands for a separator, since a separator action's text is empty.
        QTest::addColumn<QStringList>("entries");
        // The row's own entries, the watched marks (and continuing in a
        // folder), then (after a separator) closing and opening every folder
        // of the list.
        QTest::newRow("local file") << 0
                                    << QStringList{"删除", "重命名", "打开文件位置", "", "标记为已看", "标记为未看",
                                                   "", "全部折叠", "全部展开"};
        QTest::newRow("local folder") << 1
                                      << QStringList{"删除", "重命名", "打开文件位置", "", "标记为已看", "标记为未看",
                                                     "继续观看", "", "全部折叠", "全部展开"};
        QTest::newRow("link folder") << 2
                                     << QStringList{"删除", "重命名", "", "标记为已看", "标记为未看", "继续观看", "",
                                                    "全部折叠", "全部展开"};
        // A link file gets no menu at all, shown by the empty list.
        QTest::newRow("link file") << 3 << QStringList{};
    }
    void contextMenus()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, entries);
        // "LNK" is added in every row so that kind 3 has a parent. Kind 2 uses a second link
        // folder, "LNK2", so the row tested is not that parent.
        m->addItem(folderRec("LNK", true));
        FileItemInfo r = kind == 1 ? folderRec("/lib/F") : kind == 2 ? folderRec("LNK2", true) : rec("x.mp4");
        if (kind == 3) {
            r = rec("x.mp4", "LNK");
            r.is_link = true;
        }
        m->addItem(r);
        view()->expandAll();
        QCoreApplication::processEvents();
        QStringList offered;
        bool shown = false;
        modal::whenShown<QMenu>([&](QMenu* menu) {
            shown = true;
            for (QAction* a : menu->actions()) offered << a->text();
            menu->close();
        });
        // A right click on the row's centre opens its context menu.
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(r.uuid).center());
        if (entries.isEmpty()) {
            // No menu comes up; let the helper give up on its own.
            QCOMPARE(shown, false);
        } else {
            QCOMPARE(offered, entries);
        }
    }

    void menuActions()
    {
        const FileItemInfo a = rec("a.mp4"), b = rec("b.mp4");
        m->addItem(a);
        m->addItem(b);
        QSignalSpy open(m->delegate(), &TreeDelegate::sig_open);
        QSignalSpy rename(m->delegate(), &TreeDelegate::sig_rename);

        // Chooses that entry in the menu the next right click opens.
        modal::pick("打开文件位置");
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(a.uuid).center());
        QCOMPARE(open.count(), 1);

        modal::pick("重命名");
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(a.uuid).center());
        QCOMPARE(rename.count(), 1);
        QCOMPARE(rename.at(0).at(0).toModelIndex(), m->findByUuid(a.uuid));
        QVERIFY(m->renameWidget()->isVisible()); // the manager opened the dialog
        m->renameWidget()->close();

        // Deleting from the menu also asks for confirmation; the "确定" answer is queued for that
        // box.
        modal::pick("删除");
        modal::answer("确定");
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(b.uuid).center());
        QCOMPARE(m->model()->rowCount(), 1);
        QVERIFY(!m->findByUuid(b.uuid).isValid());
    }

    // Marks from a row's menu go to every selected row when that row is
    // one of them, else to that row alone.
    void markFromTheMenu()
    {
        const FileItemInfo a = rec("a.mp4"), b = rec("b.mp4"), c = rec("c.mp4");
        for (const FileItemInfo& r : {a, b, c}) m->addItem(r);
        QCoreApplication::processEvents();
        // QSignalSpy can only store signal arguments of registered types; the mark signal carries
        // a list of persistent indexes.
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        QSignalSpy marks(m->delegate(), &TreeDelegate::sig_mark);
        // A click on a, then a Ctrl-click on b, leaves a and b selected.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(a.uuid).center());
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(b.uuid).center());
        modal::pick("标记为已看");
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(b.uuid).center());
        QCOMPARE(marks.count(), 1);
        // The uuids of the rows carried by the i-th mark signal, sorted so the check does not
        // depend on the order the rows come in.
        auto rowsOf = [&](int i) {
            QStringList uuids;
            for (const QPersistentModelIndex& r : marks.at(i).at(0).value<QList<QPersistentModelIndex>>())
                uuids << m->model()->dataObject(r)->uuid();
            uuids.sort();
            return uuids;
        };
        QStringList both{a.uuid, b.uuid};
        both.sort();
        QCOMPARE(rowsOf(0), both);
        // The second argument is true for "标记为已看" and false for "标记为未看", as the two checks here
        // show.
        QCOMPARE(marks.at(0).at(1).toBool(), true);
        modal::pick("标记为未看");
        // c is not among the selected rows, so the mark covers c alone.
        QTest::mouseClick(view()->viewport(), Qt::RightButton, {}, rowRect(c.uuid).center());
        QCOMPARE(marks.count(), 2);
        QCOMPARE(rowsOf(1), QStringList{c.uuid});
        QCOMPARE(marks.at(1).at(1).toBool(), false);
    }

    // Below the last row the menu closes or opens every folder.
    void menuAwayFromTheRows()
    {
        // Two folders, each holding a file named c.mp4.
        for (const QString& dir : {"/lib/F", "/lib/G"}) {
            m->addItem(folderRec(dir));
            m->addItem(rec("c.mp4", dir));
        }
        QCoreApplication::processEvents();
        // A point 5 px above the viewport's bottom edge; the check that follows confirms no row
        // lies there.
        const QPoint below(20, view()->viewport()->height() - 5);
        QVERIFY(!view()->indexAt(below).isValid());
        // Sends the context-menu event directly, the way a right click away from the rows would
        // reach the viewport.
        const auto menuAt = [&](const QPoint& p) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, p, view()->viewport()->mapToGlobal(p));
            QCoreApplication::sendEvent(view()->viewport(), &event);
        };
        QStringList offered;
        modal::whenShown<QMenu>([&](QMenu* menu) {
            for (QAction* a : menu->actions()) offered << a->text();
            menu->close();
        });
        menuAt(below);
        // Away from the rows, the menu holds the resume entry, the fold entries and an export
        // entry, with separators between them.
        QCOMPARE(offered, (QStringList{"继续观看", "", "全部折叠", "全部展开", "", "导出为播放列表…"}));
        QSignalSpy resume(view(), &TreeView::sig_continue);
        modal::pick("继续观看");
        menuAt(below);
        QCOMPARE(resume.count(), 1);
        modal::pick("全部展开");
        menuAt(below);
        // Rows 0 and 1 of the view's model are the two folders.
        QVERIFY(view()->isExpanded(view()->model()->index(0, 0)));
        QVERIFY(view()->isExpanded(view()->model()->index(1, 0)));
        modal::pick("全部折叠");
        menuAt(below);
        QVERIFY(!view()->isExpanded(view()->model()->index(0, 0)));
        QVERIFY(!view()->isExpanded(view()->model()->index(1, 0)));
    }

    void doubleClick()
    {
        const FileItemInfo a = rec("a.mp4");
        const FileItemInfo f = folderRec("/lib/F");
        m->addItem(a);
        m->addItem(f);
        m->addItem(rec("c.mp4", "/lib/F"));
        // Playing is reported twice: by the delegate with the row's index, and by the manager as a
        // history entry.
        QSignalSpy play(m->delegate(), &TreeDelegate::sig_play);
        QSignalSpy history(m.get(), &PlayListTreeManager::sig_playFileHistory);

        doubleClickAt(rowRect(a.uuid).center());
        QVERIFY(play.count() >= 1);
        // As with locating, the index sent is the source model's, not the proxy's.
        QCOMPARE(play.last().at(0).toModelIndex(), m->findByUuid(a.uuid));
        QCOMPARE(history.count(), 1);
        // State 2 is the last-started state from rowColoursAndDuration's data.
        QCOMPARE(data(a.uuid)->play_state(), 2);
        QCOMPARE(view()->currentIndex(), proxyOf(a.uuid));

        // A folder opens instead of playing.
        QVERIFY(!view()->isExpanded(proxyOf(f.uuid)));
        doubleClickAt(rowRect(f.uuid).center());
        QVERIFY(view()->isExpanded(proxyOf(f.uuid)));
        // Opening a folder adds nothing to the history.
        QCOMPARE(history.count(), 1);
    }

    void pressBelowTheRowsClearsTheSelection()
    {
        const FileItemInfo a = rec("a.mp4");
        m->addItem(a);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, rowRect(a.uuid).center());
        QCOMPARE(view()->selectionModel()->selectedRows().size(), 1);
        // With one 50 px row, y 300 is below every row.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(100, 300));
        QCOMPARE(view()->selectionModel()->selectedRows().size(), 0);
    }

    // Moving the selection repaints the row that lost it and the one that
    // gained it (the selected look is a lighter background).
    void movingTheSelectionRepaintsBothRows()
    {
        const FileItemInfo a = rec("a.mp4");
        const FileItemInfo b = rec("b.mp4");
        m->addItem(a);
        m->addItem(b);
        // a becomes current and selected. processEvents flushes the paints from that change, so
        // the spy records only what the selection change causes.
        view()->setCurrentIndex(proxyOf(a.uuid));
        QCoreApplication::processEvents();

        // Unites the regions of every paint event on the viewport. It returns false, so painting
        // still goes ahead.
        struct PaintSpy : QObject
        {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } spy;
        view()->viewport()->installEventFilter(&spy);
        // The current row stays: only the selection tells the view to repaint.
        view()->selectionModel()->select(proxyOf(b.uuid), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
        view()->viewport()->removeEventFilter(&spy);

        QCOMPARE(view()->selectionModel()->selectedRows(), QModelIndexList{proxyOf(b.uuid)});
        // Each row's whole rectangle must lie inside the painted region: the row that lost the
        // selection and the one that gained it.
        QVERIFY(spy.painted.contains(rowRect(a.uuid)));
        QVERIFY(spy.painted.contains(rowRect(b.uuid)));
    }

    // What the user sees: a few rows in both modes, saved for a look.
    void screenshot()
    {
        // One row of each kind: a video, an audio file, a folder with two children, a link folder
        // with a link file, and a played row with a length.
        m->addItem(rec("第一集 开场.mp4"));
        FileItemInfo song = rec("song.mp3");
        song.is_video = false;
        song.is_audio = true;
        m->addItem(song);
        m->addItem(folderRec("/lib/Season 1"));
        m->addItem(rec("e01.mkv", "/lib/Season 1"));
        m->addItem(rec("e02.mkv", "/lib/Season 1"));
        m->addItem(folderRec("cloud-link", true));
        FileItemInfo lf = rec("云文件.mp4", "cloud-link");
        lf.is_link = true;
        m->addItem(lf);
        FileItemInfo played = rec("played.mp4");
        m->addItem(played);
        data(played.uuid)->set_play_state(1);
        data(played.uuid)->set_duration(3725);
        view()->expandAll();
        // Plays the model's first row, which puts the green last-started look on screen for the
        // first check.
        m->playByUuid(m->model()->dataObject(m->model()->index(0, 0))->uuid());
        QCoreApplication::processEvents();
        const QImage text = view()->grab().toImage();
        QCOMPARE(count(text, text.rect(), green) > 10, true);
        m->setCoverMode(true);
        const QImage cover = view()->grab().toImage();
        // In cover mode the video rows draw their placeholder picture, so the tile colour must
        // cover a large area.
        QVERIFY(count(cover, cover.rect(), tile) > 1000);
        if (!qEnvironmentVariableIsEmpty("QMP_SCREENSHOT_DIR")) {
            text.save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/tree-view-text.png");
            cover.save(qEnvironmentVariable("QMP_SCREENSHOT_DIR") + "/tree-view-cover.png");
        }
    }
};

QMP_TEST_MAIN(TestTreeView)
#include "tst_treeview.moc"
