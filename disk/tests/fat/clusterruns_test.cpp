/*
 * Checks that runs appended to a cluster list merge only where they touch on disk, and that
 * releasing a list clears the matching bits of an allocation bitmap. The tests build their lists
 * with AppendRuns, passing list and capacity together because appending can raise the capacity.
 * Appending leaves the header's totals alone, so a test that needs them sets them itself.
 */
#include "disk/fs/allocbitmap.h"
#include "disk/fs/clusterruns.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ListOwner {
    ClusterRunList *list;
    uint32_t capacity;
    explicit ListOwner(uint32_t cap) : list(NewClusterRunList(cap)), capacity(cap) {}
    // A failed ASSERT returns from the test at once, so freeing is left to the destructor.
    ~ListOwner() { FreeClusterRunList(list); }
    std::vector<ClusterRun> Runs() const
    {
        return std::vector<ClusterRun>(list->runs(), list->runs() + list->runCount);
    }
};

TEST(ClusterRuns, AppendMergesOnlyContiguousRealRuns)
{
    const uint64_t S = kSparseCluster;
    // Runs are {length, first cluster}: 10 clusters from 90 end at 99, so a run at 100 extends
    // them to 15, while one at 101 leaves a gap.
    struct Case {
        std::vector<ClusterRun> first, second, expected;
    } cases[] = {
        {{{10, 90}}, {{5, 100}}, {{15, 90}}},
        {{{10, 90}}, {{5, 101}}, {{10, 90}, {5, 101}}},
        {{{10, 90}}, {{5, 100}, {3, 105}}, {{15, 90}, {3, 105}}},  // only the first new run merges
        {{{4, S}}, {{5, 100}}, {{4, S}, {5, 100}}},
        {{{4, S}}, {{5, S}}, {{4, S}, {5, S}}},
        {{{4, 0}}, {{5, S}}, {{4, 0}, {5, S}}},
        {{}, {{5, 7}}, {{5, 7}}},
    };
    for (const auto &c : cases) {
        ListOwner o(2);
        ASSERT_NE(o.list, nullptr);
        o.list->totalClusters = 1234;
        o.list->dataSize = 99;
        ASSERT_TRUE(AppendRuns(o.list, o.capacity, c.first.data(), uint32_t(c.first.size())));
        ASSERT_TRUE(AppendRuns(o.list, o.capacity, c.second.data(), uint32_t(c.second.size())));
        EXPECT_EQ(o.Runs(), c.expected);
        EXPECT_EQ(o.list->totalClusters, 1234u);
        EXPECT_EQ(o.list->dataSize, 99u);
    }
}

TEST(ClusterRuns, AppendGrowsAndKeepsRuns)
{
    ListOwner o(1);
    std::vector<ClusterRun> expected;
    for (uint64_t i = 0; i < 100; ++i) {
        ClusterRun r{1 + i % 3, i * 10};
        expected.push_back(r);
        ASSERT_TRUE(AppendRuns(o.list, o.capacity, &r, 1));
        EXPECT_GT(o.capacity, o.list->runCount);
    }
    EXPECT_EQ(o.Runs(), expected);
    // Lengths repeat 1, 2, 3: 33 rounds of 6 plus a last 1 give 199. Starts 10 apart keep
    // neighbours from merging.
    EXPECT_EQ(SumRunLengths(o.list), 199u);
    ClusterRunList *nullList = nullptr;
    uint32_t cap = 0;
    EXPECT_FALSE(AppendRuns(nullList, cap, expected.data(), 1));
}

TEST(ClusterRuns, ReleaseClearsRealRunsInsideTheBitmap)
{
    ListOwner o(4);
    ClusterRun runs[] = {{3, 2}, {2, kSparseCluster}, {2, 12}};
    ASSERT_TRUE(AppendRuns(o.list, o.capacity, runs, 3));

    std::vector<uint8_t> bitmap(2, 0xFF);
    EXPECT_TRUE(ReleaseRunsInBitmap(o.list, bitmap.data(), 16));  // total 0: nothing
    EXPECT_EQ(bitmap, (std::vector<uint8_t>{0xFF, 0xFF}));

    // 3 + 2 + 2: the sparse run counts towards the total although it owns no bits.
    o.list->totalClusters = 7;
    EXPECT_TRUE(ReleaseRunsInBitmap(o.list, bitmap.data(), 16));
    // Clusters 2-4 are mask 0x1C in byte 0, clusters 12-13 mask 0x30 in byte 1.
    EXPECT_EQ(bitmap, (std::vector<uint8_t>{0xE3, 0xCF}));

    // A run reaching past the bitmap clears nothing at all.
    std::vector<uint8_t> full(2, 0xFF);
    // Covers clusters 13-16, one past the 16 bits. The earlier runs would fit, so clearing before
    // checking the whole list would show.
    ClusterRun beyond{4, 13};
    ASSERT_TRUE(AppendRuns(o.list, o.capacity, &beyond, 1));
    EXPECT_FALSE(ReleaseRunsInBitmap(o.list, full.data(), 16));
    EXPECT_EQ(full, (std::vector<uint8_t>{0xFF, 0xFF}));
}

}  // namespace
