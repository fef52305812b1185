// Mapping a target file's byte runs onto the source's: which dock copies and zero fills a
// target run turns into, on the simulated dock (bay 1 volume E is the source, bay 2 volume F
// the target; both start 2048 sectors into their disks).
#include "dockfixture.h"
#include "recorder.h"

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace datapath {
namespace {

constexpr uint64_t kSparse = kSparseByteOffset;

struct RunSpec {
    uint64_t length;
    uint64_t volumeOffset;
};

using RunListPtr = std::unique_ptr<ByteRunList, void (*)(ByteRunList *)>;

// A list of contiguous runs from file offset `start`.
RunListPtr Runs(std::initializer_list<RunSpec> specs, uint64_t start = 0)
{
    RunListPtr list(NewByteRunList(uint32_t(specs.size())), &FreeByteRunList);
    uint64_t at = start;
    uint32_t i = 0;
    for (const RunSpec &s : specs) {
        list->runs()[i++] = {s.length, s.volumeOffset, at, at + s.length};
        at += s.length;
    }
    list->totalBytes = at - start;
    list->dataSize = at - start;
    return list;
}

// A dock copy as volume offsets and bytes, or a zero fill (source offset kSparse).
struct Op {
    uint64_t source;
    uint64_t target;
    uint64_t bytes;
    friend bool operator==(const Op &, const Op &) = default;
};

std::ostream &operator<<(std::ostream &os, const Op &op)
{
    return os << "{" << std::hex << op.source << " -> " << op.target << ", " << op.bytes << "}";
}

class RunMapping : public DockFixture {
protected:
    // The dock copies of the command log and the zero-fill writes on F's handle, in order.
    std::vector<Op> Ops(const Recorder &rec) const
    {
        std::vector<Op> ops;
        for (const SimCommand &c : SimCommandLog())
            if (c.copied)
                ops.push_back({(c.sourceLba - kPartitionStart) * kSector,
                               (c.targetLba - kPartitionStart) * kSector, c.count * kSector});
        for (const DeviceCall &call : rec.calls)
            if (call.kind == DeviceCall::Write && call.handle == Context('F').volumeHandle)
                ops.push_back({kSparse, call.offset, call.value});
        return ops;
    }
};

TEST_F(RunMapping, TargetRunsOverSourceRuns)
{
    Load(4096);
    EnterDockMode();
    // Source file of 24 KiB in three pieces, the middle one sparse for the NTFS cases.
    RunListPtr plain = Runs({{8192, 0x10000}, {4096, 0x40000}, {12288, 0x20000}});
    RunListPtr sparse = Runs({{8192, 0x10000}, {4096, kSparse}, {12288, 0x20000}});
    RunListPtr gap = Runs({{8192, 0x10000}}, 4096);  // does not start at file offset 0
    RunListPtr bad = Runs({{8192, 0x10000}, {4096, 0x40000}});
    bad->runs()[1].length = 8192;  // longer than its file span
    RunListPtr none = Runs({});

    struct Case {
        const char *what;
        const ByteRunList *source;
        bool ntfs;
        ByteRun target;
        DWORD result;
        std::vector<Op> ops;
    } cases[] = {
        {"whole file over three runs",
         plain.get(),
         false,
         {24576, 0x80000, 0, 24576},
         0,
         {{0x10000, 0x80000, 8192}, {0x40000, 0x82000, 4096}, {0x20000, 0x83000, 12288}}},
        {"starts inside the first run",
         plain.get(),
         false,
         {8192, 0x90000, 4096, 12288},
         0,
         {{0x11000, 0x90000, 4096}, {0x40000, 0x91000, 4096}}},
        {"starts at a later run",
         plain.get(),
         false,
         {4096, 0x90000, 12288, 16384},
         0,
         {{0x20000, 0x90000, 4096}}},
        {"longer than the source runs: what they cover",
         plain.get(),
         false,
         {16384, 0xA0000, 16384, 32768},
         0,
         {{0x21000, 0xA0000, 8192}}},
        {"starts behind the source data",
         plain.get(),
         false,
         {4096, 0xA0000, 24576, 28672},
         kErrorInconsistent,
         {}},
        {"sparse source run, NTFS form: zeros",
         sparse.get(),
         true,
         {24576, 0x80000, 0, 24576},
         0,
         {{0x10000, 0x80000, 8192}, {0x20000, 0x83000, 12288}, {kSparse, 0x82000, 4096}}},
        {"sparse source run, FAT form: refused after the first run",
         sparse.get(),
         false,
         {24576, 0x80000, 0, 24576},
         kErrorInconsistent,
         {{0x10000, 0x80000, 8192}}},
        {"source runs that begin late", gap.get(), false, {4096, 0x80000, 0, 4096}, kErrorInconsistent, {}},
        {"run longer than its span",
         bad.get(),
         false,
         {12288, 0x80000, 0, 12288},
         kErrorInconsistent,
         {{0x10000, 0x80000, 8192}}},
        {"no source runs", none.get(), false, {4096, 0x80000, 0, 4096}, kErrorInconsistent, {}},
        {"no source list", nullptr, true, {4096, 0x80000, 0, 4096}, kErrorInconsistent, {}},
    };
    for (const Case &c : cases) {
        SimClearCommandLog();
        Recorder rec;
        CopyPair pair = {};
        SourceRunCursor cursor;
        DWORD result =
            c.ntfs ? CopyRunFromNtfsSource(&Context('E'), &Context('F'), c.target, c.source, &pair, &cursor)
                   : CopyRunFromFatSource(&Context('E'), &Context('F'), c.target, c.source, &pair, &cursor);
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<Op> ops = Ops(rec);
        EXPECT_EQ(ops, c.ops) << c.what;
        uint64_t bytes = 0;
        for (const Op &op : c.ops)
            bytes += op.bytes;
        EXPECT_EQ(pair.bytesDone, bytes) << c.what;
    }
}

TEST_F(RunMapping, CursorGivesTheSameRunsAsASearchFromTheStart)
{
    Load(4096);
    EnterDockMode();
    // 200 one-cluster source runs scattered backwards; target in runs of 3 clusters.
    const uint32_t count = 200;
    RunListPtr source(NewByteRunList(count), &FreeByteRunList);
    for (uint32_t i = 0; i < count; ++i)
        source->runs()[i] = {4096, uint64_t(count - i) * 8192, i * 4096ull, (i + 1) * 4096ull};
    std::vector<ByteRun> targets;
    for (uint64_t at = 0; at < count * 4096ull; at += 3 * 4096)
        targets.push_back({3 * 4096, 0x100000 + at, at, at + 3 * 4096});

    auto copyAll = [&](bool keepCursor, bool backwards) {
        SimClearCommandLog();
        Recorder rec;
        CopyPair pair = {};
        SourceRunCursor cursor;
        std::vector<ByteRun> order = targets;
        if (backwards)
            std::reverse(order.begin(), order.end());
        for (const ByteRun &t : order) {
            SourceRunCursor fresh;
            EXPECT_EQ(CopyRunFromFatSource(&Context('E'), &Context('F'), t, source.get(), &pair,
                                           keepCursor ? &cursor : &fresh),
                      0u);
        }
        EXPECT_EQ(pair.bytesDone, count * 4096ull);
        return Ops(rec);
    };
    std::vector<Op> searched = copyAll(false, false);
    ASSERT_EQ(searched.size(), size_t(count));
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(searched[i], (Op{uint64_t(count - i) * 8192, 0x100000 + i * 4096ull, 4096})) << "run " << i;
    EXPECT_EQ(copyAll(true, false), searched);
    // Target runs walked backwards: the cursor starts over where it must.
    std::vector<Op> backwards = copyAll(true, true);
    std::sort(backwards.begin(), backwards.end(),
              [](const Op &a, const Op &b) { return a.target < b.target; });
    EXPECT_EQ(backwards, searched);
}

}  // namespace
}  // namespace datapath
