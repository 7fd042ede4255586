#pragma once
// Asks the desktop not to blank the screen (org.freedesktop.ScreenSaver on the
// session bus) and lets go again. Calls never block; a missing service or bus
// is not an error, nothing is inhibited then.
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

namespace platform {

class ScreenSaverInhibitor : public QObject
{
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(const QString& reason, QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override; // gives back a cookie still held

    // Wanted state; the bus calls follow it (changes while a call is under way
    // are caught up when it answers).
    void setInhibited(bool on);
    bool wanted() const { return want; }
    // A cookie is held.
    bool isInhibited() const { return holding; }

signals:
    void inhibitedChanged(bool inhibited);

private:
    void sync();
    void release();

    QString reason;
    bool want = false;
    bool pending = false;
    // The Inhibit call whose answer has not come yet.
    QDBusPendingCall pendingCall{QDBusPendingCall::fromError(QDBusError())};
    bool holding = false;
    bool failed = false; // the last request for this wish was refused
    uint cookie = 0;
};

} // namespace platform
