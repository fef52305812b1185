// The system's steps of a run on real folders: planned folders, small, compressed and
// encrypted files copied by the system, placeholders for the rest, and the free space check.
#include "app/engine/tests/copyrun/runfixture.h"

#include <map>

using namespace copyruntest;

namespace {

// Checks the part of a run that the system does on real folders, with P as the source and Q as the
// target. PlanFiles puts files on P and plans them into Q; a test then calls RunFastCopy for a
// whole run, or PrepareCopyPlan and single steps after it, because those steps read the contexts
// and pairs that the preparation builds. Results are read from the files on Q, the tree nodes, the
// pairs, CopyStatus and the event log. CopyStatus and the log are global, so a test that runs
// several steps resets them in between. The free space tests replace the system query with
// FakeSpace.
class SystemStepTest : public RunTest {
protected:
    void SetUp() override
    {
        // The base goes first: it makes the folder that holds the bay images and the letter
        // folders, and clears the root table that Root fills below.
        RunTest::SetUp();
        LoadDock();
        MapLetter('P', "p");
        MapLetter('Q', "q");
        // The file system codes live only in the roots. The files themselves lie in Unix folders,
        // so no real FAT32 or NTFS volume is involved in these tests.
        source = Root('P', 0, 0x0C);
        target = Root('Q', 1, 7);
    }

    // Files (relative path -> size) on P, then each top-level item of P planned into Q.
    void PlanFiles(const std::map<std::wstring, uint64_t> &files)
    {
        for (const auto &f : files) {
            // Only the last folder level is made: "S\inner" is cut to "S", while a deeper path
            // would need its outer folders to exist already. A folder that is already there makes
            // the call fail, which does no harm.
            size_t cut = f.first.rfind(L'\\');
            if (cut != std::wstring::npos)
                CreateDirectoryW(On('P', f.first.substr(0, cut)).c_str(), nullptr);
            // The low byte of the size seeds the content, so files of different sizes also start
            // differently: 1024 gives seed 0, 1025 gives 1 and 700 gives 188.
            ASSERT_TRUE(WriteBytes(On('P', f.first), f.second, uint8_t(f.second)));
        }
        // The plan holds what is on P at this moment. A test that wants a file or folder to be a
        // surprise to the run makes it after this call.
        ASSERT_EQ(ListFolder(source), 0u);
        for (FileNode *child = source->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(target, child), 0u);
    }

    // Both roots belong to CurrentRoots, and TearDown frees them from there.
    FileNode *source = nullptr;
    FileNode *target = nullptr;
};

// RunFastCopy returns false although nothing failed, because no file is left for the dock. Success
// shows in the zero error and the Exit Copy step, not in the return value.
TEST_F(SystemStepTest, SmallFilesOnlyEndAfterCreateFilesWithoutLocking)
{
    PlanFiles({{L"zero", 0}, {L"one", 1}, {L"k1024", 1024}, {L"S\\inner", 700}});
    // Emptied after LoadDock, so the log checked below can only hold commands that the run itself
    // sent.
    SimClearCommandLog();
    EXPECT_FALSE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(CopyStatus.step, kStepExitCopy);
    EXPECT_EQ(LoggedSteps(),
              (std::vector<CopyStep>{kStepPrepare, kStepCreateFolders, kStepCreateFiles, kStepExitCopy}));
    EXPECT_EQ(PairsCopiedBySystem(), 4u);
    EXPECT_EQ(PairsLeft(), 0u);
    EXPECT_TRUE(SimCommandLog().empty());
    for (const wchar_t *name : {L"zero", L"one", L"k1024", L"S\\inner"}) {
        bool exists = false;
        // A missing file and an empty one both read as no bytes, so for "zero" only the exists
        // flag proves that the file was made.
        EXPECT_EQ(ReadBytes(On('Q', name), &exists), ReadBytes(On('P', name))) << Narrow(name);
        EXPECT_TRUE(exists) << Narrow(name);
        FileNode *node = Find(target, name);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->existsOnDisk);
        EXPECT_EQ(node->info.size, node->source->info.size);
    }
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    EXPECT_EQ(totals.finishedPairs, 4u);
}

// Without files there are no pairs, so the run ends before Create File(s), again with false and no
// error.
TEST_F(SystemStepTest, FoldersOnlyEndAfterCreateFolders)
{
    for (const wchar_t *folder : {L"E", L"F", L"F\\G", L"H"})
        CreateDirectoryW(On('P', folder).c_str(), nullptr);
    PlanFiles({});
    // H appears on the target after the plan was made: it counts as created.
    CreateDirectoryW(On('Q', L"H").c_str(), nullptr);
    // The tree was not listed again, so the node still says absent and the run has to come upon
    // the folder by itself.
    EXPECT_EQ(FindChildByName(target, L"H")->existsOnDisk, 0);
    EXPECT_FALSE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedSteps(), (std::vector<CopyStep>{kStepPrepare, kStepCreateFolders, kStepExitCopy}));
    EXPECT_EQ(CopyStatus.stepDone, 0u);
    for (const wchar_t *folder : {L"E", L"F", L"F\\G", L"H"}) {
        DWORD attributes = GetFileAttributesW(On('Q', folder).c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would also be found
        // for a missing folder.
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            << Narrow(folder);
        EXPECT_TRUE(Find(target, folder)->existsOnDisk) << Narrow(folder);
    }
    EXPECT_TRUE(LoggedFailures().empty());
}

// By size and attributes: the system copies what it must, placeholders stand for the rest,
// a replaced file that the dock will copy is left as it is.
TEST_F(SystemStepTest, SystemCopiesAndPlaceholders)
{
    // Both files are on Q before the plan is made, so they are known replacements. Their 3000
    // bytes differ from both source sizes, 9000 and 10, which shows later whether a file was
    // touched.
    ASSERT_TRUE(WriteBytes(On('Q', L"replaced"), 3000, 9));
    ASSERT_TRUE(WriteBytes(On('Q', L"small_replaced"), 3000, 9));
    PlanFiles({{L"k1024", 1024},
               {L"k1025", 1025},
               {L"packed", 50000},
               {L"sealed", 6000},
               {L"replaced", 9000},
               {L"small_replaced", 10}});
    // The compressed (0x800) and encrypted (0x4000) bits are set in the source nodes only, after
    // the listing that makes the nodes and before the steps that read them.
    FindChildByName(source, L"packed")->info.attributes |= 0x800;
    FindChildByName(source, L"sealed")->info.attributes |= 0x4000;
    ASSERT_TRUE(PrepareCopyPlan());
    ASSERT_TRUE(CreateTargetFolders());
    // The limit includes its own value: k1024 is copied by the system and k1025 gets a
    // placeholder. With packed, sealed and small_replaced that makes four system copies, and k1025
    // and replaced are left.
    ASSERT_TRUE(CreateTargetFiles(1024));
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(PairsCopiedBySystem(), 4u);
    EXPECT_EQ(PairsLeft(), 2u);

    const struct {
        const wchar_t *name;
        bool bySystem;
        uint64_t sizeOnTarget;
    } cases[] = {
        {L"k1024", true, 1024},  {L"k1025", false, 0},       {L"packed", true, 50000},
        {L"sealed", true, 6000}, {L"replaced", false, 3000}, {L"small_replaced", true, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        std::vector<uint8_t> onTarget = ReadBytes(On('Q', c.name));
        EXPECT_EQ(onTarget.size(), c.sizeOnTarget);
        if (c.bySystem) {
            EXPECT_EQ(onTarget, ReadBytes(On('P', c.name)));
        }
        FileNode *node = FindChildByName(target, c.name);
        // The placeholder of k1025 is a file on Q, yet its node stays marked as absent; the
        // untouched old file keeps its mark.
        EXPECT_EQ(node->existsOnDisk != 0, c.bySystem || c.sizeOnTarget == 3000);
    }
    CopyPair *pending = nullptr;
    for (CopyPair *p = RunVolumeContexts['Q' - 'A'].pairLists['P' - 'A']; p; p = p->next) {
        // The state is 4 for copied and waiting pairs alike. The status tells them apart: 0 is
        // finished, 1223 is the value the preparation gave.
        EXPECT_EQ(p->state, 4);
        bool bySystem = p->status == 0;
        if (!bySystem) {
            EXPECT_EQ(p->status, 1223);
            pending = p;
        }
    }
    EXPECT_NE(pending, nullptr);
}

// A placeholder never replaces a file: one that appeared since the listing fails its pair
// with 80 and keeps its content.
TEST_F(SystemStepTest, PlaceholderNameThatAppearedFails)
{
    PlanFiles({{L"big", 2000}});
    ASSERT_TRUE(WriteBytes(On('Q', L"big"), 300, 4));
    std::vector<uint8_t> before = ReadBytes(On('Q', L"big"));
    ASSERT_TRUE(PrepareCopyPlan());
    EXPECT_FALSE(CreateTargetFiles(1024));
    EXPECT_EQ(CopyStatus.error, 80);
    EXPECT_EQ(CopyStatus.step, kStepCreateFiles);
    // The text is step number and error: Create File(s) is 4, and 80 is ERROR_FILE_EXISTS.
    EXPECT_EQ(LoggedFailures(), std::vector<std::string>{"4:80"});
    CopyPair *pair = RunVolumeContexts['Q' - 'A'].pairLists['P' - 'A'];
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->status, 80);
    EXPECT_EQ(ReadBytes(On('Q', L"big")), before);
}

TEST_F(SystemStepTest, CancelBeforeAFolderOrFile)
{
    PlanFiles({{L"D\\x", 2000}});
    ASSERT_TRUE(PrepareCopyPlan());
    CancelCopyRun();
    EXPECT_FALSE(CreateTargetFolders());
    EXPECT_EQ(CopyStatus.error, 1223);
    EXPECT_FALSE(Exists(On('Q', L"D")));
    // Only the error is cleared. The cancel request stays in force, so the next step must refuse
    // as well.
    CopyStatus.error = 0;
    EXPECT_FALSE(CreateTargetFiles(1024));
    EXPECT_EQ(CopyStatus.error, 1223);
}

// The backup-semantics copy: content, times and attributes; a read-only target is replaced.
TEST_F(SystemStepTest, CopyWithBackupSemantics)
{
    const std::wstring from = On('P', L"src"), to = On('Q', L"dst");
    // The sizes are nothing, one byte, exactly 64 KB, one byte more, and four blocks of 64 KB with
    // 37856 bytes left over.
    for (uint64_t size : {0ull, 1ull, 65536ull, 65537ull, 300000ull}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(WriteBytes(from, size, 3));
        FILETIME written = {0x12345678, 0x01D00000};
        HANDLE h = CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFileTime(h, nullptr, nullptr, &written);
        CloseHandle(h);
        SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
        // From the second size on, the target is the read-only file of the round before, so these
        // rounds also test the replacement.
        EXPECT_EQ(CopyFileWithBackupW(from.c_str(), to.c_str()), 0u);
        EXPECT_EQ(ReadBytes(to), ReadBytes(from));
        WIN32_FILE_ATTRIBUTE_DATA data;
        ASSERT_TRUE(GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &data));
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        // FILETIME counts units of 100 ns, so the division compares whole seconds of the low half,
        // here 30, and lets finer rounding pass.
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime / 10000000, written.dwLowDateTime / 10000000);
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
        SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_EQ(CopyFileWithBackupW(On('P', L"missing").c_str(), to.c_str()), 2u);
    SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Free space of one volume against its need; the query is replaced.
ULONGLONG FakeFree = 0;
int FakeQueries = 0;
DWORD FakeError = 0;
std::string FakeRoot;
// The three figures differ so that reading the wrong one shows: with 8193 bytes free only 4096 are
// available, too few for a need of 8192, and with 4096 free the total of 16384 would wrongly cover
// 12288.
BOOL WINAPI FakeSpace(LPCSTR root, PULARGE_INTEGER available, PULARGE_INTEGER total, PULARGE_INTEGER free)
{
    ++FakeQueries;
    FakeRoot = root;
    if (FakeError) {
        SetLastError(FakeError);
        return FALSE;
    }
    available->QuadPart = FakeFree / 2;
    total->QuadPart = FakeFree * 4;
    free->QuadPart = FakeFree;
    return TRUE;
}

// The need is the clusters needed less those released: 3 - 1 = 2 clusters, or 8192 bytes. Free
// space must be larger than that, so 8192 gives 112 and 8193 passes. With no net need the query is
// not made at all.
TEST_F(SystemStepTest, VolumeSpaceAgainstNeed)
{
    SetFreeSpaceQuery(FakeSpace);
    const struct {
        const char *name;
        uint64_t needed, released, freeBytes;
        DWORD queryError;
        DWORD result;
        bool asked;
    } cases[] = {
        {"needs nothing, volume full", 0, 0, 0, 0, 0, false},
        {"needs nothing, query would fail", 0, 0, 0, 21, 0, false},
        {"replacing larger files", 2, 5, 0, 0, 0, false},
        {"free above need", 3, 1, 8193, 0, 0, true},
        {"free equal to need", 3, 1, 8192, 0, 112, true},
        {"free below need", 3, 0, 4096, 0, 112, true},
        {"query fails", 3, 0, 1 << 30, 21, 21, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearCopyEvents();
        VolumeContext context;
        InitVolumeContext(&context);
        context.letter = 'Q';
        context.clusterSize = 4096;
        context.clustersNeeded = c.needed;
        context.clustersReleased = c.released;
        FakeFree = c.freeBytes;
        FakeError = c.queryError;
        FakeQueries = 0;
        EXPECT_EQ(CheckVolumeSpace(&context), c.result);
        EXPECT_EQ(FakeQueries, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(FakeRoot, "Q:\\");
        }
        EXPECT_EQ(LoggedFailures().size(), c.result ? 1u : 0u);
        if (c.result) {
            EXPECT_EQ(LoggedFailures()[0], "5:" + std::to_string(c.result));
        }
    }
    FakeError = 0;
}

// Every volume is checked; any failure gives the run 112, whatever the volume's own error.
TEST_F(SystemStepTest, CheckFreeSpaceChecksEveryVolume)
{
    SetFreeSpaceQuery(FakeSpace);
    // 2000000 bytes take 489 clusters on Q and replace nothing, so Q has a need and is asked.
    PlanFiles({{L"big", 2000000}});
    ASSERT_TRUE(PrepareCopyPlan());
    FakeError = 21;
    FakeQueries = 0;
    // Drops the Prepare event, so the steps read below are those of the check alone.
    ClearCopyEvents();
    EXPECT_FALSE(CheckFreeSpace());
    EXPECT_EQ(CopyStatus.error, 112);
    EXPECT_EQ(LoggedSteps(), std::vector<CopyStep>{kStepCheckFreeSpace});
    EXPECT_EQ(LoggedFailures(), std::vector<std::string>{"5:21"});
    EXPECT_EQ(FakeQueries, 1);  // the source volume needs nothing
    FakeError = 0;
    FakeFree = 1ull << 40;
    CopyStatus.error = 0;
    EXPECT_TRUE(CheckFreeSpace());
    EXPECT_EQ(CopyStatus.error, 0);
}

}  // namespace
