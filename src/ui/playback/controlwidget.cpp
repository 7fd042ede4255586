#include "ui/playback/controlwidget.h"

#include "bridge/logcategories.h"
#include "ui_controlwidget.h"

#include "media/mediarequests.h"
#include "app/qmpapp.h"
#include "player/playaddress.h"
#include "ui/playback/seekpreview.h"
#include "player/mediaplayer.h"
#include "player/playfailure.h"
#include "player/resumestore.h"
#include "ui/chrome/qssmanager.h"

#include <QDebug>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QTimerEvent>

const QMap<QString, double> speedTable = {
    {"0.5x", 0.5}, {"0.75x", 0.75}, {"0.8x", 0.8}, {"0.9x", 0.9}, {"1.0x", 1.0}, {"1.1x", 1.1},
    {"1.2x", 1.2}, {"1.3x", 1.3},   {"1.4x", 1.4}, {"1.5x", 1.5}, {"1.6x", 1.6}, {"1.7x", 1.7},
    {"1.8x", 1.8}, {"1.9x", 1.9},   {"2.0x", 2.0}, {"2.5x", 2.5}, {"3.0x", 3.0},
};

namespace {
const char* const kTimeZero = "00:00:00";
}

ControlWidget::ControlWidget(Surface* s, QWidget* parent)
    : QWidget(parent), ui(new Ui::ControlWidget), surface(s)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/control-widget.css"));

    ui->pushButton_play_pause->setCheckable(true);
    ui->pushButton_audio->setCheckable(true);
    ui->pushButton_audio->setProperty("mute", "false");
    ui->pushButton_full->setCheckable(true);
    ui->pushButton_loop->setProperty("type", "all");
    ui->pushButton_loop->setToolTip(tr("顺序播放"));

    ui->horizontalSlider_audio->setRange(0, 128);
    ui->horizontalSlider_audio->setValue(128);

    player = new MediaPlayer(nullptr);
    connect(player, &MediaPlayer::stoped, this, &ControlWidget::slot_PlayFinished);
    connect(player, &MediaPlayer::started, this, &ControlWidget::slot_PlayStarted);
    connect(player, &MediaPlayer::lastError, this, &ControlWidget::slot_PlayError);
    player->setVideoOut(surface);
    // Where files stopped before their end, in a file of its own.
    store = new ResumeStore(ResumeStore::defaultFilePath(), this);
    player->setResumeStore(store);

    ui->horizontalSlider_play_progress->setValue(0);
    // Hovering the bar shows the picture of that moment, made by a media
    // worker away from playback.
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_hover, this, &ControlWidget::showPreview);
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_hoverEnded, this, &ControlWidget::hidePreview);
    if (MediaRequests* media = mediaRequests()) {
        connect(media, &MediaRequests::frameReady, this, [this](QString path, int second, QImage image) {
            if (preview && preview->isVisible() && path == previewPath && second == previewSecond)
                preview->setImage(image, MediaPlayer::timeText(int64_t(MediaRequests::shownSecond(image, second)) * 1000));
        });
    }
    connect(ui->horizontalSlider_play_progress, &PlayProgressSlider::sig_sliderSeek, this,
            &ControlWidget::slot_sliderSeek);

    ui->pushButton_speed_select->hide();
    ui->pushButton_speed_decrease->hide();
    ui->pushButton_notebook->hide();
    ui->pushButton_play_setting->hide();

    ui->comboBox_speed->setView(new QListView(ui->comboBox_speed));
    for (auto it = speedTable.cbegin(); it != speedTable.cend(); ++it) {
        ui->comboBox_speed->addItem(it.key(), it.value());
        ui->comboBox_speed->setItemData(ui->comboBox_speed->count() - 1, int(Qt::AlignCenter),
                                        Qt::TextAlignmentRole);
    }
    // The whole list at once: seventeen short rows need no scrolling.
    ui->comboBox_speed->setMaxVisibleItems(speedTable.size());
    ui->comboBox_speed->setCurrentIndex(4);
    connect(ui->comboBox_speed, &ShowUpComboBox::sig_popListShow, this,
            [this](bool state) { speedPopupShown = state; });

    setControlsDisabled(true);
    ui->horizontalSlider_audio->setFixedSize(ui->horizontalSlider_audio->sizeHint());
}

ControlWidget::~ControlWidget()
{
    // The bar hides as the widgets go: nothing of this object hears of it.
    ui->horizontalSlider_play_progress->disconnect(this);
    if (player) {
        player->disconnect(this);
        delete player.data();
    }
    delete ui;
}

MediaPlayer* ControlWidget::mediaPlayer() const { return player.data(); }

void ControlWidget::setResumeKey(const QString& key)
{
    if (player) player->setResumeKey(key);
}

void ControlWidget::setPlayTitle(const QString& name) { pendingTitle = name; }

QList<QWidget*> ControlWidget::transportControls() const
{
    return {ui->frame_play_progress, ui->frame_audio,         ui->frame_speed,   ui->pushButton_next,
            ui->pushButton_play_pause, ui->pushButton_previous, ui->pushButton_stop};
}

void ControlWidget::setControlsDisabled(bool disabled)
{
    for (QWidget* w : transportControls()) w->setDisabled(disabled);
    emit sig_stateChanged();
}

void ControlWidget::setWaiting(bool waiting)
{
    setControlsDisabled(waiting);
    if (waiting) ui->pushButton_stop->setEnabled(true);
}

void ControlWidget::repolish(QWidget* widget)
{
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

// --- starting and stopping -------------------------------------------------

void ControlWidget::startPlay(const QString& path, int kind)
{
    if (player) {
        player->stop();
        resetPlayState();
    }
    ui->pushButton_play_pause->setChecked(true);
    ui->pushButton_play_pause->setToolTip(tr("停止"));
    mediaKind = kind;
    filePath = path;
    title = pendingTitle;
    pendingTitle.clear();
    if (player) player->playFile(path);
    emit sig_stateChanged();
}

bool ControlWidget::previewAllowed() const
{
    // Local video only: a cloud stream is not read twice, audio has no picture.
    return player && mediaKind == 1 && player->duration() > 0 && !filePath.isEmpty() &&
           !player::isCloudStreamAddress(filePath) && QFileInfo(filePath).isAbsolute();
}

void ControlWidget::showPreview(double fraction, const QPoint& top)
{
    MediaRequests* media = mediaRequests();
    if (!media || !previewAllowed()) {
        hidePreview();
        return;
    }
    const int second = int(double(player->duration()) * qBound(0.0, fraction, 1.0) / 1000.0);
    if (!preview) preview = new SeekPreview(this);
    QImage image;
    // Asked of a worker; the answer shows when it comes, if still wanted.
    media->requestFrame(filePath, second, SeekPreview::frameSize(QssManager::scaleFactor()), &image);
    previewPath = filePath;
    previewSecond = second;
    // The time under the picture is the picture's own (its key frame's).
    preview->showAt(top - QPoint(0, 4), image,
                    MediaPlayer::timeText(int64_t(MediaRequests::shownSecond(image, second)) * 1000));
}

void ControlWidget::hidePreview()
{
    previewSecond = -1;
    if (preview) preview->hide();
}

void ControlWidget::resetPlayState()
{
    hidePreview();
    // Another file's picture is never shown for this one.
    if (preview) preview->clearImage();
    if (progressTimerId) {
        killTimer(progressTimerId);
        progressTimerId = 0;
    }
    if (QMPApp* app = QMPApp::instance()) {
        app->playPauseDisplayMode(mediaKind, false);
        app->switchDisplayMode(0);
    }
    ui->horizontalSlider_play_progress->setValue(0);
    ui->label_play_timestamp->setText(QString("%1/%2").arg(kTimeZero, kTimeZero));
    ui->pushButton_play_pause->setChecked(false);
    ui->pushButton_play_pause->setToolTip(tr("播放"));
}

void ControlWidget::stopPlay()
{
    if (player) {
        player->stop();
        resetPlayState();
    }
    setControlsDisabled(true);
    emit sig_stateChanged();
}

void ControlWidget::closePlayer()
{
    if (!player) return;
    disconnect(player, &MediaPlayer::stoped, this, &ControlWidget::slot_PlayFinished);
    disconnect(player, &MediaPlayer::started, this, &ControlWidget::slot_PlayStarted);
    player->stop();
    emit sig_stateChanged();
    // The window is closing: the decoder and its threads go now.
    MediaPlayer* gone = player.data();
    player.clear();
    gone->disconnect(this);
    delete gone;
}

void ControlWidget::slot_PlayStarted()
{
    qCDebug(lcPlayer) << "[play started!]";
    setControlsDisabled(false);
    if (QMPApp* app = QMPApp::instance()) {
        app->switchDisplayMode(mediaKind);
        app->playPauseDisplayMode(mediaKind, true);
    }
    playedOk = true;
    if (player) {
        player->setVolume(ui->horizontalSlider_audio->value(), 100);
        player->speed(speedTable.value(speedText.trimmed(), 1.0));
    }
    QTimer::singleShot(200, this, [this] {
        if (!player) return;
        const int64_t seconds = player->duration() / 1000;
        // Nothing to report once the file is gone again.
        if (seconds <= 0) return;
        if (QMPApp* app = QMPApp::instance()) app->updateFileDuration(seconds);
    });
    ui->horizontalSlider_play_progress->setValue(0);
    if (!progressTimerId) progressTimerId = startTimer(200, Qt::CoarseTimer);
    emit sig_stateChanged();
}

void ControlWidget::slot_PlayFinished()
{
    qCDebug(lcPlayer) << "[play finished!]";
    if (player) {
        player->stop();
        resetPlayState();
    }
    emit sig_stateChanged();
    if (!playedOk) return;
    QMPApp* app = QMPApp::instance();
    switch (app ? app->getLoopMode() : 0) {
    case 1:
        slot_ResumeOrPause(true);
        break;
    case 2:
        if (app) app->playRandom();
        break;
    default:
        if (app) app->playNext();
        break;
    }
}

void ControlWidget::slot_PlayError(int errcode, const QString& msg)
{
    Q_UNUSED(errcode)
    Q_UNUSED(msg)
    playedOk = false;
    // A cloud file says what happened to its stream; a local file, whether it is there.
    const QString text = player::playFailureText(filePath, !filePath.isEmpty() && QFileInfo::exists(filePath),
                                                 player ? player->streamFailure() : player::CloudFailure(), title);
    QMessageBox box(QMessageBox::Information, tr("提示"), text, QMessageBox::NoButton, nullptr);
    box.addButton(tr("确定"), QMessageBox::AcceptRole);
    box.exec();
    setControlsDisabled(false);
}

// --- transport ---------------------------------------------------------------

void ControlWidget::slot_ResumeOrPause(bool resume)
{
    if (!player) return;
    QMPApp* app = QMPApp::instance();
    if (resume) {
        player->resume();
        player->setVolume(ui->horizontalSlider_audio->value(), 100);
        if (app) app->playPauseDisplayMode(mediaKind, true);
        ui->pushButton_play_pause->setToolTip(tr("停止"));
    } else {
        player->pause();
        player->setVolume(0, 100);
        if (app) app->playPauseDisplayMode(mediaKind, false);
        ui->pushButton_play_pause->setToolTip(tr("播放"));
    }
    ui->pushButton_play_pause->setChecked(resume);
    emit sig_stateChanged();
}

void ControlWidget::togglePlayPause()
{
    if (!ui->pushButton_play_pause->isEnabled()) return;
    if (ui->pushButton_play_pause->isChecked()) {
        slot_ResumeOrPause(false);
        ui->pushButton_play_pause->setChecked(false);
    } else {
        slot_ResumeOrPause(true);
        ui->pushButton_play_pause->setChecked(true);
    }
    emit sig_stateChanged();
}

void ControlWidget::on_pushButton_play_pause_clicked(bool resume) { slot_ResumeOrPause(resume); }

void ControlWidget::on_pushButton_stop_clicked()
{
    // A cloud file whose address is still awaited is not fetched any more.
    if (QMPApp* app = QMPApp::instance()) app->cancelLinkPlay();
    if (!player) return;
    player->stop();
    resetPlayState();
    // Nothing is left to wait for (a file that was still opening included):
    // the controls come back.
    setControlsDisabled(false);
}

void ControlWidget::on_pushButton_previous_clicked()
{
    if (QMPApp* app = QMPApp::instance()) app->playPrevious();
}

void ControlWidget::on_pushButton_next_clicked()
{
    if (QMPApp* app = QMPApp::instance()) app->playNext();
}

void ControlWidget::slot_preOrBackSeek(bool forward)
{
    if (!player) return;
    player->seekIncrement(forward ? 1 : -1);
    if (!player->isStoped()) emit sig_seeked();
}

// --- progress ------------------------------------------------------------------

void ControlWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == progressTimerId) {
        refreshProgress();
        return;
    }
    QWidget::timerEvent(event);
}

void ControlWidget::refreshProgress()
{
    if (!player || player->isStoped()) return;
    ui->label_play_timestamp->setText(
        QString("%1/%2").arg(player->currentTimeStr(), player->durationStr()));
    ui->horizontalSlider_play_progress->setProgress(player->position(), player->duration());
}

void ControlWidget::slot_sliderSeek(double fraction)
{
    if (!player || player->isStoped()) return;
    // While the bar is dragged a keyframe near the spot is enough to show
    // the picture; a click, the release and every remote seek land exactly.
    player->seek(fraction, ui->horizontalSlider_play_progress->isDragging() ? MediaPlayer::SeekPrecision::Fast
                                                                          : MediaPlayer::SeekPrecision::Exact);
    refreshProgress();
    emit sig_seeked();
}

// --- sound, speed, loop, full screen ---------------------------------------------

void ControlWidget::on_pushButton_audio_clicked(bool checked)
{
    qCDebug(lcUi) << "mute" << checked;
    if (!player) return;
    player->setMuteSound(checked);
    ui->pushButton_audio->setProperty("mute", checked ? "true" : "false");
    repolish(ui->pushButton_audio);
    ui->horizontalSlider_audio->setEnabled(!checked);
    emit sig_stateChanged();
}

void ControlWidget::on_horizontalSlider_audio_valueChanged(int value)
{
    if (player) player->setVolume(value, 128);
    emit sig_stateChanged();
}

void ControlWidget::on_comboBox_speed_currentIndexChanged(const QString& arg1)
{
    if (!player) return;
    qCDebug(lcUi) << "player speed" << arg1;
    player->speed(speedTable.value(arg1.trimmed(), 1.0));
    speedText = arg1;
    emit sig_stateChanged();
}

void ControlWidget::on_pushButton_speed_select_clicked() {}
void ControlWidget::on_pushButton_speed_decrease_clicked() {}
void ControlWidget::on_pushButton_speed_add_clicked() {}
void ControlWidget::on_pushButton_play_setting_clicked() {}
void ControlWidget::on_pushButton_notebook_clicked() {}

void ControlWidget::on_pushButton_loop_clicked()
{
    QMPApp* app = QMPApp::instance();
    if (!app) return;
    const int mode = (app->getLoopMode() + 1) % 3;
    app->setLoopMode(mode);
    static const char* const types[] = {"all", "single", "random"};
    ui->pushButton_loop->setProperty("type", types[mode]);
    const QString tips[] = {tr("循环播放"), tr("单曲循环"), tr("随机播放")};
    ui->pushButton_loop->setToolTip(tips[mode]);
    repolish(ui->pushButton_loop);
    repaint();
    emit sig_stateChanged();
}

void ControlWidget::on_pushButton_full_clicked(bool checked)
{
    Q_UNUSED(checked)
    if (QMPApp* app = QMPApp::instance()) app->toggleFullScreen();
}

void ControlWidget::leaveFullScreen()
{
    ui->pushButton_full->setChecked(false);
    if (QMPApp* app = QMPApp::instance()) app->toggleFullScreen();
}

// --- state for the desktop's remote controls ------------------------------------

bool ControlWidget::transportEnabled() const { return ui->pushButton_play_pause->isEnabled(); }
bool ControlWidget::stopEnabled() const { return ui->pushButton_stop->isEnabled(); }
bool ControlWidget::playRequested() const { return ui->pushButton_play_pause->isChecked(); }
int ControlWidget::volumeLevel() const { return ui->horizontalSlider_audio->value(); }
void ControlWidget::setVolumeLevel(int level) { ui->horizontalSlider_audio->setValue(level); }
bool ControlWidget::isMuted() const { return ui->pushButton_audio->isChecked(); }

void ControlWidget::setMuted(bool muted)
{
    if (muted == isMuted()) return;
    ui->pushButton_audio->setChecked(muted);
    on_pushButton_audio_clicked(muted);
}
QString ControlWidget::currentSpeedText() const { return ui->comboBox_speed->currentText(); }

void ControlWidget::setSpeedText(const QString& key)
{
    const int index = ui->comboBox_speed->findText(key);
    if (index >= 0) ui->comboBox_speed->setCurrentIndex(index);
}

void ControlWidget::cycleLoopTo(int mode)
{
    QMPApp* app = QMPApp::instance();
    if (!app || mode < 0 || mode > 2) return;
    for (int i = 0; i < 3 && app->getLoopMode() != mode; ++i) on_pushButton_loop_clicked();
}
