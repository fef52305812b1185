// The FAT primitives on images made by the real formatter and filled by mtools, and on the
// damaged copies of them (the disk image fixtures).
#include "disk/fs/bootsector.h"
#include "disk/fs/fatdirentry.h"
#include "disk/fs/fatfsinfo.h"
#include "disk/fs/fatgeometry.h"
#include "disk/fs/fattable.h"
#include "tests/support/fixturetables.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixturetables::ReadTsv;
using fixturetables::Rows;
using fixturetables::Wide;

// The "Z:" prefix is the drive under which Wine shows the root of the Unix file system. Without
// the variable the path names a directory that should not exist, so a run outside the build never
// picks up fixtures from elsewhere.
std::string ImagesDir()
{
    const char *bin = getenv("MORVANTIS_BINARY_DIR");
    return std::string("Z:") + (bin ? bin : "/nonexistent") + "/fixtures/images";
}

std::string WinPath(const std::string &unix) { return "Z:" + unix; }

// A volume inside an image file, read with plain file calls.
class Volume {
public:
    // offset is where the volume starts inside the image file, and Read adds it to its positions,
    // so callers use volume offsets. A failed open is only remembered in file_; a caller must test
    // ok() before reading.
    Volume(const std::string &path, uint64_t offset) : offset_(offset)
    {
        file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~Volume()
    {
        if (file_ != INVALID_HANDLE_VALUE)
            CloseHandle(file_);
    }
    bool ok() const { return file_ != INVALID_HANDLE_VALUE; }
    // Gives exactly n bytes or an empty vector, never a partial result, so callers can test the
    // size alone.
    std::vector<uint8_t> Read(uint64_t at, size_t n) const
    {
        std::vector<uint8_t> out(n);
        const uint64_t pos = offset_ + at;
        // SetFilePointer takes a 64-bit position as two halves: 0x100000200 becomes high 1 and low
        // 0x200. A low half of 0xFFFFFFFF is also a valid result, so the error value alone proves
        // nothing and GetLastError has to confirm it.
        LONG high = LONG(pos >> 32);
        DWORD got = 0;
        if (SetFilePointer(file_, LONG(pos), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
            GetLastError() != NO_ERROR)
            return {};
        if (!ReadFile(file_, out.data(), DWORD(n), &got, nullptr) || got != n)
            return {};
        return out;
    }

private:
    HANDLE file_;
    uint64_t offset_;
};

// The geometry, the bytes of one FAT and a table that points into those bytes. Allocating or
// freeing through table changes fat itself, which the tests use to compare before and after.
// Copying a Loaded or resizing fat would leave table pointing at the wrong bytes.
struct Loaded {
    FatGeometry g{};
    std::vector<uint8_t> fat;
    FatTable table{};
    bool Load(const Volume &v)
    {
        const auto boot = v.Read(0, 512);
        if (boot.size() != 512 || !ReadFatGeometry(boot.data(), g))
            return false;
        // The first FAT follows directly after the reserved sectors. Its full sector count is
        // read, so entries past the last real cluster come along too.
        fat = v.Read(uint64_t(g.reservedSectors) * g.bytesPerSector, size_t(g.fatSectors) * g.bytesPerSector);
        table = FatTable{fat.data(), fat.size(), g.entryCount};
        return !fat.empty();
    }
    uint64_t ClusterBytes() const { return uint64_t(g.sectorsPerCluster) * g.bytesPerSector; }
    uint64_t ClusterOffset(uint64_t c) const
    {
        // Cluster numbers start at 2, so cluster 2 lies at the first data sector. With
        // firstDataSector 100, 4 sectors per cluster and 512-byte sectors, cluster 5 is at (100 +
        // 3 * 4) * 512 = 57344.
        return (g.firstDataSector + (c - 2) * g.sectorsPerCluster) * g.bytesPerSector;
    }
    // A directory's bytes: the fixed FAT12/16 root for cluster 0, else its chain.
    std::vector<uint8_t> Directory(const Volume &v, uint32_t first) const
    {
        // The fixed root has no chain: its size is the entry count from the boot sector times 32
        // bytes.
        if (first == 0 && g.width != FatWidth::Fat32)
            return v.Read(g.firstRootDirSector * g.bytesPerSector, size_t(g.rootEntries) * 32);
        // On FAT32 the root is an ordinary chain, and 0 only stands for it, so the real start
        // cluster is put in here.
        if (first == 0)
            first = g.rootCluster;
        // The first call, without a list, counts the runs so that the list can be made to fit; the
        // second call fills it. A count of 0 means no usable chain and gives an empty directory,
        // which Walk reports.
        const uint32_t runs = FatChainToRuns(g.width, table, first);
        if (runs == 0)
            return {};
        ClusterRunList *list = NewClusterRunList(runs);
        FatChainToRuns(g.width, table, first, list, runs);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < list->runCount; ++i) {
            auto part = v.Read(ClusterOffset(list->runs()[i].firstCluster),
                               size_t(list->runs()[i].length * ClusterBytes()));
            out.insert(out.end(), part.begin(), part.end());
        }
        FreeClusterRunList(list);
        return out;
    }
};

struct Entry {
    std::wstring name;
    std::string shortName11;
    bool folder;
    uint32_t size, first;
};

// Turns raw directory bytes into the files and folders a user would see. It needs the whole
// directory in one buffer, because a long name is stored in entries before the short one and may
// begin in an earlier cluster.
std::vector<Entry> ListDirectory(const Loaded &l, const std::vector<uint8_t> &dir)
{
    std::vector<Entry> out;
    for (size_t i = 0; i < dir.size() / 32; ++i) {
        const uint8_t *e = &dir[i * 32];
        // A zero first byte ends the directory. Entries behind it are leftovers and must not be
        // listed, as the stale-after-end image checks.
        if (e[0] == 0)
            break;
        // Deleted entries, pieces of long names and the volume label (attribute bit 0x08) are not
        // files.
        if (!IsUsedDirEntry(e) || GetLongNameOrder(e) != 0 || e[11] == kFatAttrLongName || (e[11] & 0x08))
            continue;
        // Skips "." and "..", which would send Walk back into the same or the parent folder.
        if (e[0] == '.')
            continue;
        wchar_t name[300];
        // The long name is looked up from the index of its short entry; a result of 0 means none
        // belongs to it, and the 8.3 name is used.
        if (GetLongNameW(dir.data(), i, name, 300) == 0)
            GetShortNameW(e, name);
        std::string raw(reinterpret_cast<const char *>(e), 11);
        // Drops only trailing spaces, so the padding between base and extension stays: "A" with
        // extension TXT remains "A", seven spaces, "TXT". The damaged-image test compares this
        // form with its table.
        raw.erase(raw.find_last_not_of(' ') + 1);
        out.push_back(
            {name, raw, (e[11] & 0x10) != 0, GetEntryFileSize(e), GetEntryFirstCluster(e, l.g.width)});
    }
    return out;
}

// path -> (folder, size), walking every folder; checks each file's chain against its size.
void Walk(const Volume &v, const Loaded &l, uint32_t first, const std::wstring &prefix,
          std::map<std::wstring, std::pair<bool, uint32_t>> &out, int depth = 0)
{
    // Bounds the recursion, so a folder that leads back to itself fails the test rather than
    // overflowing the stack.
    ASSERT_LT(depth, 8);
    const auto dir = l.Directory(v, first);
    ASSERT_FALSE(dir.empty()) << "directory at cluster " << first;
    for (const Entry &e : ListDirectory(l, dir)) {
        const std::wstring path = prefix.empty() ? e.name : prefix + L"/" + e.name;
        out[path] = {e.folder, e.folder ? 0 : e.size};
        if (e.folder) {
            Walk(v, l, e.first, path, out, depth + 1);
            continue;
        }
        // An empty file owns no cluster, so its first cluster must be 0 and there is no chain to
        // follow.
        if (e.size == 0) {
            EXPECT_EQ(e.first, 0u);
            continue;
        }
        ClusterRunList *list = NewClusterRunList(64);
        ASSERT_GT(FatChainToRuns(l.g.width, l.table, e.first, list, 64), 0u);
        // The chain must hold exactly the size rounded up to whole clusters: 5000 bytes in
        // 2048-byte clusters need (5000 + 2047) / 2048 = 3.
        EXPECT_EQ(list->totalClusters, (e.size + l.ClusterBytes() - 1) / l.ClusterBytes());
        FreeClusterRunList(list);
    }
}

TEST(FatImages, NamesSizesAndChainsMatchTheManifest)
{
    // Columns used here: 0 image name, 1 kind, 2 path, 3 volume offset, 6 cluster size in bytes, 7
    // path of the manifest.
    const Rows images = ReadTsv(ImagesDir() + "/images.tsv");
    ASSERT_FALSE(images.empty()) << "no image index in " << ImagesDir();
    int fatImages = 0, withSlack = 0;
    for (const auto &row : images) {
        if (row[1] != "fat")
            continue;
        ++fatImages;
        SCOPED_TRACE(row[0]);
        Volume v(WinPath(row[2]), std::stoull(row[3]));
        ASSERT_TRUE(v.ok());
        const auto boot = v.Read(0, 512);
        Loaded l;
        ASSERT_TRUE(l.Load(v));
        const uint8_t code = RecognizeBootSector(boot.data());
        // The expected type comes from the image's name, and a name with neither fat12 nor fat16
        // counts as FAT32.
        const uint8_t expected = row[0].find("fat12") != std::string::npos   ? kFsFat12
                                 : row[0].find("fat16") != std::string::npos ? kFsFat16
                                                                             : kFsFat32;
        EXPECT_EQ(code, expected);
        EXPECT_EQ(l.ClusterBytes(), std::stoull(row[6]));
        EXPECT_LE(l.g.entryCount, l.g.dataClusters + 2u);

        std::map<std::wstring, std::pair<bool, uint32_t>> found, wanted;
        // Both maps are keyed by path, so one comparison finds missing, extra and wrongly sized
        // entries whatever their order on disk.
        Walk(v, l, 0, L"", found);
        for (const auto &m : ReadTsv(WinPath(row[7])))
            wanted[Wide(m[1])] = {m[0] == "d", uint32_t(std::stoul(m[2]))};
        EXPECT_EQ(found, wanted);

        // Filling the volume takes every free cluster and none of the FAT's slack entries.
        if (FatCapacity(l.g.width, l.fat.size()) > l.g.dataClusters + 2u)
            ++withSlack;
        const std::vector<uint8_t> before = l.fat;
        // The index is built from the table first and then attached to it, so that later
        // allocations and frees keep it up to date. It has to live as long as the table uses it.
        FreeExtentIndex index = FatBuildFreeIndex(l.g.width, l.table);
        l.table.freeIndex = &index;
        uint32_t free = 0;
        for (const ClusterRun &r : index.Extents())
            free += uint32_t(r.length);
        const uint32_t chain = FatAllocateChain(l.g.width, l.table, free);
        ASSERT_NE(chain, 0u);
        // With all the counted clusters taken, even one more must be refused.
        EXPECT_EQ(FatAllocateChain(l.g.width, l.table, 1), 0u);
        const uint32_t runs = FatChainToRuns(l.g.width, l.table, chain);
        ClusterRunList *list = NewClusterRunList(runs);
        ASSERT_EQ(FatChainToRuns(l.g.width, l.table, chain, list, runs), runs);
        EXPECT_EQ(list->totalClusters, free);
        // Valid clusters run from 2 to dataClusters + 1, so a run may end at dataClusters + 2 at
        // most. A larger end would mean that a slack entry was handed out.
        for (uint32_t i = 0; i < list->runCount; ++i)
            EXPECT_LE(list->runs()[i].firstCluster + list->runs()[i].length, l.g.dataClusters + 2u);
        FreeClusterRunList(list);
        EXPECT_TRUE(FatFreeChain(l.g.width, l.table, chain));
        // Freeing must bring back the FAT byte for byte, and the index that followed the changes
        // must equal one built afresh, with neighbouring extents joined again.
        EXPECT_EQ(l.fat, before);
        EXPECT_EQ(index.Extents(), FatBuildFreeIndex(l.g.width, l.table).Extents());
    }
    // These counts keep the test from passing when the index has lost its images or none of them
    // has slack entries.
    EXPECT_GE(fatImages, 6);
    EXPECT_GT(withSlack, 0) << "no image with FAT entries past its last cluster";
}

TEST(FatImages, DamageGivesClearErrors)
{
    const Rows damaged = ReadTsv(ImagesDir() + "/damaged.tsv");
    ASSERT_FALSE(damaged.empty());
    std::map<std::string, int> seen;
    // Columns used here: 0 image name, 2 kind of damage, 3 path, 4 volume offset, 5 the short name
    // of the damaged file where the kind has one.
    for (const auto &row : damaged) {
        SCOPED_TRACE(row[0]);
        const std::string &kind = row[2];
        Volume v(WinPath(row[3]), std::stoull(row[4]));
        ASSERT_TRUE(v.ok());
        auto boot = v.Read(0, 512);
        ASSERT_EQ(boot.size(), 512u);
        ++seen[kind];
        // Recognition refuses these boot sectors. For the zero- kinds the geometry must be refused
        // too; for a disagreeing label nothing is claimed about the geometry.
        if (kind.rfind("zero-", 0) == 0 || kind == "label-disagrees") {
            EXPECT_EQ(RecognizeBootSector(boot.data()), kFsOther);
            if (kind != "label-disagrees") {
                FatGeometry g;
                EXPECT_FALSE(ReadFatGeometry(boot.data(), g));
            }
            continue;
        }
        EXPECT_NE(RecognizeBootSector(boot.data()), kFsOther);
        Loaded l;
        ASSERT_TRUE(l.Load(v));
        // Sector 0 is the boot sector itself, so a reset that accepted this number would write
        // over it. The call must fail and leave the buffer unchanged.
        if (kind == "fsinfo-number-zero") {
            EXPECT_EQ(l.g.fsInfoSector, 0u);
            const auto before = boot;
            EXPECT_FALSE(ResetFsInfo(boot.data(), 512, l.g.fsInfoSector, l.g.reservedSectors));
            EXPECT_EQ(boot, before);
            continue;
        }
        if (kind == "fsinfo-bad-counts") {
            auto sector = v.Read(uint64_t(l.g.fsInfoSector) * l.g.bytesPerSector, l.g.bytesPerSector);
            ASSERT_TRUE(ResetFsInfo(sector.data(), sector.size(), l.g.fsInfoSector, l.g.reservedSectors));
            // Bytes 488 to 495 hold the free cluster count and the next free hint; 0xFF throughout
            // means unknown. The test samples the first and last of these bytes.
            EXPECT_EQ(sector[488], 0xFF);
            EXPECT_EQ(sector[495], 0xFF);
            continue;
        }
        const auto root = l.Directory(v, 0);
        const auto entries = ListDirectory(l, root);
        if (kind == "orphaned-long-name") {
            bool orphan = false;
            for (const auto &e : entries)
                if (e.shortName11.rfind("ORPHAN", 0) == 0) {
                    orphan = true;
                    // The 8.3 name stands (case flags may lower-case it).
                    EXPECT_EQ(e.name.substr(0, 6), e.name[1] == L'r' ? L"orphan" : L"ORPHAN");
                    EXPECT_LE(e.name.size(), 10u);
                }
            EXPECT_TRUE(orphan);
            continue;
        }
        if (kind == "stale-after-end") {
            for (const auto &e : entries)
                EXPECT_NE(e.shortName11.rfind("STALE", 0), 0u);
            continue;
        }
        // The remaining kinds damage the chain of one file, which is found by its space-padded
        // short name.
        const Entry *hit = nullptr;
        for (const auto &e : entries)
            if (e.shortName11 == row[5])
                hit = &e;
        ASSERT_NE(hit, nullptr) << row[5];
        const uint32_t runs = FatChainToRuns(l.g.width, l.table, hit->first);
        if (kind == "cross-link") {
            EXPECT_GT(runs, 0u);  // each chain alone is sound; cross-links are the writer's check
            continue;
        }
        EXPECT_EQ(runs, 0u) << kind;
        const auto before = l.fat;
        // Freeing, cutting to one cluster and growing to 1000 must all refuse the broken chain
        // before they write anything, which the comparison of the FAT bytes shows.
        EXPECT_FALSE(FatFreeChain(l.g.width, l.table, hit->first));
        EXPECT_FALSE(FatSetChainLength(l.g.width, l.table, hit->first, 1));
        EXPECT_FALSE(FatSetChainLength(l.g.width, l.table, hit->first, 1000));
        EXPECT_EQ(l.fat, before);
    }
    // Looking up an absent kind in seen gives 0, so a fixture that was never made fails here
    // instead of going unnoticed.
    for (const char *kind :
         {"cyclic-chain", "chain-into-slack", "bad-cluster-in-chain", "cross-link", "orphaned-long-name",
          "stale-after-end", "fsinfo-number-zero", "zero-fat-count", "label-disagrees"})
        EXPECT_GT(seen[kind], 0) << kind;
}

}  // namespace
