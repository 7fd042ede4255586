#include "ui/playback/displaywidget.h"

#include "ui_displaywidget.h"

#include "app/droppaths.h"
#include "app/qmpapp.h"
#include "player/surface.h"
#include "ui/chrome/qssmanager.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDebug>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {
// One render surface for the whole run, made on first request, never freed.
Surface* g_surface = nullptr;
// The movie is drawn at this size (times the scale factor).
const int kAnimationSize = 160;
} // namespace

DisplayWidget::DisplayWidget(QWidget* parent) : QWidget(parent), ui(new Ui::DisplayWidget)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    auto* qss = new QssManager(this, true);
    qss->loadStyleSheet(QStringLiteral(":/css/display-widget.css"));
    setAcceptDrops(true);

    placeListButton();

    // The idle page shows the logo from the style sheet, not a caption.
    ui->label->setText(QString());

    movie = new QMovie(QStringLiteral(":/image/display/audio_rotate.gif"));
    const int side = int(kAnimationSize * QssManager::scaleFactor());
    movie->setScaledSize(QSize(side, side));
    movie->setCacheMode(QMovie::CacheAll);
    ui->label_audio->setMovie(movie);
}

DisplayWidget::~DisplayWidget()
{
    // The surface outlives us; its widget goes with our video page.
    delete ui;
    delete movie;
}

Surface* DisplayWidget::surface()
{
    if (!g_surface) g_surface = new Surface(nullptr);
    if (!surfacePlaced) {
        auto* layout = new QVBoxLayout;
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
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
    if (page < PageDefault || page > PageAudio) return;
    ui->stackedWidget->setCurrentIndex(page);
    if (listBtn) listBtn->raise();
}

int DisplayWidget::currentPage() const { return ui->stackedWidget->currentIndex(); }

void DisplayWidget::startAudioAnimation() { movie->start(); }
void DisplayWidget::stopAudioAnimation() { movie->stop(); }

void DisplayWidget::slot_moveEvent() { qDebug() << "[surface pos]:" << QCursor::pos(); }

void DisplayWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeListButton();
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
    listBtn->move(width() - listBtn->width(), (height() - listBtn->height()) / 2);
    listBtn->raise();
}

void DisplayWidget::dragEnterEvent(QDragEnterEvent* event)
{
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
    if (QMPApp* app = QMPApp::instance()) app->openPaths(paths);
}
