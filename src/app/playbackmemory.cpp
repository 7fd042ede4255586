#include "app/playbackmemory.h"

#include "bridge/logcategories.h"
#include "bridge/bg.h"
#include "playback/transport.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
// A change is written once the user has stopped moving the slider.
constexpr int kWriteDelayMs = 1000;

int intIn(const QVariant& v, int low, int high, int fallback)
{
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok && n >= low && n <= high ? n : fallback;
}
} // namespace

QString PlaybackMemory::filePath()
{
    return QString::fromStdString(bg::System().locationPath(bg::System::ConfigLocation)) +
           QStringLiteral("/settings.ini");
}

PlaybackMemory::State PlaybackMemory::read()
{
    State s;
    const QString file = filePath();
    if (!QFileInfo(file).isFile()) return s;
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("playback"));
    s.volume = intIn(ini.value(QStringLiteral("volume")), 0, 128, s.volume);
    const QString muted = ini.value(QStringLiteral("mute")).toString().trimmed().toLower();
    s.muted = muted == QLatin1String("true") || muted == QLatin1String("1");
    s.loopMode = intIn(ini.value(QStringLiteral("loop")), 0, 2, s.loopMode);
    s.hardwareDecoding = ini.value(QStringLiteral("hwdec")).toString().trimmed().toLower() != QLatin1String("no");
    return s;
}

bool PlaybackMemory::write(const State& s)
{
    const QString file = filePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // QSettings replaces the file atomically and keeps its other groups.
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("playback"));
    ini.setValue(QStringLiteral("volume"), s.volume);
    ini.setValue(QStringLiteral("mute"), s.muted);
    ini.setValue(QStringLiteral("loop"), s.loopMode);
    ini.setValue(QStringLiteral("hwdec"), s.hardwareDecoding ? QStringLiteral("auto") : QStringLiteral("no"));
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        qCWarning(lcSettings) << "cannot write" << file;
        return false;
    }
    return true;
}

PlaybackMemory::PlaybackMemory(Transport* t, QObject* parent) : QObject(parent), transport(t)
{
    written = read();
    seen = written;
    if (transport) {
        transport->setVolume(written.volume);
        transport->setMuted(written.muted);
        transport->setLoopMode(written.loopMode);
        transport->setHardwareDecoding(written.hardwareDecoding);
        connect(transport.data(), &Transport::volumeChanged, this, &PlaybackMemory::noteChange);
        connect(transport.data(), &Transport::mutedChanged, this, &PlaybackMemory::noteChange);
        connect(transport.data(), &Transport::loopModeChanged, this, &PlaybackMemory::noteChange);
        connect(transport.data(), &Transport::hardwareDecodingChanged, this, &PlaybackMemory::noteChange);
    }
    delay.setSingleShot(true);
    delay.setInterval(kWriteDelayMs);
    connect(&delay, &QTimer::timeout, this, &PlaybackMemory::flush);
}

PlaybackMemory::~PlaybackMemory() { flush(); }

PlaybackMemory::State PlaybackMemory::current() const
{
    State s = written;
    if (transport) {
        s.volume = transport->volume();
        s.muted = transport->isMuted();
        s.loopMode = transport->loopMode();
        s.hardwareDecoding = transport->hardwareDecoding();
    }
    return s;
}

void PlaybackMemory::noteChange()
{
    // What the transport holds now is what goes to the file, also when it is
    // gone by the time it is written (the program ending).
    seen = current();
    // Written a moment after the first change not yet written, however many follow.
    if (seen != written && !delay.isActive()) delay.start();
}

void PlaybackMemory::flush()
{
    delay.stop();
    if (seen == written) return;
    // A failed write is tried again at the next change.
    if (write(seen)) written = seen;
}
