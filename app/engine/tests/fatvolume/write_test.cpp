// Copy pairs written into copies of the FAT images: chains made, grown, cut, freed and kept,
// entries and directories rewritten, FAT copies and FSInfo flushed. Each written copy is
// read back here and listed (with its expected manifest and the regions it may change) for
// the Linux-side check, which runs the file-system checker and compares every file.
#include "fatfixture.h"

#include "disk/fs/fatdirentry.h"

#include <algorithm>
#include <cstring>
#include <set>

using namespace fatfix;

namespace {

// Targets whose data copy fails (a failing dock copy).
std::set<const FileNode *> failingCopies;

// The data copy of the tests: the source's content through its runs, written over the
// target's runs with the rest of the last cluster zeroed.
DWORD TestCopy(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    if (failingCopies.count(pair->targetNode))
        return 29;
    std::vector<uint8_t> content;
    if (!ReadContent(source, pair->sourceNode, content))
        return 1;
    const ByteRunList *runs = FatNodeByteRuns(pair->targetNode);
    for (uint32_t i = 0; runs && i < runs->runCount; ++i) {
        const ByteRun &r = runs->runs()[i];
        std::vector<uint8_t> piece(size_t(r.length), 0);
        if (r.fileStart < content.size())
            memcpy(piece.data(), content.data() + r.fileStart,
                   size_t(std::min<uint64_t>(r.length, content.size() - r.fileStart)));
        DWORD error = VolumeWrite(target, r.volumeOffset, piece.data(), uint32_t(r.length));
        if (error)
            return error;
        pair->bytesDone += r.length;
    }
    return 0;
}

struct PairCase {
    const char *target;
    const char *source;
    bool copyFails;
    DWORD expected = 0;  // the result when the copy does not fail
};

// New chain, grow, cut, free, same count, in nested folders and across a folder of
// several clusters.
const PairCase kPairs[] = {
    {"EMPTY.BIN", "hundred k.dat", false},
    {"ONE.BIN", "three clusters and a bit.bin", false},
    {"hundred k.dat", "ONE.BIN", false},
    {"above cluster.bin", "EMPTY.BIN", false},
    {"exact cluster.bin", "below cluster.bin", false},
    {"README.TXT", "README.TXT", false},
    {"Dir One/inner.txt", "hundred k.dat", false},
    {"MANY/file number 005.txt", "Dir One/Sub Dir/deep file.txt", false},
    {"Dir One/Sub Dir/deep file.txt", "MANY/file number 000.txt", false},
};
// A new chain whose copy fails is freed again; a cut that works beside it.
const PairCase kFailingPairs[] = {
    {"EMPTY.BIN", "hundred k.dat", true},
    {"hundred k.dat", "ONE.BIN", false},
};

// A change below the root only: the root directory is not rewritten afterwards.
const PairCase kNestedPairs[] = {
    {"Dir One/Sub Dir/deep file.txt", "hundred k.dat", false},
};

// A large chain cut to one cluster, alone: the freed tail's FAT sectors are written for it.
const PairCase kCutPairs[] = {
    {"hundred k.dat", "ONE.BIN", false},
};

// The list of written images starts empty in every run of the tests.
class WrittenList : public ::testing::Environment {
public:
    void SetUp() override
    {
        CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
        std::ofstream list(WrittenDir() + "/cases.tsv", std::ios::trunc);
        list << "# written\tbefore\texpected manifest\tregions\n";
    }
};
::testing::Environment *const writtenList = ::testing::AddGlobalTestEnvironment(new WrittenList);

class FatWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartCopyEngine();
        ASSERT_TRUE(AllocRunTables());
        CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    }
    void TearDown() override
    {
        failingCopies.clear();
        FreeRunTables();
    }

    // Runs the pairs from source into a copy of target named `written`; records the case.
    void RunCase(const Image &target, const Image &source, const std::string &written, const PairCase *pairs,
                 size_t count, const std::function<void(VolumeContext *, Tree &)> &afterwards = nullptr)
    {
        SCOPED_TRACE(written);
        failingCopies.clear();
        const std::string path = WrittenDir() + "/" + written + ".img";
        ASSERT_TRUE(CopyFileA(Win(target.path).c_str(), Win(path).c_str(), FALSE));
        const auto targetManifest = ReadManifest(target.manifest);
        const auto sourceManifest = ReadManifest(source.manifest);
        std::vector<Entry> expected = targetManifest;
        std::vector<std::pair<uint64_t, uint64_t>> regions;
        {
            Volume t(path, target, 0, true);
            Volume s(source.path, source, 1, false);
            ASSERT_TRUE(t.ok() && s.ok());
            ASSERT_EQ(LoadFatVolume(&t.context), 0u);
            ASSERT_EQ(LoadFatVolume(&s.context), 0u);
            Tree tt(targetManifest), st(sourceManifest);
            for (const auto &[node, error] : SearchTree(&t.context, tt.root))
                ASSERT_EQ(error, 0u);
            for (const auto &[node, error] : SearchTree(&s.context, st.root))
                ASSERT_EQ(error, 0u);
            std::vector<FileNode *> parents;
            std::vector<FileNode *> targets;
            for (size_t i = 0; i < count; ++i) {
                const PairCase &p = pairs[i];
                SCOPED_TRACE(p.target);
                CopyPair pair{};
                pair.sourceNode = st.Path(p.source);
                pair.targetNode = tt.Path(p.target);
                if (p.copyFails)
                    failingCopies.insert(pair.targetNode);
                const uint64_t oldRef = pair.targetNode->fileRef;
                const DWORD error = ResizeFatTarget(&s.context, &t.context, &pair, TestCopy);
                const DWORD wanted = p.copyFails ? 29u : p.expected;
                EXPECT_EQ(error, wanted);
                if (wanted) {
                    EXPECT_EQ(pair.targetNode->fileRef, oldRef);
                    continue;
                }
                targets.push_back(pair.targetNode);
                for (FileNode *up = pair.targetNode->parent; up; up = up->parent)
                    if (std::find(parents.begin(), parents.end(), up) == parents.end())
                        parents.push_back(up);
                for (Entry &e : expected)
                    if (e.path == p.target)
                        for (const Entry &from : sourceManifest)
                            if (from.path == p.source) {
                                e.size = from.size;
                                e.sha = from.sha;
                            }
            }
            // Root first, as the run updates them.
            std::sort(parents.begin(), parents.end(), [](FileNode *a, FileNode *b) {
                int da = 0, db = 0;
                for (FileNode *n = a; n->parent; n = n->parent)
                    ++da;
                for (FileNode *n = b; n->parent; n = n->parent)
                    ++db;
                return da < db;
            });
            for (FileNode *folder : parents)
                EXPECT_EQ(UpdateFatFolder(&t.context, folder), 0u);
            EXPECT_EQ(FlushFatVolume(&t.context), 0u);
            const FatVolumeData *v = GetFatVolumeData(&t.context);
            // Every changed FAT sector reached every copy.
            EXPECT_TRUE(FatOnDiskEquals(&t.context));
            regions.push_back({v->fat1Offset, v->fat1Offset + uint64_t(v->fatCount) * v->fatSize});
            if (v->geometry.width == FatWidth::Fat32) {
                const uint64_t at = uint64_t(v->geometry.fsInfoSector) * v->geometry.bytesPerSector;
                regions.push_back({at, at + v->geometry.bytesPerSector});
            } else {
                regions.push_back({v->rootOffset, v->rootOffset + v->rootRegionBytes});
            }
            for (FileNode *n : parents)
                if (const ByteRunList *runs = FatNodeByteRuns(n))
                    for (uint32_t i = 0; i < runs->runCount; ++i)
                        regions.push_back({runs->runs()[i].volumeOffset,
                                           runs->runs()[i].volumeOffset + runs->runs()[i].length});
            for (FileNode *n : targets)
                if (const ByteRunList *runs = FatNodeByteRuns(n))
                    for (uint32_t i = 0; i < runs->runCount; ++i)
                        regions.push_back({runs->runs()[i].volumeOffset,
                                           runs->runs()[i].volumeOffset + runs->runs()[i].length});
            FreeFatVolume(&t.context, tt.root);
            FreeFatVolume(&s.context, st.root);
        }
        // Read back: every file is found with the expected content, and the FAT copies agree.
        {
            Volume t(path, target, 0, false);
            ASSERT_EQ(LoadFatVolume(&t.context), 0u);
            Tree tree(expected);
            auto errors = SearchTree(&t.context, tree.root);
            for (const Entry &e : expected) {
                SCOPED_TRACE(e.path);
                FileNode *node = tree.Path(e.path, e.folder);
                ASSERT_EQ(errors[node], 0u);
                if (e.folder)
                    continue;
                std::vector<uint8_t> content;
                ASSERT_TRUE(ReadContent(&t.context, node, content));
                EXPECT_EQ(Sha256(content), e.sha);
            }
            const FatVolumeData *v = GetFatVolumeData(&t.context);
            std::vector<uint8_t> copy(v->fatSize);
            for (uint32_t i = 1; i < v->fatCount; ++i) {
                ASSERT_EQ(
                    VolumeRead(&t.context, v->fat1Offset + uint64_t(i) * v->fatSize, copy.data(), v->fatSize),
                    0u);
                EXPECT_EQ(memcmp(copy.data(), v->fat, v->fatSize), 0) << "FAT copy " << i;
            }
            if (afterwards)
                afterwards(&t.context, tree);
            FreeFatVolume(&t.context, tree.root);
        }
        WriteManifest(WrittenDir() + "/" + written + ".expected.tsv", expected);
        std::ofstream r(WrittenDir() + "/" + written + ".regions");
        for (const auto &[start, end] : regions)
            r << start << '-' << end << '\n';
        std::ofstream list(WrittenDir() + "/cases.tsv", std::ios::app);
        list << path << '\t' << target.path << '\t' << WrittenDir() + "/" + written + ".expected.tsv" << '\t'
             << WrittenDir() + "/" + written + ".regions" << '\n';
    }
};

TEST_F(FatWrite, PairsFromAnotherFatVolumeGiveACheckedVolume)
{
    const auto images = FatImages();
    ASSERT_GE(images.size(), 6u);
    for (size_t i = 0; i < images.size(); ++i) {
        const Image &target = images[i];
        const Image &source = images[(i + 1) % images.size()];
        RunCase(target, source, "write-" + target.name, kPairs, std::size(kPairs));
        RunCase(target, source, "fail-" + target.name, kFailingPairs, std::size(kFailingPairs));
        RunCase(target, source, "nested-" + target.name, kNestedPairs, std::size(kNestedPairs));
        RunCase(target, source, "cut-" + target.name, kCutPairs, std::size(kCutPairs));
    }
}

// 64 KiB clusters; free space in single clusters scattered over a nearly full volume: a
// new chain is made of many pieces, and a chain that does not fit is refused with 112.
const PairCase kScatteredPairs[] = {
    {"EMPTY.BIN", "hundred k.dat", false},
    {"ONE.BIN", "three clusters and a bit.bin", false},
    {"exact cluster.bin", "hundred k.dat", false, 112},
    {"above cluster.bin", "EMPTY.BIN", false},
};

TEST_F(FatWrite, LargeClustersAndScatteredFreeSpace)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    for (const Image &i : ExtraImages())
        byName[i.name] = i;
    ASSERT_TRUE(byName.count("fat12-s512-c64k-f2") && byName.count("fat16-s512-c1k-f1-scattered"));
    const Image &source = byName["fat16-s512-c2k-f2"];
    RunCase(byName["fat12-s512-c64k-f2"], source, "extra-fat12-s512-c64k-f2", kPairs, std::size(kPairs));
    RunCase(byName["fat16-s512-c1k-f1-scattered"], source, "extra-fat16-s512-c1k-f1-scattered",
            kScatteredPairs, std::size(kScatteredPairs), [](VolumeContext *, Tree &tree) {
                // 98 clusters taken from the holes between the remaining files.
                const ByteRunList *runs = FatNodeByteRuns(tree.Path("EMPTY.BIN"));
                ASSERT_NE(runs, nullptr);
                EXPECT_GT(runs->runCount, 10u);
            });
}

// The largest FAT12 and FAT16 volumes (4084 and 65524 clusters): TOP.BIN lies on the last
// three cluster numbers (0xFF3-0xFF5, 0xFFF3-0xFFF5) and the only free space is the hole
// of 196 clusters below it, up to 0xFF2 / 0xFFF2. A new chain fills the hole, TOP.BIN is
// cut, and a new chain whose copy fails is freed again; the checker finds no lost clusters.
const PairCase kTopPairs[] = {
    {"EMPTY.BIN", "hundred k.dat", false},
    {"TOP.BIN", "ONE.BIN", false},
};

TEST_F(FatWrite, ClustersAtTheTopOfFullSizeFat12AndFat16)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    for (const Image &i : ExtraImages())
        byName[i.name] = i;
    const Image &source = byName["fat16-s512-c2k-f2"];
    for (const char *name : {"fat12-s512-c512-top", "fat16-s512-c512-top"}) {
        ASSERT_TRUE(byName.count(name)) << name;
        const Image &target = byName[name];
        RunCase(target, source, std::string("top-") + name, kTopPairs, std::size(kTopPairs),
                [](VolumeContext *volume, Tree &tree) {
                    const FatVolumeData *v = GetFatVolumeData(volume);
                    const uint32_t top = v->entryCount - 1;
                    EXPECT_EQ(top, v->geometry.width == FatWidth::Fat12 ? 0xFF5u : 0xFFF5u);
                    // The new chain ends right below TOP.BIN, inside 0xFF0-0xFF5 / 0xFFF0-0xFFF5.
                    const ByteRunList *runs = FatNodeByteRuns(tree.Path("EMPTY.BIN"));
                    ASSERT_NE(runs, nullptr);
                    const ByteRun &last = runs->runs()[runs->runCount - 1];
                    EXPECT_EQ((last.volumeOffset + last.length - v->cluster2Offset) / v->clusterSize + 1,
                              top - 3);
                    EXPECT_EQ(tree.Path("TOP.BIN")->fileRef, top - 2);
                    // The two clusters cut from TOP.BIN are free: one more cluster fits there.
                    EXPECT_EQ(FatFindFreeRun(v->geometry.width, v->table, 2), top - 1);
                });
        RunCase(target, source, std::string("top-fail-") + name, kFailingPairs, std::size(kFailingPairs));
    }
}

// Pairs from an NTFS source: the size and kind refusals come before anything changes; a
// source that passes them reaches the data copy, and a failing copy frees the new chain.
TEST_F(FatWrite, NtfsSourcesAreRefusedOrCopied)
{
    Image image;
    for (const Image &i : FatImages())
        if (i.name == "fat16-s512-c2k-f2")
            image = i;
    ASSERT_EQ(image.cluster, 2048u);
    const std::string path = WrittenDir() + "/ntfs-source-" + image.name + ".img";
    ASSERT_TRUE(CopyFileA(Win(image.path).c_str(), Win(path).c_str(), FALSE));
    const auto before = ReadWholeFile(path);
    {
        Volume t(path, image, 0, true);
        ASSERT_EQ(LoadFatVolume16(&t.context), 0u);
        Tree tree(ReadManifest(image.manifest));
        SearchTree(&t.context, tree.root);
        VolumeContext ntfs;
        InitVolumeContext(&ntfs);
        ntfs.fsCode = kFsNtfs;
        FileNode *source = NewFileNode(L"source.bin");
        ASSERT_NE(source, nullptr);
        struct Case {
            uint64_t size;
            uint64_t attributes;
            DWORD expected;
        } cases[] = {
            {0x100000000ull, 0x20, 112}, {0x1FFFFFFFFull, 0x20, 112}, {1000, 0x800, 50},
            {1000, 0x4000, 50},          {100000, 0x20, 1},  // no source runs: the copy fails, the new chain is freed
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.size);
            source->info.size = c.size;
            source->info.attributes = c.attributes;
            CopyPair pair{};
            pair.sourceNode = source;
            pair.targetNode = tree.Path("EMPTY.BIN");
            EXPECT_EQ(CopyPairFromNtfsToFat16(&ntfs, &t.context, &pair), c.expected);
            EXPECT_EQ(pair.targetNode->fileRef, 0u);
            // The chain allocated for a failed copy is free again.
            EXPECT_TRUE(FatOnDiskEquals(&t.context));
            // The wrong width is refused.
            EXPECT_EQ(CopyPairFromNtfsToFat32(&ntfs, &t.context, &pair), c.expected == 1 ? 1u : c.expected);
        }
        EXPECT_EQ(FlushFatVolume(&t.context), 0u);
        EXPECT_EQ(UpdateFatFolder(&t.context, tree.root), 0u);
        FreeFatVolume(&t.context, tree.root);
        FreeFileNode(source);
    }
    EXPECT_TRUE(ReadWholeFile(path) == before);
    DeleteFileA(Win(path).c_str());
}

}  // namespace

namespace {

// FSInfo: its counts become "not known" after a change when its sector is valid; a volume
// whose FSInfo number is 0 keeps its sectors; a volume that only served as a source is
// never written, whatever is asked of it.
TEST_F(FatWrite, FsInfoAndSourceVolumes)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    const Image &clean = byName["fat32-s512-c512-f2"];
    std::map<std::string, std::string> damagedPath;
    for (const auto &row : ReadTsv(ImagesDir() + "/damaged.tsv"))
        if (row.size() >= 6 && row[1] == clean.name)
            damagedPath[row[2]] = row[3];
    ASSERT_TRUE(damagedPath.count("fsinfo-number-zero") && damagedPath.count("fsinfo-bad-counts"));
    const struct {
        const char *name;
        std::string path;
        bool reset;  // the counts become all ones
    } cases[] = {
        {"clean", clean.path, true},
        {"fsinfo-bad-counts", damagedPath["fsinfo-bad-counts"], true},
        {"fsinfo-number-zero", damagedPath["fsinfo-number-zero"], false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WrittenDir() + "/fsinfo-" + c.name + ".img";
        ASSERT_TRUE(CopyFileA(Win(c.path).c_str(), Win(path).c_str(), FALSE));
        const std::vector<uint8_t> before = ReadWholeFile(path, 4096);
        {
            Volume v(path, clean, 0, true);
            ASSERT_EQ(LoadFatVolume32(&v.context), 0u);
            Tree tree(ReadManifest(clean.manifest));
            SearchTree(&v.context, tree.root);
            // Only reading: nothing is written.
            EXPECT_EQ(UpdateFatFolder(&v.context, tree.root), 0u);
            EXPECT_EQ(FlushFatVolume(&v.context), 0u);
            EXPECT_TRUE(ReadWholeFile(path, 4096) == before);
            CopyPair pair{};
            pair.sourceNode = tree.Path("ONE.BIN");
            pair.targetNode = tree.Path("hundred k.dat");
            ASSERT_EQ(ResizeFatTarget(&v.context, &v.context, &pair, TestCopy), 0u);
            EXPECT_EQ(UpdateFatFolder(&v.context, tree.root), 0u);
            EXPECT_EQ(FlushFatVolume(&v.context), 0u);
            FreeFatVolume(&v.context, tree.root);
        }
        const std::vector<uint8_t> after = ReadWholeFile(path, 4096);
        EXPECT_EQ(memcmp(after.data(), before.data(), 512), 0);  // the boot sector
        const uint16_t fsInfo = uint16_t(before[48] | before[49] << 8);
        if (c.reset) {
            const uint8_t *s = after.data() + 512 * fsInfo;
            for (int i = 488; i < 496; ++i)
                EXPECT_EQ(s[i], 0xFF) << i;
            EXPECT_EQ(memcmp(s, before.data() + 512 * fsInfo, 488), 0);
        } else {
            EXPECT_EQ(memcmp(after.data(), before.data(), after.size()), 0);
        }
        DeleteFileA(Win(path).c_str());
    }
}

}  // namespace
