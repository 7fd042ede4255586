#include "media/mediaqueue.h"

void MediaQueue::push(const QString& path, quint64 tag)
{
    if (path.isEmpty() || (tag != 0 && m_droppedTags.contains(tag))) return;
    auto it = m_waiting.find(path);
    if (it != m_waiting.end()) {
        if (it.value() == tag) return;
        it.value() = tag; // its place in the earlier lane is skipped
    } else {
        m_waiting.insert(path, tag);
    }
    m_lanes[tag].push_back(path);
}

void MediaQueue::dropTag(quint64 tag)
{
    if (tag != 0) m_droppedTags.insert(tag);
    auto lane = m_lanes.find(tag);
    if (lane == m_lanes.end()) return;
    for (const QString& path : lane->second) {
        auto it = m_waiting.find(path);
        if (it != m_waiting.end() && it.value() == tag) {
            m_waiting.erase(it);
            m_preferred.remove(path);
        }
    }
    m_lanes.erase(lane);
}

void MediaQueue::dropPath(const QString& path)
{
    m_waiting.remove(path);
    m_preferred.remove(path);
}

void MediaQueue::prefer(const QStringList& paths)
{
    for (const QString& p : paths) {
        if (!m_waiting.contains(p) || m_preferred.contains(p)) continue;
        m_preferred.insert(p);
        m_urgent.push_back(p);
    }
}

bool MediaQueue::take(QString* path)
{
    while (!m_urgent.empty()) {
        const QString p = m_urgent.front();
        m_urgent.pop_front();
        if (!m_preferred.remove(p)) continue;
        m_waiting.remove(p);
        *path = p;
        return true;
    }
    // The lanes take turns: the one after the lane served last.
    while (!m_lanes.empty()) {
        auto lane = m_served ? m_lanes.upper_bound(m_lastLane) : m_lanes.begin();
        if (lane == m_lanes.end()) lane = m_lanes.begin();
        m_lastLane = lane->first;
        m_served = true;
        std::deque<QString>& paths = lane->second;
        while (!paths.empty()) {
            const QString p = paths.front();
            paths.pop_front();
            auto it = m_waiting.find(p);
            if (it == m_waiting.end() || it.value() != lane->first) continue;
            m_waiting.erase(it);
            m_preferred.remove(p);
            if (paths.empty()) m_lanes.erase(lane);
            *path = p;
            return true;
        }
        m_lanes.erase(lane);
    }
    return false;
}

void MediaQueue::clear()
{
    m_waiting.clear();
    m_preferred.clear();
    m_urgent.clear();
    m_lanes.clear();
}
