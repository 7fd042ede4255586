#pragma once
// NodeIndex: a hash index over tree nodes that keeps nothing but the node
// pointers and their hashes. The key of a node is read from the node itself
// whenever needed (Traits), so an index costs 12 bytes a slot at most half
// full, about 24-48 bytes a row, where a hash table of keys and values costs
// 60 or more.
//
// Open addressing with linear probing; removal shifts the following entries
// back, so no tombstones pile up. A node's key must not change while the
// node is in the index: take it out first, change it, put it back.
//
// Growing is spread over the inserts that follow: a larger table is made,
// new entries go there, and each insert moves a few entries of the old table
// along; lookups look in both until the old one is empty. While many rows
// come in a row (setMakeAhead), a large table's successor is made ahead, on a
// thread of its own, once it is 3/8 full: its memory is then mapped by that
// thread, not by page faults of the caller's inserts. A million-row index
// thus never stops its caller for long.
//
// Traits:
//   static uint hashNode(const TreeItem* node);
//   template <class K> static uint hashKey(const K& key);
//   template <class K> static bool matches(const TreeItem* node, const K& key);
#include "platform/bigmemory.h"
#include "platform/threadpriority.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <new>
#include <system_error>

class TreeItem;

template <typename Traits>
class NodeIndex
{
public:
    NodeIndex() = default;
    ~NodeIndex() { clear(); }
    NodeIndex(const NodeIndex&) = delete;
    NodeIndex& operator=(const NodeIndex&) = delete;

    int size() const { return m_count; }

    void insert(TreeItem* node)
    {
        if (size_t(m_count + 1) * 2 > m_cur.size) grow();
        else if (m_makeAhead && m_cur.size >= kMadeAheadFrom && size_t(m_count) * 8 >= m_cur.size * 3) makeAhead();
        moveSome(kMovesPerInsert);
        put(m_cur, node, Traits::hashNode(node));
        ++m_count;
    }

    // Takes node out; nothing happens when it is not there.
    void remove(TreeItem* node)
    {
        if (!m_cur.size) return;
        const uint h = Traits::hashNode(node);
        if (takeOut(m_cur, node, h)) {
            --m_count;
            return;
        }
        // Still waiting in the old table (one moved is found above): marked
        // gone there, as entries of the old table never move (its probe
        // chains must stay whole until it is empty).
        if (!m_old.size) return;
        const size_t mask = m_old.size - 1;
        for (size_t i = h & mask; m_old.nodes[i]; i = (i + 1) & mask) {
            if (m_old.nodes[i] == node) {
                m_old.nodes[i] = gone();
                --m_count;
                return;
            }
        }
    }

    // Calls f(node) for every node with that key; f returns false to stop.
    template <typename K, typename F>
    void forEach(const K& key, F f) const
    {
        if (!m_cur.size) return;
        const uint h = Traits::hashKey(key);
        size_t mask = m_cur.size - 1;
        for (size_t i = h & mask; m_cur.nodes[i]; i = (i + 1) & mask) {
            if (m_cur.hashes[i] == h && Traits::matches(m_cur.nodes[i], key) && !f(m_cur.nodes[i])) return;
        }
        if (!m_old.size) return;
        // Entries before m_moved are in the new table already.
        mask = m_old.size - 1;
        for (size_t i = h & mask; m_old.nodes[i]; i = (i + 1) & mask) {
            TreeItem* n = m_old.nodes[i];
            if (i < m_moved || n == gone() || m_old.hashes[i] != h) continue;
            if (Traits::matches(n, key) && !f(n)) return;
        }
    }

    template <typename K>
    TreeItem* first(const K& key) const
    {
        TreeItem* found = nullptr;
        forEach(key, [&found](TreeItem* n) {
            found = n;
            return false;
        });
        return found;
    }

    // On while many inserts come (a load): the next table is made ahead.
    // Off drops one made and not used, and ends a growth's move, so that no
    // memory waits for inserts that may never come.
    void setMakeAhead(bool on)
    {
        m_makeAhead = on;
        if (on) return;
        dropAhead();
        moveSome(m_old.size);
    }

    void clear()
    {
        dropAhead();
        m_cur.release();
        m_old.release();
        m_moved = 0;
        m_count = 0;
    }

private:
    // Old entries moved along with each insert: the old table (twice the
    // entries it held when the new one was made) is empty long before the
    // new one is half full.
    static constexpr size_t kMovesPerInsert = 8;
    // Tables up to this size move at once (a few microseconds).
    static constexpr size_t kMoveAtOnce = 4096;
    // Tables from this size on have their successor made ahead.
    static constexpr size_t kMadeAheadFrom = size_t(1) << 16;

    // The entries and their hashes in one block: a large one straight from
    // the system (given back whole when freed, and mapped in full at once
    // when made ahead), a small one from the heap.
    struct Table
    {
        TreeItem** nodes = nullptr;
        uint* hashes = nullptr; // each entry's hash, read only where a slot is taken
        size_t size = 0;        // a power of two, or 0

        static constexpr size_t kEntryBytes = sizeof(TreeItem*) + sizeof(uint);
        static constexpr size_t kMappedFrom = size_t(1) << 13; // entries (96 KB)

        void allocate(size_t n, bool mapNow = false)
        {
            void* block = n >= kMappedFrom ? platform::mapZeroed(n * kEntryBytes, mapNow)
                                           : std::calloc(n, kEntryBytes);
            if (!block) throw std::bad_alloc();
            nodes = static_cast<TreeItem**>(block);
            hashes = reinterpret_cast<uint*>(nodes + n);
            size = n;
        }
        void release()
        {
            if (size >= kMappedFrom) platform::unmapZeroed(nodes, size * kEntryBytes);
            else std::free(nodes);
            nodes = nullptr;
            hashes = nullptr;
            size = 0;
        }
    };

    // Marks an entry of the old table that was taken out.
    static TreeItem* gone() { return reinterpret_cast<TreeItem*>(std::uintptr_t(1)); }

    static void put(Table& t, TreeItem* node, uint h)
    {
        const size_t mask = t.size - 1;
        size_t i = h & mask;
        while (t.nodes[i]) i = (i + 1) & mask;
        t.nodes[i] = node;
        t.hashes[i] = h;
    }

    // Linear probing's removal: every entry after the gap that may live there
    // moves back, so no marks pile up in the table that stays.
    static bool takeOut(Table& t, TreeItem* node, uint h)
    {
        const size_t mask = t.size - 1;
        size_t i = h & mask;
        while (t.nodes[i] && t.nodes[i] != node) i = (i + 1) & mask;
        if (!t.nodes[i]) return false;
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            TreeItem* n = t.nodes[j];
            if (!n) break;
            const size_t home = t.hashes[j] & mask;
            // n may fill the gap at i when its home is not within (i, j].
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (between) continue;
            t.nodes[i] = n;
            t.hashes[i] = t.hashes[j];
            i = j;
        }
        t.nodes[i] = nullptr;
        return true;
    }

    void grow()
    {
        // The last growth's moving ends first (only a run of removals and
        // inserts around one size can come here with it unfinished).
        moveSome(m_old.size);
        Table bigger;
        if (m_ahead.valid()) {
            bigger = m_ahead.get(); // rethrows when it could not be made
        } else {
            bigger.allocate(m_cur.size ? m_cur.size * 2 : 16);
        }
        m_old = m_cur;
        m_cur = bigger;
        m_moved = 0;
        if (m_old.size && m_old.size <= kMoveAtOnce) moveSome(m_old.size);
    }

    void dropAhead()
    {
        if (!m_ahead.valid()) return;
        try {
            m_ahead.get().release();
        } catch (...) {
            // It could not be made: nothing to give back.
        }
    }

    void makeAhead()
    {
        if (m_ahead.valid()) return;
        const size_t size = m_cur.size * 2;
        try {
            m_ahead = std::async(std::launch::async, [size] {
                platform::lowerThisThreadPriority();
                Table t;
                t.allocate(size, true);
                return t;
            });
        } catch (const std::system_error&) {
            // No thread to be had: the table is made when it is needed.
        }
    }

    void moveSome(size_t count)
    {
        if (!m_old.size) return;
        const size_t end = count >= m_old.size - m_moved ? m_old.size : m_moved + count;
        for (; m_moved < end; ++m_moved) {
            TreeItem* n = m_old.nodes[m_moved];
            if (n && n != gone()) put(m_cur, n, m_old.hashes[m_moved]);
        }
        if (m_moved == m_old.size) {
            m_old.release();
            m_moved = 0;
        }
    }

    Table m_cur;
    Table m_old;     // the table before the last growth, while its entries move
    size_t m_moved = 0; // entries of m_old before this index are in m_cur
    std::future<Table> m_ahead; // the next table, while it is made
    bool m_makeAhead = false;
    int m_count = 0;
};
