// Listing real folders of the test prefix: the skip rules at a drive root and below it,
// entries that change kind, and a listing that fails part way.
#include "treefixture.h"

#include "foundation/bindings.h"
#include "foundation/paths.h"

#include <set>
#include <string>

using namespace treetest;

namespace {

// Spelled in mixed case so that a match also shows the skip rule ignores case. A listing of the
// drive root leaves these six folders out, while below the root they are ordinary entries. The
// totals checked later, 11 children of sub and 10 planned folders, include them, so a new name
// here changes both.
const wchar_t *const kSkipFolders[] = {
    L"sYsTeM vOlUmE iNfOrMaTiOn", L"$recycle.BIN", L"Recycler", L"recycled", L".TRASHES", L"._.trashes"};
const wchar_t *const kSkipFiles[] = {L"PageFile.Sys", L"hiberFIL.sys"};
const wchar_t kTestFolder[] = L"C:\\filetree_listing";

// CREATE_ALWAYS truncates a file left by an earlier run, so the size is five bytes again, and
// Windows adds the archive attribute that SkipNamesOnlyAtDriveRoot looks for. The ASSERT returns
// from this helper alone, so the calling code goes on even if the file could not be created.
void MakeFile(const std::wstring &path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Narrow(path.c_str());
    DWORD written = 0;
    WriteFile(h, "12345", 5, &written, nullptr);
    CloseHandle(h);
}

// The results of CreateDirectoryW are ignored, because a folder that is already there serves as
// well as a new one.
void MakeNames(const std::wstring &folder)
{
    for (const wchar_t *name : kSkipFolders)
        CreateDirectoryW((folder + L"\\" + name).c_str(), nullptr);
    for (const wchar_t *name : kSkipFiles)
        MakeFile(folder + L"\\" + name);
}

// RemoveDirectoryW takes empty folders only, so a folder of one of these names that has content
// stays.
void RemoveNames(const std::wstring &folder)
{
    for (const wchar_t *name : kSkipFolders)
        RemoveDirectoryW((folder + L"\\" + name).c_str());
    for (const wchar_t *name : kSkipFiles)
        DeleteFileW((folder + L"\\" + name).c_str());
}

// A folder gets a trailing backslash, so a file "kind" and a folder "kind\" give different
// strings. Being a set, the result hides an entry linked twice; a check for doubles has to walk
// the links itself.
std::set<std::string> ChildNames(FileNode *folder)
{
    std::set<std::string> names;
    for (FileNode *c = folder->firstChild; c; c = c->next)
        names.insert(Narrow(c->name) + (c->isFolder ? "\\" : ""));
    return names;
}

// The folders on disk are made once and shared by the whole suite, while the node tree is built
// anew for each test. A test that changes the disk must therefore put it back before it ends.
class ListingTest : public TreeTest {
protected:
    // After this, sub holds six skip folders, two skip files, plain.txt, the file kind and the
    // folder kind2: 6 + 2 + 3 = 11 entries.
    static void SetUpTestSuite()
    {
        std::wstring base = kTestFolder;
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW((base + L"\\sub").c_str(), nullptr);
        CreateDirectoryW((base + L"\\empty").c_str(), nullptr);
        MakeNames(L"C:");
        MakeNames(base + L"\\sub");
        MakeFile(base + L"\\sub\\plain.txt");
        MakeFile(base + L"\\sub\\kind");
        CreateDirectoryW((base + L"\\sub\\kind2").c_str(), nullptr);
    }
    // Both a file and a folder removal are tried for kind and kind2, because a test that stopped
    // half way may have left them swapped; the call that does not fit simply fails. Contents go
    // before their folder, since RemoveDirectoryW needs it empty.
    static void TearDownTestSuite()
    {
        std::wstring base = kTestFolder;
        RemoveNames(L"C:");
        RemoveNames(base + L"\\sub");
        DeleteFileW((base + L"\\sub\\plain.txt").c_str());
        DeleteFileW((base + L"\\sub\\kind").c_str());
        RemoveDirectoryW((base + L"\\sub\\kind").c_str());
        DeleteFileW((base + L"\\sub\\kind2").c_str());
        RemoveDirectoryW((base + L"\\sub\\kind2").c_str());
        RemoveDirectoryW((base + L"\\sub").c_str());
        RemoveDirectoryW((base + L"\\empty").c_str());
        RemoveDirectoryW(base.c_str());
    }
    // The base class sets up first, then drive C gets its root. Clearing listed matters:
    // ListFolder returns 0 at once for a node already marked, and the real disk would not be read.
    void SetUp() override
    {
        TreeTest::SetUp();
        c = Root(L'C', 0, 0, -1);
        c->listed = 0;
    }
    // The test folder's node, listed from the root.
    FileNode *Base()
    {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // caller must check the returned node, which is null if the folder was not found.
        EXPECT_EQ(ListFolder(c), 0u);
        return FindChildByName(c, L"filetree_listing");
    }
    FileNode *c = nullptr;
};

TEST_F(ListingTest, SkipNamesOnlyAtDriveRoot)
{
    ASSERT_EQ(ListFolder(c), 0u);
    EXPECT_TRUE(c->listed);
    std::set<std::string> root = ChildNames(c);
    EXPECT_TRUE(root.count("filetree_listing\\"));
    // ChildNames would give the dot entries with a backslash, hence these two spellings.
    EXPECT_FALSE(root.count(".\\") || root.count("..\\"));
    for (const wchar_t *name : kSkipFolders)
        EXPECT_EQ(FindChildByName(c, name), nullptr) << Narrow(name);
    for (const wchar_t *name : kSkipFiles)
        EXPECT_EQ(FindChildByName(c, name), nullptr) << Narrow(name);

    FileNode *base = FindChildByName(c, L"filetree_listing");
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(ListFolder(base), 0u);
    FileNode *sub = FindChildByName(base, L"sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(ListFolder(sub), 0u);
    std::set<std::string> below = ChildNames(sub);
    EXPECT_EQ(below.size(), 11u) << "skip names, plain.txt, kind, kind2";
    for (const wchar_t *name : kSkipFolders) {
        FileNode *n = FindChildByName(sub, name);
        ASSERT_NE(n, nullptr) << Narrow(name);
        EXPECT_TRUE(n->isFolder && n->existsOnDisk);
    }
    // The file on disk is spelled PageFile.Sys, so finding it here also needs a lookup that
    // ignores case.
    FileNode *page = FindChildByName(sub, L"pagefile.sys");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->info.size, 5u);
    EXPECT_TRUE(page->info.attributes & FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(views.Has("add plain.txt"));

    // The same root listed with the switches off shows them all.
    FileNode *again = NewDriveRoot(L'C', 0);
    // Clears all the switches at once. A second root node is needed because c is already listed
    // and would not be read again.
    FileListingFilters = {};
    ASSERT_EQ(ListFolder(again), 0u);
    for (const wchar_t *name : kSkipFolders)
        EXPECT_NE(FindChildByName(again, name), nullptr) << Narrow(name);
    // Slot 2 belongs to letter C, counting A as 0. The extra root is not in the current table, so
    // it is handed to the old one for FreeOldTrees to release.
    OldRoots[2] = again;
    FreeOldTrees();
}

TEST_F(ListingTest, SkipRuleTable)
{
    // The rows call the rule directly, so drive E need not exist. "E:\", "E:" and "\" all count as
    // a drive root, but "E:\x\" and "EE\" do not. The attributes decide which name list applies,
    // and a reparse point is skipped at any depth.
    const struct {
        const wchar_t *path;
        const wchar_t *name;
        DWORD attributes;
        bool skip;
    } cases[] = {
        {L"E:\\", L"System Volume Information", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"E:", L"$RECYCLE.BIN", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"\\", L"recycler", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"E:\\x\\", L"RECYCLER", FILE_ATTRIBUTE_DIRECTORY, false},
        {L"E:\\", L"RECYCLER", FILE_ATTRIBUTE_ARCHIVE, false},        // a file of that name
        {L"E:\\", L"pagefile.sys", FILE_ATTRIBUTE_DIRECTORY, false},  // a folder of that name
        {L"E:\\", L"pagefile.sys", 0, true},
        {L"E:\\x\\", L"HIBERFIL.SYS", 0, false},
        {L"E:\\x\\", L"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, true},
        {L"E:\\x\\", L"link.txt", FILE_ATTRIBUTE_REPARSE_POINT, true},
        {L"E:\\x\\", L"..", FILE_ATTRIBUTE_DIRECTORY, true},
        {L"E:\\x\\", L"...", FILE_ATTRIBUTE_DIRECTORY, false},
        {L"EE\\", L"recycled", FILE_ATTRIBUTE_DIRECTORY, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(Narrow(k.path) + " " + Narrow(k.name));
        EXPECT_EQ(SkipListingEntry(k.path, k.name, k.attributes), k.skip);
    }
    // The switches are turned on one after the other: with the first alone a folder still passes,
    // and the second then stops the same folder.
    FileListingFilters.skipAllFiles = 1;
    EXPECT_TRUE(SkipListingEntry(L"E:\\x\\", L"a.txt", 0));
    EXPECT_FALSE(SkipListingEntry(L"E:\\x\\", L"a", FILE_ATTRIBUTE_DIRECTORY));
    FileListingFilters.skipAllFolders = 1;
    EXPECT_TRUE(SkipListingEntry(L"E:\\x\\", L"a", FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(ListingTest, EntryChangesKindBetweenListings)
{
    FileNode *base = Base();
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(ListFolder(base), 0u);
    FileNode *sub = FindChildByName(base, L"sub");
    ASSERT_EQ(ListFolder(sub), 0u);
    ASSERT_FALSE(FindChildByName(sub, L"kind")->isFolder);
    ASSERT_TRUE(FindChildByName(sub, L"kind2")->isFolder);

    std::wstring path = std::wstring(kTestFolder) + L"\\sub\\";
    ASSERT_TRUE(DeleteFileW((path + L"kind").c_str()));
    ASSERT_TRUE(CreateDirectoryW((path + L"kind").c_str(), nullptr));
    ASSERT_TRUE(RemoveDirectoryW((path + L"kind2").c_str()));
    MakeFile(path + L"kind2");
    // Dropping the messages of the first listing makes sure the remove and refresh entries found
    // below come from the second one.
    views.log.clear();
    // The children stay linked while the flag is cleared, so the new listing has to match what it
    // reads against nodes already there.
    sub->listed = 0;
    ASSERT_EQ(ListFolder(sub), 0u);
    // Looked up afresh, because a change of kind removes the old node and adds another; a pointer
    // from before the listing must not be used.
    EXPECT_TRUE(FindChildByName(sub, L"kind")->isFolder);
    EXPECT_FALSE(FindChildByName(sub, L"kind2")->isFolder);
    EXPECT_TRUE(views.Has("remove sub/kind"));
    EXPECT_TRUE(views.Has("remove sub/kind2"));
    EXPECT_EQ(ChildNames(sub).size(), 11u);
    EXPECT_TRUE(views.Has("refresh plain.txt"));  // an entry seen again stays

    // Put the folder back as it was for the other tests.
    ASSERT_TRUE(RemoveDirectoryW((path + L"kind").c_str()));
    MakeFile(path + L"kind");
    ASSERT_TRUE(DeleteFileW((path + L"kind2").c_str()));
    ASSERT_TRUE(CreateDirectoryW((path + L"kind2").c_str(), nullptr));
}

// Plain globals, because the replaced API function has a fixed signature with no room for a
// context.
int g_nextCalls = 0;
int g_failAt = 0;
BOOL(WINAPI *g_realNext)(HANDLE, LPWIN32_FIND_DATAW) = nullptr;

// Counts from one and fails a single call. With g_failAt at 6, five calls pass, the sixth gives
// ERROR_IO_DEVICE, and later calls pass again because the counter has moved on.
BOOL WINAPI FailingFindNext(HANDLE find, LPWIN32_FIND_DATAW data)
{
    if (++g_nextCalls == g_failAt) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    return g_realNext ? g_realNext(find, data) : FindNextFileW(find, data);
}

TEST_F(ListingTest, ErrorPartWayKeepsEntriesAndFolderUnlisted)
{
    FileNode *base = Base();
    ASSERT_EQ(ListFolder(base), 0u);
    FileNode *sub = FindChildByName(base, L"sub");
    ASSERT_NE(sub, nullptr);

    g_realNext = Kernel32Binding.FindNextFileW;
    Kernel32Binding.FindNextFileW = FailingFindNext;
    g_nextCalls = 0;
    // The first find gives one entry and five further calls five more, so at most six of the 13
    // entries (11 names and the two dot entries) are read before the error.
    g_failAt = 6;
    DWORD error = ListFolder(sub);
    // Put back before the checks, so that the second listing below runs on the real function.
    Kernel32Binding.FindNextFileW = g_realNext;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_FALSE(sub->listed);
    size_t partial = ChildNames(sub).size();
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, 11u);

    // The next request lists it again, without doubles.
    ASSERT_EQ(ListFolder(sub), 0u);
    EXPECT_TRUE(sub->listed);
    EXPECT_EQ(ChildNames(sub).size(), 11u);
    // Walks the links, since the set above would count a doubled name once.
    size_t count = 0;
    for (FileNode *n = sub->firstChild; n; n = n->next)
        ++count;
    EXPECT_EQ(count, 11u);
}

// Answers as a search that matches nothing, whatever path is asked for.
HANDLE WINAPI FindFirstNothing(LPCWSTR, LPWIN32_FIND_DATAW)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

TEST_F(ListingTest, MissingAndEmptyFolders)
{
    FileNode *base = Base();
    ASSERT_EQ(ListFolder(base), 0u);
    FileNode *empty = FindChildByName(base, L"empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ListFolder(empty), 0u);
    EXPECT_TRUE(empty->listed);
    EXPECT_EQ(empty->firstChild, nullptr);

    DWORD error = 0;
    // Makes a node for a folder that is not on the disk, so the listing has something to fail on.
    FileNode *gone = AddListedFolder(base, L"not-there", &error);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(ListFolder(gone), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(gone->listed);

    // A folder without even "." entries (a drive root) is listed as empty; a missing one
    // answering the same stays unlisted.
    auto realFirst = Kernel32Binding.FindFirstFileW;
    Kernel32Binding.FindFirstFileW = FindFirstNothing;
    // Listing base read one level, so sub is still unlisted here and its listing goes through the
    // replaced function.
    FileNode *bare = FindChildByName(base, L"sub");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(ListFolder(bare), 0u);
    EXPECT_TRUE(bare->listed);
    EXPECT_EQ(bare->firstChild, nullptr);
    EXPECT_EQ(ListFolder(gone), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(gone->listed);
    Kernel32Binding.FindFirstFileW = realFirst;

    WIN32_FIND_DATAW data;
    std::wstring plain = std::wstring(kTestFolder) + L"\\sub\\plain.txt";
    EXPECT_EQ(FindPathEntry(plain.c_str(), &data), 0u);
    EXPECT_STREQ(data.cFileName, L"plain.txt");
    EXPECT_NE(FindPathEntry((std::wstring(kTestFolder) + L"\\nope.txt").c_str(), &data), 0u);
}

// Planning from a real folder lists the source and an on-disk target first.
TEST_F(ListingTest, AddToPlanListsSourceAndTarget)
{
    FileNode *base = Base();
    ASSERT_NE(base, nullptr);
    FileNode *target = Root(L'F', 1, 7, 1048576);
    FileNode *out = Disk(target, L"Out\\");
    ASSERT_EQ(AddToPlan(out, base), 0u);
    EXPECT_TRUE(base->listed);
    FileNode *planned = FindChildByName(out, L"filetree_listing");
    ASSERT_NE(planned, nullptr);
    EXPECT_NE(Find(planned, L"sub\\plain.txt"), nullptr);
    // Below the drive root the skip names are ordinary folders, so they are planned too.
    EXPECT_NE(Find(planned, L"sub\\Recycler"), nullptr);
    EXPECT_NE(Find(planned, L"empty"), nullptr);
    EXPECT_EQ(target->plannedFiles, 4u);     // plain.txt, kind, pagefile, hiberfil
    EXPECT_EQ(target->plannedFolders, 10u);  // base, sub, empty, kind2 and six skip names
    EXPECT_TRUE(TreesConsistent());

    // An on-disk target that cannot be listed stops the plan.
    out->listed = 0;
    // With its flag cleared, Out has to be read from the disk first, but it was only made in
    // memory.
    EXPECT_NE(AddToPlan(out, FindChildByName(base, L"empty")), 0u);
}

}  // namespace

namespace {

TEST_F(ListingTest, IconIndexes)
{
    FileNode *base = Base();
    ASSERT_EQ(ListFolder(base), 0u);
    FileNode *sub = FindChildByName(base, L"sub");
    ASSERT_EQ(ListFolder(sub), 0u);
    FileNode *plain = FindChildByName(sub, L"plain.txt");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(GetFileIconIndex(nullptr), -1);
    int fileIcon = GetFileIconIndex(plain);
    EXPECT_GE(fileIcon, 0);
    // A planned copy shows its source's icon.
    FileNode *target = Root(L'F', 1, 7, 1048576);
    FileNode *copy = AddPlannedFile(Disk(target, L"Out\\"), L"plain.txt", plain, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetFileIconIndex(copy), fileIcon);
    EXPECT_GE(GetFolderIconIndex(c, false), 0);

    // A folder whose path cannot be built falls back to the Windows folder's icons, which
    // then serve every folder.
    FileNode *orphan = NewFileNode(L"orphan");
    // With no parent and no root above it, this folder has no path. It hangs in no tree either, so
    // the test frees it itself.
    orphan->isFolder = 1;
    const wchar_t *windows = GetWindowsDirW();
    ASSERT_NE(windows, nullptr);
    std::wstring win = windows;
    int closedDefault = ShellIconIndexW(win.c_str(), false);
    int openDefault = ShellIconIndexW(win.c_str(), true);
    EXPECT_EQ(GetFolderIconIndex(orphan, false), closedDefault);
    EXPECT_EQ(GetFolderIconIndex(orphan, true), openDefault);
    EXPECT_EQ(GetFolderIconIndex(sub, true), openDefault);
    FreeFileNode(orphan);
}

}  // namespace
