#pragma once
// One running player per session: the first start owns a name on the session
// bus; a later start hands its paths to it and ends. Without a session bus
// every start runs on its own.
#include <QObject>
#include <QStringList>

class QDBusConnection;

namespace platform {

class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillmediaplayer.QuillMediaPlayer")
public:
    static const char* const serviceName; // "org.quillmediaplayer.QuillMediaPlayer"
    static const char* const objectPath;  // "/org/quillmediaplayer/QuillMediaPlayer"

    enum class Role { Alone, Primary, HandedOver };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running player (Primary), or hands `paths` to the one that
    // runs (HandedOver), or finds no bus or no answer (Alone).
    Role start(const QStringList& paths);
    // Only the hand-over: when a player runs, gives it `paths` and returns
    // true once it has answered. Needs no more than a QCoreApplication, so a
    // later start can end before it builds anything else.
    static bool handOver(const QStringList& paths);
    Role role() const { return currentRole; }

public slots:
    // Called over the bus by a later start. The paths arrive as given there;
    // the receiver checks each one before it opens anything.
    Q_SCRIPTABLE void Open(const QStringList& paths);

signals:
    // After the bus call has been answered: open these and come to the front.
    void openRequested(const QStringList& paths);

private:
    static bool callOpen(QDBusConnection& bus, const QStringList& paths);
    Role currentRole = Role::Alone;
};

} // namespace platform
