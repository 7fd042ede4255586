#pragma once
// Internals of Surface: the container widget, the OpenGL view and the
// software renderer with its view. Not for use outside src/player.
#include <QImage>
#include <QOpenGLWidget>
#include <QSize>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct mpv_handle;
struct mpv_render_context;
class Surface;

namespace player {

// The widget handed out as the render widget: black, holds one view.
class SurfaceWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SurfaceWidget(QWidget* parent = nullptr);
    void setView(QWidget* view);
};

// Draws mpv frames with mpv's OpenGL render API, on the GUI thread.
class GlVideoView : public QOpenGLWidget
{
    Q_OBJECT
public:
    GlVideoView(Surface* surface, QWidget* parent);
    ~GlVideoView() override;

    void attach(mpv_handle* handle);
    void detach();
    bool hasRenderContext() const { return ctx != nullptr; }
    // Creates the OpenGL context now, even while the view is hidden, so the
    // decoder finds a video output. False when no context can be had.
    bool ensureInitialized();
    bool hasFailed() const { return failed; }

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private slots:
    void onMpvUpdate();
    void onContextAboutToBeDestroyed();

private:
    void renderFrame();
    bool createRenderContext();
    void freeRenderContext();
    void fail(const char* why);
    static void updateCallback(void* self);

    Surface* surface;
    mpv_handle* handle = nullptr;
    mpv_render_context* ctx = nullptr;
    bool everHadContext = false;
    bool failed = false;
    // The framebuffer holds mpv's newest frame.
    bool frameInFbo = false;
    std::atomic<bool> updateQueued{false};
};

// Runs mpv's software renderer on a thread of its own: every new frame is
// drawn into an image of the target size, then `frameReady` is called (from
// that thread).
class SwRenderer
{
public:
    SwRenderer(mpv_handle* handle, std::function<void()> frameReady);
    ~SwRenderer();
    bool isValid() const { return ctx != nullptr; }

    void setTargetSize(const QSize& pixels);
    QImage frame() const;
    quint64 frames() const { return count.load(); }

private:
    static void updateCallback(void* self);
    void run();

    mpv_render_context* ctx = nullptr;
    std::function<void()> frameReady;
    std::thread worker;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool updatePending = false;
    bool redrawPending = false;
    QSize target{640, 360};
    QImage front;
    QImage back;
    std::atomic<quint64> count{0};
};

// Paints the software renderer's latest image.
class SwVideoView : public QWidget
{
    Q_OBJECT
public:
    SwVideoView(Surface* surface, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Surface* surface;
};

} // namespace player
