// Copy pairs onto NTFS volumes on the simulated dock: targets that grow, shrink, keep their
// clusters, resident sources and targets, targets in the root and in folders with index
// blocks. The written volume is read back here (every target has its source's content,
// every other file is unchanged) and saved with its expected manifest for the Linux-side
// checkers.
#include "writerdock.h"

namespace ntfsvolumetest {
namespace {

struct PairCase {
    const char *target;
    const char *source;
    bool fatSource;  // the source's runs are handed over as a FAT writer's
};

const PairCase kPairs[] = {
    {"EMPTY.BIN", "hundred k.dat", false},                                 // empty target grows
    {"hundred k.dat", "ONE.BIN", false},                                   // resident source, shrink
    {"above cluster.bin", "exact cluster.bin", false},                     // two clusters to one
    {"below cluster.bin", "exact cluster.bin", true},                      // keeps its one cluster
    {"Dir One/inner.txt", "three clusters and a bit.bin", true},           // folder below the root
    {"MANY/file number 000.txt", "Dir One/Sub Dir/deep file.txt", false},  // index blocks
    {"MANY/file number 039.txt", "README.TXT", false},
    {"ABCDEFGHIJKLM", "EMPTY.BIN", false},  // shrinks to nothing
};

// Each target with its source, whose content it ends with.
TargetContents PairContents()
{
    TargetContents targets;
    for (const PairCase &p : kPairs)
        targets.emplace_back(p.target, p.source);
    return targets;
}

class CopyPairs : public WriterDock, public ::testing::WithParamInterface<ImageEntry> {};

TEST_P(CopyPairs, TargetsTakeTheirSourcesAndTheVolumeStaysSound)
{
    const ImageEntry &img = GetParam();
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    Load(img.path, img.path, img.sector, manifest);
    if (HasFatalFailure())
        return;
    VolumeContext *source = &Context(0), *target = &Context(1);
    auto *tv = static_cast<NtfsVolumeData *>(target->volumeData);

    std::vector<CopyPair> pairs(sizeof kPairs / sizeof kPairs[0]);
    for (size_t i = 0; i < pairs.size(); ++i) {
        CopyPair &p = pairs[i];
        p = PairOf(NodeOf(roots[0], kPairs[i].source), NodeOf(roots[1], kPairs[i].target), tv);
        // FAT sources always have clusters: a small source that is resident here is copied
        // as the NTFS source it is. The FAT form reads the source's runs through the source
        // context's writer, here the NTFS one.
        const bool fat = kPairs[i].fatSource && NtfsNodeByteRuns(p.sourceNode);
        p.status = DWORD(fat ? CopyPairFromFatToNtfs(source, target, &p)
                             : CopyPairFromNtfsToNtfs(source, target, &p));
        EXPECT_EQ(p.status, 0) << kPairs[i].target;
        EXPECT_EQ(p.bytesDone, p.bytesToCopy) << kPairs[i].target;
        EXPECT_TRUE(p.targetNode->existsOnDisk);
    }
    // A target written twice in one run (a hard link of one already written) is refused.
    CopyPair again = pairs[0];
    EXPECT_EQ(CopyPairFromNtfsToNtfs(source, target, &again), 1u);

    EXPECT_EQ(UpdateNtfsFolder(target, roots[1]), 0u);
    for (const PairCase &p : kPairs)
        EXPECT_EQ(UpdateNtfsFolder(target, NodeOf(roots[1], p.target)->parent), 0u);
    EXPECT_EQ(FlushNtfsVolume(target), 0u);
    Release();

    const std::string out = OutDir() + "/" + img.name + ".pairs";
    ASSERT_TRUE(SaveTargetVolume(out + ".img"));
    WriteExpectedManifest(img.manifest, out + ".manifest.tsv", PairContents());
    ExpectContents(img.path, out + ".img", img.sector, manifest, PairContents());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CopyPairs, ::testing::ValuesIn(NtfsImages()), ImageName);

}  // namespace
}  // namespace ntfsvolumetest
