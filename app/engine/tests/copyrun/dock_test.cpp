// The dock steps of a run with a recording writer and handler: the order of loads,
// searches, copies and updates, failures and cancel in each step, and that the volumes are
// unlocked and the writers' data freed whatever happened.
#include "app/engine/tests/copyrun/runfixture.h"

#include <algorithm>
#include <map>

using namespace copyruntest;

namespace {

std::vector<std::string> Calls;
std::map<std::string, DWORD> Failures;  // call text -> error it gives
std::string CancelAt;                   // a writer or handler call that requests the cancel
int Dummy;

DWORD Record(const std::string &call)
{
    Calls.push_back(call);
    if (call == CancelAt)
        CancelCopyRun();
    auto it = Failures.find(call);
    return it == Failures.end() ? 0 : it->second;
}

std::string Letter(const VolumeContext *c) { return std::string(1, char(c->letter)); }

void ClearFsData(FileNode *node)
{
    node->fsData = nullptr;
    for (FileNode *c = node->firstChild; c; c = c->next)
        ClearFsData(c);
}

DWORD FakeLoad(VolumeContext *c)
{
    DWORD error = Record("load " + Letter(c));
    if (!error)
        c->volumeData = &Dummy;
    return error;
}
DWORD FakeSearchFolder(VolumeContext *c, FileNode *folder)
{
    DWORD error = Record("folder " + Letter(c) + " " + Narrow(folder->name));
    if (!error)
        folder->fsData = &Dummy;
    return error;
}
DWORD FakeSearchFile(VolumeContext *c, FileNode *file)
{
    DWORD error = Record("file " + Letter(c) + " " + Narrow(file->name));
    if (!error)
        file->fsData = &Dummy;
    return error;
}
DWORD FakeUpdateFolder(VolumeContext *c, FileNode *folder)
{
    return Record("update " + Letter(c) + " " + Narrow(folder->name));
}
DWORD FakeFlush(VolumeContext *c) { return Record("flush " + Letter(c)); }
void FakeFree(VolumeContext *c, FileNode *root)
{
    Record("free " + Letter(c));
    if (root)
        ClearFsData(root);
    c->volumeData = nullptr;
}
DWORD FakeCopy(VolumeContext *s, VolumeContext *t, CopyPair *pair)
{
    std::string call = "copy " + Letter(s) + Letter(t) + " " + Narrow(pair->targetNode->name);
    pair->bytesDone = pair->bytesToCopy;
    return Record(call);
}

const CopyVolumeWriter FakeWriter = {FakeLoad,  FakeSearchFolder, FakeSearchFile, FakeUpdateFolder,
                                     FakeFlush, FakeFree,         nullptr};

bool Has(const std::string &call)
{
    for (const std::string &c : Calls)
        if (c == call)
            return true;
    return false;
}

// New roots of the same letters, bays and offsets.
void SameRoots()
{
    const struct {
        char letter;
        int bay;
        uint8_t fsCode;
    } roots[] = {{'P', 0, 0x0C}, {'Q', 1, 6}};
    for (const auto &r : roots) {
        FileNode *root = NewDriveRoot(wchar_t(r.letter), r.bay);
        RootVolume(root)->fsCode = r.fsCode;
        RootVolume(root)->partitionOffset = kOffset;
        RootVolume(root)->clusterSize = kCluster;
        CurrentRoots[r.letter - 'A'] = root;
    }
}

class DockStepTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        Calls.clear();
        Failures.clear();
        CancelAt.clear();
        LoadDock(512, 512, true);
        MapLetter('P', "p");
        MapLetter('Q', "q");
        source = Root('P', 0, 0x0C);
        target = Root('Q', 1, 6);
        SetCopyRunWritersForTest(&FakeWriter, FakeCopy);
        // P: a (5000) and D\b (6000); planned into Q's existing folder T.
        CreateDirectoryW(On('P', L"D").c_str(), nullptr);
        CreateDirectoryW(On('Q', L"T").c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(On('P', L"a"), 5000, 1));
        ASSERT_TRUE(WriteBytes(On('P', L"D\\b"), 6000, 2));
        PlanAllIntoT();
    }

    // Lists both roots and plans all of P into Q's folder T.
    void PlanAllIntoT()
    {
        ASSERT_EQ(ListFolder(source), 0u);
        ASSERT_EQ(ListFolder(target), 0u);
        FileNode *t = FindChildByName(target, L"T");
        ASSERT_NE(t, nullptr);
        for (FileNode *child = source->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(t, child), 0u);
    }

    // Every context's volume is closed (unlocked) and has no writer data.
    ::testing::AssertionResult AllReleased()
    {
        if (!RunVolumeContexts)
            return ::testing::AssertionFailure() << "no run tables";
        for (int i = 0; i < kRunLetterCount; ++i) {
            if (RunVolumeContexts[i].volumeHandle != INVALID_HANDLE_VALUE)
                return ::testing::AssertionFailure() << char('A' + i) << " still open";
            if (RunVolumeContexts[i].volumeData)
                return ::testing::AssertionFailure() << char('A' + i) << " has writer data";
        }
        return ::testing::AssertionSuccess();
    }

    FileNode *source = nullptr;
    FileNode *target = nullptr;
};

TEST_F(DockStepTest, WholeRunInOrder)
{
    EXPECT_TRUE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedSteps(), (std::vector<CopyStep>{
                                 kStepPrepare, kStepCreateFolders, kStepCreateFiles, kStepCheckFreeSpace,
                                 kStepEnterDockMode, kStepLoadFileSystem, kStepSearchFiles, kStepCopyFiles,
                                 kStepUpdateFileSystem, kStepLeaveDockMode, kStepExitCopy}));
    EXPECT_TRUE(LoggedFailures().empty());
    EXPECT_EQ(PairsCopiedByDock(), 2u);
    EXPECT_EQ(PairsLeft(), 0u);
    EXPECT_NE(CopyStatus.startTick, 0u);
    // Loads in letter order; per pair from the head of its list: the source's folder chain
    // from the root (each folder once) and file, then the target's; the copies; the target
    // folders from the root down for each pair, the target's flush; both volumes freed.
    std::vector<std::string> wanted = {"load P", "load Q"};
    std::vector<FileNode *> searched;
    auto chain = [&](FileNode *node) {
        std::vector<FileNode *> up;
        for (FileNode *f = node->parent; f; f = f->parent)
            up.insert(up.begin(), f);
        return up;
    };
    std::vector<CopyPair *> pairs;
    for (CopyPair *p = RunVolumeContexts['Q' - 'A'].pairLists['P' - 'A']; p; p = p->next)
        pairs.push_back(p);
    ASSERT_EQ(pairs.size(), 2u);
    for (CopyPair *p : pairs) {
        for (FileNode *side : {p->sourceNode, p->targetNode}) {
            const std::string letter = side == p->sourceNode ? "P" : "Q";
            for (FileNode *f : chain(side)) {
                if (std::find(searched.begin(), searched.end(), f) == searched.end()) {
                    searched.push_back(f);
                    wanted.push_back("folder " + letter + " " + Narrow(f->name));
                }
            }
            wanted.push_back("file " + letter + " " + Narrow(side->name));
        }
    }
    for (CopyPair *p : pairs)
        wanted.push_back("copy PQ " + Narrow(p->targetNode->name));
    for (CopyPair *p : pairs)
        for (FileNode *f : chain(p->targetNode))
            wanted.push_back("update Q " + Narrow(f->name));
    wanted.insert(wanted.end(), {"flush Q", "free P", "free Q"});
    EXPECT_EQ(Calls, wanted);
    EXPECT_FALSE(Has("flush P"));  // the source volume is never written
    EXPECT_TRUE(AllReleased());
    CopyByteTotals totals;
    GetCopyByteTotals(&totals, 7);
    EXPECT_EQ(totals.bytesDone, totals.bytesToCopy);
}

// A failure in each step: the run's error, the step it stops in, its event, and the
// release of everything the run held.
TEST_F(DockStepTest, FailuresEndTheRunCleanly)
{
    const struct {
        const char *call;
        DWORD error;
        CopyStep step;
        const char *event;
        bool result;
    } cases[] = {
        {"load Q", 31, kStepLoadFileSystem, "10:31", false},
        {"folder Q D", 2, kStepSearchFiles, "11:2", false},
        {"file P a", 1, kStepSearchFiles, "11:1", false},
        {"copy PQ b", 29, kStepExitCopy, "7:29", true},
        {"update Q T", 5, kStepExitCopy, "12:5", true},
        {"flush Q", 19, kStepExitCopy, "12:19", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        ReleaseCopyRun();
        ResetCopyStatus();
        ClearCopyEvents();
        Calls.clear();
        Failures = {{c.call, c.error}};
        ClearFsData(source);
        ClearFsData(target);
        DeleteFileW(On('Q', L"T\\a").c_str());
        DeleteFileW(On('Q', L"T\\D\\b").c_str());
        EXPECT_EQ(RunFastCopy(), c.result);
        EXPECT_EQ(CopyStatus.error, c.result ? 0 : int32_t(c.error));
        EXPECT_EQ(CopyStatus.step, c.step);
        std::vector<std::string> failures = LoggedFailures();
        EXPECT_EQ(failures, std::vector<std::string>{c.event});
        EXPECT_TRUE(AllReleased());
        EXPECT_TRUE(Has("free P"));
        EXPECT_FALSE(Has("flush P"));
    }
}

TEST_F(DockStepTest, HandlerFailureLeavesThePairForTheNextRun)
{
    Failures = {{"copy PQ b", 29}};
    EXPECT_TRUE(RunFastCopy());
    EXPECT_EQ(PairsLeft(), 1u);
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    EXPECT_EQ(totals.finishedPairs, 1u);
    // The metadata of the finished pair and of the failed one's folders is written back.
    EXPECT_TRUE(Has("update Q D"));
    EXPECT_TRUE(Has("flush Q"));
}

TEST_F(DockStepTest, CancelDuringCopyWritesBackWhatIsDone)
{
    CancelAt = "copy PQ b";
    EXPECT_FALSE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 1223);
    EXPECT_EQ(CopyStatus.step, kStepCopyFiles);
    EXPECT_FALSE(Has("copy PQ a"));
    EXPECT_TRUE(Has("flush Q"));
    EXPECT_TRUE(Has("free Q"));
    EXPECT_TRUE(AllReleased());
    EXPECT_EQ(PairsCopiedByDock(), 1u);
    // The unfinished placeholder goes and its pair is planned again.
    ASSERT_TRUE(Exists(On('Q', L"T\\a")));
    SetDriveAssigner(SameRoots);
    CloseCopyRun();
    EXPECT_FALSE(Exists(On('Q', L"T\\a")));
    EXPECT_TRUE(Exists(On('Q', L"T\\D\\b")));
    FileNode *t = FindChildByName(CurrentRoots['Q' - 'A'], L"T");
    ASSERT_NE(t, nullptr);
    FileNode *again = FindChildByName(t, L"a");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->source->parent, CurrentRoots['P' - 'A']);
}

// Two runs in a row: the first ends early (cancelled during the search, or the dock copy of
// a fails), with T\a a replacement of a file that was on the target before; the second run
// finds that file on the disk (no placeholder is made over it) and completes.
TEST_F(DockStepTest, SecondRunAfterAnUnfinishedOneCompletes)
{
    const struct {
        const char *name;
        bool cancel;
        bool firstResult;
        uint64_t left;  // pairs the first run leaves
    } cases[] = {{"cancelled", true, false, 2}, {"copy failed", false, true, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New trees and the whole plan, with T\a on the target before.
        FreeTable(CurrentRoots);
        FreeOldTrees();
        SameRoots();
        source = CurrentRoots['P' - 'A'];
        target = CurrentRoots['Q' - 'A'];
        DeleteFileW(On('Q', L"T\\D\\b").c_str());
        ASSERT_TRUE(WriteBytes(On('Q', L"T\\a"), 3000, 9));
        ASSERT_NO_FATAL_FAILURE(PlanAllIntoT());
        FileNode *t = FindChildByName(target, L"T");
        FileNode *a = FindChildByName(t, L"a");
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->existsOnDisk);
        ASSERT_NE(a->source, nullptr);  // the plan replaces it
        if (c.cancel)
            CancelAt = "file Q a";
        else
            Failures = {{"copy PQ a", 29}};
        EXPECT_EQ(RunFastCopy(), c.firstResult);
        EXPECT_EQ(PairsLeft(), c.left);
        SetDriveAssigner(SameRoots);
        CloseCopyRun();
        EXPECT_EQ(ReadBytes(On('Q', L"T\\a")).size(), 3000u);  // not a placeholder: it stays

        // Planned again as a replacement of the file on the disk.
        FileNode *newTarget = CurrentRoots['Q' - 'A'];
        t = FindChildByName(newTarget, L"T");
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->existsOnDisk);
        FileNode *again = FindChildByName(t, L"a");
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->existsOnDisk);
        EXPECT_EQ(again->info.size, 3000u);
        ASSERT_NE(again->source, nullptr);
        EXPECT_EQ(newTarget->plannedFiles, c.left);
        EXPECT_EQ(newTarget->plannedFolders, 0u);

        ReleaseCopyRun();
        ResetCopyStatus();
        ClearCopyEvents();
        Calls.clear();
        Failures.clear();
        CancelAt.clear();
        EXPECT_TRUE(RunFastCopy());
        EXPECT_EQ(CopyStatus.error, 0);
        EXPECT_EQ(LoggedFailures(), std::vector<std::string>{});
        EXPECT_EQ(PairsLeft(), 0u);
        EXPECT_EQ(PairsCopiedByDock(), c.left);
        EXPECT_TRUE(Has("copy PQ a"));
        EXPECT_TRUE(AllReleased());

        ReleaseCopyRun();
        ResetCopyStatus();
        ClearCopyEvents();
        Calls.clear();
    }
}

TEST_F(DockStepTest, LockRefusedTwentyTimes)
{
    SimFaultSwitches().lockRefusals = 20;
    EXPECT_FALSE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 5);
    EXPECT_EQ(CopyStatus.step, kStepEnterDockMode);
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(AllReleased());
    SimFaultSwitches() = SimFaults();
}

}  // namespace
