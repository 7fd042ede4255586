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
// Traits:
//   static uint hashNode(const TreeItem* node);
//   template <class K> static uint hashKey(const K& key);
//   template <class K> static bool matches(const TreeItem* node, const K& key);
#include <cstddef>
#include <cstdint>

#include <QtGlobal>
#include <vector>

class TreeItem;

template <typename Traits>
class NodeIndex
{
public:
    int size() const { return m_count; }

    void insert(TreeItem* node)
    {
        if (size_t(m_count + 1) * 2 > m_slots.size()) grow();
        const uint h = Traits::hashNode(node);
        const size_t mask = m_slots.size() - 1;
        size_t i = h & mask;
        while (m_slots[i]) i = (i + 1) & mask;
        m_slots[i] = node;
        m_hashes[i] = h;
        ++m_count;
    }

    // Takes node out; nothing happens when it is not there.
    void remove(TreeItem* node)
    {
        if (m_slots.empty()) return;
        const size_t mask = m_slots.size() - 1;
        size_t i = Traits::hashNode(node) & mask;
        while (m_slots[i] && m_slots[i] != node) i = (i + 1) & mask;
        if (!m_slots[i]) return;
        // Backward shift: every entry after the gap that may live there moves in.
        size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            TreeItem* n = m_slots[j];
            if (!n) break;
            const size_t home = m_hashes[j] & mask;
            // n may fill the gap at i when its home is not within (i, j].
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (between) continue;
            m_slots[i] = n;
            m_hashes[i] = m_hashes[j];
            i = j;
        }
        m_slots[i] = nullptr;
        --m_count;
    }

    // Calls f(node) for every node with that key; f returns false to stop.
    template <typename K, typename F>
    void forEach(const K& key, F f) const
    {
        if (m_slots.empty()) return;
        const uint h = Traits::hashKey(key);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask; m_slots[i]; i = (i + 1) & mask) {
            if (m_hashes[i] == h && Traits::matches(m_slots[i], key) && !f(m_slots[i])) return;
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

    void clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_hashes.clear();
        m_hashes.shrink_to_fit();
        m_count = 0;
    }

private:
    // Each node's hash is kept beside it: growing moves the entries without
    // reading a node (a large index grows in a few milliseconds, not in the
    // tenths of a second that reading every row's key takes).
    void grow()
    {
        std::vector<TreeItem*> old;
        std::vector<uint> oldHashes;
        old.swap(m_slots);
        oldHashes.swap(m_hashes);
        const size_t size = old.empty() ? 16 : old.size() * 2;
        m_slots.assign(size, nullptr);
        m_hashes.assign(size, 0);
        const size_t mask = size - 1;
        for (size_t k = 0; k < old.size(); ++k) {
            if (!old[k]) continue;
            size_t i = oldHashes[k] & mask;
            while (m_slots[i]) i = (i + 1) & mask;
            m_slots[i] = old[k];
            m_hashes[i] = oldHashes[k];
        }
    }

    std::vector<TreeItem*> m_slots;
    std::vector<uint> m_hashes;
    int m_count = 0;
};
