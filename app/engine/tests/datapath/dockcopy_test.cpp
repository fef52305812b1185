// Moving file data on the simulated dock: the dock copy in 8 MiB pieces, zero fill through
// the target volume, and whole files over their byte runs, checked byte for byte.
#include "dockfixture.h"
#include "recorder.h"

#include "app/engine/datapath/volumewriters.h"

#include <map>

namespace datapath {
namespace {

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kBigVolume = 21 * 2048;  // sectors: 21 MiB

int piecesBeforeCancel = 0;
bool CancelAfterPieces() { return piecesBeforeCancel-- <= 0; }

class DockCopy : public DockFixture {
protected:
    // Images expected after copying `count` bytes from bay `from`'s volume offset `src` to
    // bay `to`'s volume offset `dst` onto `base` (the images before).
    void ExpectCopied(int from, uint64_t src, int to, uint64_t dst, uint64_t count,
                      const std::vector<uint8_t> *base = nullptr)
    {
        std::vector<uint8_t> expected[3] = {{}, base ? base[1] : images[1], base ? base[2] : images[2]};
        memcpy(&expected[to][size_t(kVolumeOffset + dst)], &images[from][size_t(kVolumeOffset + src)],
               size_t(count));
        for (int bay = 1; bay <= 2; ++bay)
            EXPECT_EQ(FirstDifference(Now(bay), expected[bay]), expected[bay].size()) << "bay " << bay;
    }

    static std::vector<uint64_t> CopiedCounts()
    {
        std::vector<uint64_t> counts;
        for (const SimCommand &c : SimCommandLog())
            if (c.copied)
                counts.push_back(c.count * kSector);
        return counts;
    }
};

TEST_F(DockCopy, PiecesOfEightMebibytesBothWays)
{
    Load(kBigVolume, "strict=1");
    EnterDockMode();
    const uint64_t count = 16 * kMiB + 12288;
    CopyPair pair = {};
    pair.bytesDone = 100;  // counting goes on from what was there
    ASSERT_EQ(CopyByteRange(&Context('E'), 0x3000, &Context('F'), 0x20000, count, &pair), 0u);
    EXPECT_EQ(pair.bytesDone, 100 + count);
    std::vector<uint64_t> pieces = {8 * kMiB, 8 * kMiB, 12288};
    EXPECT_EQ(CopiedCounts(), pieces);
    ExpectCopied(1, 0x3000, 2, 0x20000, count);
    for (const SimCommand &c : SimCommandLog())
        if (c.copied) {
            EXPECT_EQ(c.sourceBay, 1);
            EXPECT_EQ(c.targetBay, 2);
        }

    // The other way, ending exactly on a piece boundary.
    std::vector<uint8_t> before[3] = {{}, Now(1), Now(2)};
    images[2] = before[2];
    SimClearCommandLog();
    CopyPair back = {};
    ASSERT_EQ(CopyByteRange(&Context('F'), 0x400000, &Context('E'), 0x1000, 8 * kMiB, &back), 0u);
    EXPECT_EQ(back.bytesDone, 8 * kMiB);
    EXPECT_EQ(CopiedCounts(), std::vector<uint64_t>{8 * kMiB});
    ExpectCopied(2, 0x400000, 1, 0x1000, 8 * kMiB, before);
    for (const SimCommand &c : SimCommandLog()) {
        if (c.copied) {
            EXPECT_EQ(c.sourceBay, 2);
        }
    }

    // Nothing to copy sends nothing.
    SimClearCommandLog();
    EXPECT_EQ(CopyByteRange(&Context('E'), 0, &Context('F'), 0, 0, &back), 0u);
    EXPECT_TRUE(SimCommandLog().empty());
}

TEST_F(DockCopy, CancelAndDockFailuresBetweenPieces)
{
    Load(kBigVolume);
    EnterDockMode();
    const uint64_t count = 16 * kMiB + 4096;
    struct Case {
        const char *what;
        int cancelAfter;  // pieces before the cancel test answers yes; -1 never
        int failStartAt;  // n-th start copy fails; 0 none
        DWORD result;
        uint64_t done;
    } cases[] = {
        {"cancelled before the first piece", 0, 0, kErrorCancelled, 0},
        {"cancelled after the first piece", 1, 0, kErrorCancelled, 8 * kMiB},
        {"cancelled before the last piece", 2, 0, kErrorCancelled, 16 * kMiB},
        {"second piece refused by the dock", -1, 2, 29, 8 * kMiB},
    };
    for (const Case &c : cases) {
        if (c.cancelAfter >= 0) {
            piecesBeforeCancel = c.cancelAfter;
            SetCopyCancelTest(&CancelAfterPieces);
        } else {
            SetCopyCancelTest(nullptr);
        }
        SimFaultSwitches().failStartCopyAt = c.failStartAt;
        std::vector<uint8_t> before[3] = {{}, Now(1), Now(2)};
        CopyPair pair = {};
        EXPECT_EQ(CopyByteRange(&Context('E'), 0, &Context('F'), 0x10000, count, &pair), c.result) << c.what;
        EXPECT_EQ(pair.bytesDone, c.done) << c.what;
        ExpectCopied(1, 0, 2, 0x10000, c.done, before);
    }
}

TEST_F(DockCopy, StrictDockRefusesAnUnlockedTarget)
{
    Load(2048, "strict=1");
    ASSERT_EQ(OpenVendorChannel(), 0u);
    CopyPair pair = {};
    EXPECT_EQ(CopyByteRange(&Context('E'), 0, &Context('F'), 0, 4096, &pair), 29u);
    EXPECT_EQ(pair.bytesDone, 0u);
    ASSERT_EQ(LockBayVolumes(1), 0u);
    EXPECT_EQ(CopyByteRange(&Context('E'), 0, &Context('F'), 0, 4096, &pair), 0u);
    EXPECT_EQ(pair.bytesDone, 4096u);
    ExpectCopied(1, 0, 2, 0, 4096);

    // Offsets that no disk offset can hold, and contexts without a known partition offset.
    VolumeContext unknown = Context('F');
    unknown.partitionOffset = -1;
    EXPECT_EQ(CopyByteRange(&Context('E'), 0, &unknown, 0, 4096, &pair), kErrorBadParameter);
    EXPECT_EQ(CopyByteRange(&Context('E'), kSparseByteOffset, &Context('F'), 0, 4096, &pair),
              kErrorBadParameter);
    EXPECT_EQ(CopyByteRange(&Context('E'), 0, &Context('F'), uint64_t(INT64_MAX) - 4096, 8192, &pair),
              kErrorBadParameter);
    EXPECT_EQ(CopyByteRange(nullptr, 0, &Context('F'), 0, 4096, &pair), kErrorBadParameter);
    EXPECT_EQ(pair.bytesDone, 4096u);
}

TEST_F(DockCopy, ZeroFillThroughTheTargetVolume)
{
    Load(8192);
    EnterDockMode();
    VolumeContext &f = Context('F');
    struct Case {
        uint64_t offset, count;
        int failWriteAt;
        DWORD result;
        std::vector<DWORD> writes;
        uint64_t done;
    } cases[] = {
        {0x1000, 2 * kMiB + 0x80000, 0, 0, {0x100000, 0x100000, 0x80000}, 2 * kMiB + 0x80000},
        {0x300000, 4096, 0, 0, {4096}, 4096},
        {0x10000, 3 * kMiB, 2, DWORD(ERROR_IO_DEVICE), {0x100000, 0x100000}, kMiB},
        {0, 0, 0, 0, {}, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> expected = Now(2);
        SimFaultSwitches().failWriteAt = c.failWriteAt;
        Recorder rec;
        CopyPair pair = {};
        EXPECT_EQ(ZeroFillRange(&f, c.offset, c.count, &pair), c.result) << c.count;
        EXPECT_EQ(rec.Sizes(DeviceCall::Write), c.writes) << c.count;
        EXPECT_EQ(pair.bytesDone, c.done) << c.count;
        memset(&expected[size_t(kVolumeOffset + c.offset)], 0, size_t(c.done));
        EXPECT_EQ(FirstDifference(Now(2), expected), expected.size()) << c.count;
    }
    EXPECT_EQ(FirstDifference(Now(1), images[1]), images[1].size());
    CopyPair pair = {};
    EXPECT_EQ(ZeroFillRange(nullptr, 0, 4096, &pair), kErrorBadParameter);
    EXPECT_EQ(ZeroFillRange(&f, 0, 4096, nullptr), kErrorBadParameter);
}

// Runs of a file; file offsets follow from the lengths.
ByteRunList *MakeRuns(std::initializer_list<std::pair<uint64_t, uint64_t>> specs)
{
    ByteRunList *list = NewByteRunList(uint32_t(specs.size()));
    uint64_t at = 0;
    uint32_t i = 0;
    for (const auto &s : specs) {
        list->runs()[i++] = {s.first, s.second, at, at + s.first};
        at += s.first;
    }
    list->totalBytes = list->dataSize = at;
    return list;
}

// A writer that only knows the byte runs of the stand-in nodes, for every file system.
std::map<const FileNode *, const ByteRunList *> nodeRuns;
const ByteRunList *RunsOf(const FileNode *node)
{
    auto it = nodeRuns.find(node);
    return it == nodeRuns.end() ? nullptr : it->second;
}
const CopyVolumeWriter RunsOnlyWriter = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, RunsOf};

TEST_F(DockCopy, WholeFilesOverTheirRuns)
{
    Load(8192, "strict=1");
    EnterDockMode();
    const uint64_t S = kSparseByteOffset;
    // Source: 40 KiB in three runs, the middle 8 KiB a hole.
    ByteRunList *source = MakeRuns({{16384, 0x40000}, {8192, S}, {16384, 0x10000}});
    // Target: four runs, a hole where the source has data.
    ByteRunList *target = MakeRuns({{4096, 0x200000}, {24576, 0x180000}, {4096, S}, {8192, 0x100000}});
    int sourceNode = 0, targetNode = 0;  // stand-ins: only their addresses are used
    auto *sn = reinterpret_cast<FileNode *>(&sourceNode);
    auto *tn = reinterpret_cast<FileNode *>(&targetNode);
    nodeRuns = {{sn, source}, {tn, target}};
    SetVolumeWriterForTest(&RunsOnlyWriter);

    CopyPair pair = {};
    pair.sourceNode = sn;
    pair.targetNode = tn;
    Recorder rec;
    ASSERT_EQ(CopyDataNtfsToNtfs(&Context('E'), &Context('F'), &pair), 0u);
    EXPECT_EQ(pair.bytesDone, 40960u);  // the target's hole counts as done
    // Expected target volume: file bytes at their places, zeros for the source's hole.
    std::vector<uint8_t> file(40960);
    memcpy(&file[0], &images[1][size_t(kVolumeOffset + 0x40000)], 16384);
    memset(&file[16384], 0, 8192);
    memcpy(&file[24576], &images[1][size_t(kVolumeOffset + 0x10000)], 16384);
    std::vector<uint8_t> expected = images[2];
    auto put = [&](uint64_t volume, uint64_t fileStart, uint64_t length) {
        memcpy(&expected[size_t(kVolumeOffset + volume)], &file[size_t(fileStart)], size_t(length));
    };
    put(0x200000, 0, 4096);
    put(0x180000, 4096, 24576);
    put(0x100000, 32768, 8192);
    EXPECT_EQ(FirstDifference(Now(2), expected), expected.size());
    EXPECT_EQ(FirstDifference(Now(1), images[1]), images[1].size());

    // The FAT forms: the source's hole is refused; a FAT target takes no hole either.
    CopyPair fat = {};
    fat.sourceNode = sn;
    fat.targetNode = tn;
    EXPECT_EQ(CopyDataFatToNtfs(&Context('E'), &Context('F'), &fat), kErrorInconsistent);
    EXPECT_EQ(fat.bytesDone, 4096u + 12288u);
    fat.bytesDone = 0;
    EXPECT_EQ(CopyDataNtfsToFat(&Context('E'), &Context('F'), &fat), kErrorBadParameter);
    EXPECT_EQ(fat.bytesDone, 4096u + 24576u);  // the runs before the target's hole

    // A node the readers know nothing of: nothing to copy for a missing target list, 1 for a
    // missing source list.
    CopyPair unknown = {};
    unknown.targetNode = tn;
    EXPECT_EQ(CopyDataFatToFat(&Context('E'), &Context('F'), &unknown), kErrorInconsistent);
    unknown.targetNode = nullptr;
    unknown.sourceNode = sn;
    EXPECT_EQ(CopyDataFatToFat(&Context('E'), &Context('F'), &unknown), 0u);
    EXPECT_EQ(CopyDataFatToFat(&Context('E'), &Context('F'), nullptr), kErrorBadParameter);

    SetVolumeWriterForTest(nullptr);
    nodeRuns.clear();
    FreeByteRunList(source);
    FreeByteRunList(target);
}

}  // namespace
}  // namespace datapath
