#pragma once
// Background threads that work through large amounts (reading the library
// file, writing it, making tables ahead of need) give way to the window's
// thread: on a machine with fewer cores than busy threads, the window then
// keeps its turns short instead of waiting for its share of a core.
namespace platform {
// Lowers the calling thread's priority, for the rest of its life (a thread
// of a pool that runs other work afterwards must not call it).
void lowerThisThreadPriority();
} // namespace platform
