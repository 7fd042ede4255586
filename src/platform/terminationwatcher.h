#pragma once
// TerminationWatcher: turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the
// GUI thread (a self-pipe read through a QSocketNotifier), so that a request
// to end the program from outside goes the orderly way and nothing is lost.
// One watcher per process; the signal handler only writes one byte. A second
// request while the first one waits (the program hangs) ends the program the
// default way.
#include <QObject>

class QSocketNotifier;

namespace platform {

class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    // Whether the handlers are in place (false when another watcher exists
    // or the pipe could not be made).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    // The number of the signal that arrived.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
