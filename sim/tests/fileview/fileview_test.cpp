// File-level views: what the system writes by letter is in the image once the volume is
// locked, and what was written raw under the lock is what the system sees after it.
// Runs over images of the demo script (ctest fixture sim_view_images, <build>/simview).
#include "sim/tests/simfixture.h"

#include <cstdlib>
#include <map>

namespace {

class FileView : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *binary = getenv("MORVANTIS_BINARY_DIR");
        if (!binary || GetFileAttributesA("Z:\\usr\\sbin\\losetup") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ctest and losetup";
        std::string dir = std::string(binary) + "/simview";
        std::string text = "[dock]\nview_root=" + dir +
                           "/views\n"
                           "[bay1]\nimage=bay1.img\nletters=E\nfile_view=1\n"
                           "[bay2]\nimage=bay2.img\nletters=F\nfile_view=1\n";
        std::string error;
        ASSERT_TRUE(SimLoadDescription(text.c_str(), dir.c_str(), &error)) << error;
        SimInstall();
    }
    void TearDown() override
    {
        SimUninstall();
        SimClear();
    }
    static bool WriteText(const wchar_t *path, const char *text)
    {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        DWORD n = 0;
        BOOL ok = WriteFile(f, text, (DWORD)strlen(text), &n, nullptr);
        CloseHandle(f);
        return ok;
    }
    static std::string ReadText(const wchar_t *path)
    {
        HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return "<missing>";
        char buf[256] = {};
        DWORD n = 0;
        ReadFile(f, buf, sizeof buf - 1, &n, nullptr);
        CloseHandle(f);
        return std::string(buf, n);
    }
    static HANDLE OpenVolume(const char *name)
    {
        return DeviceBinding.CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                         nullptr);
    }
    static bool Raw(HANDLE h, bool write, uint64_t offset, void *buf, DWORD count)
    {
        OVERLAPPED ov = {};
        ov.Offset = (DWORD)offset;
        ov.OffsetHigh = (DWORD)(offset >> 32);
        DWORD n = 0;
        return write ? DeviceBinding.WriteFile(h, buf, count, &n, &ov)
                     : DeviceBinding.ReadFile(h, buf, count, &n, &ov);
    }
    static DWORD Lock(HANDLE h, DWORD code = 0x90018)
    {
        DWORD n = 0;
        return DeviceBinding.DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &n, nullptr) ? 0
                                                                                           : GetLastError();
    }
};

TEST_F(FileView, FatStagingFollowsTheImageBothWays)
{
    EXPECT_EQ(ReadText(L"E:\\Documents\\notes.txt"), "Notes\r\n");
    ASSERT_TRUE(WriteText(L"E:\\ADDED.TXT", "added by letter"));
    HANDLE v = OpenVolume("\\\\.\\E:");
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Lock(v), 0u);
    EXPECT_EQ(ReadText(L"E:\\ADDED.TXT"), "<missing>");  // no letter while locked
    // Find the short entry in the root folder (FAT32: cluster of the boot sector's field).
    std::vector<uint8_t> boot(512);
    ASSERT_TRUE(Raw(v, false, 0, boot.data(), 512));
    uint32_t reserved = boot[14] | boot[15] << 8, fats = boot[16], spc = boot[13];
    uint32_t fatSectors, rootCluster;
    memcpy(&fatSectors, &boot[36], 4);
    memcpy(&rootCluster, &boot[44], 4);
    uint64_t root = (uint64_t)(reserved + fats * fatSectors + (rootCluster - 2) * spc) * 512;
    std::vector<uint8_t> dir(spc * 512);
    ASSERT_TRUE(Raw(v, false, root, dir.data(), (DWORD)dir.size()));
    size_t at = std::string::npos;
    for (size_t i = 0; i + 32 <= dir.size(); i += 32)
        if (memcmp(&dir[i], "ADDED   TXT", 11) == 0)
            at = i;
    ASSERT_NE(at, std::string::npos) << "the letter's write is not in the image";
    memcpy(&dir[at], "RAWED   TXT", 11);
    ASSERT_TRUE(Raw(v, true, root, dir.data(), (DWORD)dir.size()));
    ASSERT_EQ(Lock(v, 0x9001C), 0u);
    EXPECT_EQ(ReadText(L"E:\\RAWED.TXT"), "added by letter");
    EXPECT_EQ(ReadText(L"E:\\ADDED.TXT"), "<missing>");
    DeviceBinding.CloseHandle(v);
}

// The short entries of a FAT32 volume's root folder (name -> the whole 32 bytes), read
// under the lock; the volume's cluster size in *cluster.
std::map<std::string, std::string> RootEntries(HANDLE v, uint32_t *cluster)
{
    std::map<std::string, std::string> entries;
    std::vector<uint8_t> boot(512);
    OVERLAPPED ov = {};
    DWORD n = 0;
    if (!DeviceBinding.ReadFile(v, boot.data(), 512, &n, &ov))
        return entries;
    uint32_t reserved = boot[14] | boot[15] << 8, fats = boot[16], spc = boot[13], fatSectors, rootCluster;
    memcpy(&fatSectors, &boot[36], 4);
    memcpy(&rootCluster, &boot[44], 4);
    *cluster = spc * 512;
    uint64_t root = (uint64_t)(reserved + fats * fatSectors + (rootCluster - 2) * spc) * 512;
    std::vector<uint8_t> dir(spc * 512);
    ov.Offset = (DWORD)root;
    ov.OffsetHigh = (DWORD)(root >> 32);
    if (!DeviceBinding.ReadFile(v, dir.data(), (DWORD)dir.size(), &n, &ov))
        return entries;
    for (size_t i = 0; i + 32 <= dir.size() && dir[i]; i += 32)
        if (dir[i] != 0xE5 && dir[i + 11] != 0x0F)
            entries[std::string((const char *)&dir[i], 11)] = std::string((const char *)&dir[i], 32);
    return entries;
}

// A file replaced by the letter with the same size and time reaches the image, and a change
// writes back only what changed: the other entries of its folder stay byte for byte.
TEST_F(FileView, FatSyncWritesBackEveryWrittenFileAndNothingElse)
{
    HANDLE v = OpenVolume("\\\\.\\E:");
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Lock(v), 0u);
    uint32_t cluster = 0;
    std::map<std::string, std::string> before = RootEntries(v, &cluster);
    ASSERT_EQ(before.count("NUMBERS TXT"), 1u);
    ASSERT_EQ(before.count("MUSIC      "), 1u);
    ASSERT_EQ(Lock(v, 0x9001C), 0u);

    // Same size, and the old write time set back.
    const wchar_t *notes = L"E:\\Documents\\notes.txt";
    HANDLE f = CreateFileW(notes, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FILETIME created, accessed, written;
    ASSERT_TRUE(GetFileTime(f, &created, &accessed, &written));
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(f, "NOTES\r\n", 7, &put, nullptr));
    ASSERT_TRUE(SetFileTime(f, &created, &accessed, &written));
    CloseHandle(f);
    ASSERT_EQ(Lock(v), 0u);
    ASSERT_EQ(Lock(v, 0x9001C), 0u);
    EXPECT_EQ(ReadText(notes), "NOTES\r\n");  // staged again from the image

    // A root file with other content and size.
    ASSERT_TRUE(WriteText(L"E:\\numbers.txt", "1\n2\n"));
    ASSERT_EQ(Lock(v), 0u);
    std::map<std::string, std::string> after = RootEntries(v, &cluster);
    ASSERT_EQ(Lock(v, 0x9001C), 0u);
    DeviceBinding.CloseHandle(v);
    EXPECT_EQ(ReadText(L"E:\\numbers.txt"), "1\n2\n");
    ASSERT_EQ(after.size(), before.size());
    for (const auto &entry : before) {
        SCOPED_TRACE(entry.first);
        if (entry.first != "NUMBERS TXT") {
            EXPECT_EQ(after[entry.first], entry.second);
        }
    }
}

// Free space under a FAT view is the volume's: its free clusters, with what was written by
// the letter and not handed back yet counted.
TEST_F(FileView, FatFreeSpaceIsTheVolumes)
{
    ULARGE_INTEGER available1, total1, free1, available2, total2, free2;
    DeleteFileW(L"E:\\FILLER.BIN");
    ASSERT_TRUE(DeviceBinding.GetDiskFreeSpaceExA("E:\\", &available1, &total1, &free1));
    const uint64_t size = 300000;
    std::string bytes(size, 'x');
    ASSERT_TRUE(WriteText(L"E:\\FILLER.BIN", bytes.c_str()));
    ASSERT_TRUE(DeviceBinding.GetDiskFreeSpaceExA("E:\\", &available2, &total2, &free2));

    HANDLE v = OpenVolume("\\\\.\\E:");
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Lock(v), 0u);
    uint32_t cluster = 0;
    RootEntries(v, &cluster);
    ASSERT_EQ(Lock(v, 0x9001C), 0u);
    DeviceBinding.CloseHandle(v);
    ASSERT_NE(cluster, 0u);
    // The image of 40 MiB holds its volume; a new root entry may take one more cluster.
    EXPECT_LT(total1.QuadPart, 40ull << 20);
    EXPECT_GT(total1.QuadPart, 30ull << 20);
    EXPECT_EQ(total2.QuadPart, total1.QuadPart);
    EXPECT_EQ(free1.QuadPart, available1.QuadPart);
    const uint64_t used = free1.QuadPart - free2.QuadPart;
    const uint64_t fileClusters = (size + cluster - 1) / cluster * cluster;
    EXPECT_GE(used, fileClusters);
    EXPECT_LE(used, fileClusters + cluster);
}

TEST_F(FileView, NtfsMountIsHandedOverUnderTheLock)
{
    const char *content = "ntfs view content 4711";
    ASSERT_TRUE(WriteText(L"F:\\hello.txt", content));
    HANDLE open =
        CreateFileW(L"F:\\hello.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    HANDLE v = OpenVolume("\\\\.\\F:");
    ASSERT_NE(v, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Lock(v), (DWORD)ERROR_ACCESS_DENIED);  // a file is open on the volume
    CloseHandle(open);
    ASSERT_EQ(Lock(v), 0u);
    // The small file's data is resident in its MFT record: look for it near the MFT.
    std::vector<uint8_t> boot(512);
    ASSERT_TRUE(Raw(v, false, 0, boot.data(), 512));
    uint64_t mftCluster;
    memcpy(&mftCluster, &boot[0x30], 8);
    uint64_t cluster = (uint64_t)(boot[11] | boot[12] << 8) * boot[13];
    std::vector<uint8_t> mft(1 << 20);
    ASSERT_TRUE(Raw(v, false, mftCluster * cluster, mft.data(), (DWORD)mft.size()));
    std::string bytes(mft.begin(), mft.end());
    EXPECT_NE(bytes.find(content), std::string::npos) << "the letter's write is not in the image";
    ASSERT_EQ(Lock(v, 0x9001C), 0u);
    EXPECT_EQ(ReadText(L"F:\\hello.txt"), content);
    DeviceBinding.CloseHandle(v);

    // Pulling the dock with a file open drops the view anyway; plugging it brings it back.
    HANDLE busy =
        CreateFileW(L"F:\\hello.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SimUnplugDock());
    EXPECT_EQ(ReadText(L"F:\\hello.txt"), "<missing>");
    CloseHandle(busy);
    ASSERT_TRUE(SimPlugDock());
    EXPECT_EQ(ReadText(L"F:\\hello.txt"), content);
}

}  // namespace
