// The DATA rebuild on records built here: the unnamed DATA alone is replaced, at its sorted
// place, other attributes and their ids kept; no room or an attribute list changes nothing.
#include "ntfsimage.h"

#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsmappingpairs.h"

namespace ntfsvolumetest {
namespace {

// Helpers build a small NTFS file record in memory, run the rebuild on it and walk the result, so
// attribute order, ids and bytes can be compared with numbers worked out by hand. MakeRecord lays
// out the record, Runs supplies the clusters the new DATA maps, and Walk lists what the record
// holds afterwards. The later tests use plain buffers for attribute values and the cluster bitmap;
// the byte run test alone opens a file, through ImageVolume. Record offsets in the tests are raw
// NTFS header positions.
constexpr uint32_t kRecord = 1024;

// A record with the given resident attributes {type, name length, value length} in order.
struct Attr {
    uint32_t type;
    // Counts UTF-16 characters, so the name takes twice as many bytes in the record.
    uint8_t nameLength;
    uint32_t valueLength;
};

// Builds the record front to back, numbering attributes from 0 in the order given. Nothing sorts
// them or checks their total size, so the caller must list them in type order and keep them within
// kRecord.
std::vector<uint8_t> MakeRecord(const std::vector<Attr> &attrs)
{
    std::vector<uint8_t> r(kRecord, 0);
    memcpy(r.data(), "FILE", 4);
    // The update sequence array starts at byte 48 with three 16-bit words, one number plus one per
    // 512-byte stride. It ends at 54, which rounded up to 8 gives the first attribute offset, 56.
    NtfsPut16(&r[4], 48);
    NtfsPut16(&r[6], 3);
    NtfsPut16(&r[16], 1);
    NtfsPut16(&r[20], 56);
    NtfsPut16(&r[22], 1);
    NtfsPut32(&r[28], kRecord);
    uint32_t at = 56;
    uint16_t id = 0;
    for (const Attr &a : attrs) {
        const uint32_t nameOffset = 24;
        // Value and attribute length are both rounded up to 8. A one-letter name ends at 26, so
        // its value starts at 32; 20 value bytes then end at 52 and the attribute is 56 bytes
        // long.
        const uint32_t valueOffset = (nameOffset + 2 * a.nameLength + 7) & ~7u;
        const uint32_t length = (valueOffset + a.valueLength + 7) & ~7u;
        uint8_t *p = &r[at];
        NtfsPut32(p, a.type);
        NtfsPut32(p + 4, length);
        p[9] = a.nameLength;
        NtfsPut16(p + 10, uint16_t(nameOffset));
        NtfsPut16(p + 14, id++);
        NtfsPut32(p + 16, a.valueLength);
        NtfsPut16(p + 20, uint16_t(valueOffset));
        for (uint32_t i = 0; i < a.nameLength; ++i)
            NtfsPut16(p + nameOffset + 2 * i, uint16_t('s'));
        // The id was already incremented, so the first attribute is filled with 0x41, the next
        // with 0x42, which keeps neighbouring values distinguishable.
        memset(p + valueOffset, 0x40 + int(id), a.valueLength);
        at += length;
    }
    NtfsPut32(&r[at], kNtfsAttrEnd);
    // The bytes in use include the end marker and its padding to 8 bytes.
    NtfsPut32(&r[24], at + 8);
    // The next free attribute id; the rebuild takes the new DATA's id from here.
    NtfsPut16(&r[40], id);
    return r;
}

struct Seen {
    uint32_t type;
    uint8_t nameLength;
    uint16_t id;
    bool nonResident;
};

// NextAttribute starts from offset 0 and gives 0 again after the last attribute. A failed step
// also ends the loop, so callers check the number of entries to notice a walk that stopped early.
std::vector<Seen> Walk(const uint8_t *r)
{
    std::vector<Seen> out;
    uint32_t offset = 0;
    while (NextAttribute(r, kRecord, &offset) && offset)
        out.push_back({AttributeType(r + offset), r[offset + 9], NtfsGet16(r + offset + 14),
                       AttributeIsNonResident(r + offset)});
    return out;
}

// Each run is {length, first cluster}. The list has room for exactly the runs given, and the
// caller frees it.
ClusterRunList *Runs(std::initializer_list<ClusterRun> runs)
{
    ClusterRunList *list = NewClusterRunList(uint32_t(runs.size()));
    for (const ClusterRun &r : runs)
        list->runs()[list->runCount++] = r;
    list->totalClusters = SumRunLengths(list);
    return list;
}

TEST(Rebuild, ReplacesOnlyTheUnnamedDataInPlace)
{
    std::vector<uint8_t> record =
        MakeRecord({{0x10, 0, 48}, {0x30, 0, 90}, {0x80, 0, 10}, {0x80, 1, 20}, {0xE0, 0, 16}});
    NtfsRecordSet set;
    memset(&set, 0, sizeof set);
    // The set only points at the vector's bytes, so rebuilds edit record directly and the vector
    // must not be resized meanwhile. The zeroed set also means no attribute list.
    set.base.record = record.data();
    ClusterRunList *list = Runs({{3, 100}, {2, kSparseCluster}, {4, 300}});
    ASSERT_EQ(RebuildDataAttribute(&set, 4096, kRecord, list, 9 * 4096 - 5), 0u);
    const std::vector<Seen> seen = Walk(record.data());
    ASSERT_EQ(seen.size(), 5u);
    const uint32_t types[] = {0x10, 0x30, 0x80, 0x80, 0xE0};
    // MakeRecord gave out ids 0 to 4. The old unnamed DATA had 2; its replacement takes the next
    // free id, 5, and the counter moves on to 6, while the named DATA keeps 3.
    const uint16_t ids[] = {0, 1, 5, 3, 4};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].type, types[i]) << i;
        EXPECT_EQ(seen[i].id, ids[i]) << i;
    }
    EXPECT_TRUE(seen[2].nonResident);
    EXPECT_EQ(seen[2].nameLength, 0);
    EXPECT_EQ(seen[3].nameLength, 1);
    EXPECT_EQ(NtfsGet16(&record[40]), 6);
    // The new attribute: sparse form with its sizes and runs.
    uint32_t offset = 0;
    ASSERT_TRUE(FindNonResidentAttribute(record.data(), kRecord, 0x80, 0, &offset));
    const uint8_t *a = &record[offset];
    // The runs cover 3 + 2 + 4 = 9 clusters, so the last VCN is 8 and the allocated size 9 * 4096.
    // The sparse form adds an 8-byte field at 64 for the clusters really held, 3 + 4 = 7, which
    // pushes the mapping pairs to 72.
    EXPECT_EQ(NtfsGet16(a + 12), 0x8000);
    EXPECT_EQ(NtfsGet16(a + 32), 72);
    EXPECT_EQ(NtfsGet64(a + 24), 8u);
    EXPECT_EQ(NtfsGet64(a + 40), 9u * 4096);
    EXPECT_EQ(NtfsGet64(a + 48), 9u * 4096 - 5);
    EXPECT_EQ(NtfsGet64(a + 56), 9u * 4096 - 5);
    EXPECT_EQ(NtfsGet64(a + 64), 7u * 4096);
    ClusterRunList *back = NewClusterRunList(8);
    ASSERT_EQ(DecodeMappingPairs(back, 8, a + 72, AttributeLength(a) - 72, 0, 8, 1000), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(back->runs()[i], list->runs()[i]);
    FreeClusterRunList(back);

    // A plain list takes the 64-byte form; an empty one no clusters.
    ClusterRunList *plain = Runs({{2, 50}});
    // This rebuild starts from the non-resident DATA left by the previous one, so replacing that
    // form is covered too.
    ASSERT_EQ(RebuildDataAttribute(&set, 4096, kRecord, plain, 8000), 0u);
    ASSERT_TRUE(FindNonResidentAttribute(record.data(), kRecord, 0x80, 0, &offset));
    EXPECT_EQ(NtfsGet16(&record[offset + 12]), 0);
    EXPECT_EQ(NtfsGet16(&record[offset + 32]), 64);
    EXPECT_EQ(NtfsGet16(&record[offset + 10]), 64);
    EXPECT_EQ(Walk(record.data()).size(), 5u);
    ClusterRunList *empty = NewClusterRunList(1);
    ASSERT_EQ(RebuildDataAttribute(&set, 4096, kRecord, empty, 0), 0u);
    ASSERT_TRUE(FindNonResidentAttribute(record.data(), kRecord, 0x80, 0, &offset));
    // The last VCN is the cluster count minus one, which for zero clusters wraps to all ones.
    EXPECT_EQ(NtfsGet64(&record[offset + 24]), ~0ull);
    EXPECT_EQ(NtfsGet64(&record[offset + 40]), 0u);
    EXPECT_TRUE(CheckNonResidentSizes(&record[offset]));
    FreeClusterRunList(empty);
    FreeClusterRunList(plain);
    FreeClusterRunList(list);
}

TEST(Rebuild, NoRoomOrAnAttributeListChangesNothing)
{
    // A resident DATA of 700 bytes leaves no room for 400 runs' mapping pairs.
    std::vector<uint8_t> record = MakeRecord({{0x10, 0, 48}, {0x30, 0, 90}, {0x80, 0, 700}});
    const std::vector<uint8_t> before = record;
    NtfsRecordSet set;
    memset(&set, 0, sizeof set);
    set.base.record = record.data();
    ClusterRunList *list = NewClusterRunList(400);
    for (uint32_t i = 0; i < 400; ++i)
        list->runs()[list->runCount++] = {1, 1000 + 2 * i};
    list->totalClusters = 400;
    EXPECT_EQ(RebuildDataAttribute(&set, 4096, kRecord, list, 400 * 4096), 1u);
    EXPECT_TRUE(record == before);
    set.hasAttributeList = 1;
    // A single run would fit, so this refusal comes from the attribute list flag and has its own
    // error code.
    ClusterRunList *one = Runs({{1, 10}});
    EXPECT_EQ(RebuildDataAttribute(&set, 4096, kRecord, one, 100), 50u);
    EXPECT_TRUE(record == before);
    FreeClusterRunList(one);
    FreeClusterRunList(list);
}

// $FILE_NAME and $STANDARD_INFORMATION values: sizes, flags and times; short values and the
// name's bytes are left alone.
TEST(Rebuild, FileNameAndStandardInformationValues)
{
    FileInfo info{};
    info.size = 5000;
    info.allocatedSize = 8192;
    info.attributes = 0x20;
    info.creationTime = 1;
    info.secondTime = 2;
    info.thirdTime = 3;
    info.lastAccessTime = 4;
    // The fixed part is 66 bytes, with the name length in characters at 64 and the name from 66.
    // The 0xAB filling exposes writes into the name.
    std::vector<uint8_t> fn(66 + 2 * 5, 0xAB);
    fn[64] = 5;
    const std::vector<uint8_t> name(fn.begin() + 64, fn.end());
    EXPECT_TRUE(FileInfoToFileName(&info, fn.data(), uint32_t(fn.size())));
    EXPECT_EQ(NtfsGet64(&fn[48]), 5000u);
    EXPECT_EQ(NtfsGet64(&fn[40]), 8192u);
    EXPECT_EQ(NtfsGet32(&fn[56]), 0x20u);
    EXPECT_EQ(NtfsGet64(&fn[8]), 1u);
    EXPECT_EQ(NtfsGet64(&fn[32]), 4u);
    EXPECT_TRUE(std::equal(name.begin(), name.end(), fn.begin() + 64));
    // The result tells whether the value changed, so repeating the call with the same info gives
    // false.
    EXPECT_FALSE(FileInfoToFileName(&info, fn.data(), uint32_t(fn.size())));  // no change
    info.allocatedSize = 12288;  // the allocated size alone differs
    EXPECT_TRUE(FileInfoToFileName(&info, fn.data(), uint32_t(fn.size())));
    EXPECT_EQ(NtfsGet64(&fn[40]), 12288u);
    const std::vector<uint8_t> kept = fn;
    EXPECT_FALSE(FileInfoToFileName(&info, fn.data(), uint32_t(fn.size()) - 1));
    EXPECT_TRUE(fn == kept);

    std::vector<uint8_t> si(48, 0);
    EXPECT_TRUE(FileInfoToStandardInfo(&info, si.data(), 48));
    EXPECT_EQ(NtfsGet64(&si[0]), 1u);
    EXPECT_EQ(NtfsGet64(&si[16]), 3u);
    EXPECT_EQ(NtfsGet32(&si[32]), 0x20u);
    std::vector<uint8_t> shortSi(40, 0x11);
    // The 0x11 bytes differ from info, so false here is due to the short length, not to equal
    // values.
    EXPECT_FALSE(FileInfoToStandardInfo(&info, shortSi.data(), 40));
    EXPECT_TRUE(std::all_of(shortSi.begin(), shortSi.end(), [](uint8_t b) { return b == 0x11; }));
}

// Allocation like a sparse source: holes over whole target clusters stay holes, the rest
// (partial clusters at the holes' edges included) is claimed.
TEST(Rebuild, AllocationKeepsTheSourcesHoles)
{
    std::vector<uint8_t> bitmap(16, 0);
    bitmap[0] = 0x0F;  // clusters 0..3 in use
    ByteRunList *source = NewByteRunList(3);
    // 4096-byte target clusters; the source in 1024-byte pieces: data, hole, data.
    source->runs()[0] = {5000, 64 * 1024, 0, 5000};
    // The hole runs from 5000 to 20288. Target cluster 1 covers 4096 to 8191 and cluster 4 covers
    // 16384 to 20479, so only clusters 2 and 3 lie wholly inside it.
    source->runs()[1] = {3 * 4096 + 3000, kSparseByteOffset, 5000, 5000 + 3 * 4096 + 3000};
    source->runs()[2] = {4000, 128 * 1024, 20288, 24288};
    source->dataSize = 24288;
    source->totalBytes = 24288;
    ClusterRunList *list = NewClusterRunList(8);
    uint32_t capacity = 8;
    ASSERT_EQ(AllocateClustersLikeSource(bitmap.data(), 128, nullptr, source, 4096, list, capacity), 0u);
    // Needed 6 clusters: 0..1 real (the hole starts inside cluster 1), 2..3 a hole (the
    // hole ends inside cluster 4), 4..5 real.
    ASSERT_EQ(list->runCount, 3u);
    EXPECT_EQ(list->runs()[0], (ClusterRun{2, 4}));
    EXPECT_EQ(list->runs()[1], (ClusterRun{2, kSparseCluster}));
    EXPECT_EQ(list->runs()[2], (ClusterRun{2, 6}));
    // Clusters 4 to 7 are taken right after the used 0 to 3; the hole claims no bits.
    EXPECT_EQ(bitmap[0], 0xFF);
    EXPECT_EQ(bitmap[1], 0x00);
    FreeClusterRunList(list);
    FreeByteRunList(source);
}

// Reads and writes through byte runs go piece by piece across runs (a record or block that
// straddles two runs); sparse pieces read as zeros only when asked and are never written.
TEST(ByteRuns, PiecesAcrossRuns)
{
    const std::string path = OutDir() + "/runs.tmp";
    std::vector<uint8_t> bytes(16384);
    // The multiplied part repeats every 256 bytes; adding the sector number makes each sector
    // differ, so data read from a wrong sector shows up.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + (i >> 9));
    ASSERT_TRUE(WriteAll(path, bytes));
    ImageVolume vol;
    ASSERT_TRUE(vol.Open(path, 512, true));
    ByteRunList *runs = NewByteRunList(3);
    // File bytes 0 to 1023 lie at volume offset 8192, the next 1024 are a hole, and 2048 to 4095
    // lie at the same offset on the volume.
    runs->runs()[0] = {1024, 8192, 0, 1024};
    runs->runs()[1] = {1024, kSparseByteOffset, 1024, 2048};
    runs->runs()[2] = {2048, 2048, 2048, 4096};
    runs->totalBytes = runs->dataSize = 4096;
    uint64_t at = 0, end = 0;
    ASSERT_TRUE(MapFileOffset(runs, 2560, &at, &end));
    EXPECT_EQ(at, 2560u);
    EXPECT_EQ(end, 4096u);
    ASSERT_TRUE(MapFileOffset(runs, 1500, &at));
    // A hole still maps successfully, with the sparse marker as its position; only an offset at or
    // past the end of the runs fails.
    EXPECT_EQ(at, kSparseByteOffset);
    EXPECT_FALSE(MapFileOffset(runs, 4096, &at));

    std::vector<uint8_t> out(2048);
    // The range 512 to 2559 takes 512 bytes from the first run, the whole 1024-byte hole and 512
    // bytes from the third run.
    EXPECT_EQ(ReadByteRunsData(vol.context, runs, 512, out.data(), out.size(), false), 1u);
    ASSERT_EQ(ReadByteRunsData(vol.context, runs, 512, out.data(), out.size(), true), 0u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 512, bytes.begin() + 8192 + 512));
    EXPECT_TRUE(std::all_of(out.begin() + 512, out.begin() + 1536, [](uint8_t b) { return !b; }));
    EXPECT_TRUE(std::equal(out.begin() + 1536, out.end(), bytes.begin() + 2048));
    // Odd offsets and lengths are read through whole sectors.
    std::vector<uint8_t> odd(700);
    ASSERT_EQ(ReadByteRunsData(vol.context, runs, 2100, odd.data(), odd.size(), false), 0u);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), bytes.begin() + 2100));

    std::vector<uint8_t> piece(1024, 0x5C);
    // The first half of this write falls in a real run, the second in the hole. It must fail
    // before writing anything: a written first half would land at volume offset 8704 and break the
    // final comparison.
    EXPECT_EQ(WriteByteRunsData(vol.context, runs, 512, piece.data(), piece.size()), 1u);
    ASSERT_EQ(WriteByteRunsData(vol.context, runs, 2048 + 1024, piece.data(), piece.size()), 0u);
    ASSERT_EQ(WriteByteRunsData(vol.context, runs, 0, piece.data(), 512), 0u);
    FreeByteRunList(runs);
    // The volume handle does not share delete access, so it has to be closed before the file can
    // be deleted.
    vol.Close();
    std::vector<uint8_t> now = ReadAll(path);
    std::vector<uint8_t> expected = bytes;
    std::fill(expected.begin() + 8192, expected.begin() + 8192 + 512, 0x5C);
    std::fill(expected.begin() + 3072, expected.begin() + 4096, 0x5C);
    EXPECT_TRUE(now == expected);
    DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace ntfsvolumetest
