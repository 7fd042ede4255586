#include "library/rowpaths.h"

#include "library/fileiteminfo.h"

#include <QHash>

#include <vector>

#include <mutex>

namespace rowpaths {
namespace {

// Paths and their row counts in one flat table (open addressing, linear
// probing, removal shifting the following entries back). Each entry keeps
// its path's hash, so growing moves entries without reading a path: a table
// of a million paths grows in milliseconds, not the tenths of a second a
// table of linked nodes takes to relink them.
class PathCounts
{
public:
    void add(const QString& path)
    {
        if (size_t(m_used + 1) * 2 > m_slots.size()) grow();
        const uint h = qHash(path);
        const size_t mask = m_slots.size() - 1;
        size_t i = h & mask;
        for (; m_slots[i].count > 0; i = (i + 1) & mask) {
            if (m_slots[i].hash == h && m_slots[i].path == path) {
                ++m_slots[i].count;
                return;
            }
        }
        m_slots[i].path = path;
        m_slots[i].hash = h;
        m_slots[i].count = 1;
        ++m_used;
    }
    // True when the last row of path went.
    bool remove(const QString& path)
    {
        size_t i = 0;
        if (!find(path, &i)) return false;
        if (--m_slots[i].count > 0) return false;
        const size_t mask = m_slots.size() - 1;
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (m_slots[j].count == 0) break;
            const size_t home = m_slots[j].hash & mask;
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (between) continue;
            m_slots[i] = std::move(m_slots[j]);
            i = j;
        }
        m_slots[i] = Slot();
        --m_used;
        return true;
    }
    bool contains(const QString& path) const
    {
        size_t i = 0;
        return find(path, &i);
    }
    void reserve(int paths)
    {
        while (size_t(paths) * 2 > m_slots.size()) grow();
    }

private:
    struct Slot
    {
        QString path;
        uint hash = 0;
        int count = 0; // 0: empty
    };
    bool find(const QString& path, size_t* at) const
    {
        if (m_slots.empty() || path.isEmpty()) return false;
        const uint h = qHash(path);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask; m_slots[i].count > 0; i = (i + 1) & mask) {
            if (m_slots[i].hash == h && m_slots[i].path == path) {
                *at = i;
                return true;
            }
        }
        return false;
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 64 : old.size() * 2);
        const size_t mask = m_slots.size() - 1;
        for (Slot& s : old) {
            if (s.count == 0) continue;
            size_t i = s.hash & mask;
            while (m_slots[i].count > 0) i = (i + 1) & mask;
            m_slots[i] = std::move(s);
        }
    }

    std::vector<Slot> m_slots;
    int m_used = 0;
};

std::mutex& countMutex()
{
    static std::mutex m;
    return m;
}

PathCounts& counts()
{
    static PathCounts c;
    return c;
}

} // namespace

void add(const QString& path)
{
    if (path.isEmpty()) return;
    std::lock_guard<std::mutex> g(countMutex());
    counts().add(path);
}

void remove(const QString& path)
{
    if (path.isEmpty()) return;
    {
        std::lock_guard<std::mutex> g(countMutex());
        if (!counts().remove(path)) return;
    }
    if (FileItemSink* sink = fileItemSink()) sink->dropPreview(path);
}

void reserve(int paths)
{
    std::lock_guard<std::mutex> g(countMutex());
    counts().reserve(paths);
}

bool isNamed(const QString& path)
{
    std::lock_guard<std::mutex> g(countMutex());
    return counts().contains(path);
}

} // namespace rowpaths
