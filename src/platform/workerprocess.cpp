/*
 * Starts a helper with posix_spawn, with its standard input and output both on the child end of a
 * socket pair and its standard error opened on /dev/null, then lowers its CPU and I/O priority
 * before any request is sent. The parent keeps the other end in m_fd: writeLine sends whole lines,
 * and readLine gathers received bytes in m_buffer until a newline, the time limit or the end. stop
 * and hasEnded both close the channel and clear the pid, stop by killing and reaping, hasEnded by
 * a wait that does not block. interrupt only shuts the socket down under m_fdMutex, so a readLine
 * on another thread wakes with Ended while the owner still does the stop.
 */
#include "platform/workerprocess.h"
#include "platform/spawnattributes.h"

#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Passed to posix_spawn, so the child gets this process's environment as it stands at the time of
// the start.
extern char** environ;

namespace platform {
namespace {

// The idle I/O class: the worker reads the disk only when nobody else does.
void lowerPriority(pid_t pid)
{
    // Nice 19, the lowest CPU priority, set on the child's pid from the parent.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
#ifdef SYS_ioprio_set
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    // The I/O priority value carries the class in the bits from 13 up: 3 << 13 is 24576, the idle
    // class with no level below it; kWhoProcess makes the call address one process by its id.
    syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(pid), kClassIdle << kClassShift);
#endif
}

} // namespace

WorkerProcess::~WorkerProcess() { stop(); }

bool WorkerProcess::start(const QString& program, const QStringList& arguments)
{
    // Any earlier worker is killed and reaped first, so one object owns at most one child.
    stop();
    const QByteArray path = QFile::encodeName(program);
    // A path that is empty or holds a NUL byte cannot be passed as a C string, so this returns
    // false before anything is created.
    if (path.isEmpty() || path.contains('\0')) return false;
    // storage owns the encoded bytes. argv is built only after storage is complete, points into
    // its arrays and ends with the null that execve needs.
    std::vector<QByteArray> storage;
    storage.push_back(path);
    for (const QString& a : arguments) {
        storage.push_back(QFile::encodeName(a));
        if (storage.back().contains('\0')) return false;
    }
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    int ends[2];
    // SOCK_CLOEXEC keeps both ends out of any other child. The dup2 actions below give this child
    // copies on 0 and 1 without that flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, ends[1], 0);
    posix_spawn_file_actions_adddup2(&files, ends[1], 1);
    // Standard error is opened on /dev/null inside the child, so its messages go nowhere and
    // cannot fill a pipe.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    initCleanSignals(&attributes);

    pid_t pid = -1;
    const int started = posix_spawn(&pid, path.constData(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    // The child's end is closed here whether the spawn worked or not. While the parent still held
    // it, recv would never return 0 after the child exits.
    close(ends[1]);
    // On failure the parent's end goes too, which leaves m_fd at -1 from the stop above.
    if (started != 0) {
        close(ends[0]);
        return false;
    }
    // Before the first request, so that everything it does runs low.
    lowerPriority(pid);
    // The new descriptor is published under the mutex, so interrupt on another thread sees either
    // -1 or the new socket.
    std::lock_guard<std::mutex> g(m_fdMutex);
    m_pid = pid;
    m_fd = ends[0];
    m_buffer.clear();
    return true;
}

bool WorkerProcess::hasEnded()
{
    if (m_pid <= 0) return true;
    int status = 0;
    const pid_t r = waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    // With WNOHANG, 0 means the child still runs. A negative result, such as no child to wait for,
    // counts as ended as well.
    if (r == 0) return false;
    // Ended (reaped now), or reaped by someone else.
    m_pid = -1;
    closeChannel();
    return true;
}

bool WorkerProcess::writeLine(const QByteArray& line)
{
    if (m_fd < 0) return false;
    const QByteArray whole = line + '\n';
    qint64 done = 0;
    while (done < whole.size()) {
        // A worker that is gone must not end the player with SIGPIPE.
        const ssize_t n = send(m_fd, whole.constData() + done, static_cast<size_t>(whole.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 or an error other than EINTR means the peer is gone. The loop handles
        // sends that write only part of the line.
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

WorkerProcess::Read WorkerProcess::readLine(QByteArray* line, int limitMs, int maxBytes)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Lines left over from an earlier recv are returned first without touching the socket, so
        // several lines from one chunk come out one per call.
        const int newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            *line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            return Read::Line;
        }
        // A buffer longer than maxBytes that still has no newline counts as the end. The channel
        // is left open for the owner to stop.
        if (m_fd < 0 || m_buffer.size() > maxBytes) return Read::Ended;
        // The time left is worked out again on each pass, so the limit covers the whole call: with
        // limitMs 500 and 320 ms gone, poll waits 180.
        const qint64 left = limitMs - clock.elapsed();
        if (left <= 0) return Read::TimedOut;
        pollfd p{m_fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Read::Ended;
        // On a timeout the loop goes round again, and then left <= 0 returns TimedOut.
        if (r == 0) continue;
        char chunk[65536];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // recv returns 0 when the child closed its end or after interrupt's shutdown.
        if (n <= 0) return Read::Ended;
        // A partial line stays in the buffer for the next call.
        m_buffer.append(chunk, static_cast<int>(n));
    }
}

qint64 WorkerProcess::cpuTimeMs() const
{
    if (m_pid <= 0) return -1;
    // Not reaped yet, so the pid still names our child.
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(static_cast<pid_t>(m_pid), &clock) == 0 && clock_gettime(clock, &t) == 0)
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    // Else from /proc: user and system time, fields 14 and 15, after the
    // command name in parentheses (which may hold anything).
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.read(4096);
    const int close = text.lastIndexOf(')');
    if (close < 0) return -1;
    // The slice after ") " starts at field 3, so indexes 11 and 12 are fields 14 and 15.
    const QList<QByteArray> f = text.mid(close + 2).split(' ');
    if (f.size() < 13) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return -1;
    // Ticks to milliseconds: 250 ticks at 100 per second give 2500.
    return (f[11].toLongLong() + f[12].toLongLong()) * 1000 / ticks;
}

void WorkerProcess::interrupt()
{
    std::lock_guard<std::mutex> g(m_fdMutex);
    // A shutdown rather than a close: the descriptor number stays valid for a readLine waiting in
    // poll on it, which then wakes and reads the end.
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

void WorkerProcess::closeChannel()
{
    std::lock_guard<std::mutex> g(m_fdMutex);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    // The buffer is cleared so that no half line carries over to the next worker.
    m_buffer.clear();
}

void WorkerProcess::stop()
{
    // The channel is closed first; then SIGKILL and a blocking waitpid, retried on EINTR, so that
    // no zombie is left.
    closeChannel();
    if (m_pid <= 0) return;
    // Not reaped yet, so the pid still names our child.
    kill(static_cast<pid_t>(m_pid), SIGKILL);
    int status = 0;
    while (waitpid(static_cast<pid_t>(m_pid), &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace platform
