// Loading FAT volumes and finding files in them, on the formatter-made images and their
// damaged copies; the entry and file-info conversions.
#include "fatfixture.h"

#include "disk/fs/fatdirentry.h"
#include "disk/fs/fattime.h"

#include <cstring>

using namespace fatfix;

namespace {

class FatSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartCopyEngine();
        ASSERT_TRUE(AllocRunTables());
    }
    void TearDown() override { FreeRunTables(); }
};

TEST_F(FatSearch, EveryManifestFileIsFoundWithItsContent)
{
    auto images = FatImages();
    ASSERT_GE(images.size(), 6u);
    for (const Image &i : ExtraImages())
        images.push_back(i);
    for (const Image &image : images) {
        SCOPED_TRACE(image.name);
        const auto manifest = ReadManifest(image.manifest);
        ASSERT_FALSE(manifest.empty());
        Volume volume(image.path, image, 0, false);
        ASSERT_TRUE(volume.ok());
        ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
        const FatVolumeData *v = GetFatVolumeData(&volume.context);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->clusterSize, image.cluster);
        Tree tree(manifest);
        auto errors = SearchTree(&volume.context, tree.root);
        if (volume.context.fsCode == kFsFat32)
            EXPECT_EQ(tree.root->fileRef, v->geometry.rootCluster);
        else
            EXPECT_EQ(tree.root->fileRef, 0u);
        for (const Entry &e : manifest) {
            SCOPED_TRACE(e.path);
            FileNode *node = tree.Path(e.path, e.folder);
            ASSERT_TRUE(errors.count(node));
            EXPECT_EQ(errors[node], 0u);
            EXPECT_NE(node->fileRef, kFatUnsetRef);
            EXPECT_GE(node->entryOffset, 0);
            if (e.folder) {
                EXPECT_TRUE(node->info.attributes & 0x10);
                continue;
            }
            EXPECT_EQ(node->fileRef == 0, e.size == 0);
            std::vector<uint8_t> content;
            ASSERT_TRUE(ReadContent(&volume.context, node, content));
            EXPECT_EQ(Sha256(content), e.sha);
            // The fixtures' modification time, 2010-07-20 01:02:03 UTC, in both change times.
            EXPECT_EQ(node->info.secondTime, node->info.thirdTime);
        }
    }
}

// Sizes that disagree with the chain, and names that are not in the folder.
TEST_F(FatSearch, FilesThatDoNotMatchTheirEntriesAreRefused)
{
    Image image;
    for (const Image &i : FatImages())
        if (i.name == "fat16-s512-c2k-f2")
            image = i;
    ASSERT_EQ(image.cluster, 2048u);
    const auto manifest = ReadManifest(image.manifest);
    struct Case {
        const char *path;
        int64_t sizeChange;  // added to the manifest size
        DWORD expected;
    } cases[] = {
        {"three clusters and a bit.bin", -int64_t(image.cluster), 1},  // one cluster too many
        {"ONE.BIN", int64_t(image.cluster), 1},                        // one cluster too few
        {"EMPTY.BIN", 5, 2},                                           // no clusters, a size
        {"no such file.txt", 0, 2},
        {"exact cluster.bin", 0, 0},
        {"Dir One/inner.txt", -1, 0},  // same cluster count
    };
    Volume volume(image.path, image, 0, false);
    ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
    Tree tree(manifest);
    for (const Case &c : cases) {
        FileNode *node = tree.Path(c.path);
        node->info.size += uint64_t(c.sizeChange);
    }
    // A file node named like a directory entry is not matched to it.
    FileNode *dirAsFile = tree.Path("EMPTYDIR");
    dirAsFile->isFolder = 0;
    SearchTree(&volume.context, tree.root);
    EXPECT_EQ(dirAsFile->fileRef, kFatUnsetRef);
    EXPECT_EQ(SearchFatFile(&volume.context, dirAsFile), 2u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        FileNode *node = tree.Path(c.path);
        if (node->fsData) {
            // SearchTree searched it already and it was accepted.
            EXPECT_EQ(c.expected, 0u);
        } else {
            EXPECT_EQ(SearchFatFile(&volume.context, node), c.expected);
        }
    }
    FreeFatVolume(&volume.context, tree.root);
    EXPECT_EQ(volume.context.volumeData, nullptr);
    EXPECT_EQ(tree.root->fsData, nullptr);
}

// The boot sector must fit the bay, and a FAT32 volume must keep its FAT copies mirrored.
TEST_F(FatSearch, BootSectorsThatDoNotFitAreRefused)
{
    for (const Image &image : FatImages()) {
        SCOPED_TRACE(image.name);
        const std::string copy = WrittenDir() + "/boot-" + image.name + ".img";
        CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(Win(image.path).c_str(), Win(copy).c_str(), FALSE));
        {
            Image otherBay = image;
            otherBay.sector = image.sector == 512 ? 4096 : 512;
            Volume volume(copy, otherBay, 0, false);
            EXPECT_EQ(LoadFatVolume(&volume.context), 1u);
            EXPECT_EQ(volume.context.volumeData, nullptr);
        }
        {
            Volume volume(copy, image, 0, false);
            const uint8_t code = volume.context.fsCode;
            volume.context.fsCode = code == kFsFat32 ? kFsFat16 : kFsFat32;
            EXPECT_EQ(LoadFatVolume(&volume.context), 1u);
            volume.context.fsCode = code;
            volume.context.clusterSize = image.cluster * 2;
            EXPECT_EQ(LoadFatVolume(&volume.context), 1u);
            // The width entries take their own width only.
            volume.context.clusterSize = image.cluster;
            EXPECT_EQ(code == kFsFat12 ? LoadFatVolume16(&volume.context) : LoadFatVolume12(&volume.context),
                      1u);
        }
        if (image.name.find("fat32") == 0) {
            std::vector<uint8_t> bytes = ReadWholeFile(copy, 512);
            bytes[40] |= 0x80;
            FILE *f = fopen(Win(copy).c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            fwrite(bytes.data(), 1, 512, f);
            fclose(f);
            Volume volume(copy, image, 0, false);
            EXPECT_EQ(LoadFatVolume32(&volume.context), 50u);
        }
        DeleteFileA(Win(copy).c_str());
    }
}

// A copy that must never run: the damaged cases are refused before any data moves.
DWORD NoCopy(const VolumeContext *, const VolumeContext *, CopyPair *)
{
    ADD_FAILURE() << "data copied";
    return 0;
}

// The root file whose 11-byte short name (trailing blanks cut) is name; null if none.
FileNode *RootFileByShortName(FileNode *root, const std::string &name)
{
    const FatDirData *dir = static_cast<const FatDirData *>(root->fsData);
    for (FileNode *c = root->firstChild; c && dir; c = c->next) {
        if (c->entryOffset < 0 || uint32_t(c->entryOffset) + 32 > dir->length)
            continue;
        std::string s(reinterpret_cast<const char *>(dir->bytes + c->entryOffset), 11);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        if (s == name)
            return c;
    }
    return nullptr;
}

// Every damaged image gives an error at the step that meets the damage, and nothing is
// written: the image stays byte for byte as it was.
TEST_F(FatSearch, DamagedImagesGiveErrorsAndStayUnchanged)
{
    std::map<std::string, Image> byName;
    for (const Image &i : FatImages())
        byName[i.name] = i;
    const Rows damaged = ReadTsv(ImagesDir() + "/damaged.tsv");
    ASSERT_FALSE(damaged.empty());
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    int seen = 0;
    for (const auto &row : damaged) {
        if (row.size() < 6 || !byName.count(row[1]))
            continue;
        const Image &from = byName[row[1]];
        const std::string &kind = row[2];
        SCOPED_TRACE(row[0]);
        const std::string copy = WrittenDir() + "/damaged-" + row[0] + ".img";
        ASSERT_TRUE(CopyFileA(Win(row[3]).c_str(), Win(copy).c_str(), FALSE));
        const std::vector<uint8_t> before = ReadWholeFile(copy);
        ++seen;
        {
            Volume volume(copy, from, 0, true);
            // The run knows the volume by the code its clean form has.
            Volume clean(from.path, from, 1, false);
            volume.context.fsCode = clean.context.fsCode;
            const DWORD loaded = LoadFatVolume(&volume.context);
            if (kind.find("zero-") == 0 || kind == "label-disagrees") {
                EXPECT_EQ(loaded, 1u);
                EXPECT_EQ(volume.context.volumeData, nullptr);
            } else if (kind.find("fsinfo") != 0) {
                ASSERT_EQ(loaded, 0u);
                Tree tree(ReadManifest(from.manifest));
                for (const char *name : {"STALE.TXT", "STALE.BIN", "STALE.DAT", "STALE"})
                    tree.Path(name);
                auto errors = SearchTree(&volume.context, tree.root);
                ASSERT_EQ(errors[tree.root], 0u);
                int missing = 0;
                for (FileNode *c = tree.root->firstChild; c; c = c->next)
                    if (c->fileRef == kFatUnsetRef && wcsncmp(c->name, L"STALE", 5) != 0)
                        ++missing;
                // The renamed short entry no longer carries its long name.
                EXPECT_EQ(missing, kind == "orphaned-long-name" ? 1 : 0);
                // The copy behind the end marker is never matched.
                for (FileNode *c = tree.root->firstChild; c; c = c->next) {
                    if (wcsncmp(c->name, L"STALE", 5) == 0) {
                        EXPECT_EQ(c->fileRef, kFatUnsetRef);
                    }
                }
                // A damaged chain is refused when searched, or else when it would be resized.
                auto refused = [&](FileNode *node) {
                    if (errors[node] != 0)
                        return errors[node] == 1;
                    CopyPair pair{};
                    pair.sourceNode = tree.Path("ONE.BIN");
                    pair.targetNode = node;
                    return ResizeFatTarget(&volume.context, &volume.context, &pair, NoCopy) == 1;
                };
                if (row[5] != "-") {
                    FileNode *hit = RootFileByShortName(tree.root, row[5]);
                    ASSERT_NE(hit, nullptr) << row[5];
                    EXPECT_TRUE(refused(hit));
                }
                if (kind == "cross-link") {
                    // The chain the other file joins: the first root file of 3 clusters or more.
                    FileNode *joined = nullptr;
                    for (FileNode *c = tree.root->firstChild; c; c = c->next) {
                        const FatFileData *f = static_cast<const FatFileData *>(c->fsData);
                        if (!c->isFolder && f && f->kind == FatNodeKind::File && f->clusters >= 3 &&
                            (!joined || c->entryOffset < joined->entryOffset))
                            joined = c;
                    }
                    ASSERT_NE(joined, nullptr);
                    EXPECT_TRUE(refused(joined));
                }
                EXPECT_EQ(UpdateFatFolder(&volume.context, tree.root), 0u);
                EXPECT_EQ(FlushFatVolume(&volume.context), 0u);
                FreeFatVolume(&volume.context, tree.root);
            }
        }
        EXPECT_TRUE(ReadWholeFile(copy) == before);
        DeleteFileA(Win(copy).c_str());
    }
    EXPECT_GT(seen, 0);
}

// Where a node's short entry lies on the disk (its parent's fixed root region or runs).
uint64_t EntryDiskOffset(const VolumeContext *volume, const FileNode *node)
{
    const FatVolumeData *v = GetFatVolumeData(volume);
    const ByteRunList *runs = FatNodeByteRuns(node->parent);
    if (!runs)
        return v->rootOffset + uint64_t(node->entryOffset);
    for (uint32_t i = 0; i < runs->runCount; ++i) {
        const ByteRun &r = runs->runs()[i];
        if (uint64_t(node->entryOffset) >= r.fileStart && uint64_t(node->entryOffset) < r.fileEnd)
            return r.volumeOffset + (uint64_t(node->entryOffset) - r.fileStart);
    }
    return 0;
}

// An entry whose first cluster is another loaded entry's (its own folder's, a sibling
// file's): its chain belongs to two owners, so resizing it is refused and nothing is written.
TEST_F(FatSearch, EntriesSharingAFirstClusterAreRefused)
{
    struct Case {
        const char *target;
        const char *owner;  // whose first cluster the target's entry is given
        bool ownerIsFolder;
        const char *source;
    } cases[] = {
        {"Dir One/inner.txt", "Dir One", true, "EMPTY.BIN"},      // would free the folder
        {"Dir One/inner.txt", "Dir One", true, "hundred k.dat"},  // would extend it
        {"ONE.BIN", "README.TXT", false, "EMPTY.BIN"},            // would free the sibling
        {"ONE.BIN", "README.TXT", false, "hundred k.dat"},
    };
    CreateDirectoryA(Win(WrittenDir()).c_str(), nullptr);
    for (const Image &image : FatImages()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(image.name + " " + c.target + " " + c.source);
            const std::string copy = WrittenDir() + "/shared-" + image.name + ".img";
            ASSERT_TRUE(CopyFileA(Win(image.path).c_str(), Win(copy).c_str(), FALSE));
            const auto manifest = ReadManifest(image.manifest);
            uint64_t at = 0, ownerBytes = 0;
            uint32_t ownerCluster = 0;
            {
                Volume volume(copy, image, 0, false);
                ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
                Tree tree(manifest);
                SearchTree(&volume.context, tree.root);
                FileNode *owner = tree.Path(c.owner, c.ownerIsFolder);
                ASSERT_GE(owner->fileRef, 2u);
                ASSERT_NE(owner->fileRef, kFatUnsetRef);
                ownerCluster = uint32_t(owner->fileRef);
                ownerBytes = FatNodeByteRuns(owner)->totalBytes;
                at = EntryDiskOffset(&volume.context, tree.Path(c.target));
                ASSERT_NE(at, 0u);
                FreeFatVolume(&volume.context, tree.root);
            }
            {
                FILE *f = fopen(Win(copy).c_str(), "r+b");
                ASSERT_NE(f, nullptr);
                const uint8_t high[2] = {uint8_t(ownerCluster >> 16), uint8_t(ownerCluster >> 24)};
                const uint8_t low[2] = {uint8_t(ownerCluster), uint8_t(ownerCluster >> 8)};
                fseek(f, long(at + 20), SEEK_SET);
                fwrite(high, 1, 2, f);
                fseek(f, long(at + 26), SEEK_SET);
                fwrite(low, 1, 2, f);
                fclose(f);
            }
            const std::vector<uint8_t> before = ReadWholeFile(copy);
            {
                Volume volume(copy, image, 0, true);
                ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
                Tree tree(manifest);
                FileNode *target = tree.Path(c.target);
                target->info.size = ownerBytes;  // the size the shared chain has
                auto errors = SearchTree(&volume.context, tree.root);
                ASSERT_EQ(errors[target], 0u);
                ASSERT_EQ(target->fileRef, ownerCluster);
                CopyPair pair{};
                pair.sourceNode = tree.Path(c.source);
                pair.targetNode = target;
                EXPECT_EQ(ResizeFatTarget(&volume.context, &volume.context, &pair, NoCopy), 1u);
                EXPECT_EQ(target->fileRef, ownerCluster);
                EXPECT_EQ(UpdateFatFolder(&volume.context, target->parent), 0u);
                EXPECT_EQ(FlushFatVolume(&volume.context), 0u);
                FreeFatVolume(&volume.context, tree.root);
            }
            EXPECT_TRUE(ReadWholeFile(copy) == before);
            DeleteFileA(Win(copy).c_str());
        }
    }
}

// An entry's fields read into a file info and written back unchanged; the attribute byte
// keeps its own directory and label bits; the last write time comes from secondTime.
TEST(FatEntryInfo, ConversionsKeepTheEntryAndMaskAttributes)
{
    uint8_t entry[32] = {};
    memcpy(entry, "A       TXT", 11);
    entry[11] = 0x21;
    entry[13] = 150;                                               // creation: +1.5 s
    const uint16_t created = uint16_t((30 << 9) | (7 << 5) | 20);  // 2010-07-20
    const uint16_t at = uint16_t((1 << 11) | (2 << 5) | 1);        // 01:02:02
    memcpy(entry + 14, &at, 2);
    memcpy(entry + 16, &created, 2);
    memcpy(entry + 18, &created, 2);
    memcpy(entry + 22, &at, 2);
    memcpy(entry + 24, &created, 2);
    entry[28] = 77;

    FileInfo info{};
    info.size = 77;
    FatEntryToFileInfo(entry, &info);
    EXPECT_EQ(info.attributes, 0x21u);
    EXPECT_NE(info.creationTime, 0u);
    EXPECT_NE(info.lastAccessTime, 0u);
    EXPECT_EQ(info.secondTime, info.thirdTime);
    EXPECT_EQ(info.creationTime - info.secondTime, 15000000u);  // the 10-ms byte: 1.5 s

    uint8_t back[32];
    memcpy(back, entry, 32);
    FileInfoToFatEntry(&info, back);
    EXPECT_EQ(memcmp(back, entry, 32), 0);

    struct Case {
        uint8_t entryByte;
        uint64_t attributes;
        uint8_t expected;
    } cases[] = {
        {0x20, 0x01, 0x01},   // read-only written
        {0x10, 0x26, 0x36},   // directory bit kept
        {0x08, 0x00, 0x08},   // label bit kept
        {0x20, 0x10, 0x00},   // a directory bit from the source is not taken
        {0x00, 0x880, 0x00},  // compressed, normal: not FAT bits
        {0x00, 0x2027, 0x27},
    };
    for (const Case &c : cases) {
        uint8_t e[32];
        memcpy(e, entry, 32);
        e[11] = c.entryByte;
        FileInfo i{};
        i.size = 77;
        i.attributes = c.attributes;
        FileInfoToFatEntry(&i, e);
        EXPECT_EQ(e[11], c.expected) << int(c.entryByte) << " " << c.attributes;
    }

    // A later write time in secondTime, an earlier one in thirdTime: secondTime is written.
    FileInfo later = info;
    later.secondTime = info.thirdTime + 3600ull * 10000000ull;
    later.thirdTime = info.thirdTime - 3600ull * 10000000ull;
    later.size = 0x100000005ull;  // only the low 32 bits fit
    uint8_t e[32];
    memcpy(e, entry, 32);
    EXPECT_TRUE(FileInfoToFatEntry(&later, e));
    EXPECT_EQ(GetEntryFileSize(e), 5u);
    uint16_t writeTime = 0;
    memcpy(&writeTime, e + 22, 2);
    EXPECT_EQ(writeTime >> 11, 2);
    EXPECT_EQ(memcmp(e + 13, entry + 13, 7), 0);  // creation and access unchanged
}

}  // namespace
