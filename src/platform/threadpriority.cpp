#include "platform/threadpriority.h"

#if defined(Q_OS_LINUX) || defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

void lowerThisThreadPriority()
{
#if defined(__linux__)
    // On Linux a thread has a nice value of its own: set by its thread id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now < 10) ::setpriority(PRIO_PROCESS, tid, 10);
#endif
}

} // namespace platform
