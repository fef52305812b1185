#include "disk/fs/fattable.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A FAT of `entries` entries (bytes for exactly that many) whose volume has `entryCount`.
struct Fat {
    FatWidth width;
    std::vector<uint8_t> bytes;
    FatTable table;
    Fat(FatWidth w, uint32_t entries, uint32_t entryCount)
        : width(w), bytes(FatBytes(w, entries), 0), table{bytes.data(), bytes.size(), entryCount}
    {}
    Fat(const Fat &o) : width(o.width), bytes(o.bytes), table{bytes.data(), bytes.size(), o.table.entryCount}
    {}
    static size_t FatBytes(FatWidth w, uint32_t entries)
    {
        return w == FatWidth::Fat12   ? (entries * 3 + 1) / 2
               : w == FatWidth::Fat16 ? entries * 2
                                      : entries * 4;
    }
    uint32_t Get(uint32_t n) const { return FatGetEntry(width, table, n); }
    void Set(uint32_t n, uint32_t v) { ASSERT_TRUE(FatSetEntry(width, table, n, v)); }
    uint32_t Eoc() const { return FatEndOfChain(width); }
    // Links the clusters given into one chain.
    void Chain(std::initializer_list<uint32_t> clusters)
    {
        const uint32_t *c = clusters.begin();
        for (size_t i = 0; i + 1 < clusters.size(); ++i)
            Set(c[i], c[i + 1]);
        Set(c[clusters.size() - 1], Eoc());
    }
    std::vector<uint32_t> Walk(uint32_t first) const
    {
        std::vector<uint32_t> out;
        for (uint32_t c = first; c >= 2 && c <= FatEndThreshold(width) && out.size() < 10000; c = Get(c))
            out.push_back(c);
        return out;
    }
};

const FatWidth kWidths[] = {FatWidth::Fat12, FatWidth::Fat16, FatWidth::Fat32};

TEST(FatTable, Fat12EntriesShareBytes)
{
    Fat f(FatWidth::Fat12, 8, 8);
    f.Set(2, 0xABC);
    f.Set(3, 0x123);
    EXPECT_EQ(f.bytes[3], 0xBC);
    EXPECT_EQ(f.bytes[4], 0x3A);  // low nibble: entry 2's top bits; high nibble: entry 3's low bits
    EXPECT_EQ(f.bytes[5], 0x12);
    f.Set(3, 0xFFF);
    EXPECT_EQ(f.Get(2), 0xABCu);
    f.Set(2, 0);
    EXPECT_EQ(f.Get(3), 0xFFFu);
    EXPECT_EQ(f.bytes[4], 0xF0);
}

TEST(FatTable, Fat32EntriesMaskAndKeepTopBits)
{
    Fat f(FatWidth::Fat32, 16, 16);
    f.bytes[4 * 5 + 3] = 0xF0;  // entry 5 = 0xF0000006 on disk
    f.bytes[4 * 5] = 6;
    f.Set(6, f.Eoc());
    EXPECT_EQ(f.Get(5), 6u);
    EXPECT_EQ(FatChainToRuns(FatWidth::Fat32, f.table, 5), 1u);
    f.Set(5, 9);
    EXPECT_EQ(f.bytes[4 * 5 + 3], 0xF0);
    EXPECT_EQ(f.Get(5), 9u);
    // Out of the table's bytes: reads as bad, writes refused.
    EXPECT_EQ(f.Get(16), 0x0FFFFFF7u);
    EXPECT_FALSE(FatSetEntry(FatWidth::Fat32, f.table, 16, 1));
}

TEST(FatTable, ChainToRunsGivesRunsOrZeroForDamage)
{
    for (FatWidth w : kWidths) {
        const uint32_t bad = FatEndThreshold(w);  // the bad-cluster mark
        Fat f(w, 40, 30);                         // entries 30..39 are slack past the volume
        f.Chain({5, 6, 7, 10, 11});
        f.Chain({12});
        f.Chain({14, 15, 16});
        f.Set(16, 14);          // cyclic
        f.Chain({17, 18, 31});  // into the slack
        f.Set(31, f.Eoc());
        f.Chain({19, 20});
        f.Set(20, bad);
        f.Chain({21, 22});
        f.Set(22, 0);  // free entry inside a chain
        f.Chain({23, 24});
        f.Set(24, 1);
        f.Set(25, bad + 1);  // first value of the end range
        f.Set(26, bad - 1);  // a reserved value, never a cluster number

        struct Case {
            uint32_t first, runs;
        } cases[] = {
            {5, 2}, {12, 1}, {14, 0}, {17, 0}, {19, 0}, {21, 0},  {23, 0},
            {0, 0}, {1, 0},  {30, 0}, {25, 1}, {26, 0}, {bad, 0}, {f.Eoc(), 0},
        };
        for (const auto &c : cases)
            EXPECT_EQ(FatChainToRuns(w, f.table, c.first), c.runs) << int(w) << " " << c.first;

        ClusterRunList *list = NewClusterRunList(2);
        ASSERT_EQ(FatChainToRuns(w, f.table, 5, list, 2), 2u);
        EXPECT_EQ(list->runCount, 2u);
        EXPECT_EQ(list->totalClusters, 5u);
        EXPECT_EQ(list->runs()[0], (ClusterRun{3, 5}));
        EXPECT_EQ(list->runs()[1], (ClusterRun{2, 10}));
        list->runCount = 0;
        EXPECT_EQ(FatChainToRuns(w, f.table, 5, list, 1), 0u);  // no room: untouched
        EXPECT_EQ(list->runCount, 0u);
        FreeClusterRunList(list);

        // Damaged chains are not freed or resized; the table stays as it was.
        const std::vector<uint8_t> before = f.bytes;
        for (uint32_t first : {14u, 17u, 19u, 21u, 23u}) {
            EXPECT_FALSE(FatFreeChain(w, f.table, first));
            EXPECT_FALSE(FatSetChainLength(w, f.table, first, 1));
            EXPECT_FALSE(FatSetChainLength(w, f.table, first, 8));
        }
        EXPECT_EQ(f.bytes, before);
    }
}

TEST(FatTable, AllocationStaysBelowTheVolumesClusters)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 64, 20);  // clusters 20..63 exist in the FAT but not on the volume
        for (uint32_t c = 2; c < 18; ++c)
            f.Set(c, f.Eoc());
        EXPECT_EQ(FatFindFreeRun(w, f.table, 3), 0u);
        EXPECT_EQ(FatFindFreeRun(w, f.table, 2), 18u);
        const uint32_t first = FatAllocateChain(w, f.table, 2);
        EXPECT_EQ(first, 18u);
        EXPECT_EQ(FatAllocateChain(w, f.table, 1), 0u);
        EXPECT_FALSE(FatLinkRange(w, f.table, 19, 1));
        EXPECT_EQ(FatCountFree(w, f.table, 20, 5), 0u);
        for (uint32_t c = 20; c < 64; ++c)
            EXPECT_EQ(f.Get(c), 0u);
    }
}

TEST(FatTable, AnEntryCountPastTheTablesBytesIsCutToThem)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 10, 1000);  // bytes for 10 entries only
        EXPECT_EQ(FatLimit(w, f.table), 10u);
        f.Chain({2, 3});
        f.Set(3, 12);
        EXPECT_EQ(FatChainToRuns(w, f.table, 2), 0u);
        EXPECT_FALSE(FatSetEntry(w, f.table, 10, 5));
        Fat g(w, 10, 1000);
        const uint32_t first = FatAllocateChain(w, g.table, 8);
        EXPECT_EQ(g.Walk(first), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(FatAllocateChain(w, g.table, 1), 0u);
        EXPECT_EQ(g.bytes.size(), Fat::FatBytes(w, 10));
    }
}

// On a FAT12 or FAT16 volume with the most clusters its width allows (4084 / 65524, so
// 4086 / 65526 entries), the clusters numbered 0xFF0-0xFF5 / 0xFFF0-0xFFF5 are ordinary
// clusters: a chain allocated there is read, cut, extended and freed like any other, with
// and without the free index.
TEST(FatTable, TheTopClustersOfAFullSizeFat12Or16AreOrdinary)
{
    const struct {
        FatWidth width;
        uint32_t entries;
    } sizes[] = {{FatWidth::Fat12, 4086}, {FatWidth::Fat16, 65526}};
    for (const auto &size : sizes) {
        for (bool indexed : {false, true}) {
            const FatWidth w = size.width;
            SCOPED_TRACE(testing::Message() << int(w) << (indexed ? " indexed" : ""));
            Fat f(w, size.entries, size.entries);
            const uint32_t top = size.entries - 1;  // 0xFF5 / 0xFFF5
            ASSERT_EQ(FatLimit(w, f.table), size.entries);
            for (uint32_t c = 2; c + 10 <= top; ++c)
                f.Set(c, f.Eoc());
            FreeExtentIndex index = FatBuildFreeIndex(w, f.table);
            if (indexed)
                f.table.freeIndex = &index;

            const uint32_t first = FatAllocateChain(w, f.table, 10);
            ASSERT_EQ(first, top - 9);
            EXPECT_EQ(f.Get(top), f.Eoc());
            ClusterRunList *list = NewClusterRunList(1);
            ASSERT_EQ(FatChainToRuns(w, f.table, first, list, 1), 1u);
            EXPECT_EQ(list->runs()[0], (ClusterRun{10, top - 9}));
            FreeClusterRunList(list);
            EXPECT_EQ(FatAllocateChain(w, f.table, 1), 0u);  // full

            ASSERT_TRUE(FatSetChainLength(w, f.table, first, 4));
            for (uint32_t c = top - 5; c <= top; ++c)
                EXPECT_EQ(f.Get(c), 0u) << c;
            ASSERT_TRUE(FatSetChainLength(w, f.table, first, 10));
            EXPECT_EQ(f.Walk(first).back(), top);
            EXPECT_EQ(FatChainToRuns(w, f.table, first), 1u);

            // A chain that jumps into the top and back down.
            ASSERT_TRUE(FatFreeChain(w, f.table, first));
            f.Chain({top - 1, top, top - 9});
            EXPECT_EQ(FatChainToRuns(w, f.table, top - 1), 2u);
            ASSERT_TRUE(FatFreeChain(w, f.table, top - 1));
            EXPECT_EQ(FatFindFreeRun(w, f.table, 10), top - 9);
            if (indexed) {
                EXPECT_EQ(index.Extents(), FatBuildFreeIndex(w, f.table).Extents());
            }
        }
    }
}

// A FAT whose bytes and entry count reach past the width's highest cluster number (0xFF5,
// 0xFFF5): the reserved value after it, the bad-cluster mark and the end values are never
// handed out or followed as clusters.
TEST(FatTable, ValuesFromTheReservedOneUpAreNeverClusters)
{
    const struct {
        FatWidth width;
        uint32_t entries;
    } sizes[] = {{FatWidth::Fat12, 4096}, {FatWidth::Fat16, 65536}};
    for (const auto &size : sizes) {
        const FatWidth w = size.width;
        SCOPED_TRACE(int(w));
        const uint32_t reserved = FatEndThreshold(w) - 1;  // 0xFF6 / 0xFFF6
        Fat f(w, size.entries, size.entries);
        EXPECT_EQ(FatLimit(w, f.table), reserved);
        for (uint32_t c = 2; c + 6 < reserved; ++c)
            f.Set(c, f.Eoc());
        const uint32_t first = FatAllocateChain(w, f.table, 6);
        EXPECT_EQ(first, reserved - 6);
        EXPECT_EQ(f.Walk(first).back(), reserved - 1);
        EXPECT_EQ(FatAllocateChain(w, f.table, 1), 0u);
        EXPECT_EQ(FatCountFree(w, f.table, reserved, 1), 0u);
        for (uint32_t c = reserved; c < size.entries; ++c)
            EXPECT_EQ(f.Get(c), 0u) << c;
        f.Set(reserved - 1, reserved);  // a link to the reserved value breaks the chain
        EXPECT_EQ(FatChainToRuns(w, f.table, first), 0u);
    }
}

// Many files on a large, fragmented FAT go through the index: every chain stays sound and
// no two chains share a cluster.
TEST(FatTable, ManyAllocationsOnALargeFragmentedFat)
{
    const uint32_t entries = 1u << 20;
    Fat f(FatWidth::Fat32, entries, entries);
    for (uint32_t c = 2; c < entries / 2; c += 2)
        f.Set(c, f.Eoc());  // the first half: every other cluster in use
    FreeExtentIndex index = FatBuildFreeIndex(FatWidth::Fat32, f.table);
    f.table.freeIndex = &index;
    std::mt19937 rng(99);
    std::vector<uint32_t> chains;
    uint64_t clusters = 0;
    for (int i = 0; i < 10000; ++i) {
        const uint32_t n = 1 + rng() % 8;
        const uint32_t first = FatAllocateChain(FatWidth::Fat32, f.table, n);
        ASSERT_NE(first, 0u);
        chains.push_back(first);
        clusters += n;
        if (i % 10 == 9) {
            const size_t k = rng() % chains.size();
            ASSERT_TRUE(FatSetChainLength(FatWidth::Fat32, f.table, chains[k], 1 + rng() % 12));
        }
    }
    std::vector<uint8_t> owner(entries, 0);
    for (uint32_t first : chains) {
        ClusterRunList *list = NewClusterRunList(64);
        ASSERT_GT(FatChainToRuns(FatWidth::Fat32, f.table, first, list, 64), 0u);
        for (uint32_t r = 0; r < list->runCount; ++r)
            for (uint64_t c = 0; c < list->runs()[r].length; ++c)
                ASSERT_EQ(owner[list->runs()[r].firstCluster + c]++, 0) << "cross-linked";
        FreeClusterRunList(list);
    }
    // Single-cluster pieces filled the holes of the first half from the bottom.
    EXPECT_NE(f.Get(3), 0u);
    EXPECT_EQ(index.Extents(), FatBuildFreeIndex(FatWidth::Fat32, f.table).Extents());
}

TEST(FatTable, AllocateChainPiecesAndFailure)
{
    for (FatWidth w : kWidths) {
        // Holes of 4 (3..6) and 7 (10..16): 7 from the second hole, then 3 from the first.
        Fat f(w, 20, 20);
        for (uint32_t c = 2; c < 20; ++c)
            if (!(c >= 3 && c <= 6) && !(c >= 10 && c <= 16))
                f.Set(c, f.Eoc());
        const uint32_t first = FatAllocateChain(w, f.table, 10);
        EXPECT_EQ(f.Walk(first), (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 3, 4, 5}));

        // Exactly n free clusters scattered singly: one chain through them in order.
        Fat s(w, 20, 20);
        for (uint32_t c = 2; c < 20; ++c)
            if (c % 3 != 0)
                s.Set(c, s.Eoc());
        EXPECT_EQ(s.Walk(FatAllocateChain(w, s.table, 6)), (std::vector<uint32_t>{3, 6, 9, 12, 15, 18}));

        // Full table, too large a request, or 0: nothing changes.
        const std::vector<uint8_t> full = s.bytes;
        EXPECT_EQ(FatAllocateChain(w, s.table, 1), 0u);
        EXPECT_EQ(s.bytes, full);
        Fat p(w, 20, 20);
        p.Set(7, p.Eoc());
        const std::vector<uint8_t> before = p.bytes;
        EXPECT_EQ(FatAllocateChain(w, p.table, 18), 0u);  // 17 free: fails after taking all
        EXPECT_EQ(p.bytes, before);
        EXPECT_EQ(FatAllocateChain(w, p.table, 0), 0u);
        EXPECT_EQ(p.bytes, before);
    }
}

TEST(FatTable, SetChainLength)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 30, 30);
        f.Chain({2, 3, 4});
        f.Set(4, FatEndThreshold(w) + 3);  // an unusual end value, rewritten as the standard one
        Fat same = f;
        ASSERT_TRUE(FatSetChainLength(w, same.table, 2, 3));
        EXPECT_EQ(same.Get(4), f.Eoc());
        same.Set(4, FatEndThreshold(w) + 3);
        EXPECT_EQ(same.bytes, f.bytes);

        Fat shorter = f;
        ASSERT_TRUE(FatSetChainLength(w, shorter.table, 2, 1));
        EXPECT_EQ(shorter.Walk(2), (std::vector<uint32_t>{2}));
        EXPECT_EQ(shorter.Get(3), 0u);
        EXPECT_EQ(shorter.Get(4), 0u);

        Fat longer = f;  // the clusters after the last one are free: used first
        ASSERT_TRUE(FatSetChainLength(w, longer.table, 2, 6));
        EXPECT_EQ(longer.Walk(2), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));

        Fat blocked = f;  // cluster 5 taken: the extension goes to the first fit
        blocked.Set(5, blocked.Eoc());
        ASSERT_TRUE(FatSetChainLength(w, blocked.table, 2, 5));
        EXPECT_EQ(blocked.Walk(2), (std::vector<uint32_t>{2, 3, 4, 6, 7}));

        Fat noRoom = f;
        const std::vector<uint8_t> before = noRoom.bytes;
        EXPECT_FALSE(FatSetChainLength(w, noRoom.table, 2, 40));
        EXPECT_EQ(noRoom.bytes, before);
        EXPECT_FALSE(FatSetChainLength(w, noRoom.table, 2, 0));
    }
}

// The index holds exactly the free clusters 2 .. limit - 1: zero entries 0 and 1 and free
// slack past the volume's clusters are not offered.
TEST(FatTable, FreeIndexCoversOnlyValidClusters)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 40, 30);
        f.Set(0, 0);
        f.Set(1, 0);
        f.Chain({4, 5, 13});
        f.Set(29, f.Eoc());
        const FreeExtentIndex index = FatBuildFreeIndex(w, f.table);
        ASSERT_TRUE(index.usable());
        EXPECT_EQ(index.limit(), 30u);
        EXPECT_EQ(index.Extents(), (std::vector<ClusterRun>{{2, 2}, {7, 6}, {15, 14}})) << int(w);
    }
}

// Clearing the reserved entries 0 and 1 does not offer them as free clusters.
TEST(FatTable, ReservedEntriesNeverEnterTheIndex)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 20, 20);
        for (uint32_t c = 0; c < 10; ++c)
            f.Set(c, f.Eoc());
        FreeExtentIndex index = FatBuildFreeIndex(w, f.table);
        f.table.freeIndex = &index;
        f.Set(0, 0);
        f.Set(1, 0);
        EXPECT_EQ(FatFindFreeRun(w, f.table, 1), 10u) << int(w);
        EXPECT_EQ(FatAllocateChain(w, f.table, 2), 10u) << int(w);
        EXPECT_EQ(index.Extents(), FatBuildFreeIndex(w, f.table).Extents()) << int(w);
    }
}

// Linking no clusters inside a free run leaves the run whole in the index.
TEST(FatTable, EmptyLinkKeepsTheFreeRunWhole)
{
    for (FatWidth w : kWidths) {
        Fat f(w, 20, 20);
        FreeExtentIndex index = FatBuildFreeIndex(w, f.table);
        f.table.freeIndex = &index;
        ASSERT_TRUE(FatLinkRange(w, f.table, 8, 0));
        EXPECT_EQ(FatFindFreeRun(w, f.table, 18), 2u) << int(w);
        EXPECT_EQ(FatCountFree(w, f.table, 5, 10), 10u) << int(w);
    }
}

// Straight from the rules, scanning the table for every piece size: the reference the
// indexed allocator must match cluster for cluster.
struct Reference {
    FatWidth w;
    FatTable *t;
    uint32_t limit() const { return FatLimit(w, *t); }
    uint32_t Get(uint32_t n) const { return FatGetEntry(w, *t, n); }
    uint32_t CountFree(uint32_t c, uint32_t n) const
    {
        uint32_t k = 0;
        while (k < n && c + k < limit() && Get(c + k) == 0)
            ++k;
        return k;
    }
    uint32_t FindFreeRun(uint32_t n) const
    {
        for (uint32_t c = 2; c < limit();) {
            if (Get(c) != 0) {
                ++c;
                continue;
            }
            if (c + n > limit())
                return 0;
            uint32_t k = CountFree(c, n);
            if (k == n)
                return c;
            c += k;
        }
        return 0;
    }
    uint32_t Allocate(uint32_t n)
    {
        uint32_t first = 0, prevLast = 0, want = n;
        while (n > 0) {
            uint32_t c = 0;
            while (want > 0 && (c = FindFreeRun(want)) == 0)
                --want;
            if (want == 0) {
                FatFreeChain(w, *t, first);
                return 0;
            }
            for (uint32_t i = 0; i + 1 < want; ++i)
                FatSetEntry(w, *t, c + i, c + i + 1);
            FatSetEntry(w, *t, c + want - 1, FatEndOfChain(w));
            if (first == 0)
                first = c;
            else
                FatSetEntry(w, *t, prevLast, c);
            prevLast = c + want - 1;
            n -= want;
            want = n;
        }
        return first;
    }
};

TEST(FatTable, IndexedAllocationMatchesTheReference)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 150; ++round) {
        const FatWidth w = kWidths[round % 3];
        const uint32_t entries = 20 + rng() % 300;
        const uint32_t entryCount = entries - rng() % 12;
        Fat ref(w, entries, entryCount);
        for (uint32_t c = 2; c < entries; ++c)
            if (rng() % 100 < 45)
                ref.Set(c, ref.Eoc());
        Fat plain = ref, fast = ref;
        FreeExtentIndex index = FatBuildFreeIndex(w, fast.table);
        fast.table.freeIndex = &index;
        Reference reference{w, &ref.table};
        std::vector<uint32_t> chains;
        for (int step = 0; step < 40; ++step) {
            const uint32_t op = rng() % 4;
            if (op == 0 && !chains.empty()) {  // resize a chain
                const size_t i = rng() % chains.size();
                const uint32_t n = 1 + rng() % 25;
                const bool a = FatSetChainLength(w, plain.table, chains[i], n);
                ASSERT_EQ(a, FatSetChainLength(w, fast.table, chains[i], n));
                // The reference resize uses the same code over a plain scan.
                ASSERT_EQ(a, FatSetChainLength(w, ref.table, chains[i], n));
            } else if (op == 1 && !chains.empty()) {
                const size_t i = rng() % chains.size();
                ASSERT_TRUE(FatFreeChain(w, ref.table, chains[i]));
                ASSERT_TRUE(FatFreeChain(w, plain.table, chains[i]));
                ASSERT_TRUE(FatFreeChain(w, fast.table, chains[i]));
                chains.erase(chains.begin() + i);
            } else {
                const uint32_t n = rng() % 30;
                const uint32_t a = reference.Allocate(n);
                ASSERT_EQ(a, FatAllocateChain(w, plain.table, n)) << round << " " << step;
                ASSERT_EQ(a, FatAllocateChain(w, fast.table, n)) << round << " " << step;
                if (a != 0)
                    chains.push_back(a);
            }
            ASSERT_EQ(ref.bytes, plain.bytes) << round << " " << step;
            ASSERT_EQ(ref.bytes, fast.bytes) << round << " " << step;
        }
        EXPECT_EQ(index.Extents(), FatBuildFreeIndex(w, fast.table).Extents());
    }
}

}  // namespace
