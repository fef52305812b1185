// Damaged records, runs and indexes on copies of the fixture volumes: each is refused with
// a clear error by the search that reads it, and the volume is left unchanged.
#include "ntfsimage.h"

#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsrecord.h"

#include <functional>

namespace ntfsvolumetest {
namespace {

// Damages one structure of a clean NTFS volume per case and checks that the search which reaches
// it fails with 1, leaves no data on the node and changes nothing on the disk. Inspect first
// searches the undamaged copy and notes in a Target where the structure lies. The case's function
// then patches the image in memory, which is written over the copy and searched again along the
// same path. Every folder above the node must still load, so a patch may only harm the node
// itself.
struct Target {
    uint64_t recordOffset = 0;    // volume offset of the record
    std::vector<uint8_t> record;  // as read, protection removed
    uint32_t recordSize = 0;
    uint64_t totalClusters = 0;
    uint64_t blockOffset = 0;  // a folder's first loaded index block
    uint64_t otherRef = 0;     // another file's reference
};

// Finds a record's place and content in a clean volume.
bool Inspect(const ImageEntry &img, const std::string &path, const char *file, const char *other, Target *t)
{
    ImageVolume vol;
    if (!vol.Open(path, img.sector, false) || LoadNtfsVolume(vol.context) != 0)
        return false;
    vol.root = NewDriveRoot(L'E', 0);
    for (const ManifestEntry &m : ReadManifest(img.manifest))
        NodeAt(vol.root, m.path, m.folder)->info.size = m.size;
    FileNode *node = NodeAt(vol.root, Wide(file), false);
    FileNode *second = NodeAt(vol.root, Wide(other), false);
    // Search the folders on the way down, then the file.
    std::vector<FileNode *> chain;
    // Inserting at the front puts the root first. Each folder's search supplies the reference that
    // the next one down needs.
    for (FileNode *f = node->parent; f; f = f->parent)
        chain.insert(chain.begin(), f);
    for (FileNode *f : chain)
        if (SearchNtfsFolder(vol.context, f) != 0)
            return false;
    // For MANY and a file inside it, the second node's parent is MANY itself, not yet searched by
    // the chain, so it is searched here and once more below as the node.
    if (second->parent != node->parent && SearchNtfsFolder(vol.context, second->parent) != 0)
        return false;
    if ((node->isFolder ? SearchNtfsFolder(vol.context, node) : SearchNtfsFile(vol.context, node)) != 0)
        return false;
    auto *set = static_cast<NtfsRecordSet *>(node->fsData);
    NtfsVolumeData *v = vol.data();
    t->recordSize = v->mftRecordSize;
    t->totalClusters = v->totalClusters;
    t->recordOffset = set->base.position;
    t->record.assign(set->base.record, set->base.record + v->mftRecordSize);
    t->otherRef = second->fileRef;
    t->blockOffset = 0;
    // Blocks without a buffer were not loaded and are passed over; the offset stays 0 when the
    // folder has none loaded.
    for (uint32_t i = 0; i < set->indexBlockCount; ++i)
        if (set->indexBlocks[i].block) {
            t->blockOffset = set->indexBlocks[i].position;
            break;
        }
    return true;
}

// Offset in the record of its first attribute of a type; 0 when none.
uint32_t AttributeAt(const Target &t, uint32_t type)
{
    uint32_t offset = 0;
    if (!FindAttribute(t.record.data(), t.recordSize, type, &offset))
        return 0;
    return offset;
}

// Overwrites bytes in place; the range must lie inside the image. In a raw record the last two
// bytes of each 512-byte stride hold the update sequence number, so a patch that touched them
// would be refused for that instead.
void Put(std::vector<uint8_t> &image, uint64_t at, const std::vector<uint8_t> &bytes)
{
    memcpy(&image[size_t(at)], bytes.data(), bytes.size());
}

// The low n bytes of v, lowest first: Le(0x1F1, 2) gives F1 01. Higher bytes are dropped.
std::vector<uint8_t> Le(uint64_t v, int n)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

struct DamageCase {
    const char *name;
    const char *file;   // the node searched last
    const char *other;  // a second file (for references)
    std::function<void(std::vector<uint8_t> &, const Target &)> damage;
};

const DamageCase kDamage[] = {
    {"update sequence offset", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) { Put(img, t.recordOffset + 4, Le(0x1F1, 2)); }},
    {"attribute length past the record", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         // The attribute starts behind the record header, so a length of the whole record ends
         // past it: at offset 256 of a 1024-byte record it would end at 1280.
         Put(img, t.recordOffset + AttributeAt(t, kNtfsAttrData) + 4, Le(t.recordSize, 4));
     }},
    {"negative run length", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         const uint32_t a = AttributeAt(t, kNtfsAttrData);
         const uint32_t pairs = NtfsGet16(&t.record[a + 32]);
         // Header 0x11 means one length byte and one offset byte. Lengths are signed, so 0xFF is
         // -1 cluster; the zero ends the list.
         Put(img, t.recordOffset + a + pairs, {0x11, 0xFF, 0x10, 0x00});
     }},
    {"run past the volume", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         const uint32_t a = AttributeAt(t, kNtfsAttrData);
         const uint32_t pairs = NtfsGet16(&t.record[a + 32]);
         // Offset 24 holds the highest cluster number of the extent, so one more is its length.
         // Keeping that length leaves the position as the only thing wrong.
         const uint64_t clusters = NtfsGet64(&t.record[a + 24]) + 1;
         std::vector<uint8_t> b{0x42};
         for (uint8_t x : Le(clusters, 2))
             b.push_back(x);
         // Header 0x42 announces two length bytes and four offset bytes. The run starts two
         // clusters before the volume's end, so any length above 2 runs past it.
         for (uint8_t x : Le(t.totalClusters - 2, 4))
             b.push_back(x);
         b.push_back(0);
         Put(img, t.recordOffset + a + pairs, b);
     }},
    {"empty extent with highest below lowest", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         // All ones is -1, below the lowest cluster number of 0, while the run list still
         // describes clusters.
         Put(img, t.recordOffset + AttributeAt(t, kNtfsAttrData) + 24, Le(~0ull, 8));
     }},
    {"short standard information", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         // Offset 16 is the value length of a resident attribute; the shortest standard
         // information has 48 bytes.
         Put(img, t.recordOffset + AttributeAt(t, kNtfsAttrStandardInformation) + 16, Le(40, 4));
     }},
    {"record of another number", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         // Offset 44 is the record's own number, which no longer matches the place it is read
         // from.
         Put(img, t.recordOffset + 44, Le(NtfsGet32(&t.record[44]) + 1, 4));
     }},
    {"reference of an older sequence", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         // The index entry's reference carries the old sequence number in its top 16 bits, so
         // raising the record's makes that reference stale.
         Put(img, t.recordOffset + 16, Le(NtfsGet16(&t.record[16]) + 1, 2));
     }},
    // The file's DATA becomes a non-resident attribute list of 80 clusters (above the file
    // system's 256 KiB), filled with entries that all name the base record itself.
    {"attribute list beyond its size limit", "hundred k.dat", "ONE.BIN",
     [](std::vector<uint8_t> &img, const Target &t) {
         const uint32_t a = AttributeAt(t, kNtfsAttrData);
         const uint32_t pairs = NtfsGet16(&t.record[a + 32]);
         // Allocated size divided by the cluster count. The case needs clusters of at least 4096
         // bytes: 80 of them make 327,680 bytes, above the limit of 262,144.
         const uint64_t clusterSize = NtfsGet64(&t.record[a + 40]) / (NtfsGet64(&t.record[a + 24]) + 1);
         // The 80 clusters end 20 before the volume's end, so the run itself is valid and only the
         // list's size is wrong.
         const uint64_t clusters = 80, lcn = t.totalClusters - 100;
         const uint64_t bytes = clusters * clusterSize;
         Put(img, t.recordOffset + a, Le(kNtfsAttrAttributeList, 4));
         Put(img, t.recordOffset + a + 24, Le(clusters - 1, 8));
         // Allocated, data and initialized size all agree, so the whole list counts as written
         // content.
         for (uint32_t at : {40u, 48u, 56u})
             Put(img, t.recordOffset + a + at, Le(bytes, 8));
         // One length byte and three offset bytes; 80 is below 128 and so stays positive in a
         // signed byte.
         std::vector<uint8_t> run{0x31, uint8_t(clusters)};
         for (uint8_t x : Le(lcn, 3))
             run.push_back(x);
         run.push_back(0);
         Put(img, t.recordOffset + a + pairs, run);
         // Record number in the low bits, sequence number in the top 16: record 64 with sequence 1
         // gives 0x0001000000000040.
         const uint64_t baseRef = NtfsGet32(&t.record[44]) | uint64_t(NtfsGet16(&t.record[16])) << 48;
         std::vector<uint8_t> entry(32, 0);
         NtfsPut32(&entry[0], kNtfsAttrData);
         NtfsPut16(&entry[4], 32);
         // An unnamed entry's name offset: its fixed part takes 26 bytes, padded to 32. The lowest
         // cluster number at offset 8 stays 0.
         entry[7] = 26;
         NtfsPut64(&entry[16], baseRef);
         for (uint64_t at = 0; at < bytes; at += entry.size())
             Put(img, lcn * clusterSize + at, entry);
     }},
    {"index block of another VCN", "MANY", "MANY/file number 000.txt",
     [](std::vector<uint8_t> &img, const Target &t) { Put(img, t.blockOffset + 16, Le(7, 8)); }},
};

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, IsRefusedAndTheVolumeStaysUnchanged)
{
    const DamageCase &c = GetParam();
    std::vector<ImageEntry> images = NtfsImages();
    ASSERT_FALSE(images.empty());
    const ImageEntry &img = images[0];
    const std::string copy = OutDir() + "/damage.tmp";
    std::vector<uint8_t> image = ReadAll(img.path);
    ASSERT_TRUE(WriteAll(copy, image));
    Target t;
    ASSERT_TRUE(Inspect(img, copy, c.file, c.other, &t));
    c.damage(image, t);
    ASSERT_TRUE(WriteAll(copy, image));

    {
        ImageVolume vol;
        ASSERT_TRUE(vol.Open(copy, img.sector, true));
        ASSERT_EQ(LoadNtfsVolume(vol.context), 0u);
        vol.root = NewDriveRoot(L'E', 0);
        for (const ManifestEntry &m : ReadManifest(img.manifest))
            NodeAt(vol.root, m.path, m.folder)->info.size = m.size;
        FileNode *node = NodeAt(vol.root, Wide(c.file), false);
        std::vector<FileNode *> chain;
        for (FileNode *f = node->parent; f; f = f->parent)
            chain.insert(chain.begin(), f);
        // These must succeed, or the failure below would not come from the damaged node.
        for (FileNode *f : chain)
            ASSERT_EQ(SearchNtfsFolder(vol.context, f), 0u);
        const DWORD e =
            node->isFolder ? SearchNtfsFolder(vol.context, node) : SearchNtfsFile(vol.context, node);
        // 1 is the refusal of what was read; a node without a usable reference gives 2, as the
        // Refusals test shows.
        EXPECT_EQ(e, 1u);
        EXPECT_EQ(node->fsData, nullptr);
        // Updating and flushing after the refusal must still succeed, without writing anything
        // that alters the copy.
        EXPECT_EQ(UpdateNtfsFolder(vol.context, node->parent), 0u);
        EXPECT_EQ(FlushNtfsVolume(vol.context), 0u);
    }
    // Compared with the damaged image, not the fixture. EXPECT_TRUE keeps a mismatch from printing
    // both images byte by byte.
    EXPECT_TRUE(ReadAll(copy) == image);
    DeleteFileA(copy.c_str());
}

std::string DamageName(const ::testing::TestParamInfo<DamageCase> &info)
{
    std::string s = info.param.name;
    // Test names may hold only letters, digits and underscores, and must stay distinct after the
    // replacement. The cast keeps negative chars out of isalnum.
    for (char &ch : s)
        if (!isalnum(uint8_t(ch)))
            ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Records, Damage, ::testing::ValuesIn(kDamage), DamageName);

// Nodes without a reference, and a volume that is not NTFS.
TEST(Refusals, MissingReferencesAndOtherFileSystems)
{
    std::vector<ImageEntry> images = NtfsImages();
    ASSERT_FALSE(images.empty());
    ImageVolume vol;
    ASSERT_TRUE(vol.Open(images[0].path, images[0].sector, false));
    ASSERT_EQ(LoadNtfsVolume(vol.context), 0u);
    vol.root = NewDriveRoot(L'E', 0);
    FileNode *planned = NodeAt(vol.root, L"not on the disk.txt", false);
    FileNode *folder = NodeAt(vol.root, L"no folder", true);
    planned->existsOnDisk = 0;
    // Both nodes are missing from the root's index, yet its search succeeds; the lack shows only
    // when they are searched themselves.
    ASSERT_EQ(SearchNtfsFolder(vol.context, vol.root), 0u);
    EXPECT_EQ(SearchNtfsFile(vol.context, planned), 2u);
    EXPECT_EQ(SearchNtfsFolder(vol.context, folder), 2u);
    // A reference beyond the MFT, and one of a folder searched as a file.
    planned->fileRef = 0xFFFFFFull;
    EXPECT_EQ(SearchNtfsFile(vol.context, planned), 2u);
    // Record 5 is the root folder. It exists, so the answer is 1 and not the 2 of a missing
    // record.
    planned->fileRef = 5;
    EXPECT_EQ(SearchNtfsFile(vol.context, planned), 1u);
    vol.Close();

    // A FAT image is not loaded.
    ImageVolume fat;
    std::string fatImage = images[0].path;
    // Swaps the image's name inside its path, so the FAT image must lie where the same path
    // pattern leads.
    fatImage.replace(fatImage.find(images[0].name), images[0].name.size(), "fat12-s512-c512-f2");
    ASSERT_TRUE(fat.Open(fatImage, 512, false));
    EXPECT_EQ(LoadNtfsVolume(fat.context), 1u);
    // A refused load must leave no volume data on the context.
    EXPECT_EQ(fat.context->volumeData, nullptr);
}

}  // namespace
}  // namespace ntfsvolumetest
