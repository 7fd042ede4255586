#pragma once
// LatestWriter: a small file's states saved one after the other on a thread
// of its own, each by an atomic, owner-only replace. Only the newest state
// waiting is written: one that a newer state overtook before its turn is
// skipped, so the file never goes back to an earlier state. The bytes are
// made on the writing thread, so the caller hands in only a copy of what
// it keeps.
#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class LatestWriter
{
public:
    // A failed write is told in `category`'s warnings, the file named as
    // `what`.
    using Category = const QLoggingCategory& (*)();
    LatestWriter(const QString& fileName, const QString& what, Category category);
    // Waits for the states handed in to be written.
    ~LatestWriter();
    LatestWriter(const LatestWriter&) = delete;
    LatestWriter& operator=(const LatestWriter&) = delete;

    void submit(std::function<QByteArray()> bytes);
    void waitIdle();

    struct State
    {
        bool idle = true;      // every state handed in is written (or failed)
        bool lastOk = true;    // the last write worked
        quint64 goodWrites = 0;
        // How the file looked after the last good write.
        QDateTime modified;
        qint64 size = -1;
    };
    State state() const;

private:
    void run();

    const QString m_path;
    const QString m_what;
    const Category m_category;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::thread m_thread;
    bool m_stop = false;
    std::function<QByteArray()> m_pending;
    // States handed in, taken by the thread, and written (or failed).
    quint64 m_submitted = 0;
    quint64 m_taken = 0;
    quint64 m_finished = 0;
    State m_state;
};

} // namespace platform
