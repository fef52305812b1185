// Writer cost on large cases (a benchmark, skipped unless MORVANTIS_FAT_BENCH names the
// folder bench.sh filled): many planned files in one folder, and one file of 1 GiB made of
// single-cluster pieces. Prints the time of each phase; nothing is asserted about speed.
#include "fatfixture.h"

#include <cstdio>

using namespace fatfix;

namespace {

// Seconds since a starting point that is not fixed, so only differences between two calls mean
// anything. At 10,000,000 ticks a second, 25,000,000 ticks are 2.5.
double Now()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// The copy callback for ResizeFatTarget. It moves no data, so the resize time holds no copying.
DWORD NoCopy(const VolumeContext *, const VolumeContext *, CopyPair *) { return 0; }

// A child linked without a name lookup (the folders here are large).
FileNode *AddChild(FileNode *folder, const std::wstring &name, bool isFolder)
{
    FileNode *node = NewFileNode(name.c_str());
    if (!node)
        return nullptr;
    node->isFolder = uint8_t(isFolder);
    node->existsOnDisk = 1;
    node->parent = folder;
    // Linking at the head costs the same however many children exist, where a walk to the end
    // would grow with the folder. The children end up in reverse order of creation.
    node->next = folder->firstChild;
    if (folder->firstChild)
        folder->firstChild->previous = node;
    folder->firstChild = node;
    return node;
}

TEST(FatBench, PlannedFilesAndAFragmentedFile)
{
    const char *dir = getenv("MORVANTIS_FAT_BENCH");
    if (!dir)
        GTEST_SKIP() << "a benchmark: run app/engine/tests/fatvolume/bench.sh";
    // The run tables are shared by all rows and allocated before the first clock reading, so no
    // phase includes their cost.
    ASSERT_TRUE(AllocRunTables());
    for (const auto &row : ReadTsv(std::string(dir) + "/bench.tsv")) {
        // kind, image, count, sector, cluster
        ASSERT_EQ(row.size(), 5u);
        Image image;
        image.path = row[1];
        image.sector = uint32_t(std::stoul(row[3]));
        image.cluster = uint32_t(std::stoul(row[4]));
        const uint32_t count = uint32_t(std::stoul(row[2]));
        Volume volume(image.path, image, 0, true);
        ASSERT_TRUE(volume.ok());
        Tree tree({});
        // No file stands behind this node. The resize gets its size from here, and NoCopy never
        // reads from it.
        FileNode source{};
        InitFileNode(&source);
        std::vector<FileNode *> targets;
        FileNode *folder = tree.root;
        if (row[0] == "files") {
            folder = AddChild(tree.root, L"BIG", true);
            wchar_t name[16];
            for (uint32_t i = 0; i < count; ++i) {
                // Even a ten-digit number makes 15 characters, which with the terminator just fill
                // the buffer.
                swprintf(name, 16, L"F%05u.TXT", i);
                targets.push_back(AddChild(folder, name, false));
            }
            source.info.size = image.cluster;
        } else {
            targets.push_back(AddChild(tree.root, L"EMPTY.BIN", false));
            // Widened before multiplying: 1048576 clusters of 4096 bytes are 2^32, which would
            // wrap to 0 in 32 bits.
            source.info.size = uint64_t(count) * image.cluster;
        }
        const double t0 = Now();
        ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
        const double t1 = Now();
        ASSERT_EQ(SearchFatFolder(&volume.context, tree.root), 0u);
        // In a "files" row the targets lie one level down, so BIG is searched after the root.
        // Otherwise the folder is the root, and a second search would only repeat the first.
        if (folder != tree.root) {
            ASSERT_EQ(SearchFatFolder(&volume.context, folder), 0u);
        }
        for (FileNode *t : targets)
            ASSERT_EQ(SearchFatFile(&volume.context, t), 0u);
        const double t2 = Now();
        // All targets share the one source node, and the volume serves as both source and target
        // context.
        for (FileNode *t : targets) {
            CopyPair pair{};
            pair.sourceNode = &source;
            pair.targetNode = t;
            ASSERT_EQ(ResizeFatTarget(&volume.context, &volume.context, &pair, NoCopy), 0u);
        }
        const double t3 = Now();
        // One update serves all targets because they share this folder; the flush follows it and
        // is timed with it.
        ASSERT_EQ(UpdateFatFolder(&volume.context, folder), 0u);
        ASSERT_EQ(FlushFatVolume(&volume.context), 0u);
        const double t4 = Now();
        // Fetched while the volume is still loaded, since FreeFatVolume comes after the printout.
        // A missing list is printed as 0 runs.
        const ByteRunList *runs = FatNodeByteRuns(targets.front());
        const FatVolumeData *v = GetFatVolumeData(&volume.context);
        printf("%s %u: FAT entries %u, load %.3f s, search %.3f s, resize %.3f s, update and flush "
               "%.3f s, total %.3f s; runs of the first target %u\n",
               row[0].c_str(), count, v->entryCount, t1 - t0, t2 - t1, t3 - t2, t4 - t3, t4 - t0,
               runs ? runs->runCount : 0);
        FreeFatVolume(&volume.context, tree.root);
        if (row[0] != "files") {
            // The fragmented file found again from the disk.
            targets.front()->fileRef = kFatUnsetRef;
            targets.front()->info.size = source.info.size;
            // This time covers the load and both searches together, so it compares with the sum of
            // the first two phases above.
            const double s0 = Now();
            ASSERT_EQ(LoadFatVolume(&volume.context), 0u);
            ASSERT_EQ(SearchFatFolder(&volume.context, tree.root), 0u);
            ASSERT_EQ(SearchFatFile(&volume.context, targets.front()), 0u);
            const double s1 = Now();
            printf("%s %u: load and search of the written file %.3f s, runs %u\n", row[0].c_str(), count,
                   s1 - s0, FatNodeByteRuns(targets.front())->runCount);
            FreeFatVolume(&volume.context, tree.root);
        }
    }
    FreeRunTables();
}

}  // namespace
