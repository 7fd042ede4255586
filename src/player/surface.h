#pragma once
// Surface: where a MediaPlayer draws video.
//
// renderWidget() is a plain black widget; inside it a view draws mpv's
// frames. With an OpenGL context the view is a QOpenGLWidget fed by mpv's
// OpenGL render API. When no usable context can be had (offscreen platform,
// a remote X session without GLX, a failed context), or the only OpenGL is a
// software rasteriser (llvmpipe and friends), mpv's software renderer
// draws into images on a thread of its own and the view paints them with
// QPainter.
//
// QMP_RENDER=sw or QMP_RENDER=gl in the environment forces one of the two.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <memory>

struct mpv_handle;
class MediaPlayer;
class QWidget;

namespace player {
class SurfaceWidget;
class GlVideoView;
class SwVideoView;
class SwRenderer;
} // namespace player

class Surface : public QObject
{
    Q_OBJECT
public:
    enum Backend { OpenGL, Software };

    explicit Surface(QObject* parent = nullptr);
    ~Surface() override;

    // The widget frames are drawn into. Created on first call; whoever puts it
    // into a layout owns it from then on. If it is destroyed, the next call
    // makes a new one.
    QWidget* renderWidget();

    Backend backend() const { return mode; }
    // The backend a new surface would choose on this platform.
    static Backend preferredBackend();

    // The picture shown now (a null image before the first frame).
    QImage grabFrame();
    // Frames drawn since the surface was made.
    quint64 frameCount() const;

private:
    friend class MediaPlayer;
    friend class player::GlVideoView;
    friend class player::SwVideoView;

    void attachPlayer(MediaPlayer* player, mpv_handle* handle);
    void detachPlayer(MediaPlayer* player);
    // Called by the player before it loads a file: the render context must
    // exist before the decoder opens its video output.
    // Returns whether a render context exists.
    bool prepareForPlayback();

    void ensureView();
    void switchToSoftware();
    void startSoftwareRenderer();
    void onGlContextRebuilt();
    void onSoftwareFrame();
    void setSoftwareTargetSize(const QSize& pixels);

    Backend mode;
    QPointer<MediaPlayer> player;
    mpv_handle* handle = nullptr;
    QPointer<player::SurfaceWidget> container;
    QPointer<player::GlVideoView> glView;
    QPointer<player::SwVideoView> swView;
    std::unique_ptr<player::SwRenderer> swRenderer;
    QSize swTarget{640, 360};
    quint64 glFrames = 0;
    std::atomic<bool> repaintQueued{false};
};
