#pragma once
// Large zeroed blocks taken straight from the system (not from the
// allocator's heaps): given back whole the moment they are freed, whichever
// thread made them, and optionally mapped in full when made, so that a thread
// made for that pays the page faults instead of the thread that uses them.
#include <cstddef>

namespace platform {
// Null when the system has no such memory to give.
void* mapZeroed(std::size_t bytes, bool mapNow);
void unmapZeroed(void* block, std::size_t bytes);
} // namespace platform
