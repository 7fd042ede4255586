#pragma once
// Running a helper program whose output nobody reads: its standard streams
// are the null device, and it is waited for with a time limit.
#include <QString>
#include <QStringList>

namespace platform {

enum class QuietRun {
    Finished,   // ended by itself (whatever its exit code)
    Crashed,    // ended by a signal it did not ask for
    TimedOut,   // still running at the limit: killed and reaped
    NotStarted, // the program could not be started
};

// Starts `program` (an absolute path) with `arguments` and waits at most
// `limitMs` for it to end. The child is created without copying this
// process's memory map, so the cost of a start does not grow with the size
// of the library held here.
//
// `cpu` >= 0 keeps the child on one processor: the processor numbered `cpu`
// among those this thread may use (counted modulo their number). A program
// that sizes its thread pools by the processors it may use then runs one
// thread; callers that run one child per processor use it so the children
// do not crowd each other. -1 leaves the child on every processor.
QuietRun runQuietly(const QString& program, const QStringList& arguments, int limitMs, int cpu = -1);

} // namespace platform
