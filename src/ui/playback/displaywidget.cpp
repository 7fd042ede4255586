/*
 * Manages the area that shows what plays: a stacked widget with idle, video and audio pages. The
 * video page hosts one render Surface for the whole process. The audio page shows a spinning movie
 * or the file's picture, with a caption from its tags. A playlist button, a timed offer to resume,
 * and a timed notice label float above the pages; they are made lazily and placed again on resize.
 * A MediaPlayer from setMediaPlayer drives resume offers, subtitle loading and start handling. A
 * Transport from setTransport backs the right-click menu, which exists only while a file plays.
 */
#include "ui/playback/displaywidget.h"

#include "bridge/logcategories.h"
#include "ui_displaywidget.h"

#include "app/droppaths.h"
#include "app/qmpapp.h"
#include "library/fileiteminfo.h"
#include "library/usermessage.h"
#include "media/mediarequests.h"
#include "player/mediaplayer.h"
#include "player/surface.h"
#include "playback/shortcuts.h"
#include "playback/transport.h"
#include "ui/chrome/qssmanager.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>
#include <QKeySequence>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

namespace {
// One render surface for the whole run, made on first request, never freed.
Surface* g_surface = nullptr;
// The movie is drawn at this size (times the scale factor).
const int kAnimationSize = 160;
// Gap between the offer to continue and the display's edges (times the
// scale factor); in full screen the control bar lies over the bottom.
const int kResumeMargin = 16;
// Space kept for the control bar at the bottom in full screen, times the scale factor;
// placeResumeButton adds it to the bottom gap.
const int kFullScreenBarHeight = 80;
// At most this many tracks of one kind are listed.
const int kMaxMenuTracks = 64;

// A text from the media file made fit for a menu entry: one line, no
// control characters, not too long, '&' shown as it is.
QString menuSafe(const QString& text, int maxLength)
{
    QString clean;
    // Room for one character beyond maxLength: that extra character is how a too-long text is
    // detected below.
    clean.reserve(std::min(text.size(), maxLength + 1));
    for (const QChar c : text) {
        // Copying stops once the result exceeds maxLength, so a huge tag is never walked in full.
        if (clean.size() > maxLength) break;
        // Control, format, line and paragraph separator characters become spaces, which simplified
        // then collapses.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            clean += QLatin1Char(' ');
        else
            clean += c;
    }
    // simplified trims both ends and joins whitespace runs, so the length may fall back under the
    // limit here.
    clean = clean.simplified();
    // For example, with maxLength 16 a 30-character title stops at 17 characters, which are cut to
    // 15 plus an ellipsis, 16 in all.
    if (clean.size() > maxLength) clean = clean.left(maxLength - 1) + QChar(0x2026);
    // Doubling each '&' stops QMenu from reading it as a mnemonic marker.
    clean.replace(QLatin1Char('&'), QLatin1String("&&"));
    return clean;
}
} // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DisplayWidget)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/display-widget.css"));
    // Files dragged onto the picture are opened; see dragEnterEvent and dropEvent.
    setAcceptDrops(true);

    // The list button is made here and moved again on every resize.
    placeListButton();

    // The idle page shows the logo from the style sheet, not a caption.
    ui->label->setText(QString());

    // The movie has no parent and is deleted in the destructor. CacheAll keeps the decoded frames,
    // so restarts need no decoding again.
    movie = new QMovie(QStringLiteral(":/image/display/audio_rotate.gif"));
    const int side = int(kAnimationSize * QssManager::scaleFactor());
    movie->setScaledSize(QSize(side, side));
    movie->setCacheMode(QMovie::CacheAll);
    ui->label_audio->setMovie(movie);

    // Under the disc (or the file's picture): what the music file says of itself.
    captionLabel = new QLabel(ui->page_audio);
    captionLabel->setObjectName(QStringLiteral("label_audio_caption"));
    captionLabel->setAlignment(Qt::AlignCenter);
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->setStyleSheet(QStringLiteral("color: #C2C2C2;"));
    captionLabel->hide();
    // The bottom spacer is moved one row down, so the caption takes row 2 under the picture,
    // across all three columns.
    ui->gridLayout_3->removeItem(ui->verticalSpacer_4);
    ui->gridLayout_3->addWidget(captionLabel, 2, 0, 1, 3, Qt::AlignHCenter | Qt::AlignTop);
    ui->gridLayout_3->addItem(ui->verticalSpacer_4, 3, 1);
    if (MediaRequests* media = mediaRequests()) {
        connect(media, &MediaRequests::tagsRead, this, [this](const QString& path) {
            // Tags are read by a worker. When they arrive for the file shown now, the picture and
            // caption are redone. An empty audioPath matches nothing.
            if (!audioPath.isEmpty() && path == audioPath) showAudioInfo();
        });
    }
}

void DisplayWidget::setAudioFile(const QString& path)
{
    // Only absolute paths count as local files; an empty or relative path clears the audio info.
    const QString local = !path.isEmpty() && QFileInfo(path).isAbsolute() ? path : QString();
    audioPath = local;
    showAudioInfo();
    if (MediaRequests* media = mediaRequests()) {
        MediaTags tags;
        // Tags already held were used by showAudioInfo above; otherwise a read is requested and
        // tagsRead redraws later.
        if (!local.isEmpty() && !media->audioTags(local, &tags)) media->requestTags(local);
    }
}

// Empty while the caption label is hidden, so a file without tags gives no caption.
QString DisplayWidget::audioCaption() const { return captionLabel->isHidden() ? QString() : fullCaption; }

void DisplayWidget::showAudioInfo()
{
    MediaTags tags;
    MediaRequests* media = mediaRequests();
    // known holds only when a local path is set and its tags are already available.
    const bool known = !audioPath.isEmpty() && media && media->audioTags(audioPath, &tags);
    const QString caption = known ? tags.caption() : QString();
    const int side = int(kAnimationSize * QssManager::scaleFactor());
    QImage cover;
    if (!audioPath.isEmpty()) {
        // The picture the media worker made of the file's own (a JPEG of ours).
        QImageReader reader(thumbnailPath(audioPath), "jpeg");
        // The size comes from the image header first, and pictures over 4096 px on a side are not
        // decoded.
        if (reader.size().isValid() && reader.size().width() <= 4096 && reader.size().height() <= 4096)
            cover = reader.read();
    }
    // A picture of a frame (60 x 40) is no album cover: only a music file's
    // picture, made larger, is shown.
    const bool useCover = known && !cover.isNull() && std::max(cover.width(), cover.height()) > 60;
    if (useCover) {
        movie->stop();
        ui->label_audio->setPixmap(QPixmap::fromImage(
            cover.scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (coverShown) {
        ui->label_audio->setMovie(movie);
        if (movieRunning) movie->start();
    }
    coverShown = useCover;
    // One line, cut to about three discs' width (the whole of it on hover).
    const int room = int(3 * kAnimationSize * QssManager::scaleFactor());
    // At scale 1.0 the room is 480 px. Longer text ends in an ellipsis, and the tooltip holds the
    // whole of it.
    captionLabel->setText(captionLabel->fontMetrics().elidedText(caption, Qt::ElideRight, room));
    captionLabel->setToolTip(caption);
    captionLabel->setHidden(caption.isEmpty());
    fullCaption = caption;
}

DisplayWidget::~DisplayWidget()
{
    // The surface outlives us; its widget goes with our video page.
    delete ui;
    // The movie has no parent, so it is deleted here, after the form that showed it.
    delete movie;
}

Surface* DisplayWidget::surface()
{
    if (!g_surface) g_surface = new Surface(nullptr);
    // surfacePlaced puts the render widget into this widget's video page once only; later calls
    // just return the surface.
    if (!surfacePlaced) {
        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // With no margins or spacing, the render widget fills the page.
        layout->addWidget(g_surface->renderWidget());
        ui->page_video->setLayout(layout);
        surfacePlaced = true;
    }
    return g_surface;
}

void DisplayWidget::setListButtonHidden(bool hidden)
{
    if (listBtn) listBtn->setHidden(hidden);
}

void DisplayWidget::switchPage(int page)
{
    // Pages outside PageDefault..PageAudio are ignored. The value is also the stacked widget's
    // index, so the enum must follow the form's page order.
    if (page < PageDefault || page > PageAudio) return;
    ui->stackedWidget->setCurrentIndex(page);
    // Nothing plays on the idle page: nothing to continue.
    if (page == PageDefault) hideResumeOffer();
    // The floating buttons are raised again so the new page does not cover them.
    if (resumeBtn) resumeBtn->raise();
    if (listBtn) listBtn->raise();
}

int DisplayWidget::currentPage() const { return ui->stackedWidget->currentIndex(); }

void DisplayWidget::startAudioAnimation()
{
    // movieRunning records the request even while a picture hides the movie, so showAudioInfo can
    // restart it when the picture goes.
    movieRunning = true;
    // The file's own picture stands still in the disc's place.
    if (!coverShown) movie->start();
}

void DisplayWidget::stopAudioAnimation()
{
    movieRunning = false;
    movie->stop();
}

void DisplayWidget::slot_moveEvent() { qCDebug(lcUi) << "[surface pos]:" << QCursor::pos(); }

void DisplayWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeListButton();
    // Both floating buttons are placed from this widget's size.
    placeResumeButton();
}

void DisplayWidget::paintEvent(QPaintEvent*)
{
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

void DisplayWidget::placeListButton()
{
    if (!listBtn) {
        listBtn = new QPushButton(this);
        listBtn->setObjectName(QStringLiteral("pushButton_list_btn"));
        listBtn->setFocusPolicy(Qt::NoFocus);
        listBtn->setCursor(Qt::PointingHandCursor);
        listBtn->setToolTip(tr("播放列表"));
        connect(listBtn, &QPushButton::clicked, this, [] {
            if (QMPApp* app = QMPApp::instance()) app->switchPlayListHidden();
        });
        // The style sheet was set before the button existed.
        listBtn->ensurePolished();
        listBtn->resize(listBtn->sizeHint());
    }
    // Right edge, centred vertically. For example, in an 800x450 widget a 40x80 button goes to
    // 760,185.
    listBtn->move(width() - listBtn->width(), (height() - listBtn->height()) / 2);
    listBtn->raise();
}

void DisplayWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted only when the drop holds at least one local path.
    if (!localPathsFromDrop(event->mimeData()).isEmpty()) event->acceptProposedAction();
    else event->ignore();
}

void DisplayWidget::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPathsFromDrop(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The app is given all the paths at once to open.
    if (QMPApp* app = QMPApp::instance()) app->openPaths(paths);
}

// --- the player's file: continuing, tracks -----------------------------------------

void DisplayWidget::setMediaPlayer(MediaPlayer* p)
{
    // Setting the same player again keeps its connections; otherwise every connection from the old
    // player to this widget is cut.
    if (player == p) return;
    if (player) player->disconnect(this);
    player = p;
    // Any offer from the previous player is withdrawn, also when the new player is null.
    hideResumeOffer();
    if (!player) return;
    // A new start withdraws the offer of the file before.
    connect(player, &MediaPlayer::started, this, &DisplayWidget::hideResumeOffer);
    // Subtitles given with the file follow it once it plays; the page is
    // switched by the same start, so they are looked at after it.
    connect(player, &MediaPlayer::started, this, [this] {
        if (pendingSubtitles.isEmpty()) return;
        QTimer::singleShot(0, this, [this] {
            // The list is copied and cleared before loading, so a later start cannot load it
            // again.
            const QStringList paths = pendingSubtitles;
            pendingSubtitles.clear();
            if (!paths.isEmpty()) addSubtitleFiles(paths, false);
        });
    });
    // A failed open drops the waiting subtitles, so they do not reach the next file that starts.
    connect(player, &MediaPlayer::lastError, this, [this] { pendingSubtitles.clear(); });
    connect(player, &MediaPlayer::resumeOffered, this, &DisplayWidget::showResumeOffer);
    connect(player, &MediaPlayer::subtitleFileAdded, this, [this](const QString&, bool ok) {
        // A subtitle file the player reports as not loaded is told in a modal box.
        if (!ok) tellUser(tr("无法加载此字幕文件"));
    });
}

void DisplayWidget::showResumeOffer(qint64 positionMs)
{
    // A position of zero or less has nothing to offer.
    if (positionMs <= 0) return;
    // The button and timer are built at the first offer and kept; later offers reuse them, and the
    // button is hidden rather than deleted.
    if (!resumeBtn) {
        resumeBtn = new QPushButton(this);
        resumeBtn->setObjectName(QStringLiteral("pushButton_resume"));
        resumeBtn->setFocusPolicy(Qt::NoFocus);
        resumeBtn->setCursor(Qt::PointingHandCursor);
        auto* qss = new QssManager(resumeBtn, false);
        qss->loadStyleSheet(QStringLiteral(":/css/resume-button.css"));
        connect(resumeBtn, &QPushButton::clicked, this, [this] {
            // resumeAt is read before hideResumeOffer sets it to -1.
            const qint64 at = resumeAt;
            hideResumeOffer();
            // player is checked again, since the click may come after the player was unset.
            if (player && at > 0) player->seekToTime(at);
        });
        resumeTimer = new QTimer(this);
        resumeTimer->setSingleShot(true);
        connect(resumeTimer, &QTimer::timeout, this, &DisplayWidget::hideResumeOffer);
    }
    resumeAt = positionMs;
    resumeBtn->setText(tr("从 %1 继续播放").arg(MediaPlayer::timeText(positionMs)));
    // The size is fitted to the text before placing, because the position uses the button's
    // height.
    resumeBtn->adjustSize();
    placeResumeButton();
    resumeBtn->show();
    resumeBtn->raise();
    // Raised last, the list button stays above the offer.
    if (listBtn) listBtn->raise();
    // Restarting the timer gives each new offer the full kResumeOfferMs before it hides itself.
    resumeTimer->start(kResumeOfferMs);
}

void DisplayWidget::hideResumeOffer()
{
    // -1 marks that no offer stands. The button and timer may not exist yet.
    resumeAt = -1;
    if (resumeTimer) resumeTimer->stop();
    if (resumeBtn) resumeBtn->hide();
}

void DisplayWidget::placeResumeButton()
{
    if (!resumeBtn) return;
    const double s = QssManager::scaleFactor();
    int bottom = int(kResumeMargin * s);
    // For example, at scale 1.5 in full screen the left gap is 24 px and 24 + 120 = 144 px stay
    // free at the bottom.
    if (window() && window()->isFullScreen()) bottom += int(kFullScreenBarHeight * s);
    resumeBtn->move(int(kResumeMargin * s), height() - resumeBtn->height() - bottom);
}

QString DisplayWidget::trackText(const MediaTrack& track)
{
    QStringList parts;
    const QString title = menuSafe(track.title, 48);
    // The title comes first. An external track without one shows its file name instead; both pass
    // through menuSafe.
    if (!title.isEmpty()) parts << title;
    else if (track.external && !track.externalFile.isEmpty())
        parts << menuSafe(QFileInfo(track.externalFile).fileName(), 48);
    const QString lang = menuSafe(track.lang, 16);
    if (!lang.isEmpty()) parts << lang;
    const QString codec = menuSafe(track.codec, 24);
    if (!codec.isEmpty()) parts << codec;
    // Audio tracks name 1 and 2 channels in words and give other counts as a number; 0 or less
    // adds nothing.
    if (track.kind == MediaTrack::Audio && track.channels > 0) {
        if (track.channels == 1) parts << tr("单声道");
        else if (track.channels == 2) parts << tr("立体声");
        else parts << tr("%1 声道").arg(track.channels);
    }
    if (track.external) parts << tr("外部");
    // A track with nothing to show falls back to a generic subtitle or audio-track name.
    if (parts.isEmpty()) parts << (track.kind == MediaTrack::Subtitle ? tr("字幕") : tr("音轨"));
    // For example, id 2 with a language and a codec gives "2. " followed by the two parts joined
    // by a middle dot.
    return QString("%1. %2").arg(track.id).arg(parts.join(QStringLiteral(" · ")));
}

QMenu* DisplayWidget::createTrackMenu(QWidget* parent)
{
    // Without a playing file there is no menu, and contextMenuEvent then passes the event on.
    if (!player || player->isStoped()) return nullptr;
    // The actions hold a QPointer copy, so a player destroyed while the menu is open makes them do
    // nothing.
    QPointer<MediaPlayer> p = player;

    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("menu_tracks"));
    auto* qss = new QssManager(menu, false);
    qss->loadStyleSheet(QStringLiteral(":/css/track-menu.css"));
    addPlaybackItems(menu);

    QMenu* audio = menu->addMenu(tr("音轨"));
    audio->setObjectName(QStringLiteral("menu_audio"));
    auto* audioGroup = new QActionGroup(audio);
    const QList<MediaTrack> audioTracks = player->audioTracks();
    // At most kMaxMenuTracks entries of each kind are listed.
    for (int i = 0; i < audioTracks.size() && i < kMaxMenuTracks; ++i) {
        const MediaTrack t = audioTracks.at(i);
        QAction* a = audio->addAction(trackText(t));
        a->setCheckable(true);
        a->setChecked(t.selected);
        a->setActionGroup(audioGroup);
        // Each action keeps its track id, not its list index.
        connect(a, &QAction::triggered, this, [p, id = t.id] {
            if (p) p->setAudioTrack(id);
        });
    }
    // An empty list gets one disabled placeholder entry.
    if (audioTracks.isEmpty()) audio->addAction(tr("无"))->setEnabled(false);

    QMenu* subs = menu->addMenu(tr("字幕"));
    subs->setObjectName(QStringLiteral("menu_subtitles"));
    auto* subGroup = new QActionGroup(subs);
    const QList<MediaTrack> subTracks = player->subtitleTracks();
    QAction* off = subs->addAction(tr("关闭"));
    off->setCheckable(true);
    off->setActionGroup(subGroup);
    bool anyShown = false;
    // The off entry asks for subtitle track 0.
    connect(off, &QAction::triggered, this, [p] {
        if (p) p->setSubtitleTrack(0);
    });
    for (int i = 0; i < subTracks.size() && i < kMaxMenuTracks; ++i) {
        const MediaTrack t = subTracks.at(i);
        QAction* a = subs->addAction(trackText(t));
        a->setCheckable(true);
        a->setChecked(t.selected);
        a->setActionGroup(subGroup);
        anyShown = anyShown || t.selected;
        connect(a, &QAction::triggered, this, [p, id = t.id] {
            if (p) p->setSubtitleTrack(id);
        });
    }
    // Off is checked when none of the listed tracks is selected.
    off->setChecked(!anyShown);
    subs->addSeparator();
    QAction* load = subs->addAction(tr("加载字幕文件…"));
    load->setObjectName(QStringLiteral("action_load_subtitle"));
    // After the menu has closed: the dialog is modal.
    connect(load, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &DisplayWidget::chooseSubtitleFile); });

    // Sound and subtitles in step, and the subtitles' size.
    if (Transport* t = m_transport.data()) {
        // Like the player actions, these hold a QPointer to the transport.
        QPointer<Transport> tp = t;
        QMenu* sync = menu->addMenu(tr("同步"));
        sync->setObjectName(QStringLiteral("menu_sync"));
        // step adds one action, shows the key bound to it in the shortcuts table, and runs act on
        // the transport when triggered.
        const auto step = [&](QMenu* into, const QString& text, const char* name, Shortcuts::Action key,
                              std::function<void(Transport&)> act) {
            QAction* a = into->addAction(text);
            a->setObjectName(QLatin1String(name));
            if (const Shortcuts::Entry* e = Shortcuts::entryFor(key)) {
                a->setShortcut(QKeySequence(int(e->modifiers) | e->key));
                a->setShortcutVisibleInContextMenu(true);
            }
            connect(a, &QAction::triggered, this, [tp, act] {
                if (tp) act(*tp);
            });
        };
        // The headers show the delays with one decimal place, read when the menu is built, so they
        // stay fixed while it is open.
        sync->addSection(tr("音频延迟：%1 秒").arg(QString::number(t->audioDelay(), 'f', 1)));
        step(sync, tr("音频延后 0.1 秒"), "action_audio_later", Shortcuts::Action::AudioDelayLater,
             [](Transport& x) { x.stepAudioDelay(1); });
        step(sync, tr("音频提前 0.1 秒"), "action_audio_earlier", Shortcuts::Action::AudioDelayEarlier,
             [](Transport& x) { x.stepAudioDelay(-1); });
        QAction* audioReset = sync->addAction(tr("重置音频延迟"));
        audioReset->setObjectName(QStringLiteral("action_audio_reset"));
        connect(audioReset, &QAction::triggered, this, [tp] {
            if (tp) tp->setAudioDelay(0);
        });
        sync->addSection(tr("字幕延迟：%1 秒").arg(QString::number(t->subtitleDelay(), 'f', 1)));
        step(sync, tr("字幕延后 0.1 秒"), "action_subtitle_later", Shortcuts::Action::SubtitleDelayLater,
             [](Transport& x) { x.stepSubtitleDelay(1); });
        step(sync, tr("字幕提前 0.1 秒"), "action_subtitle_earlier", Shortcuts::Action::SubtitleDelayEarlier,
             [](Transport& x) { x.stepSubtitleDelay(-1); });
        QAction* subReset = sync->addAction(tr("重置字幕延迟"));
        subReset->setObjectName(QStringLiteral("action_subtitle_reset"));
        connect(subReset, &QAction::triggered, this, [tp] {
            if (tp) tp->setSubtitleDelay(0);
        });
        QMenu* size = menu->addMenu(tr("字幕大小"));
        size->setObjectName(QStringLiteral("menu_subtitle_size"));
        auto* sizes = new QActionGroup(size);
        const QStringList names = {tr("小"), tr("标准"), tr("较大"), tr("大"), tr("特大")};
        const QList<double> scales = Transport::subtitleScales();
        // Names and scales are paired by index, and only as many entries as the shorter list holds
        // are made.
        for (int i = 0; i < scales.size() && i < names.size(); ++i) {
            QAction* a = size->addAction(names.at(i));
            a->setObjectName(QStringLiteral("action_subtitle_size_%1").arg(i));
            a->setCheckable(true);
            // Checked by exact equality, so a scale not in the list leaves no entry checked.
            a->setChecked(scales.at(i) == t->subtitleScale());
            a->setActionGroup(sizes);
            connect(a, &QAction::triggered, this, [tp, scale = scales.at(i)] {
                if (tp) tp->setSubtitleScale(scale);
            });
        }
    }
    return menu;
}

void DisplayWidget::addPlaybackItems(QMenu* menu)
{
    Transport* t = m_transport.data();
    // Without a transport the menu gets none of these items.
    if (!t) return;
    QPointer<Transport> tp = t;
    // Shows the key bound to the action in the shortcuts table, when it has one.
    const auto keyOf = [](QAction* a, Shortcuts::Action action) {
        if (const Shortcuts::Entry* e = Shortcuts::entryFor(action)) {
            a->setShortcut(QKeySequence(int(e->modifiers) | e->key));
            a->setShortcutVisibleInContextMenu(true);
        }
    };

    QAction* shot = menu->addAction(tr("截图"));
    shot->setObjectName(QStringLiteral("action_screenshot"));
    shot->setEnabled(t->mediaKind() != 2);
    keyOf(shot, Shortcuts::Action::Screenshot);
    connect(shot, &QAction::triggered, this, [tp] {
        if (tp) tp->takeScreenshot();
    });

    QMenu* chapters = menu->addMenu(tr("章节"));
    chapters->setObjectName(QStringLiteral("menu_chapters"));
    const QList<MediaPlayer::Chapter> list = t->chapters();
    if (list.isEmpty()) {
        chapters->addAction(tr("无"))->setEnabled(false);
    } else {
        auto* group = new QActionGroup(chapters);
        // current is an index into the same list, so the entry at that index is checked. Untitled
        // chapters are numbered from 1.
        const int current = t->currentChapter();
        for (int i = 0; i < list.size() && i < kMaxMenuTracks; ++i) {
            const QString title = menuSafe(list.at(i).title, 80);
            const QString text = QStringLiteral("%1  %2").arg(MediaPlayer::timeText(list.at(i).startMs),
                                                               title.isEmpty() ? tr("章节 %1").arg(i + 1) : title);
            QAction* a = chapters->addAction(text);
            a->setCheckable(true);
            a->setChecked(i == current);
            a->setActionGroup(group);
            // Seeking goes by the chapter's index.
            connect(a, &QAction::triggered, this, [tp, i] {
                if (tp) tp->seekToChapter(i);
            });
        }
        chapters->addSeparator();
        QAction* prev = chapters->addAction(tr("上一章节"));
        keyOf(prev, Shortcuts::Action::PreviousChapter);
        connect(prev, &QAction::triggered, this, [tp] {
            if (tp) tp->previousChapter();
        });
        QAction* next = chapters->addAction(tr("下一章节"));
        keyOf(next, Shortcuts::Action::NextChapter);
        connect(next, &QAction::triggered, this, [tp] {
            if (tp) tp->nextChapter();
        });
    }

    // The label follows the A-B cycle (no A yet, A without B, both set), and the one action steps
    // through it.
    const QString loopText = t->loopA() < 0   ? tr("A-B 循环：设置 A 点")
                             : t->loopB() < 0 ? tr("A-B 循环：设置 B 点")
                                              : tr("清除 A-B 循环");
    QAction* loop = menu->addAction(loopText);
    loop->setObjectName(QStringLiteral("action_ab_loop"));
    keyOf(loop, Shortcuts::Action::AbLoop);
    connect(loop, &QAction::triggered, this, [tp] {
        if (tp) tp->cycleAbLoop();
    });

    QAction* forward = menu->addAction(tr("下一帧"));
    forward->setObjectName(QStringLiteral("action_frame_forward"));
    keyOf(forward, Shortcuts::Action::FrameForward);
    connect(forward, &QAction::triggered, this, [tp] {
        if (tp) tp->frameStep(1);
    });
    QAction* back = menu->addAction(tr("上一帧"));
    back->setObjectName(QStringLiteral("action_frame_back"));
    keyOf(back, Shortcuts::Action::FrameBack);
    connect(back, &QAction::triggered, this, [tp] {
        if (tp) tp->frameStep(-1);
    });

    QMenu* picture = menu->addMenu(tr("画面"));
    picture->setObjectName(QStringLiteral("menu_picture"));
    picture->addSection(tr("比例"));
    auto* aspects = new QActionGroup(picture);
    for (const QString& ratio : Transport::aspectRatios()) {
        QAction* a = picture->addAction(ratio == QLatin1String("auto") ? tr("自动") : ratio);
        // ':' becomes '_' in object names, so a ratio such as 4:3 gives action_aspect_4_3. "auto"
        // is shown translated.
        a->setObjectName(QStringLiteral("action_aspect_") + QString(ratio).replace(QLatin1Char(':'), QLatin1Char('_')));
        a->setCheckable(true);
        a->setChecked(ratio == t->aspectRatio());
        a->setActionGroup(aspects);
        connect(a, &QAction::triggered, this, [tp, ratio] {
            if (tp) tp->setAspectRatio(ratio);
        });
    }
    picture->addSection(tr("旋转"));
    auto* rotations = new QActionGroup(picture);
    for (int degrees : {0, 90, 180, 270}) {
        QAction* a = picture->addAction(degrees == 0 ? tr("不旋转") : tr("%1°").arg(degrees));
        a->setObjectName(QStringLiteral("action_rotate_%1").arg(degrees));
        a->setCheckable(true);
        // Only 0, 90, 180 and 270 are offered, and a rotation outside them leaves no entry
        // checked.
        a->setChecked(degrees == t->rotation());
        a->setActionGroup(rotations);
        connect(a, &QAction::triggered, this, [tp, degrees] {
            if (tp) tp->setRotation(degrees);
        });
    }
    picture->addSection(tr("缩放"));
    auto* zooms = new QActionGroup(picture);
    QAction* fit = picture->addAction(tr("适应窗口"));
    fit->setObjectName(QStringLiteral("action_zoom_fit"));
    QAction* native = picture->addAction(tr("原始大小 (1:1)"));
    native->setObjectName(QStringLiteral("action_zoom_native"));
    for (QAction* a : {fit, native}) {
        a->setCheckable(true);
        a->setActionGroup(zooms);
    }
    // Fit and 1:1 are the two sides of the transport's one flag.
    fit->setChecked(!t->oneToOne());
    native->setChecked(t->oneToOne());
    connect(fit, &QAction::triggered, this, [tp] {
        if (tp) tp->setOneToOne(false);
    });
    connect(native, &QAction::triggered, this, [tp] {
        if (tp) tp->setOneToOne(true);
    });
    // A separator ends the playback items before the track submenus that createTrackMenu adds.
    menu->addSeparator();
}

void DisplayWidget::setTransport(Transport* transport)
{
    if (m_transport) m_transport->disconnect(this);
    m_transport = transport;
    // Only the notice signal is connected; the menus read the transport directly when they are
    // built.
    if (transport) connect(transport, &Transport::notice, this, &DisplayWidget::showNotice);
}

void DisplayWidget::showNotice(const QString& text)
{
    // The label and its single-shot timer are made at the first notice, and the timer hides the
    // label.
    if (!m_notice) {
        m_notice = new QLabel(this);
        m_notice->setObjectName(QStringLiteral("label_notice"));
        // Clicks pass through the notice to the picture beneath it.
        m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        const double s = QssManager::scaleFactor();
        m_notice->setStyleSheet(QStringLiteral("QLabel#label_notice { background: rgba(0, 0, 0, 160); color: #FFFFFF;"
                                               " padding: %1px %2px; border-radius: %3px; font-size: %4px; }")
                                    .arg(int(6 * s))
                                    .arg(int(10 * s))
                                    .arg(int(4 * s))
                                    .arg(int(14 * s)));
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        connect(m_noticeTimer, &QTimer::timeout, m_notice, &QWidget::hide);
    }
    const double s = QssManager::scaleFactor();
    // Long paths stay within the picture.
    const int room = std::max(int(100 * s), width() - int(40 * s));
    // For example, at scale 1 an 800 px wide display gives 760 px of room, and the text is cut in
    // the middle to 730 px. The room never falls below 100 px.
    m_notice->setText(m_notice->fontMetrics().elidedText(text, Qt::ElideMiddle, room - int(30 * s)));
    m_notice->adjustSize();
    m_notice->move(int(16 * s), int(16 * s));
    m_notice->raise();
    m_notice->show();
    // Each new notice restarts the timer, so the label stays kNoticeMs after the last one.
    m_noticeTimer->start(kNoticeMs);
}

void DisplayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only a left double click leaves as the signal; other buttons go to the base handler.
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    emit sig_doubleClicked();
}

void DisplayWidget::wheelEvent(QWheelEvent* event)
{
    // One notch is 120 eighths of a degree.
    wheelRest += event->angleDelta().y();
    // Leftover eighths carry over between events, so small touchpad deltas add up to whole
    // notches. For example, deltas of 50, 50 and 50 give one notch on the third event, with 30
    // left over.
    const int notches = wheelRest / 120;
    wheelRest -= notches * 120;
    event->accept();
    if (notches != 0) emit sig_wheelTurned(notches);
}

void DisplayWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createTrackMenu(this);
    if (!menu) {
        event->ignore();
        return;
    }
    // The menu deletes itself on close. When there is no menu, the event is ignored and goes to
    // the parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void DisplayWidget::chooseSubtitleFile()
{
    if (!player || player->isStoped()) return;
    QString start;
    const QFileInfo playing(player->currentPath());
    // The dialog opens in the playing file's folder when that is an existing local path.
    if (playing.isAbsolute() && playing.exists()) start = playing.absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, tr("加载字幕文件"), start,
                                                      tr("字幕文件 (*.srt *.ass *.ssa *.vtt *.sub)"));
    // player is checked again, because the modal dialog runs events while open.
    if (file.isEmpty() || !player) return;
    if (!player->addSubtitleFile(file)) tellUser(tr("无法加载此字幕文件"));
}

bool DisplayWidget::playsVideo() const
{
    // A video counts as playing when a player is set, it is not stopped, and the video page is
    // showing.
    return player && !player->isStoped() && currentPage() == PageVideo;
}

void DisplayWidget::addSubtitleFiles(const QStringList& paths, bool awaitStart)
{
    if (paths.isEmpty()) return;
    // With awaitStart the paths wait for the player's next start. Otherwise they load only while a
    // video plays, and the user is told when none does.
    if (awaitStart) {
        pendingSubtitles << paths;
        return;
    }
    if (!playsVideo()) {
        showUserMessage(tr("提示"), tr("字幕需要在播放视频时加载，请先播放视频。"));
        return;
    }
    loadSubtitles(paths);
}

void DisplayWidget::loadSubtitles(const QStringList& paths)
{
    QStringList refused;
    // Every path is tried, and the names of the refused ones are listed together in one message.
    for (const QString& path : paths) {
        if (!player || !player->addSubtitleFile(path)) refused << QFileInfo(path).fileName();
    }
    if (!refused.isEmpty()) showUserMessage(tr("提示"), tr("无法加载此字幕文件") + QLatin1Char('\n') + refused.join('\n'));
}

void DisplayWidget::tellUser(const QString& text)
{
    // A modal information box with one accept button and no parent.
    QMessageBox box(QMessageBox::Information, tr("提示"), text, QMessageBox::NoButton, nullptr);
    box.addButton(tr("确定"), QMessageBox::AcceptRole);
    box.exec();
}
