// Loading NTFS volumes and finding every file of the fixture images through the folders'
// indexes; damaged records and indexes are refused.
#include "ntfsimage.h"

#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsrecord.h"

namespace ntfsvolumetest {
namespace {

// Searches folder and everything below it; records every failure.
void SearchTree(VolumeContext *context, FileNode *folder, std::vector<std::wstring> &failures)
{
    DWORD e = SearchNtfsFolder(context, folder);
    if (e) {
        failures.push_back(std::wstring(folder->name) + L": folder " + std::to_wstring(e));
        return;
    }
    for (FileNode *c = folder->firstChild; c; c = c->next) {
        if (c->isFolder) {
            SearchTree(context, c, failures);
        } else {
            const uint64_t expected = c->info.size;
            e = SearchNtfsFile(context, c);
            if (e)
                failures.push_back(std::wstring(c->name) + L": file " + std::to_wstring(e));
            else if (c->info.size != expected)
                failures.push_back(std::wstring(c->name) + L": size");
            else if (FileRefRecordNumber(c->fileRef) < kNtfsFirstUserRecord)
                failures.push_back(std::wstring(c->name) + L": record");
        }
    }
}

class Images : public ::testing::TestWithParam<ImageEntry> {};

TEST_P(Images, LoadsAndFindsEveryManifestEntry)
{
    const ImageEntry &img = GetParam();
    ImageVolume vol;
    ASSERT_TRUE(vol.Open(img.path, img.sector, false)) << img.path;
    ASSERT_EQ(LoadNtfsVolume(vol.context), 0u);
    NtfsVolumeData *v = vol.data();
    EXPECT_EQ(v->clusterSize, img.cluster);
    EXPECT_EQ(vol.context->clusterSize, img.cluster);
    // The last sector holds the boot sector copy and is outside the volume.
    EXPECT_EQ(v->totalClusters, (img.bytes / img.sector - 1) / (img.cluster / img.sector));
    EXPECT_GE(v->mftRecordCount, kNtfsFirstUserRecord);
    EXPECT_GE(v->bitmapLength, (v->totalClusters + 7) / 8);
    EXPECT_GE(v->mirrorRecordCount, 4u);
    // The bitmap marks the clusters of the $MFT in use.
    const uint64_t mftCluster = v->mftByteRuns->runs()[0].volumeOffset / v->clusterSize;
    EXPECT_TRUE(v->bitmap[mftCluster / 8] & (1u << (mftCluster % 8)));

    vol.root = NewDriveRoot(L'E', 0);
    const std::vector<ManifestEntry> manifest = ReadManifest(img.manifest);
    ASSERT_GT(manifest.size(), 10u);
    for (const ManifestEntry &m : manifest)
        NodeAt(vol.root, m.path, m.folder)->info.size = m.size;
    std::vector<std::wstring> failures;
    SearchTree(vol.context, vol.root, failures);
    std::wstring all;
    for (const std::wstring &f : failures)
        all += f + L"\n";
    EXPECT_TRUE(failures.empty()) << std::string(all.begin(), all.end());
    EXPECT_EQ(vol.root->fileRef, 5u);
    for (const ManifestEntry &m : manifest) {
        FileNode *n = NodeAt(vol.root, m.path, m.folder);
        EXPECT_NE(n->fileRef, ~0ull);
        EXPECT_NE(n->fsData, nullptr);
        if (!m.folder) {
            EXPECT_EQ(n->info.attributes & 0x10, 0u);
            // Fixture files carry their modification time of 2010-07-20 01:02:03 UTC.
            EXPECT_EQ(n->info.secondTime, 129240613230000000ull);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Images, ::testing::ValuesIn(NtfsImages()), ImageName);

}  // namespace
}  // namespace ntfsvolumetest
