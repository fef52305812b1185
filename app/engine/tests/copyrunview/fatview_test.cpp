// A whole copy run on the simulated dock with file views: the system's steps go through
// Wine onto FAT volumes kept in step with the images, the dock steps go through the FAT
// writer on the locked images. Afterwards fsck.fat judges the target, the target's files
// equal the source's, and the source image is unchanged byte for byte.
#include "app/engine/tests/copyrun/runfixture.h"

#include <cstdlib>
#include <fstream>
#include <map>

using namespace copyruntest;

namespace {

// Each case builds two disk images with Unix tools, opens them as bays 1 and 2 under the letters P
// and Q, plans every top-level entry of P onto Q, runs the copy and checks the result through the
// views and on the raw image. The helpers share the images and out.txt in the fixture's Unix
// folder, so MakeImages has to come before LoadViews, and Fsck and Md5 read whatever the images
// hold when called. A second case needs a fresh fixture because it uses the same file names and
// letters.
class FatViewRun : public RunTest {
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
        // The parentheses make the redirection cover a whole chain of commands, and the exit code
        // is appended as a last line such as rc=0, which callers search for. Each call overwrites
        // the text of the one before.
        RunUnix("(" + command + ") > '" + out + "' 2>&1; echo rc=$? >> '" + out + "'");
        std::ifstream in(WinPath(out));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Two images of `megabytes` with an MBR partition at 1 MiB formatted as FAT of `bits`;
    // files (relative path with '/' -> size) go onto the source's and the target's volume.
    void MakeImages(int bits, int megabytes, int clusterSectors, const std::map<std::string, uint64_t> &sourceFiles,
                    const std::map<std::string, uint64_t> &targetFiles)
    {
        const uint32_t sectors = uint32_t(megabytes) * 2048;
        for (int bay = 1; bay <= 2; ++bay) {
            std::string image = WinPath(unix) + "\\bay" + std::to_string(bay) + ".img";
            HANDLE f = CreateFileA(image.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                   nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            uint8_t mbr[512] = {};
            // The partition's type byte follows the FAT width, and RunOne later expects the same
            // value as the volume's fsCode.
            mbr[446 + 4] = bits == 32 ? 0x0C : 0x06;
            uint32_t start = 2048, count = sectors - 2048;
            memcpy(mbr + 446 + 8, &start, 4);
            memcpy(mbr + 446 + 12, &count, 4);
            mbr[510] = 0x55;
            mbr[511] = 0xAA;
            DWORD put = 0;
            WriteFile(f, mbr, sizeof mbr, &put, nullptr);
            LARGE_INTEGER size;
            // Moving the end of file gives the image its full length without writing the sectors
            // after the MBR.
            size.QuadPart = int64_t(sectors) * 512;
            SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
            SetEndOfFile(f);
            CloseHandle(f);
            const auto &files = bay == 1 ? sourceFiles : targetFiles;
            std::string staging = unix + "/fill" + std::to_string(bay);
            CreateDirectoryA(WinPath(staging).c_str(), nullptr);
            for (const auto &file : files) {
                std::string path = staging + "/" + file.first;
                // The search starts behind the slash that ends the staging folder, so
                // Sub/Deeper/tiny creates Sub and then Sub/Deeper. The result is ignored because
                // Sub may already exist from another file.
                for (size_t cut = path.find('/', staging.size() + 1); cut != std::string::npos;
                     cut = path.find('/', cut + 1))
                    CreateDirectoryA(WinPath(path.substr(0, cut)).c_str(), nullptr);
                // Size and bay both enter the last argument, so the two versions of replace.dat
                // get different values: 200000 + 1 becomes 65 and 50000 + 2 becomes 82 in a byte.
                ASSERT_TRUE(WriteBytes(Widen(WinPath(path)), file.second,
                                       uint8_t(file.second + bay)));
            }
            std::string img = unix + "/bay" + std::to_string(bay) + ".img";
            // mkfs.fat takes the offset in sectors but the length in KiB: 48 MiB are 98304
            // sectors, less 2048 leaves 96256, passed as 48128. mcopy reaches the same volume at 1
            // MiB, and is left out when there are no files because its wildcard would match
            // nothing.
            std::string out = UnixOutput(
                "export MTOOLS_SKIP_CHECK=1; /usr/sbin/mkfs.fat -F " + std::to_string(bits) +
                " -s " + std::to_string(clusterSectors) + " --offset=2048 '" + img + "' " + std::to_string((sectors - 2048) / 2) +
                (files.empty() ? std::string()
                               : " && mcopy -s -p -m -i '" + img + "@@1M' '" + staging +
                                     "'/* ::/"));
            ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    void LoadViews()
    {
        std::string text = "[dock]\npresent=1\nview_root=" + unix +
                           "/views\n"
                           "[bay1]\nimage=" + unix + "/bay1.img\nletters=P\nfile_view=1\n"
                           "[bay2]\nimage=" + unix + "/bay2.img\nletters=Q\nfile_view=1\n";
        std::string error;
        ASSERT_TRUE(SimLoadDescription(text.c_str(), nullptr, &error)) << error;
        SimInstall();
        // Set directly after the install, before the assertions below can leave the function
        // early.
        installed = true;
        ASSERT_TRUE(RegisterDeviceList(CreateUsbList()));
        ASSERT_TRUE(RegisterDeviceList(CreateDiskList()));
        StartDeviceLists(nullptr);
        OpenDock(DiskOfBay(1));
        ASSERT_NE(BaySlots[0].disk, nullptr);
        ASSERT_NE(BaySlots[1].disk, nullptr);
    }

    std::string Fsck(int bay)
    {
        std::string img = unix + "/bay" + std::to_string(bay) + ".img";
        std::string part = unix + "/part.img";
        // Skipping the first MiB leaves a file that begins with the volume's boot sector, as
        // fsck.fat expects; -n keeps the check from repairing anything.
        return UnixOutput("dd if='" + img + "' of='" + part +
                          "' bs=1M skip=1 status=none && /usr/sbin/fsck.fat -n '" + part + "'");
    }

    void RunOne(int bits, int megabytes, int clusterSectors, uint8_t fsCode);

    std::string Md5(int bay)
    {
        std::string out = UnixOutput("md5sum < '" + unix + "/bay" + std::to_string(bay) +
                                     ".img'");
        // md5sum prints 32 hex digits first; the rest of the text and the rc line are cut off.
        return out.substr(0, 32);
    }
};

// Folders, files of 0, 1024, 1025 bytes, some hundred KiB and several MiB, and a replaced
// file, from FAT16 to FAT16 and from FAT32 to FAT32.
TEST_F(FatViewRun, FatToFat)
{
    const struct {
        int bits, megabytes, clusterSectors;
        // One-sector clusters keep the 48 MiB volume above the roughly 65525 clusters FAT32 needs;
        // two-sector clusters would give only about 48000.
        uint8_t fsCode;
    } cases[] = {{16, 40, 4, 6}, {32, 48, 1, 0x0C}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        if (c.bits == 32) {
            // The first case runs on the fixture the test framework set up, and the framework
            // tears down the last one.
            TearDown();
            SetUp();
        }
        RunOne(c.bits, c.megabytes, c.clusterSectors, c.fsCode);
    }
}

void FatViewRun::RunOne(int bits, int megabytes, int clusterSectors, uint8_t fsCode)
{
    const std::map<std::string, uint64_t> source = {
        {"zero", 0},           {"k1024", 1024},        {"k1025", 1025},
        {"big.bin", 4500000},  {"Sub/mid.dat", 300000}, {"Sub/Deeper/tiny", 10},
        {"replace.dat", 200000}};
    // The target's replace.dat is shorter than the source's, so the copy has to grow it, while
    // Keep/old.txt has no counterpart and must survive.
    const std::map<std::string, uint64_t> target = {{"replace.dat", 50000},
                                                    {"Keep/old.txt", 5000}};
    MakeImages(bits, megabytes, clusterSectors, source, target);
    LoadViews();
    // Taken once the views are open, so the final comparison covers listing, planning and copying.
    const std::string sourceMd5 = Md5(1);
    FileNode *p = GetOrCreateDriveRoot(L'P', 0);
    FileNode *q = GetOrCreateDriveRoot(L'Q', 1);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(RootVolume(p)->fsCode, fsCode);
    ASSERT_EQ(RootVolume(q)->fsCode, fsCode);
    ASSERT_EQ(RootVolume(q)->partitionOffset, kOffset);
    ASSERT_EQ(ListFolder(p), 0u);
    ASSERT_EQ(ListFolder(q), 0u);
    // Only top-level entries are added: six of them, with Sub bringing its two files along, which
    // makes the seven pairs counted below.
    for (FileNode *child = p->firstChild; child; child = child->next)
        ASSERT_EQ(AddToPlan(q, child), 0u);

    EXPECT_TRUE(RunFastCopy());
    EXPECT_EQ(CopyStatus.error, 0);
    EXPECT_EQ(LoggedFailures(), std::vector<std::string>{});
    EXPECT_EQ(PairsLeft(), 0u);
    EXPECT_EQ(PairsCopiedBySystem(), 3u);  // zero, k1024, tiny
    // k1025, big.bin, Sub/mid.dat and replace.dat; k1024 and k1025 pin the boundary between the
    // two ways of copying.
    EXPECT_EQ(PairsCopiedByDock(), 4u);
    ReleaseCopyRun();

    for (const auto &file : source) {
        std::wstring name = Widen(file.first);
        for (wchar_t &c : name)
            if (c == L'/')
                c = L'\\';
        SCOPED_TRACE(file.first);
        // Size and content alone could not tell the empty file zero from a missing one.
        bool exists = false;
        std::vector<uint8_t> copied = ReadBytes(On('Q', name), &exists);
        EXPECT_TRUE(exists);
        EXPECT_EQ(copied.size(), file.second);
        EXPECT_TRUE(copied == ReadBytes(On('P', name)));
    }
    EXPECT_EQ(ReadBytes(On('Q', L"Keep\\old.txt")).size(), 5000u);
    // This judges the structures in the image itself, which the reads through the view above do
    // not prove consistent.
    std::string check = Fsck(2);
    EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
    EXPECT_EQ(Md5(1), sourceMd5);
}

}  // namespace
