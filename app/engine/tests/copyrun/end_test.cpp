// The end of a run: the run's trees kept aside, new roots, the placeholders of unfinished
// pairs deleted on their own volume (found by bay and offset, whatever its letter is now)
// and those pairs planned again.
#include "app/engine/run/copyruninternal.h"
#include "app/engine/tests/copyrun/runfixture.h"

using namespace copyruntest;

namespace {

class EndOfRunTest;
EndOfRunTest *Current = nullptr;

class EndOfRunTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        Current = this;
        LoadDock();
        MapLetter('P', "p");
        MapLetter('Q', "q");
        source = Root('P', 0, 0x0C);
        target = Root('Q', 1, 7);
        SetDriveAssigner(Assign);
    }
    void TearDown() override
    {
        Current = nullptr;
        RunTest::TearDown();
    }

    // P holds big (2000), small (10), Sub\deep (3000) and replaced (7000); Q holds its own
    // replaced (5000). All of P is planned into Q; folders and files are created.
    void RunSystemSteps()
    {
        CreateDirectoryW(On('P', L"Sub").c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(On('P', L"big"), 2000, 1));
        ASSERT_TRUE(WriteBytes(On('P', L"small"), 10, 2));
        ASSERT_TRUE(WriteBytes(On('P', L"Sub\\deep"), 3000, 3));
        ASSERT_TRUE(WriteBytes(On('P', L"replaced"), 7000, 4));
        ASSERT_TRUE(WriteBytes(On('Q', L"replaced"), 5000, 5));
        ASSERT_EQ(ListFolder(source), 0u);
        for (FileNode *child = source->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(target, child), 0u);
        ASSERT_TRUE(PrepareCopyPlan());
        ASSERT_TRUE(CreateTargetFolders());
        ASSERT_TRUE(CreateTargetFiles(1024));
        ASSERT_TRUE(Exists(On('Q', L"big")));
        ASSERT_TRUE(Exists(On('Q', L"Sub\\deep")));
    }

    CopyPair *PairOf(const wchar_t *name)
    {
        for (CopyPair *p = RunVolumeContexts['Q' - 'A'].pairLists['P' - 'A']; p; p = p->next)
            if (wcscmp(p->targetNode->name, name) == 0)
                return p;
        return nullptr;
    }

    // Marks a pair as copied by the dock.
    void Finish(const wchar_t *name)
    {
        PairOf(name)->status = 0;
        ++copyrun::Counters.pairsByDock;
    }

    // The drive assignment after the run: with lettersChanged, the source volume comes back
    // as R, the target volume as S, and Q now names another volume of bay 1 that has its own
    // file named big.
    static void Assign()
    {
        EndOfRunTest &t = *Current;
        ++t.assignments;
        t.trackingSeen = TreeTrackingEnabled();
        if (!t.lettersChanged) {
            t.Root('P', 0, 0x0C);
            t.Root('Q', 1, 7);
            return;
        }
        t.UnmapAll();
        t.MapLetter('R', "p");
        t.MapLetter('S', "q");
        t.MapLetter('Q', "o");
        ASSERT_TRUE(WriteBytes(On('Q', L"big"), 1500, 6));
        t.Root('R', 0, 0x0C);
        t.Root('S', 1, 7);
        t.Root('Q', 1, 7, 2 * kOffset);
    }

    FileNode *source = nullptr;
    FileNode *target = nullptr;
    bool lettersChanged = false;
    int assignments = 0;
    bool trackingSeen = false;
};

TEST_F(EndOfRunTest, UnfinishedPairsAfterLettersChanged)
{
    RunSystemSteps();
    Finish(L"deep");
    ASSERT_EQ(PairsLeft(), 2u);  // big (placeholder) and replaced (on disk before)
    lettersChanged = true;
    std::vector<uint8_t> otherBig;

    CloseCopyRun();
    EXPECT_EQ(assignments, 1);
    EXPECT_TRUE(trackingSeen);
    EXPECT_EQ(OldRoots['P' - 'A'], source);
    EXPECT_EQ(OldRoots['Q' - 'A'], target);
    EXPECT_NE(CurrentRoots['Q' - 'A'], target);

    // The placeholder went on its own volume, now S; Q's same-named file stays. Finished
    // and replaced targets stay.
    EXPECT_FALSE(Exists(On('S', L"big")));
    EXPECT_EQ(ReadBytes(On('Q', L"big")).size(), 1500u);
    EXPECT_TRUE(Exists(On('S', L"Sub\\deep")));  // finished: the dock's data stays
    EXPECT_EQ(ReadBytes(On('S', L"replaced")).size(), 5000u);
    EXPECT_EQ(ReadBytes(On('S', L"small")).size(), 10u);

    // Planned again under the new letters, with sources entered as found on the disk.
    FileNode *newSource = CurrentRoots['R' - 'A'];
    FileNode *newTarget = CurrentRoots['S' - 'A'];
    ASSERT_NE(newTarget, nullptr);
    EXPECT_EQ(newTarget->plannedFiles, 2u);
    // The replaced file is still on the disk (the listing says so); big's placeholder is gone.
    for (const wchar_t *name : {L"big", L"replaced"}) {
        SCOPED_TRACE(Narrow(name));
        FileNode *planned = FindChildByName(newTarget, name);
        ASSERT_NE(planned, nullptr);
        EXPECT_EQ(planned->existsOnDisk != 0, wcscmp(name, L"replaced") == 0);
        ASSERT_NE(planned->source, nullptr);
        EXPECT_EQ(planned->source->parent, newSource);
        EXPECT_TRUE(planned->source->existsOnDisk);
    }
    FileNode *sub = FindChildByName(newTarget, L"Sub");  // listed from the disk, not planned
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->existsOnDisk);
    EXPECT_FALSE(IsInPlan(sub));
    EXPECT_EQ(newTarget->plannedFolders, 0u);
    EXPECT_EQ(CurrentRoots['Q' - 'A']->plannedFiles, 0u);
}

TEST_F(EndOfRunTest, SameLettersAndSourceGone)
{
    RunSystemSteps();
    // big's source vanished: its pair is dropped; Sub\deep is planned again below Sub.
    DeleteFileW(On('P', L"big").c_str());
    CloseCopyRun();
    EXPECT_FALSE(Exists(On('Q', L"big")));
    EXPECT_FALSE(Exists(On('Q', L"Sub\\deep")));
    FileNode *newTarget = CurrentRoots['Q' - 'A'];
    ASSERT_NE(newTarget, target);
    EXPECT_EQ(newTarget->plannedFiles, 2u);  // Sub\deep and replaced
    EXPECT_EQ(FindChildByName(newTarget, L"big"), nullptr);
    FileNode *sub = FindChildByName(newTarget, L"Sub");
    ASSERT_NE(sub, nullptr);
    FileNode *deep = FindChildByName(sub, L"deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->source->parent->parent, CurrentRoots['P' - 'A']);
}

TEST_F(EndOfRunTest, FinishedRunOnlyBuildsNewRoots)
{
    RunSystemSteps();
    Finish(L"big");
    Finish(L"deep");
    Finish(L"replaced");
    ASSERT_EQ(PairsLeft(), 0u);
    CloseCopyRun();
    EXPECT_EQ(assignments, 1);
    EXPECT_TRUE(TreeTrackingEnabled());
    EXPECT_EQ(OldRoots['Q' - 'A'], target);
    EXPECT_FALSE(HasPlannedItems());
    EXPECT_EQ(ReadBytes(On('Q', L"big")).size(), 0u);  // left as the dock would have it
    EXPECT_TRUE(Exists(On('Q', L"big")));

    // Without a run nothing happens.
    ReleaseCopyRun();
    FileNode *current = CurrentRoots['Q' - 'A'];
    CloseCopyRun();
    EXPECT_EQ(assignments, 1);
    EXPECT_EQ(CurrentRoots['Q' - 'A'], current);
}

}  // namespace
