#pragma once
// A helper process the player talks to one line at a time: its standard
// input and output are one local socket of ours, its errors go nowhere. It
// runs at the lowest CPU and I/O priority, so that what it does never takes
// time from playback.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>

namespace platform {

class WorkerProcess
{
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts `program` (an absolute path) with `arguments`, created without
    // copying this process's memory map. False when it cannot be started.
    bool start(const QString& program, const QStringList& arguments);
    bool isRunning() const { return m_pid > 0; }
    qint64 pid() const { return m_pid; }

    // True (and the worker reaped) when it ended since it was started.
    bool hasEnded();
    // Sends one line (a newline is added). False when the worker is gone.
    bool writeLine(const QByteArray& line);

    enum class Read {
        Line,     // `line` holds the next line, without its newline
        TimedOut, // nothing complete within the limit
        Ended,    // the worker closed its output, or was interrupted
    };
    // Waits at most limitMs for the next line; a line longer than maxBytes
    // counts as the worker's end.
    Read readLine(QByteArray* line, int limitMs, int maxBytes);

    // The processor time the worker has used since it started (all its
    // threads, milliseconds); -1 when it is not running or cannot be read.
    qint64 cpuTimeMs() const;

    // Kills the worker (if it still runs) and reaps it.
    void stop();
    // From any thread: makes a readLine in progress (or the next one) return
    // Ended at once. The owner then stops the worker.
    void interrupt();

private:
    void closeChannel();

    qint64 m_pid = -1;
    int m_fd = -1;
    QByteArray m_buffer;
    std::mutex m_fdMutex; // m_fd against interrupt() from another thread
};

} // namespace platform
