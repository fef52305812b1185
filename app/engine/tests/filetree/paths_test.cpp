// Node paths: the prefix form, the length limit, broken chains and very deep trees.
#include "treefixture.h"

#include "disk/fs/bootsector.h"

#include <cstdlib>
#include <string>

using namespace treetest;

namespace {

using PathTest = TreeTest;

std::wstring PathOf(const FileNode *node, uint32_t capacity = kPathCapacity)
{
    std::wstring buffer(capacity + 8, L'#');
    uint32_t len = BuildNodePath(node, buffer.data(), capacity);
    EXPECT_EQ(buffer[len], L'#') << "wrote past the path";
    return buffer.substr(0, len);
}

TEST_F(PathTest, PrefixedPaths)
{
    FileNode *e = Root(L'E', 0, kFsFat32, 0);
    FileNode *a = Disk(e, L"Docs\\a.txt");
    EXPECT_EQ(PathOf(e), L"\\\\?\\E:");
    EXPECT_EQ(PathOf(a), L"\\\\?\\E:\\Docs\\a.txt");
    wchar_t *heap = NewNodePathString(a);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, L"\\\\?\\E:\\Docs\\a.txt");
    free(heap);
    // The length must stay below the capacity.
    EXPECT_EQ(PathOf(a, 18), L"\\\\?\\E:\\Docs\\a.txt");
    EXPECT_EQ(PathOf(a, 17), L"");
    EXPECT_EQ(GetNodeRoot(a), e);
    EXPECT_EQ(GetNodeRoot(e), e);
}

TEST_F(PathTest, BrokenChainsGiveNothing)
{
    FileNode *e = Root(L'E', 0, kFsFat32, 0);
    FileNode *docs = Disk(e, L"Docs\\");
    FileNode *orphan = NewFileNode(L"alone");
    EXPECT_EQ(PathOf(orphan), L"");  // no root on the way up
    EXPECT_EQ(GetNodeRoot(orphan), nullptr);
    FreeFileNode(orphan);
    free(docs->name);
    docs->name = _wcsdup(L"");
    FileNode *below = Disk(docs, L"x.txt");
    EXPECT_EQ(PathOf(below), L"");
    EXPECT_EQ(NewNodePathString(below), nullptr);
    EXPECT_EQ(BuildNodePath(nullptr, nullptr, kPathCapacity), 0u);
    EXPECT_EQ(ListFolder(docs), 0u);  // listed already
    docs->listed = 0;
    EXPECT_EQ(ListFolder(docs), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_EQ(ListFolder(nullptr), ERROR_FILE_NOT_FOUND);
    below->listed = 0;
    EXPECT_EQ(ListFolder(below), ERROR_FILE_NOT_FOUND);  // a file
}

TEST_F(PathTest, LengthLimitOf32768Units)
{
    FileNode *e = Root(L'E', 0, kFsNtfs, 0);
    // "\\?\E:" (6) + "\" + name: a name of 32760 units gives 32767, one more gives 32768.
    FileNode *fits = Disk(e, std::wstring(32760, L'f') + L"\\");
    FileNode *tooLong = Disk(e, std::wstring(32761, L'g') + L"\\");
    ASSERT_TRUE(fits && tooLong);
    EXPECT_EQ(PathOf(fits).size(), 32767u);
    EXPECT_EQ(PathOf(tooLong), L"");
    fits->listed = tooLong->listed = 0;
    EXPECT_EQ(ListFolder(tooLong), ERROR_NO_SYSTEM_RESOURCES);
    EXPECT_NE(ListFolder(fits), ERROR_NO_SYSTEM_RESOURCES);  // built; the folder is not there
    EXPECT_FALSE(fits->listed);
}

// Deep folder chains are walked without recursion.
TEST_F(PathTest, DeepChains)
{
    constexpr int kDepth = 6000;
    FileNode *e = Root(L'E', 0, kFsFat32, 32256);
    FileNode *f = Root(L'F', 1, kFsNtfs, 1048576);
    FileNode *out = Disk(f, L"Out\\");
    FileNode *top = Disk(e, L"d\\");
    FileNode *n = top;
    for (int i = 1; i < kDepth; ++i)
        n = Disk(n, L"d\\");
    FileNode *leaf = Disk(n, L"leaf.txt");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(PathOf(leaf).size(), 6u + 2 * kDepth + 9);

    ASSERT_EQ(AddToPlan(out, top), 0u);
    EXPECT_EQ(f->plannedFolders, static_cast<uint64_t>(kDepth));
    EXPECT_EQ(f->plannedFiles, 1u);
    FileNode *copy = FindPlannedCopyOf(leaf);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(TreesConsistent());

    // The last file of the chain takes every planned folder with it.
    RemoveFromPlan(copy);
    EXPECT_EQ(out->firstChild, nullptr);
    EXPECT_FALSE(HasPlannedItems());

    ASSERT_EQ(AddToPlan(out, top), 0u);
    RemoveFromPlan(out->firstChild);
    EXPECT_EQ(out->firstChild, nullptr);

    DeleteSubtree(top);
    EXPECT_EQ(e->firstChild, nullptr);
    EXPECT_TRUE(TreesConsistent());
}

}  // namespace
