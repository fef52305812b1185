/*
 * Tests the conversion between NTFS mapping pairs and cluster run lists in both directions, down
 * to the signed little-endian numbers they are made of. A pair starts with a byte whose low half
 * gives the size of the length field and whose high half gives the size of the offset field; the
 * offset is relative to the LCN of the last run that had one. Decoding is done in two calls, one
 * that counts without a list and one that fills a list of that capacity. Both directions return 0
 * on refusal, and a refused decode must leave the counts of the list as they were.
 */
#include "disk/fs/ntfsmappingpairs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Runs = std::vector<ClusterRun>;
// Stands in the LCN place of a run that has no clusters on disk. Runs are written as {length,
// LCN}.
constexpr uint64_t S = kSparseCluster;

// Owns one run list and frees it on destruction. Copying is deleted because two owners would free
// the same list.
struct ListOwner {
    ClusterRunList *list;
    uint32_t capacity;
    explicit ListOwner(uint32_t cap) : list(NewClusterRunList(cap)), capacity(cap) {}
    // Leaves null in the source, whose destructor then passes null to FreeClusterRunList.
    ListOwner(ListOwner &&o) noexcept : list(o.list), capacity(o.capacity) { o.list = nullptr; }
    ListOwner(const ListOwner &) = delete;
    ~ListOwner() { FreeClusterRunList(list); }
    Runs Get() const { return Runs(list->runs(), list->runs() + list->runCount); }
};

// Asks for one slot more than there are runs, so an empty input still gets a nonzero capacity.
// Only the runs and runCount are filled in, not totalClusters.
ListOwner FromRuns(const Runs &runs)
{
    ListOwner o(uint32_t(runs.size()) + 1);
    for (const ClusterRun &r : runs)
        o.list->runs()[o.list->runCount++] = r;
    return o;
}

// Counts, then decodes into a list of exactly that size; empty on failure.
Runs Decode(const Bytes &b, uint64_t lowest, uint64_t highest, uint64_t clusters)
{
    const uint32_t n =
        DecodeMappingPairs(nullptr, 0, b.data(), uint32_t(b.size()), lowest, highest, clusters);
    if (n == 0)
        return {};
    ListOwner o(n);
    EXPECT_EQ(DecodeMappingPairs(o.list, n, b.data(), uint32_t(b.size()), lowest, highest, clusters), n);
    // Both ends of the VCN range are inclusive, so 0 to 15 makes 16 clusters.
    EXPECT_EQ(o.list->totalClusters, highest + 1 - lowest);
    return o.Get();
}

// The top bit of the last byte is the sign: {0x80} is -128, but {0x80, 0x00} is 128. Bytes 0x22,
// 0xFC form 0xFC22, which is 64546 - 65536 = -990. No bytes at all read as -1, which as a length
// is not positive.
TEST(NtfsMappingPairs, ReadSignedLE)
{
    struct Case {
        Bytes bytes;
        int64_t expected;
    } cases[] = {
        {{}, -1},
        {{0x10}, 16},
        {{0x80}, -128},
        {{0x80, 0x00}, 128},
        {{0x7F, 0xFF}, -129},
        {{0x22, 0xFC}, -990},
        {{0xE8, 0x03}, 1000},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, INT64_MIN},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, INT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReadSignedLE(c.bytes.data(), uint32_t(c.bytes.size())), c.expected);
}

TEST(NtfsMappingPairs, EncodeSignedLEIsShortestTwosComplement)
{
    struct Case {
        int64_t value;
        Bytes expected;
    } cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {127, {0x7F}},
        {128, {0x80, 0x00}},
        {255, {0xFF, 0x00}},
        {-1, {0xFF}},
        {-128, {0x80}},
        {-129, {0x7F, 0xFF}},
        {-990, {0x22, 0xFC}},
        {INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case &c : cases) {
        uint8_t out[8];
        const uint32_t n = EncodeSignedLE(c.value, out);
        EXPECT_EQ(Bytes(out, out + n), c.expected) << c.value;
    }
    // Every boundary value reads back, and one byte fewer would not.
    for (int bit = 0; bit < 63; ++bit) {
        for (int64_t base : {int64_t(1) << bit, -(int64_t(1) << bit)}) {
            for (int64_t v : {base - 1, base, base + 1}) {
                uint8_t out[8];
                const uint32_t n = EncodeSignedLE(v, out);
                ASSERT_EQ(ReadSignedLE(out, n), v);
                // One-byte values are left out since zero bytes read as -1, which would equal the
                // value when v is -1.
                if (n > 1) {
                    EXPECT_NE(ReadSignedLE(out, n - 1), v) << v;
                }
            }
        }
    }
}

// In the sparse case 0x21 announces one length byte and two offset bytes, giving 4 clusters at
// 100. 0x01 has no offset field, so 5 clusters are a hole, and the next offset of 10 still counts
// from 100 to give 110. In the negative case 1000 - 990 gives 10.
TEST(NtfsMappingPairs, DecodesValidSequences)
{
    struct Case {
        const char *what;
        Bytes bytes;
        uint64_t lowest, highest, clusters;
        Runs expected;
    } cases[] = {
        {"one run, bytes after the end ignored", {0x21, 0x10, 0x10, 0x00, 0x00}, 0, 15, 100, {{16, 16}}},
        {"run ending at the last cluster", {0x11, 0x10, 0x10, 0x00}, 0, 15, 32, {{16, 16}}},
        {"sparse run keeps the LCN",
         {0x21, 0x04, 0x64, 0x00, 0x01, 0x05, 0x21, 0x03, 0x0A, 0x00, 0x00},
         0,
         11,
         1000,
         {{4, 100}, {5, S}, {3, 110}}},
        {"negative offset",
         {0x21, 0x08, 0xE8, 0x03, 0x21, 0x04, 0x22, 0xFC, 0x00},
         0,
         11,
         2000,
         {{8, 1000}, {4, 10}}},
        {"later extent", {0x11, 0x10, 0x05, 0x00}, 16, 31, 100, {{16, 5}}},
        {"sparse only, no volume needed", {0x01, 0x10, 0x00}, 0, 15, 0, {{16, S}}},
        {"wide fields", {0x32, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00}, 0, 255, 0x200000, {{256, 0x100000}}},
        {"8-byte length", {0x18, 1, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x00}, 0, 0, 100, {{1, 7}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(c.bytes, c.lowest, c.highest, c.clusters), c.expected) << c.what;
}

// Each case breaks one rule. A negative LCN comes from 5 - 6 = -1, and a run of 16 at 16 needs 32
// clusters where the volume has 31. In the overflow case the second offset is added to an LCN that
// is already INT64_MAX. With a lowest VCN of ~0 - 15 the range still counts 16 clusters and
// matches the run, so the count alone would not reveal it.
TEST(NtfsMappingPairs, RejectsInconsistentSequences)
{
    struct Case {
        const char *what;
        Bytes bytes;
        uint64_t lowest, highest, clusters;
    } cases[] = {
        {"no bytes", {}, 0, 15, 100},
        {"no end byte", {0x21, 0x10, 0x10}, 0, 15, 100},
        {"pair cut by the end", {0x21, 0x10}, 0, 15, 100},
        {"offset cut by the end", {0x31, 0x10, 0x10, 0x00}, 0, 15, 100},
        {"length size 0", {0x20, 0x10, 0x10, 0x00}, 0, 15, 100},
        {"length size 9", {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, 0, 0, 100},
        {"offset size 9", {0x91, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}, 0, 0, 100},
        {"length 0", {0x11, 0x00, 0x05, 0x00}, 0, 15, 100},
        {"negative length", {0x11, 0xF0, 0x05, 0x00}, 0, 15, 100},
        {"negative LCN", {0x11, 0x10, 0x05, 0x11, 0x01, 0xFA, 0x00}, 0, 16, 100},
        {"run past the volume", {0x11, 0x10, 0x10, 0x00}, 0, 15, 31},
        {"LCN past the volume", {0x21, 0x01, 0x00, 0x01, 0x00}, 0, 0, 100},
        {"LCN overflow",
         {0x81, 1,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81,
          1,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},
         0,
         1,
         ~0ull},
        {"runs beyond highest VCN", {0x11, 0x20, 0x05, 0x00}, 0, 15, 100},
        {"runs short of highest VCN", {0x11, 0x10, 0x05, 0x00}, 0, 16, 100},
        {"highest below lowest", {0x00}, 5, 4, 100},
        {"highest VCN -1", {0x11, 0x10, 0x05, 0x00}, 0, ~0ull, 100},
        {"lowest VCN negative", {0x11, 0x10, 0x05, 0x00}, ~0ull - 15, ~0ull, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeMappingPairs(nullptr, 0, c.bytes.data(), uint32_t(c.bytes.size()), c.lowest,
                                     c.highest, c.clusters),
                  0u);
        // With a list: nothing becomes visible.
        ListOwner o(8);
        o.list->runs()[0] = {3, 3};
        o.list->runCount = 1;
        o.list->totalClusters = 3;
        EXPECT_EQ(DecodeMappingPairs(o.list, 8, c.bytes.data(), uint32_t(c.bytes.size()), c.lowest, c.highest,
                                     c.clusters),
                  0u);
        EXPECT_EQ(o.list->runCount, 1u);
        EXPECT_EQ(o.list->totalClusters, 3u);
    }
}

// The pairs hold 4 clusters at 16 and a hole of 2, which fill VCN 5 to 10 behind the 5 clusters
// already present. The result is 2, the runs added and not the 3 in the list. The first offset
// counts from 0, not from the existing run at 500, so that extents can be decoded one after
// another into one list.
TEST(NtfsMappingPairs, DecodeAppendsBehindExistingRunsWithinCapacity)
{
    const Bytes b = {0x11, 0x04, 0x10, 0x01, 0x02, 0x00};
    ListOwner o(3);
    o.list->runs()[0] = {5, 500};
    o.list->runCount = 1;
    o.list->totalClusters = 5;
    o.list->dataSize = 77;
    EXPECT_EQ(DecodeMappingPairs(o.list, 3, b.data(), uint32_t(b.size()), 5, 10, 1000), 2u);
    EXPECT_EQ(o.Get(), (Runs{{5, 500}, {4, 16}, {2, S}}));
    EXPECT_EQ(o.list->totalClusters, 11u);
    EXPECT_EQ(o.list->dataSize, 77u);
    // No room for two more runs behind three.
    EXPECT_EQ(DecodeMappingPairs(o.list, o.capacity, b.data(), uint32_t(b.size()), 5, 10, 1000), 0u);
    EXPECT_EQ(o.list->runCount, 3u);
}

// Fields are as short as their sign allows: length 128 takes 0x80, 0x00 since 0x80 alone would be
// negative, and offset 200 takes two bytes for the same reason. LCN 0 still gets an offset byte,
// because a pair without one means a hole.
TEST(NtfsMappingPairs, EncodesRuns)
{
    struct Case {
        Runs runs;
        Bytes expected;
    } cases[] = {
        {{}, {0x00}},
        {{{16, 16}}, {0x11, 0x10, 0x10, 0x00}},
        {{{8, 1000}, {4, 10}}, {0x21, 0x08, 0xE8, 0x03, 0x21, 0x04, 0x22, 0xFC, 0x00}},
        {{{4, 100}, {5, S}, {3, 110}}, {0x11, 0x04, 0x64, 0x01, 0x05, 0x11, 0x03, 0x0A, 0x00}},
        {{{128, 0}}, {0x12, 0x80, 0x00, 0x00, 0x00}},
        {{{5, S}, {1, 200}}, {0x01, 0x05, 0x21, 0x01, 0xC8, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        ListOwner o = FromRuns(c.runs);
        uint8_t out[64];
        const uint32_t n = EncodeMappingPairs(o.list, out, sizeof out);
        EXPECT_EQ(Bytes(out, out + n), c.expected);
        // A null buffer asks for the size needed, whereas a real buffer with capacity 0 is
        // refused.
        EXPECT_EQ(EncodeMappingPairs(o.list, nullptr, 0), n);
        // Every smaller buffer is refused.
        for (uint32_t cap = 0; cap < n; ++cap)
            EXPECT_EQ(EncodeMappingPairs(o.list, out, cap), 0u) << cap;
    }
}

// Mixes field sizes, holes and large steps in both directions; the second run lies far below the
// first, so its offset is a wide negative number. The volume size passed to Decode is above the
// end of each run, so the volume check does not interfere.
TEST(NtfsMappingPairs, EncodeRoundTripsThroughDecode)
{
    const Runs runs = {{1, 0x123456789AULL}, {0x10000, 3}, {7, S}, {300, 0x7FFFFFFF},
                       {2, 0x80000000},      {1, 1},       {9, S}, {0x1000000, 0x100000}};
    ListOwner o = FromRuns(runs);
    uint64_t total = 0;
    for (const ClusterRun &r : runs)
        total += r.length;
    Bytes out(256);
    const uint32_t n = EncodeMappingPairs(o.list, out.data(), uint32_t(out.size()));
    ASSERT_GT(n, 0u);
    out.resize(n);
    EXPECT_EQ(Decode(out, 0, total - 1, 0x200000000000ull), runs);
}

// Refused are a zero length, also for a hole, and a length or LCN of 2^63, which would read back
// as negative from a signed 8-byte field.
TEST(NtfsMappingPairs, EncodeRefusesRunsThatCannotDecode)
{
    const Runs bad[] = {{{0, 10}}, {{4, 10}, {0, S}}, {{1ull << 63, 10}}, {{4, 0x8000000000000000ull}}};
    for (const Runs &runs : bad) {
        ListOwner o = FromRuns(runs);
        uint8_t out[64];
        EXPECT_EQ(EncodeMappingPairs(o.list, out, sizeof out), 0u);
    }
}

}  // namespace
