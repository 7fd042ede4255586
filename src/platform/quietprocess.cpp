#include "platform/quietprocess.h"
#include "platform/spawnattributes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// The mask the child gets: the `cpu`-th processor of the calling thread's
// own mask. Returns false when there is nothing to narrow.
bool oneCpuMask(int cpu, cpu_set_t* out, cpu_set_t* previous)
{
    if (cpu < 0) return false;
    CPU_ZERO(previous);
    if (sched_getaffinity(0, sizeof(*previous), previous) != 0) return false;
    const int count = CPU_COUNT(previous);
    if (count <= 1) return false;
    int wanted = cpu % count;
    CPU_ZERO(out);
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (!CPU_ISSET(i, previous)) continue;
        if (wanted-- == 0) {
            CPU_SET(i, out);
            return true;
        }
    }
    return false;
}

enum class Wait { Ended, Gone, Limit };

// Waits for `pid` to end, at most `limitMs` (negative: no limit). Ended:
// reaped here, `status` set. Gone: someone else reaped it (a process that
// ignores SIGCHLD has its children reaped by the system).
Wait waitWithLimit(pid_t pid, int limitMs, int* status)
{
    QElapsedTimer clock;
    clock.start();
    // A descriptor that becomes readable when the process ends (Linux 5.3).
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    Wait result = Wait::Limit;
    for (;;) {
        const pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid) {
            result = Wait::Ended;
            break;
        }
        if (r < 0 && errno != EINTR) {
            result = Wait::Gone;
            break;
        }
        const qint64 left = limitMs < 0 ? -1 : limitMs - clock.elapsed();
        if (limitMs >= 0 && left <= 0) break;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(qMin<qint64>(left < 0 ? 1000 : left, 1000)));
        } else {
            // Kernels without process descriptors: look again shortly.
            usleep(5000);
        }
    }
    if (fd >= 0) close(fd);
    return result;
}

} // namespace

QuietRun runQuietly(const QString& program, const QStringList& arguments, int limitMs, int cpu)
{
    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty() || path.contains('\0')) return QuietRun::NotStarted;
    std::vector<QByteArray> storage;
    storage.reserve(static_cast<size_t>(arguments.size()) + 1);
    storage.push_back(path);
    for (const QString& a : arguments) {
        storage.push_back(QFile::encodeName(a));
        if (storage.back().contains('\0')) return QuietRun::NotStarted;
    }
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    initCleanSignals(&attributes);

    // A child inherits the affinity of the thread that starts it.
    cpu_set_t narrow;
    cpu_set_t previous;
    const bool pinned = oneCpuMask(cpu, &narrow, &previous) && sched_setaffinity(0, sizeof(narrow), &narrow) == 0;
    pid_t pid = -1;
    const int started = posix_spawn(&pid, path.constData(), &files, &attributes, argv.data(), environ);
    if (pinned) sched_setaffinity(0, sizeof(previous), &previous);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0) return QuietRun::NotStarted;

    int status = 0;
    switch (waitWithLimit(pid, limitMs, &status)) {
    case Wait::Ended:
        return WIFEXITED(status) ? QuietRun::Finished : QuietRun::Crashed;
    case Wait::Gone:
        // Its end was seen elsewhere; the pid may already name another process.
        return QuietRun::Finished;
    case Wait::Limit:
        break;
    }
    // Still ours (not reaped), so the pid cannot have been reused.
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return QuietRun::TimedOut;
}

} // namespace platform
