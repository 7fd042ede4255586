/*
 * Keeps one process-wide optional callback; libraryCrashPoint passes each named point to it and
 * does nothing when none is set.
 */
#include "library/crashpoints.h"

namespace {
std::function<void(const char*)>& hookSlot()
{
    static std::function<void(const char*)> hook;
    return hook;
}
} // namespace

void setLibraryCrashPointHook(std::function<void(const char*)> hook) { hookSlot() = std::move(hook); }

void libraryCrashPoint(const char* point)
{
    if (hookSlot()) hookSlot()(point);
}

bool hasLibraryCrashPointHook() { return bool(hookSlot()); }
