#pragma once
// What every child we start inherits of our signals: nothing. It starts with
// no signal blocked and every signal at its default, whatever this process
// set up for itself.
#include <csignal>
#include <spawn.h>

namespace platform {

inline void initCleanSignals(posix_spawnattr_t* attributes)
{
    posix_spawnattr_init(attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &all);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace platform
