/*
 * Holds the widgets and renderer behind Surface: a black container that holds one view, an OpenGL
 * view that drives mpv's OpenGL render API on the GUI thread, and a software renderer whose worker
 * thread draws mpv frames into images that a plain widget paints. mpv's update callbacks arrive
 * off the GUI thread, so each path turns a burst of them into a single queued call or a single
 * wakeup using a flag. When the OpenGL path finds no usable context or render context, it logs the
 * reason and asks Surface, on a later event-loop turn, to switch to software. The software
 * renderer swaps a front and a back image under its mutex, so the GUI only ever reads finished
 * frames.
 */
#include "player/surfaceviews.h"

#include "bridge/logcategories.h"
#include "bridge/threadguard.h"
#include "player/surface.h"

#include <QDebug>
#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <cstdlib>

namespace player {

// ---------------------------------------------------------------------------
SurfaceWidget::SurfaceWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qmp_render_surface"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // The black palette and auto-filled background keep the area black before any view paints and
    // while none is set.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void SurfaceWidget::setView(QWidget* view)
{
    // The layout reparents the view into this widget. An older view is not removed here, so the
    // caller deletes it first, as Surface::switchToSoftware does with the OpenGL view.
    layout()->addWidget(view);
}

// ---------------------------------------------------------------------------
namespace {
// mpv looks up OpenGL functions through this callback in whichever context is current. For that
// reason every mpv call on the OpenGL render context below runs between makeCurrent and
// doneCurrent; with no current context it returns null.
void* glProcAddress(void*, const char* name)
{
    QOpenGLContext* c = QOpenGLContext::currentContext();
    return c ? reinterpret_cast<void*>(c->getProcAddress(QByteArray(name))) : nullptr;
}
} // namespace

GlVideoView::GlVideoView(Surface* s, QWidget* parent) : QOpenGLWidget(parent), surface(s)
{
    // paintGL always covers every pixel, with a clear or an mpv frame, so Qt does not need to
    // erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keep the framebuffer's content between compositions: frames are drawn
    // when mpv has them, not at every composition.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

GlVideoView::~GlVideoView()
{
    // mpv releases its OpenGL objects when the render context is freed, which needs our GL context
    // to be current.
    if (ctx) {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    }
    // The base class deletes the context after we are gone: its
    // aboutToBeDestroyed must not reach this object any more.
    if (context()) disconnect(context(), nullptr, this, nullptr);
}

void GlVideoView::attach(mpv_handle* h)
{
    // Attaching the same handle again is a no-op; any other handle first frees the render context
    // made for the old one.
    if (handle == h) return;
    detach();
    handle = h;
    // A view that has never been shown has no GL context yet; initializeGL then makes the render
    // context because handle is already set.
    if (handle && isValid()) {
        makeCurrent();
        createRenderContext();
        doneCurrent();
    }
}

void GlVideoView::detach()
{
    if (ctx) {
        makeCurrent();
        freeRenderContext();
        doneCurrent();
    }
    handle = nullptr;
}

bool GlVideoView::ensureInitialized()
{
    if (failed) return false;
    // A hidden QOpenGLWidget gets its context on first show; grabbing the
    // framebuffer creates it now. If the widget later joins a window with
    // another share context, Qt rebuilds the context and we rebuild ours.
    if (!isValid()) grabFramebuffer();
    return isValid() && !failed;
}

void GlVideoView::initializeGL()
{
    // A direct connection runs while the dying context still exists, so mpv can free its GL
    // objects in it before they disappear.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
            &GlVideoView::onContextAboutToBeDestroyed, Qt::DirectConnection);
    const QSurfaceFormat f = context()->format();
    // This is the same rule as the startup probe: ES 2.0 or newer, or desktop 2.1 or newer. For
    // example, desktop 2.0 fails and desktop 3.0 passes.
    const bool usable = f.renderableType() == QSurfaceFormat::OpenGLES
                            ? f.majorVersion() >= 2
                            : (f.majorVersion() > 2 || (f.majorVersion() == 2 && f.minorVersion() >= 1));
    if (!usable) {
        fail("OpenGL 2.1 or OpenGL ES 2.0 needed");
        return;
    }
    // Read before createRenderContext sets everHadContext, so it is false on the first
    // initialisation and true only when Qt rebuilds the context later.
    const bool rebuilt = everHadContext;
    if (handle && createRenderContext() && rebuilt) {
        // Our context was rebuilt: mpv switched video off with the old one.
        QTimer::singleShot(0, surface, [s = surface] { s->onGlContextRebuilt(); });
    }
}

bool GlVideoView::createRenderContext()
{
    // Returns true if a render context already exists, and false when there is no handle to make
    // one for.
    if (ctx || !handle) return ctx != nullptr;
    mpv_opengl_init_params init{&glProcAddress, nullptr};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&ctx, handle, params) < 0) {
        ctx = nullptr;
        fail("mpv could not render with this OpenGL context");
        return false;
    }
    // The callback is registered only after creation succeeded, and freeRenderContext clears it
    // before freeing.
    mpv_render_context_set_update_callback(ctx, &GlVideoView::updateCallback, this);
    everHadContext = true;
    // A new render context has drawn nothing yet, so the next paintGL must render.
    frameInFbo = false;
    return true;
}

void GlVideoView::freeRenderContext()
{
    if (!ctx) return;
    mpv_render_context_set_update_callback(ctx, nullptr, nullptr);
    mpv_render_context_free(ctx);
    ctx = nullptr;
}

void GlVideoView::fail(const char* why)
{
    qCInfo(lcPlayer) << "OpenGL video output unavailable:" << why << "- drawing in software";
    failed = true;
    // The switch is deferred because switchToSoftware deletes this view, and it must not do so
    // while initializeGL or createRenderContext is still running on it.
    QTimer::singleShot(0, surface, [s = surface] { s->switchToSoftware(); });
}

void GlVideoView::onContextAboutToBeDestroyed()
{
    // The render context is freed here; if Qt makes a new context, initializeGL recreates it and
    // reports the rebuild.
    if (!ctx) return;
    makeCurrent();
    freeRenderContext();
    doneCurrent();
}

void GlVideoView::updateCallback(void* self)
{
    auto* view = static_cast<GlVideoView*>(self);
    // Runs on an mpv thread. Only the first callback after the slot cleared the flag queues a
    // call; later ones merge into it.
    if (!view->updateQueued.exchange(true))
        QMetaObject::invokeMethod(view, "onMpvUpdate", Qt::QueuedConnection);
}

void GlVideoView::onMpvUpdate()
{
    // The flag is cleared before asking mpv, so an update arriving during rendering queues a fresh
    // call instead of being lost.
    updateQueued = false;
    if (!ctx) return;
    const uint64_t flags = mpv_render_context_update(ctx);
    if (!(flags & MPV_RENDER_UPDATE_FRAME)) return;
    // Draw the frame now, into our framebuffer, so that mpv's video clock
    // never waits for Qt's next composition; the composition then only
    // shows it. Off screen, mpv takes the frame without it being drawn.
    makeCurrent();
    if (isVisible()) {
        renderFrame();
        frameInFbo = true;
        update();
    } else {
        // Skipping the render still lets mpv consume the frame, so playback advances while the
        // view is hidden. Zero for block keeps the GUI thread from waiting for the frame's display
        // time.
        int skip = 1;
        int block = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(ctx, params);
        // The next paintGL after the view is shown then draws the current frame.
        frameInFbo = false;
    }
    doneCurrent();
}

void GlVideoView::renderFrame()
{
    const qreal dpr = devicePixelRatioF();
    // The size is in device pixels: an 800x450 view at a ratio of 1.5 gives 1200x675.
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), int(width() * dpr), int(height() * dpr), 0};
    int flipY = 1;
    int block = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(ctx, params);
    // Surface::frameCount reads this counter in OpenGL mode; redraws from paintGL count as well.
    ++surface->glFrames;
}

void GlVideoView::resizeGL(int, int)
{
    // A new framebuffer: whatever was drawn is gone.
    frameInFbo = false;
}

void GlVideoView::paintGL()
{
    // There is no render context yet, or it failed, so clear to black; with an opaque paint event
    // nothing else fills the area.
    if (!ctx) {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // The newest frame is already in the framebuffer (kept between
    // compositions); otherwise (resize, expose) mpv draws the current one again.
    if (frameInFbo) return;
    renderFrame();
    frameInFbo = true;
}

// ---------------------------------------------------------------------------
namespace {
// mpv writes fastest into 64-byte aligned rows.
QImage alignedImage(const QSize& size)
{
    // Rows are rounded up to 64 bytes: a width of 1000 gives 4000 bytes, so (4000+63)/64*64 =
    // 4032. Because of that, the total size is a multiple of the alignment, as aligned_alloc
    // requires.
    const int stride = ((size.width() * 4 + 63) / 64) * 64;
    void* mem = std::aligned_alloc(64, size_t(stride) * size_t(size.height()));
    if (!mem) return QImage();
    // QImage uses the buffer in place and its cleanup function frees it when the last copy goes.
    // On little-endian machines the bgr0 byte order matches Format_RGB32.
    return QImage(static_cast<uchar*>(mem), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void* p) { std::free(p); }, mem);
}
} // namespace

SwRenderer::SwRenderer(mpv_handle* handle, std::function<void()> ready) : frameReady(std::move(ready))
{
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // On failure ctx stays null, so isValid is false, no worker starts and the destructor does
    // nothing.
    if (mpv_render_context_create(&ctx, handle, params) < 0) {
        ctx = nullptr;
        qCWarning(lcPlayer) << "mpv software renderer unavailable";
        return;
    }
    worker = std::thread([this] { bg::runGuarded("software renderer", [this] { run(); }); });
    mpv_render_context_set_update_callback(ctx, &SwRenderer::updateCallback, this);
}

SwRenderer::~SwRenderer()
{
    if (!ctx) return;
    // Clearing the callback first stops mpv from calling into this object. Quit is set under the
    // mutex so the wait predicate sees it, and the join comes before the free because the worker
    // still uses ctx.
    mpv_render_context_set_update_callback(ctx, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> g(mutex);
        quit = true;
    }
    wake.notify_all();
    worker.join();
    mpv_render_context_free(ctx);
}

void SwRenderer::updateCallback(void* self)
{
    auto* r = static_cast<SwRenderer*>(self);
    {
        std::lock_guard<std::mutex> g(r->mutex);
        // This only flags and wakes; the worker calls mpv_render_context_update. Several callbacks
        // before it wakes fold into one pass.
        r->updatePending = true;
    }
    r->wake.notify_one();
}

void SwRenderer::setTargetSize(const QSize& pixels)
{
    // Sizes are clamped to at least 16x16, so a hidden 0x0 view asks for 16x16. An unchanged size
    // returns without waking the worker.
    const QSize s = pixels.expandedTo(QSize(16, 16));
    {
        std::lock_guard<std::mutex> g(mutex);
        if (s == target) return;
        target = s;
        redrawPending = true;
    }
    wake.notify_one();
}

QImage SwRenderer::frame() const
{
    std::lock_guard<std::mutex> g(mutex);
    // Returns an implicitly shared copy; while the GUI holds it, the worker treats that buffer as
    // in use.
    return front;
}

void SwRenderer::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quit || updatePending || redrawPending; });
        if (quit) return;
        const bool update = updatePending;
        // A resize alone redraws only after a first frame exists.
        bool redraw = redrawPending && !front.isNull();
        updatePending = redrawPending = false;
        const QSize size = target;
        // Rendering runs unlocked, so frame and setTargetSize on the GUI thread do not wait for
        // it.
        lock.unlock();

        if (update && (mpv_render_context_update(ctx) & MPV_RENDER_UPDATE_FRAME)) redraw = true;
        if (redraw) {
            // Never draw into an image the GUI still holds.
            if (back.size() != size || !back.isDetached()) back = alignedImage(size);
            if (!back.isNull()) {
                int wh[2] = {size.width(), size.height()};
                size_t stride = size_t(back.bytesPerLine());
                char format[] = "bgr0";
                int block = 0;
                mpv_render_param params[] = {
                    {MPV_RENDER_PARAM_SW_SIZE, wh},
                    {MPV_RENDER_PARAM_SW_FORMAT, format},
                    {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                    {MPV_RENDER_PARAM_SW_POINTER, back.bits()},
                    {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                    {MPV_RENDER_PARAM_INVALID, nullptr},
                };
                // If rendering fails, front keeps the last good frame and frameReady is not
                // called.
                if (mpv_render_context_render(ctx, params) >= 0) {
                    lock.lock();
                    std::swap(front, back);
                    lock.unlock();
                    ++count;
                    // Called on the worker thread without the mutex held.
                    if (frameReady) frameReady();
                }
            }
        }
        // The lock is taken again before the wait, which needs it held.
        lock.lock();
    }
}

// ---------------------------------------------------------------------------
SwVideoView::SwVideoView(Surface* s, QWidget* parent) : QWidget(parent), surface(s)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SwVideoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // An empty image here means either that no renderer is running or that no frame has been drawn
    // yet.
    const QImage img = surface->swRenderer ? surface->swRenderer->frame() : QImage();
    if (img.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // The image is drawn at the view's pixel size (letterboxed by mpv); while
    // a new size is being rendered the last one is stretched.
    p.drawImage(rect(), img);
}

void SwVideoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The target is given in device pixels; Surface also stores it for any software renderer
    // started later.
    surface->setSoftwareTargetSize(size() * devicePixelRatioF());
}

} // namespace player
