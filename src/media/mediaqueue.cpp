/*
 * Keeps one entry per waiting path in m_waiting, plus ordered lists: urgent paths, one lane per
 * tag, and second tries. Moving or dropping a path updates only m_waiting and the sets, so the
 * lists keep stale copies, and take() skips any copy that no longer matches. take() serves urgent
 * paths first, then the lanes in rotating tag order, then the second tries.
 */
#include "media/mediaqueue.h"

void MediaQueue::push(const QString& path, quint64 tag)
{
    if (path.isEmpty() || isTagDropped(tag)) return;
    auto it = m_waiting.find(path);
    if (it != m_waiting.end()) {
        // Already waiting in this very lane as a first try: a second copy would only be skipped
        // later.
        if (it.value() == tag && !m_again.contains(path)) return;
        it.value() = tag; // its place in the earlier lane is skipped
    } else {
        m_waiting.insert(path, tag);
    }
    // Asked for afresh: a first try again, in its lane.
    m_again.remove(path);
    m_lanes[tag].push_back(path);
}

void MediaQueue::pushAgain(const QString& path, quint64 tag)
{
    if (path.isEmpty() || isTagDropped(tag) || m_waiting.contains(path)) return;
    m_waiting.insert(path, tag);
    m_again.insert(path);
    m_againOrder.push_back(path);
}

void MediaQueue::dropTag(quint64 tag)
{
    // Tag 0 is never remembered as dropped, so single files can always be queued again.
    if (tag != 0) m_droppedTags.insert(tag);
    auto drop = [&](const QString& path) {
        auto it = m_waiting.find(path);
        if (it != m_waiting.end() && it.value() == tag) {
            m_waiting.erase(it);
            m_preferred.remove(path);
            m_again.remove(path);
        }
    };
    // Second tries are few: one look through all of them.
    for (const QString& path : m_againOrder) drop(path);
    auto lane = m_lanes.find(tag);
    if (lane == m_lanes.end()) return;
    for (const QString& path : lane->second) drop(path);
    m_lanes.erase(lane);
}

void MediaQueue::dropPath(const QString& path)
{
    m_waiting.remove(path);
    m_preferred.remove(path);
    m_again.remove(path);
}

void MediaQueue::prefer(const QStringList& paths)
{
    for (const QString& p : paths) {
        // A path is queued as urgent once. Second tries keep their place at the end.
        if (!m_waiting.contains(p) || m_preferred.contains(p) || m_again.contains(p)) continue;
        m_preferred.insert(p);
        m_urgent.push_back(p);
    }
}

bool MediaQueue::take(QString* path, quint64* tag, bool* again)
{
    auto serve = [&](const QString& p, bool second) {
        if (tag) *tag = m_waiting.value(p);
        if (again) *again = second;
        m_waiting.remove(p);
        m_preferred.remove(p);
        m_again.remove(p);
        *path = p;
        return true;
    };
    while (!m_urgent.empty()) {
        const QString p = m_urgent.front();
        m_urgent.pop_front();
        // Served or dropped since it was preferred: a stale entry.
        if (!m_preferred.contains(p)) continue;
        return serve(p, false);
    }
    // The lanes take turns: the one after the lane served last.
    while (!m_lanes.empty()) {
        // The first lane with a tag above the last one served, wrapping to the start. With lanes
        // 0, 5 and 9, after 5 comes 9, then 0.
        auto lane = m_served ? m_lanes.upper_bound(m_lastLane) : m_lanes.begin();
        if (lane == m_lanes.end()) lane = m_lanes.begin();
        m_lastLane = lane->first;
        m_served = true;
        std::deque<QString>& paths = lane->second;
        while (!paths.empty()) {
            const QString p = paths.front();
            paths.pop_front();
            auto it = m_waiting.find(p);
            // Gone, moved to another tag's lane, or now a second try: skipped.
            if (it == m_waiting.end() || it.value() != lane->first || m_again.contains(p)) continue;
            // An emptied lane goes at once. m_lastLane still keeps the turn after it.
            if (paths.empty()) m_lanes.erase(lane);
            return serve(p, false);
        }
        // The lane held only stale entries.
        m_lanes.erase(lane);
    }
    while (!m_againOrder.empty()) {
        const QString p = m_againOrder.front();
        m_againOrder.pop_front();
        // Served or dropped while in line.
        if (!m_again.contains(p)) continue;
        return serve(p, true);
    }
    return false;
}

void MediaQueue::clear()
{
    m_waiting.clear();
    m_preferred.clear();
    m_urgent.clear();
    m_lanes.clear();
    m_againOrder.clear();
    m_again.clear();
}
