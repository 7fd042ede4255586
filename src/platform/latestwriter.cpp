/*
 * Runs LatestWriter's writes on one thread, started by the first submit. submit stores only the
 * newest byte-maker and bumps a counter. The thread takes whatever is pending, marks every
 * submission up to that count as taken, and writes without holding the lock. It then records the
 * outcome and marks those submissions finished. The counters keep submitted ≥ taken ≥ finished,
 * and idle means finished equals submitted; waiters on m_idle are woken after each write.
 */
#include "platform/latestwriter.h"

#include "platform/atomicfile.h"

#include <QDebug>
#include <QFileInfo>

namespace platform {

LatestWriter::LatestWriter(const QString& fileName, const QString& what, Category category)
    : m_path(fileName), m_what(what), m_category(category)
{
}

LatestWriter::~LatestWriter()
{
    {
        std::unique_lock<std::mutex> g(m_lock);
        // Drains first: the stop flag is set only once every submitted state is finished, so the
        // last state handed in reaches the disk before the object goes.
        m_idle.wait(g, [this] { return m_finished == m_submitted; });
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
}

void LatestWriter::submit(std::function<QByteArray()> bytes)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_pending = std::move(bytes);
    ++m_submitted;
    // No thread exists until the first submit, which is why the destructor joins only a joinable
    // thread.
    if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
    m_wake.notify_all();
}

void LatestWriter::waitIdle()
{
    std::unique_lock<std::mutex> g(m_lock);
    m_idle.wait(g, [this] { return m_finished == m_submitted; });
}

LatestWriter::State LatestWriter::state() const
{
    std::lock_guard<std::mutex> g(m_lock);
    State s = m_state;
    s.idle = m_finished == m_submitted;
    return s;
}

void LatestWriter::run()
{
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [this] { return m_stop || m_taken != m_submitted; });
        // Stop is honoured only when nothing is left untaken; a pending state is written first.
        if (m_taken == m_submitted) return; // stopped with nothing left
        const std::function<QByteArray()> make = std::move(m_pending);
        m_pending = nullptr;
        // Example: submissions 3, 4 and 5 arrive during one write. The next pass takes only the
        // fifth maker and sets taken, and later finished, to 5, so 3 and 4 are never written.
        const quint64 upTo = m_submitted;
        m_taken = upTo;
        g.unlock();
        int err = 0;
        // What these files hold (what was played, and how far) is the
        // owner's business alone.
        const bool ok = writeFileAtomically(m_path, make ? make() : QByteArray(), AtomicFile::Mode::OwnerOnly, &err);
        QDateTime modified;
        qint64 size = -1;
        if (ok) {
            const QFileInfo info(m_path);
            modified = info.lastModified();
            size = info.size();
        } else {
            // The file on disk is still the last good one; the owner keeps
            // the change in memory.
            qCWarning(m_category).noquote() << m_what + QLatin1Char(':') << "cannot write" << m_path << errorText(err);
        }
        g.lock();
        // lastOk changes on every write, but the file's time, size and count change only on
        // success, so they describe the last good file.
        m_state.lastOk = ok;
        if (ok) {
            m_state.modified = modified;
            m_state.size = size;
            ++m_state.goodWrites;
        }
        m_finished = upTo;
        m_idle.notify_all();
    }
}

} // namespace platform
