/*
 * Private anonymous mappings come zero-filled; MAP_POPULATE faults every page in at once;
 * MAP_FAILED becomes null, and unmapping ignores null.
 */
#include "platform/bigmemory.h"

#include <sys/mman.h>

namespace platform {

void* mapZeroed(std::size_t bytes, bool mapNow)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (mapNow ? MAP_POPULATE : 0);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmapZeroed(void* block, std::size_t bytes)
{
    if (block) ::munmap(block, bytes);
}

} // namespace platform
