/*
 * A process-wide byte total, added to and read from any thread with relaxed atomics; counts of
 * zero or less are ignored.
 */
#include "library/librarywrites.h"

#include <atomic>

namespace {
std::atomic<qint64> g_bytes{0};
}

void noteLibraryBytes(qint64 bytes)
{
    if (bytes > 0) g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

qint64 libraryBytesWritten() { return g_bytes.load(std::memory_order_relaxed); }
