#include "app/windowmemory.h"

#include "app/qmpapp.h"
#include "bridge/bg.h"
#include "bridge/logcategories.h"
#include "platform/screenscale.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace {
// A change is written once the user has stopped dragging.
constexpr int kWriteDelayMs = 1000;
// Of the title strip, at least this much (or the whole width of a narrower
// window) must lie on a screen for the window to be dragged from there.
constexpr int kGripWidth = 100;
// No screen is larger than this; a kept value beyond it is nonsense.
constexpr int kLargest = 100000;

QString settingsFile()
{
    return QString::fromStdString(bg::System().locationPath(bg::System::ConfigLocation)) +
           QStringLiteral("/settings.ini");
}

bool readInt(const QSettings& ini, const QString& key, int low, int high, int* out)
{
    bool ok = false;
    const int v = ini.value(key).toString().trimmed().toInt(&ok);
    if (!ok || v < low || v > high) return false;
    *out = v;
    return true;
}

int titleHeight() { return qMax(1, int(36 * platform::screenScale())); }
} // namespace

WindowMemory::State WindowMemory::read()
{
    State s;
    const QString file = settingsFile();
    if (!QFileInfo(file).isFile()) return s;
    const QSettings ini(file, QSettings::IniFormat);
    int x = 0, y = 0, w = 0, h = 0;
    if (readInt(ini, QStringLiteral("window/x"), -kLargest, kLargest, &x) &&
        readInt(ini, QStringLiteral("window/y"), -kLargest, kLargest, &y) &&
        readInt(ini, QStringLiteral("window/width"), 1, kLargest, &w) &&
        readInt(ini, QStringLiteral("window/height"), 1, kLargest, &h))
        s.geometry = QRect(x, y, w, h);
    const QString maximized = ini.value(QStringLiteral("window/maximized")).toString().trimmed().toLower();
    s.maximized = maximized == QLatin1String("true") || maximized == QLatin1String("1");
    return s;
}

bool WindowMemory::write(const State& s)
{
    const QString file = settingsFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSettings replaces the file atomically and keeps its other groups.
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("window"));
    if (s.geometry.isValid()) {
        ini.setValue(QStringLiteral("x"), s.geometry.x());
        ini.setValue(QStringLiteral("y"), s.geometry.y());
        ini.setValue(QStringLiteral("width"), s.geometry.width());
        ini.setValue(QStringLiteral("height"), s.geometry.height());
    }
    ini.setValue(QStringLiteral("maximized"), s.maximized);
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        qCWarning(lcSettings) << "cannot write" << file;
        return false;
    }
    return true;
}

QRect WindowMemory::placeOnScreens(const QRect& saved, const QList<QRect>& screens, int titleH)
{
    if (!saved.isValid() || screens.isEmpty()) return saved;
    // The screen the window is mostly on, else the primary one.
    QRect home = screens.first();
    qint64 most = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(saved);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > most) {
            most = area;
            home = screen;
        }
    }
    QRect r = saved;
    const bool fits = r.width() <= home.width() && r.height() <= home.height();
    const QRect strip(r.left(), r.top(), r.width(), qMin(titleH, r.height()));
    bool reachable = false;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(strip);
        if (!common.isEmpty() && common.width() >= qMin(kGripWidth, strip.width()) &&
            common.height() >= (strip.height() + 1) / 2) {
            reachable = true;
            break;
        }
    }
    if (fits && reachable) return r;
    r.setSize(r.size().boundedTo(home.size()));
    if (r.right() > home.right()) r.moveRight(home.right());
    if (r.bottom() > home.bottom()) r.moveBottom(home.bottom());
    if (r.left() < home.left()) r.moveLeft(home.left());
    if (r.top() < home.top()) r.moveTop(home.top());
    return r;
}

WindowMemory::WindowMemory(QMPApp* a, QWidget* w, QObject* parent) : QObject(parent), app(a), window(w)
{
    written = read();
    seen = written;
    if (window) window->installEventFilter(this);
    delay.setSingleShot(true);
    delay.setInterval(kWriteDelayMs);
    connect(&delay, &QTimer::timeout, this, &WindowMemory::flush);
}

WindowMemory::~WindowMemory() { flush(); }

bool WindowMemory::restore()
{
    if (!window || !written.geometry.isValid()) return written.maximized;
    QList<QRect> screens;
    if (QScreen* primary = QGuiApplication::primaryScreen()) screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) screens << screen->availableGeometry();
    }
    // Placed at the size it will have: never below its smallest.
    QRect kept = written.geometry;
    window->ensurePolished();
    kept.setSize(kept.size().expandedTo(window->minimumSize()).expandedTo(window->minimumSizeHint()));
    const QRect placed = placeOnScreens(kept, screens, titleHeight());
    if (placed.isValid()) window->setGeometry(placed);
    return written.maximized;
}

bool WindowMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window) {
        const QEvent::Type t = event->type();
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::WindowStateChange) note();
    }
    return QObject::eventFilter(watched, event);
}

void WindowMemory::note()
{
    if (!window) return;
    State now = seen;
    const bool maximized = app ? app->isMaximizedMode() : window->isMaximized();
    const bool fullScreen = app ? app->isFullScreenMode() : window->isFullScreen();
    now.maximized = maximized;
    // Only the normal place is kept: a maximised, full-screen, minimised or
    // lite-mode window (which is shorter) keeps the one from before.
    const Qt::WindowStates states = window->windowState();
    const bool normal = !maximized && !fullScreen && !(app && app->isLiteMode()) &&
                        !(states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    if (normal && window->isVisible()) now.geometry = window->geometry();
    seen = now;
    // Written a moment after the first change not yet written, however many follow.
    if (seen != written && !delay.isActive()) delay.start();
}

void WindowMemory::flush()
{
    delay.stop();
    if (seen == written) return;
    // A failed write is tried again at the next change.
    if (write(seen)) written = seen;
}
