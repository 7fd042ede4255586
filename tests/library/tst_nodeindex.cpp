// NodeIndex: every node is found under its key, exactly once, while the index
// grows (its entries moving to the larger table over many inserts) and while
// nodes are taken out before, during and after such a move.
#include "library/nodeindex.h"

#include <QtTest>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Stand-in nodes: the index only stores the pointers and asks the traits.
struct FakeNode
{
    int key;
};

const FakeNode* fake(const TreeItem* n) { return reinterpret_cast<const FakeNode*>(n); }
TreeItem* item(FakeNode* n) { return reinterpret_cast<TreeItem*>(n); }

struct ByKey
{
    // Few distinct hash values for many keys: long probe chains and equal
    // hashes with different keys.
    static uint hashKey(int key) { return uint(key % 5003) * 2654435761u; }
    static uint hashNode(const TreeItem* n) { return hashKey(fake(n)->key); }
    static bool matches(const TreeItem* n, int key) { return fake(n)->key == key; }
};

using Index = NodeIndex<ByKey>;

std::multiset<const TreeItem*> found(const Index& index, int key)
{
    std::multiset<const TreeItem*> out;
    index.forEach(key, [&out](TreeItem* n) {
        out.insert(n);
        return true;
    });
    return out;
}

} // namespace

class TestNodeIndex : public QObject
{
    Q_OBJECT
private slots:
    // Inserts and removals in random order against a plain multimap, checked
    // in full at many points (among them while a growth's move is under way).
    void matchesAPlainMultimap_data()
    {
        QTest::addColumn<int>("nodes");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("removeOneIn");
        QTest::addColumn<bool>("madeAhead");
        QTest::newRow("unique keys, no removal") << 40000 << 1000000 << 0 << false;
        QTest::newRow("unique keys, removals throughout") << 40000 << 1000000 << 3 << false;
        QTest::newRow("many nodes per key, removals throughout") << 30000 << 700 << 4 << false;
        QTest::newRow("tables made ahead, removals throughout") << 160000 << 1000000 << 3 << true;
    }
    void matchesAPlainMultimap()
    {
        QFETCH(int, nodes);
        QFETCH(int, keys);
        QFETCH(int, removeOneIn);
        QFETCH(bool, madeAhead);
        std::mt19937 rng(7);
        std::vector<FakeNode> pool(static_cast<size_t>(nodes));
        for (FakeNode& n : pool) n.key = int(rng() % unsigned(keys));

        Index index;
        index.setMakeAhead(madeAhead);
        std::multimap<int, const TreeItem*> expected;
        std::vector<FakeNode*> in;
        auto checkAll = [&] {
            QCOMPARE(index.size(), int(expected.size()));
            std::set<int> keysSeen;
            for (const auto& e : expected) keysSeen.insert(e.first);
            for (int key : keysSeen) {
                std::multiset<const TreeItem*> want;
                auto range = expected.equal_range(key);
                for (auto it = range.first; it != range.second; ++it) want.insert(it->second);
                QCOMPARE(found(index, key), want);
            }
        };
        int checks = 0;
        for (int i = 0; i < nodes; ++i) {
            FakeNode* n = &pool[size_t(i)];
            index.insert(item(n));
            expected.emplace(n->key, item(n));
            in.push_back(n);
            if (removeOneIn && rng() % unsigned(removeOneIn) == 0) {
                const size_t pick = rng() % in.size();
                FakeNode* gone = in[pick];
                in[pick] = in.back();
                in.pop_back();
                index.remove(item(gone));
                auto range = expected.equal_range(gone->key);
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == item(gone)) {
                        expected.erase(it);
                        break;
                    }
                }
                QVERIFY(!found(index, gone->key).count(item(gone)));
            }
            // Checked in full often while small, then at points that fall
            // inside moves and between them.
            if (i < 600 || i % (nodes / 14 + 1) == 0) {
                checkAll();
                if (QTest::currentTestFailed()) return;
                ++checks;
            }
        }
        checkAll();
        if (QTest::currentTestFailed()) return;
        // Turned off (a table made ahead for a growth that did not come is
        // given back): the index is as it was.
        index.setMakeAhead(false);
        checkAll();
        if (QTest::currentTestFailed()) return;
        // Removing what is not there changes nothing.
        FakeNode stranger{keys + 1};
        index.remove(item(&stranger));
        QCOMPARE(index.size(), int(expected.size()));
        // Emptied node by node, the index ends empty and finds nothing.
        for (FakeNode* n : in) index.remove(item(n));
        QCOMPARE(index.size(), 0);
        for (int k = 0; k < 50; ++k) QVERIFY(found(index, pool[size_t(k)].key).empty());
        QVERIFY(checks > 600);
    }

    // A node taken out while it still waits in the old table is not moved
    // into the new one later, and the nodes behind it in its probe chain are
    // still found.
    void removalsDuringAMove()
    {
        Index index;
        std::vector<FakeNode> pool(20000);
        for (size_t i = 0; i < pool.size(); ++i) pool[i].key = int(i % 97); // long chains
        // Up to just past a growth beyond the size that moves at once.
        int inserted = 0;
        while (inserted < 8193) index.insert(item(&pool[size_t(inserted++)]));
        // Every third node out, from the end of the pool backwards (those
        // still in the old table among them).
        int removed = 0;
        for (int i = inserted - 1; i >= 0; i -= 3) {
            index.remove(item(&pool[size_t(i)]));
            ++removed;
        }
        while (inserted < int(pool.size())) index.insert(item(&pool[size_t(inserted++)]));
        QCOMPARE(index.size(), inserted - removed);
        for (int key = 0; key < 97; ++key) {
            std::multiset<const TreeItem*> want;
            for (int i = key; i < inserted; i += 97) {
                const bool out = i < 8193 && (8192 - i) % 3 == 0;
                if (!out) want.insert(item(&pool[size_t(i)]));
            }
            QCOMPARE(found(index, key), want);
        }
    }
};

QTEST_APPLESS_MAIN(TestNodeIndex)
#include "tst_nodeindex.moc"
