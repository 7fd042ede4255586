/*
 * Builds the playback control bar and keeps it a mirror of a Transport. The constructor connects
 * each Transport change signal to a show method, which re-reads the transport and updates one
 * widget. Button and slider handlers only forward a request, so most widgets change when the
 * transport reports back rather than on the click. onStateChanged turns state changes into display
 * calls on QMPApp and resets the bar on Stop. Hovering the seek bar requests frames from
 * MediaRequests; an answer is shown only while it matches the path and second last asked for, and
 * the settings menu and shortcuts dialog are built on first use.
 */
#include "ui/playback/controlwidget.h"

#include "bridge/logcategories.h"
#include "ui_controlwidget.h"

#include "media/mediarequests.h"
#include "app/qmpapp.h"
#include "player/mediaplayer.h"
#include "ui/chrome/qssmanager.h"
#include "ui/dialogs/shortcutsdialog.h"
#include "ui/dialogs/windowplacement.h"
#include "ui/playback/seekpreview.h"

#include <QDebug>
#include <QActionGroup>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {
// Put on both sides of the time label by a reset, so an idle bar never shows the previous file's
// times.
const char* const kTimeZero = "00:00:00";
}

ControlWidget::ControlWidget(Transport* transport, Surface* surface, QWidget* parent)
    : QWidget(parent), ui(new Ui::ControlWidget)
{
    // The transport is attached once the form is built: setting up the
    // form's own values (volume 128, speed 1.0x) changes nothing of it.
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/control-widget.css"));

    ui->pushButton_play_pause->setCheckable(true);
    ui->pushButton_audio->setCheckable(true);
    // The style sheet picks the look from the string properties "mute" and "type". They start at
    // the unmuted and "all" values, so a later show method that finds them equal leaves the button
    // alone.
    ui->pushButton_audio->setProperty("mute", "false");
    ui->pushButton_full->setCheckable(true);
    ui->pushButton_loop->setProperty("type", "all");
    ui->pushButton_loop->setToolTip(tr("顺序播放"));

    ui->horizontalSlider_audio->setRange(0, Transport::kMaxVolume);
    // m_transport is still null here. If it were assigned before this point, this setValue would
    // push full volume into the player through the valueChanged slot that setupUi connects by
    // name.
    ui->horizontalSlider_audio->setValue(Transport::kMaxVolume);

    // The surface is given to the argument directly, before m_transport is set, as a one-time
    // hand-off that needs none of the signal wiring below.
    if (transport) transport->setVideoOut(surface);

    ui->horizontalSlider_play_progress->setValue(0);
    // Hovering the bar shows the picture of that moment, made by a media
    // worker away from playback.
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_hover, this, &ControlWidget::showPreview);
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_hoverEnded, this, &ControlWidget::hidePreview);
    if (MediaRequests* media = mediaRequests()) {
        connect(media, &MediaRequests::frameReady, this, [this](QString path, int second, QImage image) {
            // Answers arrive for every request, stale ones included. The path and second check
            // drops any frame not for the spot now previewed, and a hidden preview takes none.
            if (preview && preview->isVisible() && path == previewPath && second == previewSecond)
                preview->setImage(image, previewText(MediaRequests::shownSecond(image, second)));
        });
    }
    // The bar reports a fraction of the length in 0..1, not a time.
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_sliderSeek, this,
            &ControlWidget::slot_sliderSeek);

    // These buttons stay in the form but are hidden.
    ui->pushButton_speed_select->hide();
    ui->pushButton_speed_decrease->hide();
    ui->pushButton_notebook->hide();
    // The settings button opens a menu (the list of keys, …).
    ui->pushButton_play_setting->setToolTip(tr("设置"));

    // The popup list gets its own QListView, owned by the combo box.
    ui->comboBox_speed->setView(new QListView(ui->comboBox_speed));
    for (auto it = speedTable.cbegin(); it != speedTable.cend(); ++it) {
        // Each row shows the speed table's key and carries its value as item data. Rows follow the
        // table's iteration order, so the fixed index below depends on that order.
        ui->comboBox_speed->addItem(it.key(), it.value());
        ui->comboBox_speed->setItemData(ui->comboBox_speed->count() - 1, int(Qt::AlignCenter),
                                        Qt::TextAlignmentRole);
    }
    // The whole list at once: seventeen short rows need no scrolling.
    ui->comboBox_speed->setMaxVisibleItems(speedTable.size());
    // m_transport is still null, so the currentIndexChanged slot returns early and no speed is
    // sent. showSpeed later moves the combo box to the transport's actual speed text.
    ui->comboBox_speed->setCurrentIndex(4);
    connect(ui->comboBox_speed, &ShowUpComboBox::sig_popListShow, this,
            [this](bool state) { speedPopupShown = state; });

    // A fixed size stops the layout from stretching the slider, which would also change the groove
    // the event filter measures.
    ui->horizontalSlider_audio->setFixedSize(ui->horizontalSlider_audio->sizeHint());
    // A click on the volume bar puts the handle there; moving it is heard,
    // also while muted.
    ui->horizontalSlider_audio->installEventFilter(this);
    // actionTriggered comes from the user's moves of the handle (keys, wheel, drag) but not from
    // setValue, so showVolume's updates never unmute.
    connect(ui->horizontalSlider_audio, &QSlider::actionTriggered, this, [this](int) {
        if (m_transport) m_transport->setMuted(false);
    });

    // From here on the bar shows the transport and follows its changes.
    m_transport = transport;
    if (m_transport) {
        Transport* t = m_transport.data();
        connect(t, &Transport::stateChanged, this, &ControlWidget::onStateChanged);
        connect(t, &Transport::started, this, &ControlWidget::slot_PlayStarted);
        connect(t, &Transport::failed, this, &ControlWidget::slot_PlayError);
        connect(t, &Transport::controlsChanged, this, &ControlWidget::showControls);
        // A start that a wait led up to: the play button goes down.
        connect(t, &Transport::mediaChanged, this, &ControlWidget::showPlayButton);
        connect(t, &Transport::positionChanged, this, &ControlWidget::showProgress);
        connect(t, &Transport::lengthChanged, this, &ControlWidget::showProgress);
        connect(t, &Transport::volumeChanged, this, &ControlWidget::showVolume);
        connect(t, &Transport::mutedChanged, this, &ControlWidget::showMute);
        connect(t, &Transport::speedChanged, this, &ControlWidget::showSpeed);
        connect(t, &Transport::loopModeChanged, this, &ControlWidget::showLoopMode);
        connect(t, &Transport::chaptersChanged, this, &ControlWidget::showMarks);
        connect(t, &Transport::abLoopChanged, this, &ControlWidget::showMarks);
        connect(t, &Transport::lengthChanged, this, &ControlWidget::showMarks);
        connect(t, &Transport::hardwareDecodingChanged, this, &ControlWidget::showHardwareDecoding);
        // Seeding shownState with the current state lets the first stateChanged tell a resume from
        // a fresh start, even when the bar is built mid-playback.
        shownState = t->state();
    }
    // Each show method runs once, so the bar matches a transport that may already be playing.
    showControls();
    showPlayButton();
    showVolume();
    showMute();
    showSpeed();
    showLoopMode();
    // A stopped transport keeps the form's zero progress. showMarks is not run here; it waits for
    // the first chapters, A-B or length signal.
    if (m_transport && m_transport->state() != Transport::State::Stopped) showProgress();
}

ControlWidget::~ControlWidget()
{
    // The bar hides as the widgets go: nothing of this object hears of it.
    ui->horizontalSlider_play_progress->disconnect(this);
    // Cutting the transport's connections first keeps its signals from reaching show methods whose
    // ui is about to be deleted.
    if (m_transport) m_transport->disconnect(this);
    delete ui;
}

// Null both when no transport was given and when the QPointer saw the transport destroyed.
MediaPlayer* ControlWidget::mediaPlayer() const { return m_transport ? m_transport->mediaPlayer() : nullptr; }

QList<QWidget*> ControlWidget::transportControls() const
{
    // These are enabled and disabled together by showControls. Stop is in the list, but
    // showControls then sets it again from its own flag.
    return {ui->frame_play_progress, ui->frame_audio,         ui->frame_speed,   ui->pushButton_next,
            ui->pushButton_play_pause, ui->pushButton_previous, ui->pushButton_stop};
}

void ControlWidget::repolish(QWidget* widget)
{
    // Qt style sheets do not re-read property selectors by themselves. Unpolish followed by polish
    // makes the style apply a changed "mute" or "type" property.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void ControlWidget::paintEvent(QPaintEvent*)
{
    // Let the style sheet paint this widget's own background.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
}

// --- what the transport shows ------------------------------------------------------

void ControlWidget::showControls()
{
    const bool enabled = m_transport && m_transport->controlsEnabled();
    for (QWidget* w : transportControls()) w->setEnabled(enabled);
    // Stop is set after the loop so its own flag wins, which lets it stay usable while the other
    // controls are off.
    ui->pushButton_stop->setEnabled(m_transport && m_transport->stopEnabled());
}

void ControlWidget::showPlayButton()
{
    // The button follows the request, not the actual state, so it goes down as soon as play is
    // asked for, even while the file is still opening.
    const bool down = m_transport && m_transport->isPlayRequested();
    ui->pushButton_play_pause->setChecked(down);
    ui->pushButton_play_pause->setToolTip(down ? tr("停止") : tr("播放"));
}

void ControlWidget::showProgress()
{
    if (!m_transport) return;
    const qint64 position = m_transport->position();
    const qint64 length = m_transport->length();
    ui->label_play_timestamp->setText(
        QString("%1/%2").arg(MediaPlayer::timeText(position), MediaPlayer::timeText(length)));
    // Both values are raw milliseconds. For example, position 65000 in a 3600000 ms file puts
    // timeText of each into the label, and the slider works out its own fraction.
    ui->horizontalSlider_play_progress->setProgress(position, length);
}

void ControlWidget::showVolume()
{
    if (!m_transport) return;
    // setValue emits valueChanged, which hands the same level back to setVolume. QSlider emits
    // nothing when the value is unchanged, so the round trip stops there.
    ui->horizontalSlider_audio->setValue(m_transport->volume());
}

void ControlWidget::showMute()
{
    const bool muted = m_transport && m_transport->isMuted();
    ui->pushButton_audio->setChecked(muted);
    const char* const shown = muted ? "true" : "false";
    // The property is rewritten, and the button repolished, only when the mute state actually
    // changes.
    if (ui->pushButton_audio->property("mute").toString() != QLatin1String(shown)) {
        ui->pushButton_audio->setProperty("mute", shown);
        repolish(ui->pushButton_audio);
    }
}

void ControlWidget::showSpeed()
{
    if (!m_transport) return;
    // The transport gives its speed as the same text as a combo row. No match gives -1 and the row
    // stays. Skipping an unchanged index avoids a currentIndexChanged round trip to selectSpeed.
    const int index = ui->comboBox_speed->findText(m_transport->speedText());
    if (index >= 0 && index != ui->comboBox_speed->currentIndex()) ui->comboBox_speed->setCurrentIndex(index);
}

void ControlWidget::showLoopMode()
{
    // Without a transport the mode is 0. The mode indexes types and tips directly, in the order
    // "all", "single", "random".
    const int mode = m_transport ? m_transport->loopMode() : 0;
    static const char* const types[] = {"all", "single", "random"};
    // Play-through stops after the last row: "in order", never "loop".
    const QString tips[] = {tr("顺序播放"), tr("单曲循环"), tr("随机播放")};
    // When both the property and the tooltip already match, repolish and repaint are skipped.
    if (ui->pushButton_loop->property("type").toString() == QLatin1String(types[mode]) &&
        ui->pushButton_loop->toolTip() == tips[mode])
        return;
    ui->pushButton_loop->setProperty("type", types[mode]);
    ui->pushButton_loop->setToolTip(tips[mode]);
    repolish(ui->pushButton_loop);
    // repaint paints the bar at once rather than queuing an update.
    repaint();
}

void ControlWidget::onStateChanged(Transport::State state)
{
    // was keeps the previous shown state, so that Playing can tell a resume from Paused apart from
    // a fresh start.
    const Transport::State was = shownState;
    shownState = state;
    const int kind = m_transport ? m_transport->mediaKind() : 0;
    QMPApp* app = QMPApp::instance();
    switch (state) {
    case Transport::State::Stopped:
        // A stop of any cause goes through the same reset as a finished file.
        slot_PlayFinished();
        break;
    case Transport::State::Paused:
        if (app) app->playPauseDisplayMode(kind, false);
        break;
    case Transport::State::Playing:
        // A start shows its page when it is reported (slot_PlayStarted).
        if (was == Transport::State::Paused && app) app->playPauseDisplayMode(kind, true);
        break;
    // Waiting changes nothing but the play button below.
    case Transport::State::Waiting:
        break;
    }
    // Every state change, Waiting included, refreshes the play button.
    showPlayButton();
}

// --- starting and stopping -------------------------------------------------

void ControlWidget::setControlsDisabled(bool disabled)
{
    // The transport reports its new flag through controlsChanged, which lands in showControls.
    if (m_transport) m_transport->setControlsEnabled(!disabled);
}

void ControlWidget::setWaiting(bool waiting)
{
    if (m_transport) m_transport->setWaiting(waiting);
}

void ControlWidget::startPlay(const QString& path, int kind)
{
    if (m_transport) m_transport->playFile(path, kind);
}

void ControlWidget::stopPlay()
{
    if (m_transport) m_transport->stopPlay();
}

void ControlWidget::closePlayer()
{
    if (m_transport) m_transport->closePlayer();
}

bool ControlWidget::previewAllowed() const
{
    // Local video only: a cloud stream is not read twice, audio has no picture.
    return m_transport && m_transport->mediaPlayer() && m_transport->mediaKind() == 1 &&
           m_transport->length() > 0 && m_transport->isLocalFile();
}

void ControlWidget::showPreview(double fraction, const QPoint& top)
{
    MediaRequests* media = mediaRequests();
    // A hover that cannot be previewed also hides any preview left from an earlier file.
    if (!media || !previewAllowed()) {
        hidePreview();
        return;
    }
    const QString path = m_transport->path();
    // Fractions past the slider's ends are clamped first, and the int cast truncates. For example,
    // 0.25 of a 3600000 ms file gives second 900.
    const int second = int(double(m_transport->length()) * qBound(0.0, fraction, 1.0) / 1000.0);
    // The preview is made at the first allowed hover, as a child of this bar, and reused after
    // that.
    if (!preview) preview = new SeekPreview(this);
    QImage image;
    // Asked of a worker; the answer shows when it comes, if still wanted.
    media->requestFrame(path, second, SeekPreview::frameSize(QssManager::scaleFactor()), &image);
    previewPath = path;
    // These two fields are what the frameReady handler compares each answer against.
    previewSecond = second;
    // The time under the picture is the picture's own (its key frame's).
    preview->showAt(top - QPoint(0, 4), image, previewText(MediaRequests::shownSecond(image, second)));
}

QString ControlWidget::previewText(int second) const
{
    // Seconds go back to milliseconds for timeText and the chapter lookup, and int64_t keeps the
    // product from overflowing. For example, second 4000 gives 4000000 ms.
    const QString time = MediaPlayer::timeText(int64_t(second) * 1000);
    const QString chapter = m_transport ? m_transport->chapterTitleAt(int64_t(second) * 1000) : QString();
    // A chapter title, when found, follows the time after two spaces.
    return chapter.isEmpty() ? time : time + QStringLiteral("  ") + chapter;
}

void ControlWidget::showMarks()
{
    QList<double> chapters;
    // Each mark is a fraction of the length, and -1 means that loop point is unset. A zero length
    // clears every mark. For example, loopA 30000 in a 120000 ms file gives 0.25.
    double a = -1, b = -1;
    if (m_transport && m_transport->length() > 0) {
        const double length = double(m_transport->length());
        for (const MediaPlayer::Chapter& c : m_transport->chapters()) chapters << double(c.startMs) / length;
        if (m_transport->loopA() >= 0) a = double(m_transport->loopA()) / length;
        if (m_transport->loopB() >= 0) b = double(m_transport->loopB()) / length;
    }
    ui->horizontalSlider_play_progress->setMarks(chapters, a, b);
}

void ControlWidget::hidePreview()
{
    // A late answer for the earlier spot no longer matches this second.
    previewSecond = -1;
    if (preview) preview->hide();
}

void ControlWidget::resetPlayState()
{
    hidePreview();
    // Another file's picture is never shown for this one.
    if (preview) preview->clearImage();
    if (QMPApp* app = QMPApp::instance()) {
        const int kind = m_transport ? m_transport->mediaKind() : 0;
        // The app is told, for the transport's current media kind, that playback no longer runs,
        // and the display is switched with mode 0.
        app->playPauseDisplayMode(kind, false);
        app->switchDisplayMode(0);
    }
    ui->horizontalSlider_play_progress->setValue(0);
    // The slider and label are zeroed directly rather than read back from the transport.
    ui->label_play_timestamp->setText(QString("%1/%2").arg(kTimeZero, kTimeZero));
    showPlayButton();
}

void ControlWidget::slot_PlayStarted()
{
    if (QMPApp* app = QMPApp::instance()) {
        const int kind = m_transport ? m_transport->mediaKind() : 0;
        // The media kind picks the display mode, and then the display is told playback runs. For a
        // fresh start, onStateChanged leaves this step to here.
        app->switchDisplayMode(kind);
        app->playPauseDisplayMode(kind, true);
    }
    // Zeroing first keeps the previous file's handle position from showing before showProgress
    // reads the new one.
    ui->horizontalSlider_play_progress->setValue(0);
    showProgress();
}

void ControlWidget::slot_PlayFinished() { resetPlayState(); }

void ControlWidget::slot_PlayError(int errcode, const QString& msg)
{
    Q_UNUSED(errcode)
    // The bar already shows the file as stopped (the play button says "play").
    QMessageBox box(QMessageBox::Information, tr("提示"), msg, QMessageBox::NoButton, nullptr);
    box.addButton(tr("确定"), QMessageBox::AcceptRole);
    box.exec();
}

// --- transport ---------------------------------------------------------------

void ControlWidget::slot_ResumeOrPause(bool resume)
{
    if (m_transport) {
        if (resume)
            m_transport->play();
        else
            m_transport->pause();
    }
    // The button shows what the transport does, also when it did nothing.
    showPlayButton();
}

void ControlWidget::togglePlayPause()
{
    if (m_transport) m_transport->togglePlayPause();
}

// The checkable button passes its new checked state: checked asks to resume, unchecked asks to
// pause.
void ControlWidget::on_pushButton_play_pause_clicked(bool resume) { slot_ResumeOrPause(resume); }

void ControlWidget::on_pushButton_stop_clicked()
{
    if (m_transport) m_transport->stop();
}

void ControlWidget::on_pushButton_previous_clicked()
{
    if (m_transport) m_transport->previous();
}

void ControlWidget::on_pushButton_next_clicked()
{
    if (m_transport) m_transport->next();
}

void ControlWidget::slot_preOrBackSeek(bool forward)
{
    // Only the direction goes to the transport; the step size is the transport's own.
    if (m_transport) m_transport->seekStep(forward ? 1 : -1);
}

void ControlWidget::slot_sliderSeek(double fraction)
{
    // While the bar is dragged a keyframe near the spot is enough to show
    // the picture; a click, the release and every remote seek land exactly.
    if (m_transport) m_transport->seekToFraction(fraction, ui->horizontalSlider_play_progress->isDragging());
}

// --- sound, speed, loop, full screen ---------------------------------------------

void ControlWidget::on_pushButton_audio_clicked(bool checked)
{
    qCDebug(lcUi) << "mute" << checked;
    if (m_transport) m_transport->setMuted(checked);
    // Called at once, so the button matches what the transport now reports, even if it did not
    // take the change.
    showMute();
}

void ControlWidget::on_horizontalSlider_audio_valueChanged(int value)
{
    // Reached through the connection setupUi makes by name. It also runs for showVolume's own
    // setValue.
    if (m_transport) m_transport->setVolume(value);
}

void ControlWidget::on_comboBox_speed_currentIndexChanged(const QString& arg1)
{
    if (!m_transport) return;
    qCDebug(lcUi) << "player speed" << arg1;
    // The speed is chosen by the row's text, the same text showSpeed searches for.
    m_transport->selectSpeed(arg1);
}

void ControlWidget::on_pushButton_speed_select_clicked() {}
void ControlWidget::on_pushButton_speed_decrease_clicked() {}
void ControlWidget::on_pushButton_speed_add_clicked() {}

void ControlWidget::on_pushButton_play_setting_clicked()
{
    QMenu* menu = settingsMenu();
    const QPoint top = ui->pushButton_play_setting->mapToGlobal(QPoint(0, 0));
    // The menu opens above the button: the button's global top-left, moved up by the menu's
    // height.
    menu->popup(top - QPoint(0, menu->sizeHint().height()));
}

QMenu* ControlWidget::settingsMenu()
{
    // Built once and owned by this widget; later calls return the same menu.
    if (m_settingsMenu) return m_settingsMenu;
    m_settingsMenu = new QMenu(this);
    m_settingsMenu->setObjectName(QStringLiteral("menu_settings"));
    auto* qss = new QssManager(m_settingsMenu, false);
    qss->loadStyleSheet(QStringLiteral(":/css/track-menu.css"));
    QMenu* hwdec = m_settingsMenu->addMenu(tr("硬件解码"));
    hwdec->setObjectName(QStringLiteral("menu_hwdec"));
    // The group makes the two entries exclusive. A click checks its entry at once, and
    // showHardwareDecoding sets it again when the transport reports.
    auto* group = new QActionGroup(hwdec);
    QAction* automatic = hwdec->addAction(tr("自动"));
    automatic->setObjectName(QStringLiteral("action_hwdec_auto"));
    QAction* off = hwdec->addAction(tr("关闭"));
    off->setObjectName(QStringLiteral("action_hwdec_off"));
    for (QAction* a : {automatic, off}) {
        a->setCheckable(true);
        a->setActionGroup(group);
    }
    connect(automatic, &QAction::triggered, this, [this] {
        if (m_transport) m_transport->setHardwareDecoding(true);
    });
    connect(off, &QAction::triggered, this, [this] {
        if (m_transport) m_transport->setHardwareDecoding(false);
    });
    QAction* keys = m_settingsMenu->addAction(tr("快捷键"));
    keys->setObjectName(QStringLiteral("action_shortcuts"));
    connect(keys, &QAction::triggered, this, &ControlWidget::showShortcuts);
    // Runs only once the actions exist, since it finds them by object name.
    showHardwareDecoding();
    // Full screen keeps its bar while the menu is open.
    connect(m_settingsMenu, &QMenu::aboutToShow, this, [this] { speedPopupShown = true; });
    connect(m_settingsMenu, &QMenu::aboutToHide, this, [this] { speedPopupShown = false; });
    return m_settingsMenu;
}

void ControlWidget::showHardwareDecoding()
{
    if (!m_settingsMenu) return;
    // Without a transport, the automatic entry is shown checked.
    const bool on = !m_transport || m_transport->hardwareDecoding();
    // Actions are looked up by the object names set in settingsMenu, so the two must stay in step.
    if (auto* a = m_settingsMenu->findChild<QAction*>(QStringLiteral("action_hwdec_auto"))) a->setChecked(on);
    if (auto* a = m_settingsMenu->findChild<QAction*>(QStringLiteral("action_hwdec_off"))) a->setChecked(!on);
}

ShortcutsDialog* ControlWidget::shortcutsDialog() const { return m_shortcuts.data(); }

void ControlWidget::showShortcuts()
{
    if (!m_shortcuts) {
        m_shortcuts = new ShortcutsDialog(this);
        // A child of this bar, but the Dialog flag makes it a top-level window of its own.
        m_shortcuts->setWindowFlag(Qt::Dialog);
    }
    // The dialog made at first use is reused, and each call places it over this bar's window.
    WindowPlacement::showCentred(m_shortcuts, window());
}

bool ControlWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->horizontalSlider_audio && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        QSlider* slider = ui->horizontalSlider_audio;
        if (press->button() == Qt::LeftButton && slider->isEnabled()) {
            // The value under the mouse, measured along the groove the way
            // the style lays out the handle; the press then goes on to the
            // slider and grabs the handle that now sits there.
            QStyleOptionSlider opt;
            opt.initFrom(slider);
            opt.orientation = slider->orientation();
            opt.minimum = slider->minimum();
            opt.maximum = slider->maximum();
            opt.sliderPosition = slider->sliderPosition();
            opt.sliderValue = slider->value();
            opt.singleStep = slider->singleStep();
            opt.pageStep = slider->pageStep();
            opt.upsideDown = slider->invertedAppearance();
            opt.subControls = QStyle::SC_All;
            const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, slider);
            const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
            // A press on the handle itself is left to the slider as a normal drag.
            if (!handle.contains(press->pos())) {
                const int span = groove.width() - handle.width();
                const int x = press->pos().x() - groove.x() - handle.width() / 2;
                // For example, a groove 100 px wide at x 0 with a 10 px handle gives a span of 90.
                // A press at x 50 gives position 45, half of the range. max(1, span) keeps the
                // span above zero, and positions at or below 0 give the minimum.
                const int value = QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x,
                                                                  std::max(1, span), opt.upsideDown);
                slider->setValue(value);
                // setValue sets the volume through valueChanged. The unmute is done here because
                // setValue does not emit actionTriggered.
                if (m_transport) m_transport->setMuted(false);
            }
        }
    }
    // The base filter returns false, so the press continues to the slider.
    return QWidget::eventFilter(watched, event);
}
void ControlWidget::on_pushButton_notebook_clicked() {}

void ControlWidget::on_pushButton_loop_clicked()
{
    // The transport picks the next mode, and the button follows through loopModeChanged.
    if (m_transport) m_transport->cycleLoopMode();
}

void ControlWidget::on_pushButton_full_clicked(bool checked)
{
    // checked is not used; the app's toggle decides the new mode.
    Q_UNUSED(checked)
    if (QMPApp* app = QMPApp::instance()) app->toggleFullScreen();
}

void ControlWidget::toggleFullScreen()
{
    QMPApp* app = QMPApp::instance();
    if (!app) return;
    app->toggleFullScreen();
    // The button is set from the app's mode after the toggle rather than flipped, so it stays
    // correct if the toggle changed nothing.
    ui->pushButton_full->setChecked(app->isFullScreenMode());
}

void ControlWidget::leaveFullScreen()
{
    ui->pushButton_full->setChecked(false);
    // The button is cleared first; the app's toggle then takes full screen as being on.
    if (QMPApp* app = QMPApp::instance()) app->toggleFullScreen();
}
