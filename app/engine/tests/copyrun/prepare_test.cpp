// Preparing a run: pairs and folders from the plan, the contexts and their cluster counts,
// the refusals before anything is created, the handler table and the totals.
#include "app/engine/tests/copyrun/runfixture.h"

using namespace copyruntest;

namespace {

class PrepareTest : public RunTest {
protected:
    // P (bay 0, FAT32) holds files of 0, 1, 4096 and 4097 bytes and D\d1 of 5000; Q (bay 1,
    // NTFS) holds a 10000-byte a4097 that the plan replaces. Everything of P is planned into Q.
    void BuildPlan(int64_t sourceOffset = kOffset, int64_t targetOffset = kOffset,
                   uint32_t targetCluster = kCluster)
    {
        MapLetter('P', "p");
        MapLetter('Q', "q");
        CreateDirectoryW(On('P', L"D").c_str(), nullptr);
        const std::pair<const wchar_t *, uint64_t> files[] = {
            {L"a0", 0}, {L"a1", 1}, {L"a4096", 4096}, {L"a4097", 4097}, {L"D\\d1", 5000}};
        for (const auto &f : files)
            ASSERT_TRUE(WriteBytes(On('P', f.first), f.second, 1));
        ASSERT_TRUE(WriteBytes(On('Q', L"a4097"), 10000, 2));
        source = Root('P', 0, 0x0C, sourceOffset);
        target = Root('Q', 1, 7, targetOffset, targetCluster);
        ASSERT_EQ(ListFolder(source), 0u);
        for (FileNode *child = source->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(target, child), 0u);
    }

    static VolumeContext &Context(char letter) { return RunVolumeContexts[letter - 'A']; }

    // Target name -> pair of the list of Q from P.
    CopyPair *PairOf(const wchar_t *name)
    {
        for (CopyPair *p = Context('Q').pairLists['P' - 'A']; p; p = p->next)
            if (wcscmp(p->targetNode->name, name) == 0)
                return p;
        return nullptr;
    }

    FileNode *source = nullptr;
    FileNode *target = nullptr;
};

TEST_F(PrepareTest, PairsFoldersAndClusterCounts)
{
    LoadDock();
    BuildPlan();
    ASSERT_TRUE(PrepareCopyPlan());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedSteps(), std::vector<CopyStep>{kStepPrepare});
    EXPECT_EQ(PairsCreated(), 5u);
    EXPECT_EQ(PairsLeft(), 5u);
    EXPECT_EQ(FoldersToCreate(), 1u);

    VolumeContext &q = Context('Q');
    EXPECT_EQ(q.letter, 'Q');
    EXPECT_EQ(q.bayIndex, 1);
    EXPECT_EQ(q.partitionOffset, kOffset);
    EXPECT_EQ(q.fsCode, 7);
    EXPECT_EQ(q.clusterSize, kCluster);
    EXPECT_EQ(q.clustersNeeded, 0u + 1 + 1 + 2 + 2);
    EXPECT_EQ(q.clustersReleased, 3u);  // the replaced 10000-byte file
    VolumeContext &p = Context('P');
    EXPECT_EQ(p.letter, 'P');
    EXPECT_EQ(p.bayIndex, 0);
    EXPECT_EQ(p.fsCode, 0x0C);
    for (CopyPair *list : p.pairLists) {
        EXPECT_EQ(list, nullptr);
    }
    for (int i = 0; i < kRunLetterCount; ++i) {
        if (i != 'P' - 'A' && i != 'Q' - 'A') {
            EXPECT_EQ(RunVolumeContexts[i].letter, 0) << i;
        }
    }
    EXPECT_NE(RunBayDisk(0)->diskHandle, INVALID_HANDLE_VALUE);
    EXPECT_NE(RunBayDisk(1)->diskHandle, INVALID_HANDLE_VALUE);

    const std::pair<const wchar_t *, uint64_t> expected[] = {
        {L"a0", 0}, {L"a1", 4096}, {L"a4096", 4096}, {L"a4097", 8192}, {L"d1", 8192}};
    for (const auto &e : expected) {
        CopyPair *pair = PairOf(e.first);
        ASSERT_NE(pair, nullptr) << Narrow(e.first);
        EXPECT_EQ(pair->bytesToCopy, e.second);
        EXPECT_EQ(pair->bytesDone, 0u);
        EXPECT_EQ(pair->status, 1223);
        EXPECT_EQ(pair->state, 0);
        EXPECT_EQ(pair->sourceNode, pair->targetNode->source);
    }

    // A second preparation starts afresh, without the first one's pairs.
    ASSERT_TRUE(PrepareCopyPlan());
    EXPECT_EQ(PairsCreated(), 5u);
    EXPECT_EQ(FoldersToCreate(), 1u);
    EXPECT_EQ(Context('Q').clustersNeeded, 6u);
    CopyPairTotals totals;
    GetCopyPairTotals(&totals);
    EXPECT_EQ(totals.pairCount, 5u);
}

TEST_F(PrepareTest, TotalsByStatusAndState)
{
    LoadDock();
    BuildPlan();
    ASSERT_TRUE(PrepareCopyPlan());
    PairOf(L"a1")->status = 0;    // finished: counts whole
    PairOf(L"a4097")->state = 7;  // in the dock copy
    PairOf(L"a4097")->bytesDone = 100;
    PairOf(L"d1")->state = 4;  // failed while created
    PairOf(L"d1")->status = 5;
    PairOf(L"d1")->bytesDone = 50;

    CopyPairTotals pairs;
    GetCopyPairTotals(&pairs);
    EXPECT_EQ(pairs.pairCount, 5u);
    EXPECT_EQ(pairs.bytesToCopy, 24576u);
    EXPECT_EQ(pairs.finishedPairs, 1u);
    EXPECT_EQ(pairs.finishedBytes, 4096u);

    const struct {
        int32_t state;
        uint64_t done;
    } cases[] = {{7, 4096 + 100}, {4, 4096 + 50}, {0, 4096}};
    for (const auto &c : cases) {
        CopyByteTotals bytes;
        GetCopyByteTotals(&bytes, c.state);
        EXPECT_EQ(bytes.bytesToCopy, 24576u);
        EXPECT_EQ(bytes.bytesDone, c.done) << c.state;
        EXPECT_EQ(bytes.bytesDoneForChart, bytes.bytesDone);
    }
}

// Volumes a run cannot address refuse the preparation with 50, before any step creates
// anything; everything is released.
TEST_F(PrepareTest, RefusedVolumes)
{
    const struct {
        const char *name;
        int64_t sourceOffset, targetOffset;
        uint32_t targetCluster;
        int sector2;
    } cases[] = {
        {"source offset unknown", -1, kOffset, kCluster, 512},
        {"target offset unknown", kOffset, -1, kCluster, 512},
        {"target without cluster size", kOffset, kOffset, 0, 512},
        {"bays of different sector sizes", kOffset, kOffset, kCluster, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoadDock(512, c.sector2);
        BuildPlan(c.sourceOffset, c.targetOffset, c.targetCluster);
        ClearCopyEvents();
        EXPECT_FALSE(PrepareCopyPlan());
        EXPECT_EQ(CopyStatus.error, 50);
        EXPECT_EQ(RunVolumeContexts, nullptr);
        EXPECT_EQ(RunBayDisks, nullptr);
        EXPECT_EQ(FoldersToCreate(), 0u);
        EXPECT_FALSE(Exists(On('Q', L"D")));
        TearDown();
        SetUp();
    }
}

TEST_F(PrepareTest, PlanWithoutPairsOrFolders)
{
    LoadDock();
    MapLetter('P', "p");
    Root('P', 0, 0x0C);
    EXPECT_TRUE(PrepareCopyPlan());
    EXPECT_EQ(PairsCreated(), 0u);
    EXPECT_EQ(FoldersToCreate(), 0u);
    // Nothing planned: no Create Folder(s) step, and Create File(s) ends the run without error.
    EXPECT_TRUE(CreateTargetFolders());
    EXPECT_FALSE(CreateTargetFiles(1024));
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedSteps(), (std::vector<CopyStep>{kStepPrepare, kStepExitCopy}));
}

TEST(CopyHandlerTable, PairsOfFileSystems)
{
    const uint8_t codes[] = {1, 6, 0x0C, 7};
    for (uint8_t s : codes)
        for (uint8_t t : codes) {
            EXPECT_NE(FindCopyHandler(s, t), nullptr) << int(s) << "->" << int(t);
            EXPECT_TRUE(HasCopyHandler(s, t));
        }
    // Each target width has its own handler; a FAT and an NTFS source differ.
    EXPECT_NE(FindCopyHandler(1, 1), FindCopyHandler(1, 6));
    EXPECT_NE(FindCopyHandler(1, 6), FindCopyHandler(1, 0x0C));
    EXPECT_NE(FindCopyHandler(0x0C, 6), FindCopyHandler(7, 6));
    EXPECT_NE(FindCopyHandler(6, 7), FindCopyHandler(7, 7));
    EXPECT_EQ(FindCopyHandler(1, 6), FindCopyHandler(0x0C, 6));
    const uint8_t others[] = {0, 0x0D, 0xFF, 4, 0x0B};
    for (uint8_t o : others) {
        EXPECT_EQ(FindCopyHandler(o, 6), nullptr) << int(o);
        EXPECT_EQ(FindCopyHandler(6, o), nullptr) << int(o);
        EXPECT_EQ(FindVolumeWriter(o), nullptr) << int(o);
    }
    EXPECT_NE(FindVolumeWriter(1), nullptr);
    EXPECT_EQ(FindVolumeWriter(1), FindVolumeWriter(0x0C));
    EXPECT_NE(FindVolumeWriter(7), nullptr);
    EXPECT_NE(FindVolumeWriter(7), FindVolumeWriter(6));
}

}  // namespace
