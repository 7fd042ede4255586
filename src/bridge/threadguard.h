#pragma once
// Work on a thread of ours ends on that thread: an exception it throws (out
// of memory on hostile input, say) is logged and ends that piece of work,
// never the program. Every thread body and pool task of ours runs through
// runGuarded.
#include <QtGlobal>

#include <exception>

namespace bg {

// Runs f; false when it ended with an exception (logged under `what`).
template <typename F>
bool runGuarded(const char* what, F&& f) noexcept
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        qWarning("%s stopped: %s", what, e.what());
    } catch (...) {
        qWarning("%s stopped by an unknown exception", what);
    }
    return false;
}

} // namespace bg
