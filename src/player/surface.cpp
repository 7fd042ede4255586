#include "player/surface.h"

#include "player/mediaplayer.h"
#include "player/surfaceviews.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <mpv/client.h>

namespace {

// The OpenGL view keeps its context (and so mpv's render context) when it
// moves to another window or is first shown after being prepared hidden only
// if Qt shares one context family for the whole program. Qt reads this
// attribute when the application object is built, so it is set before main.
const bool g_sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

bool openGlUsable()
{
    const QString platform = QGuiApplication::platformName();
    // Platforms that compose in memory only.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
        platform == QLatin1String("vnc") || platform == QLatin1String("linuxfb"))
        return false;
    QOpenGLContext probe;
    if (!probe.create()) return false;
    QOffscreenSurface offscreen;
    offscreen.setFormat(probe.format());
    offscreen.create();
    if (!offscreen.isValid() || !probe.makeCurrent(&offscreen)) return false;
    const QSurfaceFormat f = probe.format();
    const auto* rendererName =
        reinterpret_cast<const char*>(probe.functions()->glGetString(GL_RENDERER));
    const QString renderer = QString::fromLatin1(rendererName ? rendererName : "").toLower();
    probe.doneCurrent();
    // OpenGL done by the CPU (Mesa's llvmpipe/softpipe, a remote session's
    // swrast) costs more than mpv's own software renderer: every frame would
    // be rasterised twice, once by mpv and once when Qt composes the window.
    // mpv's own command-line player refuses such OpenGL by default too.
    if (renderer.contains(QLatin1String("llvmpipe")) || renderer.contains(QLatin1String("softpipe")) ||
        renderer.contains(QLatin1String("swrast")) || renderer.contains(QLatin1String("software")))
        return false;
    if (f.renderableType() == QSurfaceFormat::OpenGLES) return f.majorVersion() >= 2;
    return f.majorVersion() > 2 || (f.majorVersion() == 2 && f.minorVersion() >= 1);
}

} // namespace

Surface::Backend Surface::preferredBackend()
{
    const QByteArray forced = qgetenv("QMP_RENDER").toLower();
    if (forced == "sw") return Software;
    if (forced == "gl") return OpenGL;
    static const Backend probed = openGlUsable() ? OpenGL : Software;
    return probed;
}

Surface::Surface(QObject* parent) : QObject(parent), mode(preferredBackend()) {}

Surface::~Surface()
{
    if (player) player->setVideoOut(nullptr);
    swRenderer.reset();
    delete container.data();
}

QWidget* Surface::renderWidget()
{
    ensureView();
    return container.data();
}

void Surface::ensureView()
{
    if (!container) container = new player::SurfaceWidget;
    if (mode == OpenGL && !glView) {
        glView = new player::GlVideoView(this, container);
        container->setView(glView);
        if (handle) glView->attach(handle);
    } else if (mode == Software && !swView) {
        swView = new player::SwVideoView(this, container);
        container->setView(swView);
    }
}

void Surface::attachPlayer(MediaPlayer* p, mpv_handle* h)
{
    if (player && player != p) player->setVideoOut(nullptr);
    player = p;
    handle = h;
    // Decoding on the GPU only pays when frames stay there.
    mpv_set_property_string(handle, "hwdec", mode == OpenGL && p->hardwareDecoding() ? "auto-safe" : "no");
    if (mode == OpenGL) {
        if (glView) glView->attach(handle);
    } else {
        startSoftwareRenderer();
    }
}

void Surface::detachPlayer(MediaPlayer* p)
{
    if (!player || player != p) return;
    if (glView) glView->detach();
    swRenderer.reset();
    player.clear();
    handle = nullptr;
}

bool Surface::prepareForPlayback()
{
    if (!handle) return false;
    if (mode == OpenGL) {
        ensureView();
        if (!glView->hasRenderContext()) glView->ensureInitialized();
        if (glView->hasRenderContext()) return true;
        switchToSoftware();
    }
    if (!swRenderer) startSoftwareRenderer();
    return swRenderer != nullptr;
}

void Surface::switchToSoftware()
{
    if (mode == Software) return;
    mode = Software;
    const bool wasVisible = glView && glView->isVisible();
    delete glView.data();
    if (container) {
        swView = new player::SwVideoView(this, container);
        container->setView(swView);
        if (wasVisible) swView->show();
    }
    if (handle) {
        mpv_set_property_string(handle, "hwdec", "no");
        startSoftwareRenderer();
        if (player) player->videoOutRestored();
    }
}

void Surface::startSoftwareRenderer()
{
    if (!handle) return;
    swRenderer.reset();
    swRenderer.reset(new player::SwRenderer(handle, [this] {
        // Renderer thread: ask the GUI thread to repaint, once per batch.
        if (!repaintQueued.exchange(true))
            QMetaObject::invokeMethod(this, [this] { onSoftwareFrame(); }, Qt::QueuedConnection);
    }));
    if (!swRenderer->isValid()) {
        swRenderer.reset();
        return;
    }
    if (swView) swRenderer->setTargetSize(swView->size() * swView->devicePixelRatioF());
    else swRenderer->setTargetSize(swTarget);
}

void Surface::setSoftwareTargetSize(const QSize& pixels)
{
    swTarget = pixels;
    if (swRenderer) swRenderer->setTargetSize(pixels);
}

void Surface::onSoftwareFrame()
{
    repaintQueued = false;
    if (swView) swView->update();
}

void Surface::onGlContextRebuilt()
{
    if (player) player->videoOutRestored();
}

QImage Surface::grabFrame()
{
    if (mode == OpenGL) return glView && glView->isValid() ? glView->grabFramebuffer() : QImage();
    return swRenderer ? swRenderer->frame().copy() : QImage();
}

quint64 Surface::frameCount() const
{
    if (mode == OpenGL) return glFrames;
    return swRenderer ? swRenderer->frames() : 0;
}
