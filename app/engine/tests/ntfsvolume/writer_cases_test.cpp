// Copy pairs onto the writer's own NTFS volumes (4 KiB, 128 KiB and 2 MiB clusters): sparse
// and resident sources, resident targets, named streams kept, hard links and attribute lists
// refused, compressed sources and targets refused; failures that leave the volume as it was
// (no space, a failing bitmap or record write) or sound (a failing later write or copy).
#include "writerdock.h"

#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"

#include <map>

namespace ntfsvolumetest {
namespace {

const char kWriterList[] = "/fixtures/ntfs-writer/writer.tsv";

struct WriterCase {
    const char *target;
    const char *source;
    DWORD expected;
    const char *contentOf;  // the file whose original content the target ends with
};

const WriterCase kCases[] = {
    {"tgt/plain.bin", "src/sparse.bin", 0, "src/sparse.bin"},
    {"tgt/small.txt", "src/big.bin", 0, "src/big.bin"},  // resident target
    {"tgt/named.bin", "src/big.bin", 0, "src/big.bin"},  // keeps its named stream
    {"tgt/link1.bin", "src/resident.txt", 0, "src/resident.txt"},
    {"tgt/link2.bin", "src/big.bin", 1, "src/resident.txt"},  // the same record again
    {"tgt/Case.txt", "src/big.bin", 0, "src/big.bin"},        // its case variant stays
    {"tgt/listed.bin", "src/big.bin", 50, "tgt/listed.bin"},  // attribute list
    {"tgt/many/entry with a long name 05.txt", "src/resident.txt", 0, "src/resident.txt"},
    {"tgt/many/entry with a long name 30.txt", "src/sparse.bin", 0, "src/sparse.bin"},
    {"packed/squeezed.txt", "src/big.bin", 50, "packed/squeezed.txt"},  // compressed target
    {"tgt/many/entry with a long name 06.txt", "packed/squeezed.txt", 50,
     "tgt/many/entry with a long name 06.txt"},  // compressed source
};

bool InManifest(const std::vector<ManifestEntry> &manifest, const char *path)
{
    const std::wstring w = Wide(path);
    for (const ManifestEntry &m : manifest)
        if (m.path == w)
            return true;
    return false;
}

// Each target with the file whose original content it ends with.
TargetContents CaseContents()
{
    TargetContents targets;
    for (const WriterCase &c : kCases)
        targets.emplace_back(c.target, c.contentOf);
    return targets;
}

// The attributes of a record are in type order, and the unnamed DATA is non-resident.
void ExpectSortedRecord(const NtfsRecordSet *set, uint32_t recordSize, const char *what)
{
    uint32_t offset = 0, last = 0;
    bool data = false;
    for (;;) {
        ASSERT_TRUE(NextAttribute(set->base.record, recordSize, &offset)) << what;
        if (!offset)
            break;
        const uint8_t *a = set->base.record + offset;
        EXPECT_GE(AttributeType(a), last) << what;
        last = AttributeType(a);
        if (MatchAttribute(a, kNtfsDataKey)) {
            data = true;
            EXPECT_TRUE(AttributeIsNonResident(a)) << what;
            EXPECT_EQ(NtfsGet16(a + 32), (NtfsGet16(a + 12) & 0x8000) ? 72 : 64) << what;
            EXPECT_EQ(NtfsGet16(a + 10), NtfsGet16(a + 32)) << what;
            EXPECT_LT(NtfsGet16(a + 14), NtfsGet16(set->base.record + 40)) << what;
        }
    }
    EXPECT_TRUE(data) << what;
}

// A FAT-shaped source copied onto tgt/plain.bin that the writer refuses.
struct RefusedPair {
    const wchar_t *source;
    uint64_t clusters;        // the source's size in target clusters; 0: the whole volume's
    bool withoutParentIndex;  // the target's parent folder holds no loaded index
    DWORD expected;
    const char *saved;  // the written volume's name after the image's
};

class WriterCases : public WriterDock, public ::testing::WithParamInterface<ImageEntry> {
protected:
    // Loads the image in both bays and copies the pair: it fails with the expected error and
    // leaves the bitmap and the target's record as they were; after the folder update and
    // the flush the target volume equals the image.
    void ExpectRefusedUnwritten(const RefusedPair &r)
    {
        const ImageEntry &img = GetParam();
        const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
        Load(img.path, img.path, img.sector, manifest);
        if (HasFatalFailure())
            return;
        VolumeContext *target = &Context(1);
        auto *tv = static_cast<NtfsVolumeData *>(target->volumeData);
        const std::vector<uint8_t> bitmap(tv->bitmap, tv->bitmap + tv->bitmapBufferLength);
        FileNode *t = NodeOf(roots[1], "tgt/plain.bin");
        auto *set = static_cast<NtfsRecordSet *>(t->fsData);
        const std::vector<uint8_t> record(set->base.record, set->base.record + tv->mftRecordSize);
        FileNode *source = NewFileNode(r.source);
        source->info.size = (r.clusters ? r.clusters : tv->totalClusters) * uint64_t(tv->clusterSize);
        CopyPair p;
        memset(&p, 0, sizeof p);
        p.sourceNode = source;
        p.targetNode = t;
        void *parentSet = t->parent->fsData;
        if (r.withoutParentIndex)
            t->parent->fsData = nullptr;
        EXPECT_EQ(CopyPairFromFatToNtfs(&Context(0), target, &p), r.expected);
        t->parent->fsData = parentSet;
        EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), tv->bitmap));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), set->base.record));
        EXPECT_EQ(UpdateNtfsFolder(target, t->parent), 0u);
        EXPECT_EQ(FlushNtfsVolume(target), 0u);
        FreeFileNode(source);
        Release();
        const std::string saved = OutDir() + "/" + img.name + r.saved;
        ASSERT_TRUE(SaveTargetVolume(saved));
        EXPECT_TRUE(FilesEqual(saved, img.path));
        DeleteFileA(saved.c_str());
    }
};

TEST_P(WriterCases, ShapesOfSourcesAndTargets)
{
    const ImageEntry &img = GetParam();
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    ASSERT_FALSE(manifest.empty()) << img.manifest;
    Load(img.path, img.path, img.sector, manifest);
    if (HasFatalFailure())
        return;
    VolumeContext *source = &Context(0), *target = &Context(1);
    auto *tv = static_cast<NtfsVolumeData *>(target->volumeData);
    for (const WriterCase &c : kCases) {
        if (!InManifest(manifest, c.target) || !InManifest(manifest, c.source))
            continue;
        CopyPair p = PairOf(NodeOf(roots[0], c.source), NodeOf(roots[1], c.target), tv);
        EXPECT_EQ(CopyPairFromNtfsToNtfs(source, target, &p), c.expected) << c.target;
        if (c.expected == 0) {
            EXPECT_EQ(p.bytesDone, p.bytesToCopy) << c.target;
        }
    }
    EXPECT_EQ(UpdateNtfsFolder(target, roots[1]), 0u);
    for (const WriterCase &c : kCases)
        if (InManifest(manifest, c.target)) {
            EXPECT_EQ(UpdateNtfsFolder(target, NodeOf(roots[1], c.target)->parent), 0u);
        }
    EXPECT_EQ(FlushNtfsVolume(target), 0u);
    Release();

    const std::string out = OutDir() + "/" + img.name + ".cases";
    ASSERT_TRUE(SaveTargetVolume(out + ".img"));
    WriteExpectedManifest(img.manifest, out + ".manifest.tsv", CaseContents());
    ASSERT_NO_FATAL_FAILURE(ExpectContents(img.path, out + ".img", img.sector, manifest, CaseContents()));

    // The records as written: attribute order, the sparse form, the kept named stream.
    LoadedImage l;
    LoadImage(l, out + ".img", img.sector, manifest);
    ASSERT_TRUE(l.failure.empty()) << l.failure;
    const uint32_t rs = l.vol.data()->mftRecordSize;
    for (const WriterCase &c : kCases)
        if (c.expected == 0 && InManifest(manifest, c.target))
            ExpectSortedRecord(static_cast<NtfsRecordSet *>(NodeOf(l.vol.root, c.target)->fsData), rs,
                               c.target);
    auto *sparse = static_cast<NtfsRecordSet *>(NodeOf(l.vol.root, "tgt/plain.bin")->fsData);
    EXPECT_EQ(sparse->dataFlags, 0x8000);
    EXPECT_EQ(sparse->siFlags & 0x200, 0x200u);
    bool hole = false;
    for (uint32_t i = 0; i < sparse->dataRuns->runCount; ++i)
        hole = hole || sparse->dataRuns->runs()[i].firstCluster == kSparseCluster;
    EXPECT_TRUE(hole);
    auto *named = static_cast<NtfsRecordSet *>(NodeOf(l.vol.root, "tgt/named.bin")->fsData);
    std::vector<uint8_t *> attrs;
    ASSERT_TRUE(CollectAttributes(named, rs, attrs));
    int streams = 0;
    for (const uint8_t *a : attrs)
        if (AttributeType(a) == kNtfsAttrData && a[9] == 5)
            ++streams;
    EXPECT_EQ(streams, 1);
}

TEST_P(WriterCases, NoSpaceLeavesTheVolumeAsItWas)
{
    ExpectRefusedUnwritten({L"huge.bin", 0, false, 112, ".nospace.same.img"});  // more than is free
}

// A target whose parent folder holds no loaded index cannot get its entries updated: the
// pair is refused before any bit or record changes, so no record disagrees with its entries.
TEST_P(WriterCases, TargetWithoutItsParentsIndexIsRefusedUnwritten)
{
    ExpectRefusedUnwritten({L"small.bin", 3, true, 1, ".noparent.same.img"});
}

// The n-th write of the pair's metadata fails (the bitmap range, the record, its mirror):
// the pair fails, the bits are rolled back and the record put back, and the volume keeps
// every file's content. The first n the pair survives hits the parent's index write, which
// a second update then makes; a failing dock copy leaves the records written. The Linux
// checkers judge every volume.
TEST_P(WriterCases, FailingWritesAndCopies)
{
    const ImageEntry &img = GetParam();
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    for (int n = 0; n <= 8; ++n) {
        const bool copyFault = n == 0;
        SCOPED_TRACE(copyFault ? std::string("dock copy") : "write " + std::to_string(n));
        Load(img.path, img.path, img.sector, manifest);
        if (HasFatalFailure())
            return;
        VolumeContext *target = &Context(1);
        auto *tv = static_cast<NtfsVolumeData *>(target->volumeData);
        CopyPair p = PairOf(NodeOf(roots[0], "src/big.bin"),
                            NodeOf(roots[1], "tgt/many/entry with a long name 10.txt"), tv);
        if (copyFault)
            SimFaultSwitches().failStartCopyAt = 1;
        else
            SimFaultSwitches().failWriteAt = n;
        const DWORD e = CopyPairFromNtfsToNtfs(&Context(0), target, &p);
        const bool pairFailed = e != 0;
        // The pair's own writes: the bitmap range, the record, and its mirror copy when the
        // record lies in the mirror.
        const int pairWrites = FileRefRecordNumber(p.targetNode->fileRef) < tv->mirrorRecordCount ? 3 : 2;
        EXPECT_EQ(pairFailed, copyFault || n <= pairWrites) << e;
        const DWORD u = UpdateNtfsFolder(target, p.targetNode->parent);
        if (!copyFault && !pairFailed) {
            EXPECT_NE(u, 0u);
        }
        EXPECT_EQ(UpdateNtfsFolder(target, p.targetNode->parent), 0u);  // written now
        EXPECT_EQ(FlushNtfsVolume(target), 0u);
        Release();
        const std::string saved = OutDir() + "/" + img.name + ".fault" + std::to_string(n);
        ASSERT_TRUE(SaveTargetVolume(saved + ".img"));
        if (n == 1) {  // the bitmap range failed: nothing reached the disk
            EXPECT_TRUE(FilesEqual(saved + ".img", img.path));
        }
        if (pairFailed && !copyFault) {  // every file as it was
            ASSERT_TRUE(WriteAll(saved + ".manifest.tsv", ReadAll(img.manifest)));
        }
        TearDown();
        if (!pairFailed)
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Writer, WriterCases, ::testing::ValuesIn(NtfsImages(kWriterList)), ImageName);

// A planned name that two on-disk names differing only in case match is ambiguous: its
// search fails with 1. The exact-case names find their own records.
TEST(WriterNames, CaseVariants)
{
    const std::vector<ImageEntry> images = NtfsImages(kWriterList);
    ASSERT_FALSE(images.empty());
    const ImageEntry &img = images[0];
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    LoadedImage l;
    ASSERT_TRUE(l.vol.Open(img.path, img.sector, false));
    ASSERT_EQ(LoadNtfsVolume(l.vol.context), 0u);
    l.vol.root = NewDriveRoot(L'E', 0);
    for (const ManifestEntry &m : manifest)
        NodeAt(l.vol.root, m.path, m.folder)->info.size = m.size;
    FileNode *planned = NodeOf(l.vol.root, "tgt/CASE.TXT");
    planned->existsOnDisk = 0;
    ASSERT_EQ(SearchNtfsFolder(l.vol.context, l.vol.root), 0u);
    ASSERT_EQ(SearchNtfsFolder(l.vol.context, NodeAt(l.vol.root, L"tgt", true)), 0u);
    EXPECT_EQ(planned->fileRef, kNtfsAmbiguousRef);
    FileNode *upper = NodeOf(l.vol.root, "tgt/Case.txt");
    FileNode *lower = NodeOf(l.vol.root, "tgt/case.txt");
    EXPECT_NE(upper->fileRef, ~0ull);
    EXPECT_NE(lower->fileRef, ~0ull);
    EXPECT_NE(upper->fileRef, lower->fileRef);
    EXPECT_EQ(SearchNtfsFile(l.vol.context, upper), 0u);
    EXPECT_EQ(SearchNtfsFile(l.vol.context, planned), 1u);
}

// An attribute list that names another file's record as an extension is refused, and the
// volume is left unchanged.
TEST(WriterDamage, ExtensionRecordOfAnotherFile)
{
    const std::vector<ImageEntry> images = NtfsImages(kWriterList);
    ASSERT_FALSE(images.empty());
    const ImageEntry &img = images[0];
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    const std::string copy = OutDir() + "/extension.tmp";
    std::vector<uint8_t> image = ReadAll(img.path);
    ASSERT_TRUE(WriteAll(copy, image));
    uint64_t listAt = 0;
    {
        LoadedImage l;
        LoadImage(l, copy, img.sector, manifest);
        ASSERT_TRUE(l.failure.empty()) << l.failure;
        auto *set = static_cast<NtfsRecordSet *>(NodeOf(l.vol.root, "tgt/listed.bin")->fsData);
        ASSERT_TRUE(set->hasAttributeList);
        ASSERT_GT(set->extensionCount, 0u);
        const uint64_t other = NodeOf(l.vol.root, "src/big.bin")->fileRef;
        const uint32_t rs = l.vol.data()->mftRecordSize;
        uint32_t offset = 0;
        ASSERT_TRUE(FindAttribute(set->base.record, rs, kNtfsAttrAttributeList, &offset));
        // The list's value: resident in the record, or in its first run on the volume.
        const uint8_t *attr = set->base.record + offset;
        uint32_t length = 0;
        const uint8_t *value = GetResidentValue(attr, &length);
        uint64_t valueAt = value ? set->base.position + uint64_t(value - set->base.record) : 0;
        if (!value) {
            ClusterRunList *runs = NewClusterRunList(4);
            const uint32_t pairs = NtfsGet16(attr + 32);
            ASSERT_GT(DecodeMappingPairs(runs, 4, attr + pairs, AttributeLength(attr) - pairs, 0,
                                         NtfsGet64(attr + 24), l.vol.data()->totalClusters),
                      0u);
            valueAt = runs->runs()[0].firstCluster * l.vol.data()->clusterSize;
            FreeClusterRunList(runs);
            length = uint32_t(NtfsGet64(attr + 48));
            value = &image[size_t(valueAt)];
        }
        const uint64_t base = GetFileReference(set->base.record, set->base.number);
        for (uint32_t at = 0; at + 26 <= length && NtfsGet16(value + at + 4);
             at += NtfsGet16(value + at + 4)) {
            if (NtfsGet64(value + at + 16) != base) {
                listAt = valueAt + at + 16;
                break;
            }
        }
        ASSERT_NE(listAt, 0u);
        for (int i = 0; i < 8; ++i)
            image[size_t(listAt) + i] = uint8_t(other >> (8 * i));
    }
    ASSERT_TRUE(WriteAll(copy, image));
    {
        ImageVolume vol;
        ASSERT_TRUE(vol.Open(copy, img.sector, true));
        ASSERT_EQ(LoadNtfsVolume(vol.context), 0u);
        vol.root = NewDriveRoot(L'E', 0);
        for (const ManifestEntry &m : manifest)
            NodeAt(vol.root, m.path, m.folder)->info.size = m.size;
        FileNode *listed = NodeOf(vol.root, "tgt/listed.bin");
        ASSERT_EQ(SearchNtfsFolder(vol.context, vol.root), 0u);
        ASSERT_EQ(SearchNtfsFolder(vol.context, listed->parent), 0u);
        EXPECT_EQ(SearchNtfsFile(vol.context, listed), 1u);
        EXPECT_EQ(FlushNtfsVolume(vol.context), 0u);
    }
    EXPECT_TRUE(ReadAll(copy) == image);
    DeleteFileA(copy.c_str());
}

// A source whose initialized size is below its data size: the target reads as zeros from
// that point (the dock copies only stale bytes there), also inside the partial cluster.
class Preallocated : public WriterDock {};

TEST_F(Preallocated, TargetIsZeroFromTheInitializedSize)
{
    const std::vector<ImageEntry> images = NtfsImages(kWriterList);
    ASSERT_FALSE(images.empty());
    const ImageEntry &img = images[0];
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    const std::string source = OutDir() + "/preallocated.tmp";
    std::vector<uint8_t> image = ReadAll(img.path);
    std::vector<uint8_t> big;
    const uint64_t initialized = 20001;
    {
        LoadedImage l;
        LoadImage(l, img.path, img.sector, manifest);
        ASSERT_TRUE(l.failure.empty()) << l.failure;
        FileNode *node = NodeOf(l.vol.root, "src/big.bin");
        big = NodeData(l.vol.context, node);
        auto *set = static_cast<NtfsRecordSet *>(node->fsData);
        uint32_t offset = 0;
        ASSERT_TRUE(FindNonResidentAttribute(set->base.record, l.vol.data()->mftRecordSize, kNtfsAttrData, 0,
                                             &offset));
        ASSERT_NE(offset, 0u);
        const uint64_t at = set->base.position + offset + 56;
        ASSERT_LT(offset + 56 + 8, 510u);  // clear of the first stride's protected word
        for (int i = 0; i < 8; ++i)
            image[size_t(at) + i] = uint8_t(initialized >> (8 * i));
    }
    ASSERT_TRUE(WriteAll(source, image));
    image.clear();
    Load(source, img.path, img.sector, manifest);
    if (HasFatalFailure())
        return;
    auto *tv = static_cast<NtfsVolumeData *>(Context(1).volumeData);
    CopyPair p = PairOf(NodeOf(roots[0], "src/big.bin"), NodeOf(roots[1], "tgt/plain.bin"), tv);
    EXPECT_EQ(CopyPairFromNtfsToNtfs(&Context(0), &Context(1), &p), 0u);
    EXPECT_EQ(UpdateNtfsFolder(&Context(1), p.targetNode->parent), 0u);
    EXPECT_EQ(FlushNtfsVolume(&Context(1)), 0u);
    Release();
    const std::string out = OutDir() + "/" + img.name + ".preallocated.img";
    ASSERT_TRUE(SaveTargetVolume(out));
    DeleteFileA(source.c_str());
    std::string failure;
    auto after = AllData(out, img.sector, manifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    std::vector<uint8_t> expected = big;
    std::fill(expected.begin() + initialized, expected.end(), 0);
    EXPECT_TRUE(after[L"tgt/plain.bin"] == expected);
}

// Sources on a volume of smaller clusters: holes that cover no whole target cluster are
// allocated and written as zeros; every target ends with its source's content.
class AcrossClusterSizes : public WriterDock {};

TEST_F(AcrossClusterSizes, SmallClustersOntoLargeOnes)
{
    const std::vector<ImageEntry> images = NtfsImages(kWriterList);
    ASSERT_GE(images.size(), 2u);
    const ImageEntry &from = images[0], &to = images[1];
    ASSERT_LT(from.cluster, to.cluster);
    const std::vector<ManifestEntry> fromManifest = ReadManifest(from.manifest);
    const std::vector<ManifestEntry> toManifest = ReadManifest(to.manifest);
    Load(from.path, to.path, from.sector, fromManifest, toManifest);
    if (HasFatalFailure())
        return;
    auto *tv = static_cast<NtfsVolumeData *>(Context(1).volumeData);
    const char *pairs[][2] = {{"tgt/plain.bin", "src/sparse.bin"},
                              {"tgt/small.txt", "src/big.bin"},
                              {"tgt/named.bin", "src/resident.txt"}};
    for (const auto &pr : pairs) {
        CopyPair p = PairOf(NodeOf(roots[0], pr[1]), NodeOf(roots[1], pr[0]), tv);
        // The source's clusters end before the target's last one: the copy stops there.
        EXPECT_EQ(CopyPairFromNtfsToNtfs(&Context(0), &Context(1), &p), 0u) << pr[0];
        EXPECT_EQ(UpdateNtfsFolder(&Context(1), p.targetNode->parent), 0u);
    }
    EXPECT_EQ(UpdateNtfsFolder(&Context(1), roots[1]), 0u);
    EXPECT_EQ(FlushNtfsVolume(&Context(1)), 0u);
    Release();
    const std::string out = OutDir() + "/" + to.name + ".across.img";
    ASSERT_TRUE(SaveTargetVolume(out));
    std::string failure;
    auto before = AllData(from.path, from.sector, fromManifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    auto after = AllData(out, to.sector, toManifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    for (const auto &pr : pairs)
        EXPECT_TRUE(after[Wide(pr[0])] == before[Wide(pr[1])]) << pr[0];
}

}  // namespace
}  // namespace ntfsvolumetest
