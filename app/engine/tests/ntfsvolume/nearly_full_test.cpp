// Replacing a file on a nearly full NTFS volume (12 free clusters, a target of 16): a
// replacement that fits in the free clusters takes only free ones, so the old file stays
// whole until the new records are written; one that fits only with the target's own
// clusters reuses them; one that fits in neither is refused with the volume unchanged.
// Failing writes of a replacement that reuses its clusters leave the old file whole. The
// Linux checkers judge every written volume against its manifest.
#include "writerdock.h"

#include <algorithm>

namespace ntfsvolumetest {
namespace {

const char kFullList[] = "/fixtures/ntfs-writer/full.tsv";
constexpr uint64_t kFreeClusters = 12;  // FULL_FREE of make_writer_images.py
constexpr uint64_t kOldClusters = 16;
const char kTarget[] = "tgt/old.bin";

struct FullCase {
    const char *name;
    const char *source;
    uint64_t clusters;  // the source's clusters with storage
    DWORD expected;
};

const FullCase kCases[] = {
    {"fits", "src/fits.bin", 8, 0},        // the free clusters are enough
    {"grows", "src/grows.bin", 24, 0},     // only with the target's own clusters
    {"sparse", "src/sparse.bin", 24, 0},   // the same around a hole
    {"toobig", "src/toobig.bin", 29, 112}  // more than both together
};

uint64_t FreeBits(const NtfsVolumeData *v)
{
    uint64_t n = 0;
    for (uint64_t i = 0; i < v->totalClusters; ++i)
        n += !(v->bitmap[i / 8] & (1u << (i % 8)));
    return n;
}

std::vector<ClusterRun> RealRuns(const FileNode *node)
{
    std::vector<ClusterRun> out;
    const auto *set = static_cast<const NtfsRecordSet *>(node->fsData);
    for (uint32_t i = 0; set && set->dataRuns && i < set->dataRuns->runCount; ++i)
        if (set->dataRuns->runs()[i].firstCluster != kSparseCluster)
            out.push_back(set->dataRuns->runs()[i]);
    return out;
}

uint64_t Clusters(const std::vector<ClusterRun> &runs)
{
    uint64_t n = 0;
    for (const ClusterRun &r : runs)
        n += r.length;
    return n;
}

// Clusters that both run lists use.
uint64_t SharedClusters(const std::vector<ClusterRun> &a, const std::vector<ClusterRun> &b)
{
    uint64_t n = 0;
    for (const ClusterRun &x : a)
        for (const ClusterRun &y : b) {
            const uint64_t start = std::max(x.firstCluster, y.firstCluster);
            const uint64_t end = std::min(x.firstCluster + x.length, y.firstCluster + y.length);
            n += end > start ? end - start : 0;
        }
    return n;
}

// Every bit of the runs is set in the bitmap.
bool AllSet(const NtfsVolumeData *v, const std::vector<ClusterRun> &runs)
{
    for (const ClusterRun &r : runs)
        for (uint64_t c = r.firstCluster; c < r.firstCluster + r.length; ++c)
            if (!(v->bitmap[c / 8] & (1u << (c % 8))))
                return false;
    return true;
}

// The manifest with the target's line taking the size and hash of `contentOf`'s.
bool WriteManifestWith(const std::string &from, const std::string &to, const char *contentOf)
{
    const std::vector<uint8_t> bytes = ReadAll(from);
    std::string text(bytes.begin(), bytes.end());
    const std::string target = std::string("\nf\t") + kTarget + "\t";
    const std::string source = std::string("\nf\t") + contentOf + "\t";
    const size_t t = text.find(target), s = text.find(source);
    if (t == std::string::npos || s == std::string::npos)
        return false;
    const size_t valueAt = s + source.size();
    const std::string sizeHash = text.substr(valueAt, text.find('\n', valueAt) - valueAt);
    const size_t at = t + target.size();
    text.replace(at, text.find('\n', at) - at, sizeHash);
    return WriteAll(to, std::vector<uint8_t>(text.begin(), text.end()));
}

class NearlyFull : public WriterDock {
protected:
    void SetUp() override
    {
        const std::vector<ImageEntry> images = NtfsImages(kFullList);
        ASSERT_EQ(images.size(), 1u) << kFullList;
        image = images[0];
        manifest = ReadManifest(image.manifest);
        ASSERT_FALSE(manifest.empty());
    }

    // Loads the image in both bays and checks what the cases stand on: the free clusters and
    // the target's clusters.
    void LoadFull()
    {
        Load(image.path, image.path, image.sector, manifest);
        if (HasFatalFailure())
            return;
        tv = static_cast<NtfsVolumeData *>(Context(1).volumeData);
        ASSERT_EQ(FreeBits(tv), kFreeClusters);
        ASSERT_EQ(Clusters(RealRuns(NodeOf(roots[1], kTarget))), kOldClusters);
    }

    DWORD Replace(const char *source)
    {
        pair = PairOf(NodeOf(roots[0], source), NodeOf(roots[1], kTarget), tv);
        return CopyPairFromNtfsToNtfs(&Context(0), &Context(1), &pair);
    }

    // Writes the parent and the bitmap, closes the dock and saves the target volume.
    std::string Finish(const std::string &name)
    {
        EXPECT_EQ(UpdateNtfsFolder(&Context(1), pair.targetNode->parent), 0u);
        EXPECT_EQ(UpdateNtfsFolder(&Context(1), roots[1]), 0u);
        EXPECT_EQ(FlushNtfsVolume(&Context(1)), 0u);
        Release();
        const std::string saved = OutDir() + "/" + image.name + "." + name;
        EXPECT_TRUE(SaveTargetVolume(saved + ".img"));
        return saved;
    }

    ImageEntry image;
    std::vector<ManifestEntry> manifest;
    NtfsVolumeData *tv = nullptr;
    CopyPair pair;
};

TEST_F(NearlyFull, ReplacementsTakeFreeClustersFirstAndTheirOwnWhenNeeded)
{
    for (const FullCase &c : kCases) {
        SCOPED_TRACE(c.name);
        LoadFull();
        if (HasFatalFailure())
            return;
        const std::vector<ClusterRun> old = RealRuns(NodeOf(roots[1], kTarget));
        const std::vector<uint8_t> bitmap(tv->bitmap, tv->bitmap + tv->bitmapBufferLength);
        EXPECT_EQ(Replace(c.source), c.expected);
        const std::vector<ClusterRun> now = RealRuns(pair.targetNode);
        if (c.expected == 0) {
            EXPECT_EQ(Clusters(now), c.clusters);
            EXPECT_EQ(pair.bytesDone, pair.bytesToCopy);
            // A replacement that fits in the free clusters shares none with the old file;
            // one that does not takes at least what the free ones lack from it.
            const uint64_t shared = SharedClusters(old, now);
            if (c.clusters <= kFreeClusters) {
                EXPECT_EQ(shared, 0u);
            } else {
                EXPECT_GE(shared, c.clusters - kFreeClusters);
            }
            EXPECT_TRUE(AllSet(tv, now));
            EXPECT_EQ(FreeBits(tv), kFreeClusters + kOldClusters - c.clusters);
        } else {
            EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), tv->bitmap));
            EXPECT_EQ(Clusters(now), kOldClusters);
        }
        const std::string saved = Finish(c.name);
        if (c.expected != 0) {
            EXPECT_TRUE(FilesEqual(saved + ".img", image.path));
            DeleteFileA((saved + ".img").c_str());
        } else {
            EXPECT_TRUE(WriteManifestWith(image.manifest, saved + ".manifest.tsv", c.source));
            // The bitmap on the disk holds the new clusters and no longer the old ones.
            ImageVolume written;
            ASSERT_TRUE(written.Open(saved + ".img", image.sector, false));
            ASSERT_EQ(LoadNtfsVolume(written.context), 0u);
            EXPECT_EQ(FreeBits(written.data()), kFreeClusters + kOldClusters - c.clusters);
            EXPECT_TRUE(AllSet(written.data(), now));
        }
        TearDown();
    }
}

// The replacement that needs its own clusters, with its bitmap write (1) or its record
// write (2) failing: the pair fails, the bitmap in memory is as it was, and the volume keeps
// the old file whole with every cluster it uses still in use.
TEST_F(NearlyFull, FailingWritesOfAReplacementThatReusesItsClustersKeepTheOldFile)
{
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        LoadFull();
        if (HasFatalFailure())
            return;
        const std::vector<ClusterRun> old = RealRuns(NodeOf(roots[1], kTarget));
        const std::vector<uint8_t> bitmap(tv->bitmap, tv->bitmap + tv->bitmapBufferLength);
        SimFaultSwitches().failWriteAt = n;
        const DWORD e = Replace("src/grows.bin");
        EXPECT_NE(e, 0u);
        EXPECT_NE(e, 112u);  // the write's own error: the clusters were found
        SimFaultSwitches() = SimFaults();
        EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), tv->bitmap));
        EXPECT_TRUE(RealRuns(pair.targetNode) == old);
        const std::string saved = Finish("reusefault" + std::to_string(n));
        if (n == 1) {  // nothing reached the disk
            EXPECT_TRUE(FilesEqual(saved + ".img", image.path));
        }
        EXPECT_TRUE(WriteAll(saved + ".manifest.tsv", ReadAll(image.manifest)));
        ImageVolume written;
        ASSERT_TRUE(written.Open(saved + ".img", image.sector, false));
        ASSERT_EQ(LoadNtfsVolume(written.context), 0u);
        EXPECT_EQ(FreeBits(written.data()), kFreeClusters);
        EXPECT_TRUE(AllSet(written.data(), old));
        TearDown();
    }
}

}  // namespace
}  // namespace ntfsvolumetest
