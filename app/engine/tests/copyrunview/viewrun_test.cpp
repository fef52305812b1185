// A whole copy run on the simulated dock with file views: the system's steps go through
// Wine onto FAT and NTFS volumes kept in step with the images, the dock steps go through
// the volume writers on the locked images. Afterwards fsck.fat or ntfsresize judges the
// target, the target's files equal the source's, and the source is never written.
#include "app/engine/tests/copyrunview/viewfixture.h"

#include <algorithm>

using namespace viewruntest;

namespace {

// Folders, files of 0, 1024, 1025 bytes, some hundred KiB and several MiB, and a replaced
// file, between every pair of kinds the matrix names.
TEST_F(ViewRun, WholeRunBetweenFileSystems)
{
    if (!CanMountViews())
        GTEST_SKIP() << "needs losetup and ntfs-3g";
    const int cases[][2] = {{16, 16}, {32, 32}, {7, 7}, {32, 7}, {7, 32}};
    bool first = true;
    for (const auto &kinds : cases) {
        SCOPED_TRACE(std::to_string(kinds[0]) + " to " + std::to_string(kinds[1]));
        NextCase(&first);
        RunOne(kinds);
    }
}

}  // namespace

namespace viewruntest {

void ViewRun::RunOne(const int kinds[2])
{
    const std::map<std::string, uint64_t> source = {{"zero", 0},
                                                    {"k1024", 1024},
                                                    {"k1025", 1025},
                                                    {"big.bin", 4500000},
                                                    {"Sub/mid.dat", 300000},
                                                    {"Sub/Deeper/tiny", 10},
                                                    {"replace.dat", 200000}};
    const std::map<std::string, uint64_t> target = {{"replace.dat", 50000}, {"Keep/old.txt", 5000}};
    // A FAT source also gets a fragmented file: written into the holes that every second
    // of forty small files left.
    const std::string img = "'" + unix + "/bay1.img@@1M'", scratch = "'" + unix + "/s'";
    const std::string fragment =
        kinds[0] == 7 ? std::string()
                      : "export MTOOLS_SKIP_CHECK=1; i=0; while [ $i -lt 40 ]; do head -c 8192 "
                        "/dev/urandom > " +
                            scratch + "; mcopy -i " + img + " " + scratch +
                            " ::/g$i; i=$((i+1)); done; i=0; while [ $i -lt 40 ]; do mdel -i " + img +
                            " ::/g$i; i=$((i+2)); done; head -c 150000 /dev/urandom > " + scratch +
                            "; mcopy -i " + img + " " + scratch + " ::/frag.bin";
    MakeImages(kinds, source, target, 48, "", fragment);
    LoadViews();
    const std::string sourceMd5 = Md5(1);
    FileNode *p = GetOrCreateDriveRoot(L'V', 0);
    FileNode *q = GetOrCreateDriveRoot(L'W', 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(RootVolume(p)->fsCode, FsCodeOf(kinds[0]));
    ASSERT_EQ(RootVolume(q)->fsCode, FsCodeOf(kinds[1]));
    ASSERT_EQ(RootVolume(q)->partitionOffset, kOffset);
    ASSERT_EQ(ListFolder(p), 0u);
    ASSERT_EQ(ListFolder(q), 0u);
    for (FileNode *child = p->firstChild; child; child = child->next)
        ASSERT_EQ(AddToPlan(q, child), 0u);

    SimClearCommandLog();
    EXPECT_TRUE(RunFastCopy());
    // The source is never written: no raw write on its volume, no dock copy into its bay.
    EXPECT_EQ(SourceWrites, 0);
    int copies = 0;
    for (const SimCommand &command : SimCommandLog()) {
        if (command.copied) {
            ++copies;
            EXPECT_EQ(command.targetBay, 2);
        }
    }
    // Onto NTFS consecutive pairs share dock copies.
    EXPECT_GE(copies, kinds[1] == 7 ? 1 : 4);
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedFailures(), std::vector<std::string>{});
    EXPECT_EQ(PairsLeft(), 0u);
    EXPECT_EQ(PairsCopiedBySystem(), 3u);                      // zero, k1024, tiny
    EXPECT_EQ(PairsCopiedByDock(), kinds[0] == 7 ? 4u : 25u);  // with frag.bin and g1, g3 .. g39
    ReleaseCopyRun();

    for (const auto &file : source) {
        std::wstring name = Widen(file.first);
        for (wchar_t &c : name)
            if (c == L'/')
                c = L'\\';
        SCOPED_TRACE(file.first);
        bool exists = false;
        std::vector<uint8_t> copied = ReadBytes(On('W', name), &exists);
        EXPECT_TRUE(exists);
        EXPECT_EQ(copied.size(), file.second);
        EXPECT_TRUE(copied == ReadBytes(On('V', name)));
    }
    EXPECT_EQ(ReadBytes(On('W', L"Keep\\old.txt")).size(), 5000u);
    if (kinds[0] != 7) {
        std::vector<uint8_t> fragmented = ReadBytes(On('V', L"frag.bin"));
        EXPECT_EQ(fragmented.size(), 150000u);
        EXPECT_TRUE(ReadBytes(On('W', L"frag.bin")) == fragmented);
    }
    std::string check = Check(2, kinds[1]);
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    // A FAT source's image is left byte for byte (its view writes back only changes); an
    // NTFS view's own mount marks change the image, so there the raw writes above tell.
    if (kinds[0] != 7) {
        EXPECT_EQ(Md5(1), sourceMd5);
    }
}

}  // namespace viewruntest

namespace {

// Disks without a partition table (the volume from byte 0): a copy from one onto another.
TEST_F(ViewRun, UnpartitionedDisks)
{
    const int kinds[2] = {16, 32};
    const std::map<std::string, uint64_t> source = {
        {"k1024", 1024}, {"big.bin", 3000000}, {"Sub/mid.dat", 300000}};
    MakeImages(kinds, source, {{"Keep/old.txt", 5000}});
    // The partition table and the gap before the volume go.
    std::string cut = "true";
    for (const char *bay : {"1", "2"}) {
        const std::string img = "'" + unix + "/bay" + bay + ".img'";
        cut +=
            " && dd if=" + img + " of=" + img + ".cut bs=1M skip=1 status=none && mv " + img + ".cut " + img;
    }
    std::string out = UnixOutput(cut);
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
    LoadViews();
    FileNode *p = GetOrCreateDriveRoot(L'V', 0);
    FileNode *q = GetOrCreateDriveRoot(L'W', 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(RootVolume(p)->partitionOffset, 0);
    EXPECT_EQ(RootVolume(q)->partitionOffset, 0);
    ASSERT_EQ(RootVolume(p)->fsCode, FsCodeOf(kinds[0]));
    ASSERT_EQ(RootVolume(q)->fsCode, FsCodeOf(kinds[1]));
    ASSERT_EQ(ListFolder(p), 0u);
    ASSERT_EQ(ListFolder(q), 0u);
    for (FileNode *child = p->firstChild; child; child = child->next)
        ASSERT_EQ(AddToPlan(q, child), 0u);
    EXPECT_TRUE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedFailures(), std::vector<std::string>{});
    EXPECT_EQ(PairsLeft(), 0u);
    EXPECT_EQ(PairsCopiedByDock(), 2u);
    EXPECT_EQ(SourceWrites, 0);
    ReleaseCopyRun();
    for (const wchar_t *name : {L"k1024", L"big.bin", L"Sub\\mid.dat"}) {
        SCOPED_TRACE(Narrow(name));
        bool exists = false;
        EXPECT_TRUE(ReadBytes(On('W', name), &exists) == ReadBytes(On('V', name)));
        EXPECT_TRUE(exists);
    }
    EXPECT_EQ(ReadBytes(On('W', L"Keep\\old.txt")).size(), 5000u);
    std::string check = UnixOutput("/usr/sbin/fsck.fat -n '" + unix + "/bay2.img'");
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
}

}  // namespace

namespace {

// Faults of the dock and of the disk during the dock steps: the run ends as it must, the
// volumes are unlocked, and the target still passes its checker.
TEST_F(ViewRun, FaultsLeaveConsistentVolumes)
{
    if (!CanMountViews())
        GTEST_SKIP() << "needs losetup and ntfs-3g";
    enum Fault { StartCopy, MetadataWrite, LockRefused };
    const struct {
        int kinds[2];
        Fault fault;
        bool result;
        const char *event;  // an event the run must have recorded
    } cases[] = {
        {{16, 16}, StartCopy, true, "7:29"},      {{7, 7}, StartCopy, true, "7:29"},
        {{32, 32}, MetadataWrite, true, nullptr}, {{32, 7}, MetadataWrite, true, nullptr},
        {{16, 7}, LockRefused, false, nullptr},
    };
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kinds[0]) + " to " + std::to_string(c.kinds[1]) + " fault " +
                     std::to_string(int(c.fault)));
        NextCase(&first);
        MakeImages(c.kinds, {{"k1025", 1025}, {"big.bin", 3000000}, {"Sub/mid.dat", 300000}},
                   {{"Keep/old.txt", 5000}});
        LoadViews();
        FileNode *p = GetOrCreateDriveRoot(L'V', 0);
        FileNode *q = GetOrCreateDriveRoot(L'W', 1);
        ASSERT_EQ(ListFolder(p), 0u);
        ASSERT_EQ(ListFolder(q), 0u);
        for (FileNode *child = p->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(q, child), 0u);
        if (c.fault == StartCopy)
            SimFaultSwitches().failStartCopyAt = 1;
        else if (c.fault == MetadataWrite)
            SimFaultSwitches().failWriteAt = 1;
        else
            SimFaultSwitches().lockRefusals = 20;
        EXPECT_EQ(RunFastCopy(), c.result);
        SimFaultSwitches() = SimFaults();
        EXPECT_EQ(SourceWrites, 0);
        std::vector<std::string> failures = LoggedFailures();
        if (c.event) {
            EXPECT_NE(std::find(failures.begin(), failures.end(), c.event), failures.end());
        } else if (c.fault == MetadataWrite) {
            bool writeFailed = false;
            for (const std::string &f : failures)
                writeFailed |= f.find(":1117") != std::string::npos;
            EXPECT_TRUE(writeFailed);
        } else {
            EXPECT_EQ(CopyStatus.error, 5);
            EXPECT_EQ(CopyStatus.step, kStepEnterDockMode);
        }
        EXPECT_FALSE(SimVolumeLocked('V'));
        EXPECT_FALSE(SimVolumeLocked('W'));
        ReleaseCopyRun();
        std::string check = Check(2, c.kinds[1]);
        EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
        EXPECT_EQ(ReadBytes(On('W', L"Keep\\old.txt")).size(), 5000u);
    }
}

}  // namespace

namespace {

// The program's message pump during the cancel run: the user's Cancel click is handled at
// the first pump after the dock copied the first piece of the large file.
uint64_t PumpsInsideLargeFile = 0;
void ClickCancelAfterFirstPiece()
{
    const CopyPair *pair = CopyStatus.currentPair;
    if (CopyStatus.step != kStepCopyFiles || !pair || pair->bytesToCopy <= 2 * uint64_t(kDockCopyPiece))
        return;
    if (pair->status == int32_t(kRunPending) && pair->bytesDone > 0)
        ++PumpsInsideLargeFile;  // between two pieces of the file
    if (pair->bytesDone >= kDockCopyPiece)
        CancelCopyRun();
}

// The end of a run builds the roots of both views again.
void AssignViewRoots()
{
    GetOrCreateDriveRoot(L'V', 0);
    GetOrCreateDriveRoot(L'W', 1);
}

// Cancel while the dock copies a file of three pieces: the message loop runs between the
// pieces, the run ends with 1223 after the current piece, both volumes are unlocked and
// consistent, and the file is planned again.
TEST_F(ViewRun, CancelInsideAFileStopsAfterTheCurrentPiece)
{
    if (!CanMountViews())
        GTEST_SKIP() << "needs losetup and ntfs-3g";
    constexpr uint64_t kLarge = 2 * uint64_t(kDockCopyPiece) + 3000000;
    const int cases[][2] = {{32, 7}, {7, 16}};
    bool first = true;
    for (const auto &kinds : cases) {
        SCOPED_TRACE(std::to_string(kinds[0]) + " to " + std::to_string(kinds[1]));
        NextCase(&first);
        MakeImages(kinds, {{"large.bin", kLarge}, {"other.dat", 300000}}, {{"Keep/old.txt", 5000}});
        LoadViews();
        FileNode *p = GetOrCreateDriveRoot(L'V', 0);
        FileNode *q = GetOrCreateDriveRoot(L'W', 1);
        ASSERT_EQ(ListFolder(p), 0u);
        ASSERT_EQ(ListFolder(q), 0u);
        for (FileNode *child = p->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(q, child), 0u);

        PumpsInsideLargeFile = 0;
        SetMessagePump(ClickCancelAfterFirstPiece);
        const bool result = RunFastCopy();
        SetMessagePump(nullptr);
        EXPECT_FALSE(result);
        EXPECT_EQ(CopyStatus.error, kCopyCancelledError);
        EXPECT_EQ(CopyStatus.step, kStepCopyFiles);
        EXPECT_GT(PumpsInsideLargeFile, 0u);
        // The large file's pair stopped after its first piece; every other pair was either
        // finished before it or not started.
        CopyPair *large = nullptr;
        for (CopyPair *pair = RunVolumeContexts['W' - 'A'].pairLists['V' - 'A']; pair; pair = pair->next) {
            if (pair->targetNode && wcscmp(pair->targetNode->name, L"large.bin") == 0) {
                large = pair;
                continue;
            }
            if (pair->status != 0) {
                EXPECT_EQ(pair->bytesDone, 0u);
            }
        }
        ASSERT_NE(large, nullptr);
        EXPECT_EQ(large->status, int32_t(kCopyCancelledError));
        EXPECT_EQ(large->bytesDone, uint64_t(kDockCopyPiece));
        EXPECT_FALSE(SimVolumeLocked('V'));
        EXPECT_FALSE(SimVolumeLocked('W'));
        for (int bay = 1; bay <= 2; ++bay) {
            std::string check = Check(bay, kinds[bay - 1]);
            EXPECT_NE(check.find("rc=0"), std::string::npos) << "bay " << bay << "\n" << check;
        }

        // The end of the run removes the placeholder and plans the file again.
        SetDriveAssigner(AssignViewRoots);
        CloseCopyRun();
        EXPECT_FALSE(Exists(On('W', L"large.bin")));
        FileNode *newTarget = CurrentRoots['W' - 'A'];
        ASSERT_NE(newTarget, nullptr);
        FileNode *again = FindChildByName(newTarget, L"large.bin");
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->existsOnDisk);
        ASSERT_NE(again->source, nullptr);
        EXPECT_EQ(again->source->parent, CurrentRoots['V' - 'A']);
        EXPECT_EQ(again->source->info.size, kLarge);
        EXPECT_EQ(ReadBytes(On('W', L"Keep\\old.txt")).size(), 5000u);
    }
}

}  // namespace

namespace {

// The program's pump while a batch is copied: Cancel is clicked once the first dock copy
// piece of the run is done.
void ClickCancelAfterFirstDockPiece()
{
    if (CopyStatus.step != kStepCopyFiles)
        return;
    for (const SimCommand &command : SimCommandLog())
        if (command.copied)
            CancelCopyRun();
}

// Batches onto NTFS (one batch of ten pairs of 3 MiB, their sources next to each other): a
// metadata write failing inside the batch fails all of its pairs and leaves the volume
// clean; a cancel inside the batch's data ends the pair being copied with 1223, keeps the
// pairs copied before it, undoes the pairs behind it (old records back, clusters released),
// and the end of the run plans the unfinished ones again.
TEST_F(ViewRun, FaultsAndCancelInsideABatch)
{
    if (!CanMountViews())
        GTEST_SKIP() << "needs losetup and ntfs-3g";
    enum Fault { RecordWrite, Cancel };
    const struct {
        int kinds[2];
        Fault fault;
    } cases[] = {{{7, 7}, RecordWrite}, {{32, 7}, RecordWrite}, {{7, 7}, Cancel}, {{32, 7}, Cancel}};
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.kinds[0]) + " to " + std::to_string(c.kinds[1]) + " fault " +
                     std::to_string(int(c.fault)));
        NextCase(&first);
        std::map<std::string, uint64_t> files;
        for (int i = 0; i < 10; ++i)
            files["Batch/f" + std::to_string(i) + ".bin"] = 4096 * (732 + i);  // whole target clusters
        MakeImages(c.kinds, files, {{"Keep/old.txt", 5000}});
        LoadViews();
        FileNode *p = GetOrCreateDriveRoot(L'V', 0);
        FileNode *q = GetOrCreateDriveRoot(L'W', 1);
        ASSERT_EQ(ListFolder(p), 0u);
        ASSERT_EQ(ListFolder(q), 0u);
        for (FileNode *child = p->firstChild; child; child = child->next)
            ASSERT_EQ(AddToPlan(q, child), 0u);
        SimClearCommandLog();
        if (c.fault == Cancel) {
            SetMessagePump(ClickCancelAfterFirstDockPiece);
        } else {
            // Writes of the batch: its bitmap sectors, then its records (the second write).
            ASSERT_TRUE(PrepareCopyPlan() && CreateTargetFolders());
            ASSERT_TRUE(CreateTargetFiles(1024) && CheckFreeSpace() && EnterDockCopyMode());
            ASSERT_TRUE(LoadFileSystems() && SearchFiles());
            StartCopyClock();
            SimFaultSwitches().failWriteAt = 2;
        }
        bool result;
        if (c.fault == Cancel) {
            result = RunFastCopy();
        } else {
            result = CopyFiles();
            UpdateFileSystems();
            LeaveDockCopyMode();
        }
        SetMessagePump(nullptr);
        SimFaultSwitches() = SimFaults();
        EXPECT_EQ(SourceWrites, 0);
        size_t done = 0, failed = 0, untouched = 0;
        for (CopyPair *pair = RunVolumeContexts['W' - 'A'].pairLists['V' - 'A']; pair; pair = pair->next) {
            if (pair->status == 0)
                ++done;
            else if (pair->status == int32_t(kErrorCancelled) && pair->bytesDone == 0)
                ++untouched;
            else
                ++failed;
        }
        if (c.fault == Cancel) {
            EXPECT_FALSE(result);
            EXPECT_EQ(CopyStatus.error, kCopyCancelledError);
            EXPECT_EQ(CopyStatus.step, kStepCopyFiles);
            // Some copied, the one being copied cancelled (with an event), the rest pending
            // and never started.
            std::vector<std::string> failures = LoggedFailures();
            EXPECT_EQ(std::count(failures.begin(), failures.end(), "7:1223"), 1);
            EXPECT_GE(done, 1u);
            EXPECT_LE(failed, 1u);
            EXPECT_GE(untouched, 1u);
            EXPECT_EQ(done + failed + untouched, 10u);
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(done, 0u);
            EXPECT_EQ(failed, 10u);
            std::vector<std::string> failures = LoggedFailures();
            EXPECT_EQ(std::count(failures.begin(), failures.end(), "7:1117"), 10);
        }
        EXPECT_FALSE(SimVolumeLocked('V'));
        EXPECT_FALSE(SimVolumeLocked('W'));
        std::string check = Check(2, c.kinds[1]);
        EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
        // The copied files are whole; the end of the run takes the others out again and
        // plans them anew.
        std::vector<std::wstring> copied;
        for (CopyPair *pair = RunVolumeContexts['W' - 'A'].pairLists['V' - 'A']; pair; pair = pair->next)
            if (pair->status == 0)
                copied.push_back(std::wstring(L"Batch\\") + pair->targetNode->name);
        SetDriveAssigner(AssignViewRoots);
        CloseCopyRun();
        for (const std::wstring &name : copied) {
            SCOPED_TRACE(Narrow(name.c_str()));
            EXPECT_TRUE(ReadBytes(On('W', name)) == ReadBytes(On('V', name)));
        }
        FileNode *batch = FindChildByName(CurrentRoots['W' - 'A'], L"Batch");
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->plannedFiles, 10u - copied.size());
        EXPECT_EQ(ReadBytes(On('W', L"Keep\\old.txt")).size(), 5000u);
    }
}

}  // namespace
