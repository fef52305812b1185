// A whole copy run on the simulated dock with file views: the system's steps go through
// Wine onto FAT and NTFS volumes kept in step with the images, the dock steps go through
// the volume writers on the locked images. Afterwards fsck.fat or ntfsresize judges the
// target, the target's files equal the source's, and the source is never written.
#include "app/engine/tests/copyrun/runfixture.h"
#include "foundation/devicebinding.h"

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>

using namespace copyruntest;

namespace {

// The views' letters (V: bay 1, the source; W: bay 2, the target) differ from the letters the
// other copy run tests point at folders, so both executables can run at once.

// Raw writes of the program on the source volume's locked handle.
int SourceWrites = 0;
BOOL(WINAPI *SimWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
BOOL WINAPI CountingWriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    if (RunVolumeContexts && h != INVALID_HANDLE_VALUE && h == RunVolumeContexts['V' - 'A'].volumeHandle)
        ++SourceWrites;
    return SimWriteFile(h, buffer, count, done, overlapped);
}

class ViewRun : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        if (!getenv("MORVANTIS_SOURCE_DIR") ||
            GetFileAttributesA("Z:\\usr\\sbin\\mkfs.fat") == INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesA("Z:\\usr\\bin\\mcopy") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ctest, mkfs.fat and mtools";
    }

    // The text a Unix command leaves in a file.
    std::string UnixOutput(const std::string &command)
    {
        std::string out = unix + "/out.txt";
        RunUnix("(" + command + ") > '" + out + "' 2>&1; echo rc=$? >> '" + out + "'", unixTimeoutMs);
        std::ifstream in(WinPath(out));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Two images of 48 MiB with an MBR partition at 1 MiB, formatted as kinds[0] (bay 1) and
    // kinds[1] (bay 2): 16 or 32 for FAT, 7 for NTFS; files (relative path with '/' -> size)
    // go onto the source's and the target's volume.
    void MakeImages(const int kinds[2], const std::map<std::string, uint64_t> &sourceFiles,
                    const std::map<std::string, uint64_t> &targetFiles, uint32_t megabytes = 48,
                    const std::string &fillCommand = "", const std::string &afterCommand = "")
    {
        const uint32_t sectors = megabytes * 2048;
        for (int bay = 1; bay <= 2; ++bay) {
            const int kind = kinds[bay - 1];
            std::string image = WinPath(unix) + "\\bay" + std::to_string(bay) + ".img";
            HANDLE f = CreateFileA(image.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            uint8_t mbr[512] = {};
            PutMbr(mbr, {{uint8_t(kind == 32 ? 0x0C : kind == 16 ? 0x06 : 0x07), 2048, sectors - 2048}});
            DWORD put = 0;
            WriteFile(f, mbr, sizeof mbr, &put, nullptr);
            LARGE_INTEGER size;
            size.QuadPart = int64_t(sectors) * 512;
            SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
            SetEndOfFile(f);
            CloseHandle(f);
            const auto &files = bay == 1 ? sourceFiles : targetFiles;
            std::string staging = unix + "/fill" + std::to_string(bay);
            CreateDirectoryA(WinPath(staging).c_str(), nullptr);
            for (const auto &file : files) {
                std::string path = staging + "/" + file.first;
                for (size_t cut = path.find('/', staging.size() + 1); cut != std::string::npos;
                     cut = path.find('/', cut + 1))
                    CreateDirectoryA(WinPath(path.substr(0, cut)).c_str(), nullptr);
                ASSERT_TRUE(WriteBytes(Widen(WinPath(path)), file.second, uint8_t(file.second + bay)));
            }
            const std::string img = unix + "/bay" + std::to_string(bay) + ".img";
            const std::string length = std::to_string((sectors - 2048) / 2);
            std::string command = bay == 1 && !fillCommand.empty() ? fillCommand + " && " : "";
            if (kind == 7) {
                const std::string part = unix + "/part.img", mnt = unix + "/mnt";
                command += "truncate -s " + length + "K '" + part +
                           "' && /usr/sbin/mkntfs -Q -F -q "
                           "-c 4096 -p 2048 -H 255 -S 63 '" +
                           part + "' && mkdir -p '" + mnt + "' && ntfs-3g '" + part + "' '" + mnt +
                           "' && cp -a '" + staging + "'/. '" + mnt + "'/ && pid=$(pgrep -f \\\"ntfs-3g .*" +
                           mnt + "$\\\" | head -n 1); umount '" + mnt +
                           "' && n=0; while [ -n \\\"$pid\\\" ] && "
                           "[ $n -lt 500 ] && kill -0 $pid 2>/dev/null; do n=$((n+1)); sleep 0.02; "
                           "done; dd if='" +
                           part + "' of='" + img + "' bs=1M seek=1 conv=notrunc status=none && rm -f '" +
                           part + "'";
            } else {
                command +=
                    "export MTOOLS_SKIP_CHECK=1; /usr/sbin/mkfs.fat -F " + std::to_string(kind) + " -s " +
                    (kind == 32 ? "1" : "4") + " --offset=2048 '" + img + "' " + length +
                    (files.empty() ? std::string()
                                   : " && mcopy -s -p -m -i '" + img + "@@1M' '" + staging + "'/* ::/");
            }
            if (bay == 1 && !afterCommand.empty())
                command += " && " + afterCommand;
            std::string out = UnixOutput(command);
            ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    void LoadViews()
    {
        std::string text = "[dock]\npresent=1\nview_root=" + unix +
                           "/views\n"
                           "[bay1]\nimage=" +
                           unix +
                           "/bay1.img\nletters=V\nfile_view=1\n"
                           "[bay2]\nimage=" +
                           unix + "/bay2.img\nletters=W\nfile_view=1\n";
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(text, "", &installed));
        SimWriteFile = DeviceBinding.WriteFile;
        DeviceBinding.WriteFile = CountingWriteFile;
        SourceWrites = 0;
        ASSERT_NE(BaySlots[0].disk, nullptr);
        ASSERT_NE(BaySlots[1].disk, nullptr);
    }

    // The checker of a bay's volume: fsck.fat or ntfsresize's consistency check.
    std::string Check(int bay, int kind)
    {
        std::string img = unix + "/bay" + std::to_string(bay) + ".img";
        std::string part = unix + "/part.img";
        std::string checker =
            kind == 7 ? "/usr/sbin/ntfsresize --check --force --no-progress-bar" : "/usr/sbin/fsck.fat -n";
        return UnixOutput("dd if='" + img + "' of='" + part + "' bs=1M skip=1 status=none && " + checker +
                          " '" + part + "'; rc=$?; rm -f '" + part + "'; exit $rc");
    }

    // Whether the views of NTFS volumes can be mounted (loop devices and ntfs-3g).
    static bool CanMountViews()
    {
        return GetFileAttributesA("Z:\\usr\\sbin\\losetup") != INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesA("Z:\\usr\\bin\\ntfs-3g") != INVALID_FILE_ATTRIBUTES;
    }

    // Between the cases of one test: a fresh fixture for every case after the first.
    void NextCase(bool *first)
    {
        if (!*first) {
            TearDown();
            SetUp();
        }
        *first = false;
    }

    void RunOne(const int kinds[2]);
    DWORD unixTimeoutMs = 60000;

    std::string Md5(int bay)
    {
        std::string out = UnixOutput("md5sum < '" + unix + "/bay" + std::to_string(bay) + ".img'");
        return out.substr(0, 32);
    }
};

uint8_t FsCodeOf(int kind) { return kind == 16 ? 6 : kind == 32 ? 0x0C : 7; }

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
    EXPECT_GE(copies, 4);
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
        // The large file's pair stopped after its first piece; no pair behind it started.
        CopyPair *large = nullptr;
        for (CopyPair *pair = RunVolumeContexts['W' - 'A'].pairLists['V' - 'A']; pair; pair = pair->next) {
            if (large) {
                EXPECT_EQ(pair->bytesDone, 0u);
            }
            if (pair->targetNode && wcscmp(pair->targetNode->name, L"large.bin") == 0)
                large = pair;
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

// Metadata bytes the program moves on the run's volume handles.
uint64_t MetadataRead = 0, MetadataWritten = 0;
BOOL(WINAPI *SimReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;

bool IsRunVolume(HANDLE h)
{
    if (!RunVolumeContexts || h == INVALID_HANDLE_VALUE)
        return false;
    for (int i = 0; i < kRunLetterCount; ++i)
        if (RunVolumeContexts[i].volumeHandle == h)
            return true;
    return false;
}

BOOL WINAPI MeasuringReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    BOOL ok = SimReadFile(h, buffer, count, done, overlapped);
    if (ok && done && IsRunVolume(h))
        MetadataRead += *done;
    return ok;
}

BOOL WINAPI MeasuringWriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped)
{
    BOOL ok = CountingWriteFile(h, buffer, count, done, overlapped);
    if (ok && done && IsRunVolume(h))
        MetadataWritten += *done;
    return ok;
}

uint64_t EnvNumber(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

// The whole copy of many files from NTFS to NTFS on the simulated dock, against the host
// copying the same files between ntfs-3g mounts. Not a test: run by the benchmark script
// (COPYRUN_BENCH_FILES, COPYRUN_BENCH_MIB set the plan), prints the figures.
TEST_F(ViewRun, DISABLED_Benchmark)
{
    const uint64_t files = EnvNumber("COPYRUN_BENCH_FILES", 10000);
    const uint64_t mib = EnvNumber("COPYRUN_BENCH_MIB", 2048);
    const uint32_t imageMib = uint32_t(mib + mib / 4 + 64);
    const std::string fill = unix + "/fill1", script = unix + "/gen.py";
    {
        std::ofstream gen(WinPath(script), std::ios::binary);
        gen << "import os, random, sys\n"
               "random.seed(7)\n"
               "root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
               "sizes = [int(2048 * (4096 ** random.random())) for _ in range(count)]\n"
               "scale = total / sum(sizes)\n"
               "sizes = [max(2048, min(8 << 20, int(s * scale))) for s in sizes]\n"
               "block = os.urandom(1 << 20)\n"
               "for i, size in enumerate(sizes):\n"
               "    folder = os.path.join(root, 'd%03d' % (i % 100))\n"
               "    os.makedirs(folder, exist_ok=True)\n"
               "    with open(os.path.join(folder, 'f%05d.bin' % i), 'wb') as f:\n"
               "        left = size\n"
               "        while left:\n"
               "            n = min(left, len(block))\n"
               "            f.write(block[:n])\n"
               "            left -= n\n";
    }
    const int kinds[2] = {7, 7};
    unixTimeoutMs = 1800000;
    MakeImages(kinds, {}, {}, imageMib,
               "python3 '" + script + "' '" + fill + "' " + std::to_string(files) + " " +
                   std::to_string(mib << 20));
    LoadViews();
    SimReadFile = DeviceBinding.ReadFile;
    DeviceBinding.ReadFile = MeasuringReadFile;
    DeviceBinding.WriteFile = MeasuringWriteFile;
    FileNode *p = GetOrCreateDriveRoot(L'V', 0);
    FileNode *q = GetOrCreateDriveRoot(L'W', 1);
    ASSERT_EQ(ListFolder(p), 0u);
    ASSERT_EQ(ListFolder(q), 0u);
    DWORD planStart = GetTickCount();
    for (FileNode *child = p->firstChild; child; child = child->next)
        ASSERT_EQ(AddToPlan(q, child), 0u);
    DWORD planMs = GetTickCount() - planStart;
    SimClearCommandLog();
    MetadataRead = MetadataWritten = 0;
    DWORD start = GetTickCount();
    EXPECT_TRUE(RunFastCopy());
    DWORD runMs = GetTickCount() - start;
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(PairsLeft(), 0u);
    const size_t commands = SimCommandLog().size();
    ReleaseCopyRun();
    std::string check = Check(2, 7);
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;

    // The host's copy of the same files between ntfs-3g mounts onto a fresh volume.
    const std::string img = unix + "/bay1.img", part = unix + "/host.img";
    const std::string ms = unix + "/ms", mt = unix + "/mt";
    std::string host = UnixOutput(
        "set -e; truncate -s " + std::to_string(uint64_t(imageMib - 1) << 10) + "K '" + part +
        "'; /usr/sbin/mkntfs -Q -F -q -c 4096 '" + part + "' >/dev/null 2>&1; mkdir -p '" + ms + "' '" + mt +
        "'; loop=$(losetup -f --show -o 1048576 '" + img +
        "'); ntfs-3g -o ro "
        "$loop '" +
        ms + "'; ntfs-3g -o big_writes '" + part + "' '" + mt +
        "'; "
        "t0=$(date +%s%N); cp -a '" +
        ms + "'/. '" + mt + "'/; pid=$(pgrep -f \\\"ntfs-3g .*" + mt + "$\\\" | head -n 1); umount '" + mt +
        "'; while kill -0 $pid 2>/dev/null; do sleep "
        "0.02; done; t1=$(date +%s%N); umount '" +
        ms + "'; losetup -d $loop; rm -f '" + part + "'; echo host_ms=$(( (t1 - t0) / 1000000 ))");
    size_t at = host.find("host_ms=");
    ASSERT_NE(at, std::string::npos) << host;
    const double hostMs = atof(host.c_str() + at + 8);
    printf("files %llu, MiB %llu\n", (unsigned long long)files, (unsigned long long)mib);
    printf("plan (AddToPlan) %lu ms\n", (unsigned long)planMs);
    printf("program run %lu ms, host copy %.0f ms, ratio program/host %.2f\n", (unsigned long)runMs, hostMs,
           hostMs > 0 ? runMs / hostMs : 0.0);
    printf("metadata read %llu bytes, written %llu bytes, dock commands %llu\n",
           (unsigned long long)MetadataRead, (unsigned long long)MetadataWritten,
           (unsigned long long)commands);
}

}  // namespace
