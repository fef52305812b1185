// The copy handlers on the simulated dock: FAT volumes behind an MBR partition at 1 MiB in
// both bays, locked as in dock mode, data moved by the dock's sector copy. The written
// target volumes are handed to the Linux-side check like the plain-file cases.
#include "fatfixture.h"

#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/ntfs/ntfsvolume.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "tests/support/diskimage.h"
#include "tests/support/simdockstart.h"
#include "tests/support/tempfolder.h"
#include "sim/simdock.h"

#include <algorithm>
#include <cstring>

using namespace fatfix;

namespace {

constexpr uint64_t kPartitionBytes = 1024 * 1024;

using Handler = DWORD (*)(VolumeContext *, VolumeContext *, CopyPair *);

Handler FatHandlerFor(uint8_t fsCode)
{
    switch (fsCode) {
    case kFsFat12: return CopyPairFromFatToFat12;
    case kFsFat16: return CopyPairFromFatToFat16;
    default: return CopyPairFromFatToFat32;
    }
}

bool WriteBytes(const std::string &windowsPath, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(windowsPath.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    fclose(f);
    return ok;
}

uint64_t FileBytes(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(Win(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Copies count bytes from one file offset to another file's offset in 4 MiB pieces (both
// Windows paths; the destination exists).
bool CopyRange(const std::string &from, uint64_t fromOffset, const std::string &to, uint64_t toOffset,
               uint64_t count)
{
    FILE *in = fopen(from.c_str(), "rb");
    FILE *out = fopen(to.c_str(), "r+b");
    bool ok = in && out && fseeko64(in, int64_t(fromOffset), SEEK_SET) == 0 &&
              fseeko64(out, int64_t(toOffset), SEEK_SET) == 0;
    std::vector<uint8_t> piece(4 << 20);
    while (ok && count) {
        const size_t n = size_t(std::min<uint64_t>(count, piece.size()));
        ok = fread(piece.data(), 1, n, in) == n && fwrite(piece.data(), 1, n, out) == n;
        count -= n;
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
    return ok;
}

struct DockPair {
    const char *target;
    const char *source;
};

const DockPair kDockPairs[] = {
    {"EMPTY.BIN", "hundred k.dat"},               // new chain
    {"ONE.BIN", "three clusters and a bit.bin"},  // grows
    {"hundred k.dat", "below cluster.bin"},       // cut
    {"above cluster.bin", "EMPTY.BIN"},           // freed
    {"README.TXT", "README.TXT"},                 // same count
    {"MANY/file number 007.txt", "Dir One/Sub Dir/deep file.txt"},
};

class FatDock : public ::testing::Test {
protected:
    // Both bays hold a disk with one partition at 1 MiB: bay 1 (E) the source volume, bay 2
    // (F) the target volume, with the images' sector size.
    void Load(const Image &source, const Image &target)
    {
        StartCopyEngine();
        sector = target.sector;
        folder = ProcessTempFolder("fatvolume");
        const Image *images[3] = {nullptr, &source, &target};
        for (int bay = 1; bay <= 2; ++bay) {
            const std::vector<uint8_t> boot = ReadWholeFile(images[bay]->path, 512);
            ASSERT_EQ(boot.size(), 512u);
            const uint64_t bytes = FileBytes(images[bay]->path);
            std::vector<uint8_t> mbr(size_t(kPartitionBytes), 0);
            PutMbr(mbr.data(), {{RecognizeBootSector(boot.data()), uint32_t(kPartitionBytes / sector),
                                 uint32_t(bytes / sector)}});
            codes[bay - 1] = RecognizeBootSector(boot.data());
            volumeBytes[bay - 1] = bytes;
            paths[bay] = folder + "\\bay" + std::to_string(bay) + ".img";
            ASSERT_TRUE(WriteBytes(paths[bay], mbr));
            ASSERT_TRUE(CopyRange(Win(images[bay]->path), 0, paths[bay], kPartitionBytes, bytes));
        }
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(TwoBayDockText(sector), folder, &installed));
        ASSERT_TRUE(AllocRunTables());
        for (int bay = 0; bay < 2; ++bay) {
            VolumeContext &c = Context(bay);
            c.letter = uint8_t('E' + bay);
            c.bayIndex = bay;
            c.partitionOffset = int64_t(kPartitionBytes);
            c.fsCode = codes[bay];
            c.clusterSize = images[bay + 1]->cluster;
            ASSERT_TRUE(OpenBayDisk(bay));
        }
        ASSERT_NO_FATAL_FAILURE(EnterDockMode());
    }

    void Release()
    {
        if (RunVolumeContexts) {
            CloseBayVolumes(0);
            CloseBayVolumes(1);
        }
        const SimLeakReport leaks = StopSimulatedDock(&installed);
        EXPECT_TRUE(leaks.Clean()) << leaks.details;
    }

    void TearDown() override
    {
        Release();
        for (int bay = 1; bay <= 2; ++bay)
            if (!paths[bay].empty())
                DeleteFileA(paths[bay].c_str());
    }

    // The target volume cut out of bay 2's disk, written for the Linux-side check.
    void HandOver(const Image &target, const std::string &name, const std::vector<Entry> &expected)
    {
        const std::string out = WrittenDir() + "/" + name;
        ASSERT_TRUE(WriteBytes(Win(out + ".img"), {}));
        ASSERT_TRUE(CopyRange(paths[2], kPartitionBytes, Win(out + ".img"), 0, volumeBytes[1]));
        WriteManifest(out + ".expected.tsv", expected);
        // Only the file-system check and the contents are judged here; the regions are the
        // plain-file cases' concern (the whole volume is allowed).
        std::ofstream r(out + ".regions");
        r << 0 << '-' << volumeBytes[1] << '\n';
        std::ofstream list(WrittenDir() + "/cases.tsv", std::ios::app);
        list << out << ".img\t" << target.path << '\t' << out << ".expected.tsv\t" << out << ".regions\n";
    }

    static VolumeContext &Context(int bay) { return RunVolumeContexts['E' - 'A' + bay]; }
    static clDisk *DiskOfBay(int bay) { return SimBayDisk(bay); }

    uint32_t sector = 512;
    std::string folder;
    std::string paths[3];
    uint8_t codes[2] = {};
    uint64_t volumeBytes[2] = {};
    bool installed = false;
};

// Loads the FAT volumes s and t and searches their trees st and tt; with checkSearch every
// node's search must succeed. Call through ASSERT_NO_FATAL_FAILURE.
void LoadAndSearchFat(VolumeContext *s, VolumeContext *t, Tree &st, Tree &tt, bool checkSearch)
{
    ASSERT_EQ(LoadFatVolume(s), 0u);
    ASSERT_EQ(LoadFatVolume(t), 0u);
    for (const auto &[node, error] : SearchTree(s, st.root))
        if (checkSearch) {
            ASSERT_EQ(error, 0u);
        }
    for (const auto &[node, error] : SearchTree(t, tt.root))
        if (checkSearch) {
            ASSERT_EQ(error, 0u);
        }
}

// Runs pairs through the width's handler; failAt > 0 makes that pair's dock copy fail.
// Returns the expected manifest of the target.
std::vector<Entry> RunPairs(VolumeContext *source, VolumeContext *target, Tree &st, Tree &tt,
                            const std::vector<Entry> &sourceManifest, std::vector<Entry> expected, int failAt)
{
    std::vector<FileNode *> parents;
    int index = 0;
    for (const DockPair &p : kDockPairs) {
        SCOPED_TRACE(p.target);
        ++index;
        CopyPair pair{};
        pair.sourceNode = st.Path(p.source);
        pair.targetNode = tt.Path(p.target);
        pair.status = int32_t(kRunPending);
        if (index == failAt)
            SimFaultSwitches().failStartCopyAt = 1;
        const DWORD error = FatHandlerFor(target->fsCode)(source, target, &pair);
        if (index == failAt) {
            SimFaultSwitches().failStartCopyAt = 0;
            EXPECT_NE(error, 0u);
            continue;
        }
        EXPECT_EQ(error, 0u);
        if (pair.sourceNode->info.size) {
            EXPECT_GE(pair.bytesDone, pair.sourceNode->info.size);
        }
        for (FileNode *up = pair.targetNode->parent; up; up = up->parent)
            if (std::find(parents.begin(), parents.end(), up) == parents.end())
                parents.push_back(up);
        TakeSourceEntry(expected, p.target, sourceManifest, p.source);
    }
    std::reverse(parents.begin(), parents.end());  // root first
    for (FileNode *folder : parents)
        EXPECT_EQ(UpdateFatFolder(target, folder), 0u);
    EXPECT_EQ(FlushFatVolume(target), 0u);
    return expected;
}

TEST_F(FatDock, HandlersCopyThroughTheDock)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    // Target, source, the pair whose dock copy fails (0: none): sources of another width
    // and cluster size where the sector sizes agree (the simulated bays take 512 and 4096;
    // the 2048-byte image is written by the plain-file cases; the 4096-byte one is its own
    // source, a second copy of it).
    const struct {
        const char *target, *source;
        int failAt;
    } cases[] = {
        {"fat12-s512-c512-f2", "fat32-s512-c512-f2", 0}, {"fat12-s512-c4k-f1", "fat16-s512-c2k-f2", 0},
        {"fat16-s512-c2k-f2", "fat12-s512-c4k-f1", 1},   {"fat32-s512-c512-f2", "fat16-s512-c2k-f2", 0},
        {"fat32-s512-c512-f2", "fat12-s512-c512-f2", 5}, {"fat32-s4096-c4k-f1", "fat32-s4096-c4k-f1", 0},
    };
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    int n = 0;
    for (const auto &c : cases) {
        ASSERT_TRUE(byName.count(c.target) && byName.count(c.source));
        const Image &target = byName[c.target];
        const Image &source = byName[c.source];
        SCOPED_TRACE(std::string(c.target) + " <- " + c.source);
        Load(source, target);
        if (HasFatalFailure())
            return;
        const auto sourceManifest = ReadManifest(source.manifest);
        const auto targetManifest = ReadManifest(target.manifest);
        std::vector<Entry> expected;
        {
            Tree st(sourceManifest), tt(targetManifest);
            VolumeContext *s = &Context(0), *t = &Context(1);
            ASSERT_NO_FATAL_FAILURE(LoadAndSearchFat(s, t, st, tt, true));
            expected = RunPairs(s, t, st, tt, sourceManifest, targetManifest, c.failAt);
            FreeFatVolume(s, st.root);
            FreeFatVolume(t, tt.root);
        }
        Release();
        HandOver(target, "dock-" + std::to_string(++n) + "-" + target.name, expected);
    }
}

// Loads the NTFS source s and the FAT target t, copies each pair through the target width's
// handler (the source's folders, then its file searched first; check, when given, sees the
// searched source), reads every copied file back through its runs, then updates the
// target's folders, root first, and flushes it. The copied files take their source's size
// and hash in expected.
void CopyNtfsPairs(VolumeContext *s, VolumeContext *t, const std::vector<Entry> &sourceManifest,
                   std::vector<Entry> &expected, const std::vector<DockPair> &pairs,
                   const std::function<void(const FileNode *)> &check = nullptr)
{
    Tree st(sourceManifest), tt(expected);
    ASSERT_EQ(LoadNtfsVolume(s), 0u);
    ASSERT_EQ(LoadFatVolume(t), 0u);
    ASSERT_EQ(SearchNtfsFolder(s, st.root), 0u);
    for (const auto &[node, error] : SearchTree(t, tt.root))
        ASSERT_EQ(error, 0u);
    std::vector<FileNode *> parents;
    for (const DockPair &p : pairs) {
        SCOPED_TRACE(p.target);
        FileNode *from = st.Path(p.source);
        // Folders on the way down, then the file.
        std::vector<FileNode *> chain;
        for (FileNode *up = from->parent; up && up != st.root; up = up->parent)
            chain.insert(chain.begin(), up);
        for (FileNode *folder : chain)
            ASSERT_EQ(SearchNtfsFolder(s, folder), 0u);
        ASSERT_EQ(SearchNtfsFile(s, from), 0u);
        if (check)
            check(from);
        CopyPair pair{};
        pair.sourceNode = from;
        pair.targetNode = tt.Path(p.target);
        const DWORD error = t->fsCode == kFsFat12   ? CopyPairFromNtfsToFat12(s, t, &pair)
                            : t->fsCode == kFsFat16 ? CopyPairFromNtfsToFat16(s, t, &pair)
                                                    : CopyPairFromNtfsToFat32(s, t, &pair);
        ASSERT_EQ(error, 0u);
        for (FileNode *up = pair.targetNode->parent; up; up = up->parent)
            if (std::find(parents.begin(), parents.end(), up) == parents.end())
                parents.push_back(up);
        for (Entry &e : expected)
            if (e.path == p.target)
                for (const Entry &m : sourceManifest)
                    if (m.path == p.source) {
                        e.size = m.size;
                        e.sha = m.sha;
                        std::vector<uint8_t> content;
                        ASSERT_TRUE(ReadContent(t, pair.targetNode, content));
                        EXPECT_EQ(Sha256(content), m.sha);
                    }
    }
    std::reverse(parents.begin(), parents.end());
    for (FileNode *folder : parents)
        EXPECT_EQ(UpdateFatFolder(t, folder), 0u);
    EXPECT_EQ(FlushFatVolume(t), 0u);
    FreeNtfsVolume(s, st.root);
    FreeFatVolume(t, tt.root);
}

// NTFS sources through the NTFS handlers, onto FAT volumes of two widths.
TEST_F(FatDock, NtfsSourcesCopyThroughTheDock)
{
    std::map<std::string, Image> fat;
    for (const Image &i : FatImages())
        fat[i.name] = i;
    std::map<std::string, Image> ntfs;
    for (const Image &i : ImagesOf(ImagesDir() + "/images.tsv", "ntfs"))
        ntfs[i.name] = i;
    const struct {
        const char *target, *source;
    } cases[] = {
        {"fat16-s512-c2k-f2", "ntfs-s512-c4k"},
        {"fat32-s512-c512-f2", "ntfs-s512-c64k"},
        {"fat12-s512-c4k-f1", "ntfs-s512-c512"},
    };
    // Sources large enough to have their data outside the file record.
    const std::vector<DockPair> pairs = {
        {"EMPTY.BIN", "hundred k.dat"},
        {"ONE.BIN", "three clusters and a bit.bin"},
        {"hundred k.dat", "Dir One/Sub Dir/deep file.txt"},
        {"Dir One/inner.txt", "hundred k.dat"},
    };
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    int n = 0;
    for (const auto &c : cases) {
        ASSERT_TRUE(fat.count(c.target) && ntfs.count(c.source));
        const Image &target = fat[c.target];
        const Image &source = ntfs[c.source];
        SCOPED_TRACE(std::string(c.target) + " <- " + c.source);
        Load(source, target);
        if (HasFatalFailure())
            return;
        std::vector<Entry> expected = ReadManifest(target.manifest);
        CopyNtfsPairs(&Context(0), &Context(1), ReadManifest(source.manifest), expected, pairs);
        Release();
        HandOver(target, "dock-ntfs-" + std::to_string(++n) + "-" + target.name, expected);
    }
}

// A failing metadata write: the first FAT write fails, nothing reaches the disk, and the
// volume stays as it was.
TEST_F(FatDock, FailingMetadataWriteLeavesTheVolumeAsItWas)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    const Image &target = byName["fat16-s512-c2k-f2"];
    const Image &source = byName["fat12-s512-c4k-f1"];
    Load(source, target);
    if (HasFatalFailure())
        return;
    const auto targetManifest = ReadManifest(target.manifest);
    {
        Tree st(ReadManifest(source.manifest)), tt(targetManifest);
        VolumeContext *s = &Context(0), *t = &Context(1);
        ASSERT_NO_FATAL_FAILURE(LoadAndSearchFat(s, t, st, tt, false));
        CopyPair pair{};
        pair.sourceNode = st.Path("hundred k.dat");
        pair.targetNode = tt.Path("EMPTY.BIN");
        ASSERT_EQ(CopyPairFromFatToFat16(s, t, &pair), 0u);
        SimFaultSwitches().failWriteAt = 1;
        EXPECT_EQ(UpdateFatFolder(t, tt.root), 1117u);
        SimFaultSwitches().failWriteAt = 0;
        FreeFatVolume(s, st.root);
        FreeFatVolume(t, tt.root);
    }
    Release();
    // The new chain's data went to clusters the FAT on the disk still holds free: the entry
    // and the FAT are unchanged, so the volume is checked against its own manifest.
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    HandOver(target, "dock-failed-write-" + target.name, targetManifest);
}

// The free count a FAT32 volume's FSInfo sector claims, checked against the FAT on the disk:
// true when it says "unknown" or is exact.
bool FsInfoCountHolds(const VolumeContext *volume)
{
    const FatVolumeData *v = GetFatVolumeData(volume);
    const FatGeometry &g = v->geometry;
    std::vector<uint8_t> sector(g.bytesPerSector), fat(v->fatSize);
    if (VolumeRead(volume, uint64_t(g.fsInfoSector) * g.bytesPerSector, sector.data(), g.bytesPerSector) !=
            0 ||
        VolumeRead(volume, v->fat1Offset, fat.data(), v->fatSize) != 0)
        return false;
    uint32_t claimed = 0;
    memcpy(&claimed, sector.data() + 488, 4);
    if (claimed == 0xFFFFFFFFu)
        return true;
    const FatTable table{fat.data(), fat.size(), v->entryCount};
    uint32_t free = 0;
    for (uint32_t c = 2; c < v->entryCount; ++c)
        free += FatGetEntry(FatWidth::Fat32, table, c) == 0 ? 1 : 0;
    return claimed == free;
}

// Whichever write of the update and flush fails (the dock lost mid-way), the FSInfo sector
// never claims a free count the FAT on the disk does not have, and the volume is handed to
// the file-system check: a failed update puts the FAT sectors it wrote back, so the volume
// holds its old files exactly; a complete one holds the copied file.
TEST_F(FatDock, FailingWriteNeverLeavesAWrongFreeCount)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    const Image &target = byName["fat32-s512-c512-f2"];
    const Image &source = byName["fat12-s512-c4k-f1"];
    const auto sourceManifest = ReadManifest(source.manifest);
    const auto targetManifest = ReadManifest(target.manifest);
    auto copied = targetManifest;
    TakeSourceEntry(copied, "EMPTY.BIN", sourceManifest, "hundred k.dat");
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    bool allWritten = false;
    for (int failAt = 1; failAt <= 8 && !allWritten; ++failAt) {
        SCOPED_TRACE(failAt);
        Load(source, target);
        if (HasFatalFailure())
            return;
        {
            Tree st(ReadManifest(source.manifest)), tt(ReadManifest(target.manifest));
            VolumeContext *s = &Context(0), *t = &Context(1);
            ASSERT_NO_FATAL_FAILURE(LoadAndSearchFat(s, t, st, tt, false));
            CopyPair pair{};
            pair.sourceNode = st.Path("hundred k.dat");
            pair.targetNode = tt.Path("EMPTY.BIN");
            ASSERT_EQ(CopyPairFromFatToFat32(s, t, &pair), 0u);
            SimFaultSwitches().failWriteAt = failAt;
            const DWORD updated = UpdateFatFolder(t, tt.root);
            const DWORD flushed = FlushFatVolume(t);
            allWritten = SimFaultSwitches().failWriteAt != 0;  // never reached
            SimFaultSwitches().failWriteAt = 0;
            if (allWritten) {
                EXPECT_EQ(updated, 0u);
                EXPECT_EQ(flushed, 0u);
            } else {
                EXPECT_NE(updated | flushed, 0u);
            }
            EXPECT_TRUE(FsInfoCountHolds(t));
            // Nothing is written after a failed update, the failed write's own retry included.
            if (!allWritten) {
                SimFaultSwitches().failWriteAt = 1;
                EXPECT_EQ(FlushFatVolume(t), flushed ? flushed : updated);
                EXPECT_EQ(SimFaultSwitches().failWriteAt, 1);
                SimFaultSwitches().failWriteAt = 0;
            }
            FreeFatVolume(s, st.root);
            FreeFatVolume(t, tt.root);
        }
        Release();
        HandOver(target, "dock-failing-write-" + std::to_string(failAt) + "-" + target.name,
                 allWritten ? copied : targetManifest);
    }
    EXPECT_TRUE(allWritten);
}

// NTFS sources whose data lies in their 4 KiB file record, or whose initialized size is
// below their size with other bytes on the disk past it (zeros to a reader), onto FAT: the
// record's bytes and the zeros reach the target's clusters.
TEST_F(FatDock, NtfsSourcesInTheRecordOrPastTheirValidLength)
{
    std::map<std::string, Image> fat, ntfs;
    for (const Image &i : ExtraImages())
        fat[i.name] = i;
    for (const Image &i : ExtraImages("ntfs"))
        ntfs[i.name] = i;
    ASSERT_TRUE(fat.count("fat16-s4096-c4k-f2") && ntfs.count("ntfs-s4096-c4k-sources"));
    const Image &target = fat["fat16-s4096-c4k-f2"];
    const Image &source = ntfs["ntfs-s4096-c4k-sources"];
    // New chain, same count, cut, grown twice.
    const std::vector<DockPair> pairs = {
        {"EMPTY.BIN", "resident 1500.txt"},  {"ONE.BIN", "resident 3000.bin"},
        {"hundred k.dat", "stale tail.bin"}, {"Dir One/inner.txt", "stale whole.bin"},
        {"README.TXT", "plain.bin"},
    };
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    Load(source, target);
    if (HasFatalFailure())
        return;
    std::vector<Entry> expected = ReadManifest(target.manifest);
    int resident = 0, stale = 0;
    CopyNtfsPairs(&Context(0), &Context(1), ReadManifest(source.manifest), expected, pairs,
                  [&](const FileNode *from) {
                      const auto *set = static_cast<const NtfsRecordSet *>(from->fsData);
                      ASSERT_NE(set, nullptr);
                      resident += set->dataResident ? 1 : 0;
                      stale += !set->dataResident && set->initializedSize < from->info.size ? 1 : 0;
                  });
    // The sources have the shapes they are meant to have.
    EXPECT_EQ(resident, 2);
    EXPECT_EQ(stale, 2);
    Release();
    HandOver(target, "dock-ntfs-record-tail-" + target.name, expected);
}

// Copies between FAT and NTFS in all four directions keep the sources' times and read-only,
// hidden, system and archive bits: summer.bin is dated inside the zone's daylight saving
// time, winter.bin outside it. The targets are handed to the Linux-side check, which reads
// the times back with mtools and ntfsinfo (times.tsv lists the pairs).
TEST_F(FatDock, CopiedFilesKeepTheirTimesAndAttributes)
{
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    ASSERT_NE(zone.DaylightDate.wMonth, 0) << "the test runs in a zone with daylight saving time (TZ)";
    std::map<std::string, Image> images;
    for (const char *fs : {"fat", "ntfs"})
        for (const Image &i : ExtraImages(fs))
            images[i.name] = i;
    const char *const names[] = {"fat-s512-times", "ntfs-s512-times"};
    const std::vector<DockPair> pairs = {{"T1.BIN", "summer.bin"}, {"T2.BIN", "winter.bin"}};
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    std::ofstream times(WrittenDir() + "/times.tsv", std::ios::trunc);
    times << "# written\ttarget file\tsource image\tsource file\n";
    for (const char *from : names) {
        for (const char *to : names) {
            SCOPED_TRACE(std::string(from) + " -> " + to);
            ASSERT_TRUE(images.count(from) && images.count(to));
            const Image &source = images[from], &target = images[to];
            Load(source, target);
            if (HasFatalFailure())
                return;
            const auto sourceManifest = ReadManifest(source.manifest);
            std::vector<Entry> expected = ReadManifest(target.manifest);
            {
                Tree st(sourceManifest), tt(expected);
                VolumeContext *s = &Context(0), *t = &Context(1);
                const bool fromNtfs = s->fsCode == kFsNtfs, toNtfs = t->fsCode == kFsNtfs;
                ASSERT_EQ(fromNtfs ? LoadNtfsVolume(s) : LoadFatVolume(s), 0u);
                ASSERT_EQ(toNtfs ? LoadNtfsVolume(t) : LoadFatVolume(t), 0u);
                ASSERT_EQ(fromNtfs ? SearchNtfsFolder(s, st.root) : SearchFatFolder(s, st.root), 0u);
                ASSERT_EQ(toNtfs ? SearchNtfsFolder(t, tt.root) : SearchFatFolder(t, tt.root), 0u);
                for (const DockPair &p : pairs) {
                    SCOPED_TRACE(p.target);
                    CopyPair pair{};
                    pair.sourceNode = st.Path(p.source);
                    pair.targetNode = tt.Path(p.target);
                    ASSERT_EQ(fromNtfs ? SearchNtfsFile(s, pair.sourceNode)
                                       : SearchFatFile(s, pair.sourceNode),
                              0u);
                    ASSERT_EQ(toNtfs ? SearchNtfsFile(t, pair.targetNode) : SearchFatFile(t, pair.targetNode),
                              0u);
                    const Handler handler =
                        toNtfs ? (fromNtfs ? CopyPairFromNtfsToNtfs : CopyPairFromFatToNtfs)
                               : (fromNtfs ? CopyPairFromNtfsToFat16 : CopyPairFromFatToFat16);
                    ASSERT_EQ(handler(s, t, &pair), 0u);
                    TakeSourceEntry(expected, p.target, sourceManifest, p.source);
                }
                EXPECT_EQ(toNtfs ? UpdateNtfsFolder(t, tt.root) : UpdateFatFolder(t, tt.root), 0u);
                EXPECT_EQ(toNtfs ? FlushNtfsVolume(t) : FlushFatVolume(t), 0u);
                if (fromNtfs)
                    FreeNtfsVolume(s, st.root);
                else
                    FreeFatVolume(s, st.root);
                if (toNtfs)
                    FreeNtfsVolume(t, tt.root);
                else
                    FreeFatVolume(t, tt.root);
            }
            Release();
            const std::string name = std::string("times-") + from + "-to-" + to;
            HandOver(target, name, expected);
            for (const DockPair &p : pairs)
                times << WrittenDir() << "/" << name << ".img\t" << p.target << '\t' << source.path << '\t'
                      << p.source << '\n';
        }
    }
}

}  // namespace
