// Copy pairs onto NTFS volumes on the simulated dock: targets that grow, shrink, keep their
// clusters, resident sources and targets, targets in the root and in folders with index
// blocks. The written volume is read back here (every target has its source's content,
// every other file is unchanged) and saved with its expected manifest for the Linux-side
// checkers.
#include "writerdock.h"

#include "disk/fs/ntfsrecord.h"

#include <map>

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

FileNode *NodeOf(FileNode *root, const char *path) { return NodeAt(root, Wide(path), false); }

// A file's data through the loaded volume: its runs (holes as zeros) or resident value.
std::vector<uint8_t> NodeData(VolumeContext *context, FileNode *node)
{
    std::vector<uint8_t> data(size_t(node->info.size));
    auto *set = static_cast<NtfsRecordSet *>(node->fsData);
    if (!set || data.empty())
        return data;
    if (set->dataByteRuns) {
        if (ReadByteRunsData(context, set->dataByteRuns, 0, data.data(), data.size(), true))
            data.assign(1, 0xEE);
    } else if (set->residentValue && set->residentLength == data.size()) {
        memcpy(data.data(), set->residentValue, data.size());
    }
    return data;
}

// Every file's data of a volume image, by manifest path.
std::map<std::wstring, std::vector<uint8_t>> AllData(const std::string &image, uint32_t sector,
                                                     const std::vector<ManifestEntry> &manifest,
                                                     std::string *failure)
{
    std::map<std::wstring, std::vector<uint8_t>> out;
    ImageVolume vol;
    if (!vol.Open(image, sector, false) || LoadNtfsVolume(vol.context) != 0) {
        *failure = "cannot load " + image;
        return out;
    }
    vol.root = NewDriveRoot(L'E', 0);
    for (const ManifestEntry &m : manifest)
        NodeAt(vol.root, m.path, m.folder)->info.size = m.size;
    if (DWORD e = SearchAll(vol.context, vol.root)) {
        *failure = "search failed: " + std::to_string(e);
        return out;
    }
    for (const ManifestEntry &m : manifest)
        if (!m.folder)
            out[m.path] = NodeData(vol.context, NodeAt(vol.root, m.path, false));
    return out;
}

// The manifest with each target line taking its source's size and hash.
void WriteExpectedManifest(const std::string &from, const std::string &to)
{
    FILE *f = fopen(from.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    std::map<std::string, std::string> sizeHash;  // path -> "size\thash"
    char buf[8192];
    while (fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        lines.push_back(l);
        if (l[0] == '#')
            continue;
        size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        std::string rest = l.substr(t2 + 1);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.pop_back();
        sizeHash[l.substr(t1 + 1, t2 - t1 - 1)] = rest;
    }
    fclose(f);
    FILE *o = fopen(to.c_str(), "wb");
    ASSERT_NE(o, nullptr);
    for (const std::string &l : lines) {
        std::string line = l;
        if (l[0] != '#') {
            size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
            const std::string path = l.substr(t1 + 1, t2 - t1 - 1);
            for (const PairCase &p : kPairs)
                if (path == p.target)
                    line = "f\t" + path + "\t" + sizeHash[p.source] + "\n";
        }
        fputs(line.c_str(), o);
    }
    fclose(o);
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
        memset(&p, 0, sizeof p);
        p.sourceNode = NodeOf(roots[0], kPairs[i].source);
        p.targetNode = NodeOf(roots[1], kPairs[i].target);
        p.bytesToCopy = (p.sourceNode->info.size + tv->clusterSize - 1) / tv->clusterSize * tv->clusterSize;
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
    WriteExpectedManifest(img.manifest, out + ".manifest.tsv");

    std::string failure;
    auto before = AllData(img.path, img.sector, manifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    auto after = AllData(out + ".img", img.sector, manifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    std::map<std::wstring, std::wstring> sourceOf;
    for (const PairCase &p : kPairs)
        sourceOf[Wide(p.target)] = Wide(p.source);
    for (const auto &[path, data] : after) {
        auto it = sourceOf.find(path);
        const std::vector<uint8_t> &expected = before[it == sourceOf.end() ? path : it->second];
        EXPECT_TRUE(data == expected) << std::string(path.begin(), path.end());
    }
}

std::string ImageName(const ::testing::TestParamInfo<ImageEntry> &info)
{
    std::string s = info.param.name;
    for (char &c : s)
        if (!isalnum(uint8_t(c)))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CopyPairs, ::testing::ValuesIn(NtfsImages()), ImageName);

}  // namespace
}  // namespace ntfsvolumetest
