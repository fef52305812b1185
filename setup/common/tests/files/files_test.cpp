// Setup file helpers on a scratch folder: forced deletes, buffer and resource writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/filehelpers.h"
#include "setup/common/setupfiles.h"

namespace {

// The tests run the delete and write helpers on real files in a scratch folder and compare error
// codes and what remains on disk. Failures that a real disk rarely gives are produced by putting
// this function or FailedWrite into the FileCopyIo table, through which the buffer write reaches
// the system. The table is shared by the whole process, so TearDown restores the native calls
// after each test. The fixture's own helpers call the system directly and are not affected.
BOOL WINAPI HalfWrite(HANDLE h, LPCVOID data, DWORD n, LPDWORD put, LPOVERLAPPED o)
{
    // The call succeeds but covers half of the data: for 6 bytes it writes 3 and returns TRUE.
    return ::WriteFile(h, data, n / 2, put, o);
}

BOOL WINAPI FailedWrite(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    // This code differs from the one expected for a short write, so the test can tell the two
    // failures apart.
    SetLastError(ERROR_HANDLE_DISK_FULL);
    return FALSE;
}

// A fresh folder below the temporary folder, removed with what it holds afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        // The process id keeps test programs that run at the same time out of each other's folder.
        // Ids are reused, so a folder left by an earlier run is removed before this one is
        // created.
        root = std::string(temp) + "setupfiles_" + std::to_string(GetCurrentProcessId());
        Remove(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }
    void TearDown() override
    {
        FileCopyIo = NativeFileCopyCalls();
        Remove(root);
    }
    std::string Path(const std::string &name) const { return root + "\\" + name; }
    static bool Write(const std::string &path, const std::string &data)
    {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD put = 0;
        WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
        CloseHandle(h);
        return put == data.size();
    }
    // A missing file gives a marker text, which keeps it apart from an empty file. At most 65536
    // bytes are read, so a longer file would come back cut.
    static std::string Read(const std::string &path)
    {
        HANDLE h =
            CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string data(1 << 16, '\0');
        DWORD got = 0;
        ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
        CloseHandle(h);
        data.resize(got);
        return data;
    }
    // A name the system refuses also counts as absent, which is why the rows with forbidden
    // characters expect nothing to remain.
    static bool Exists(const std::string &path)
    {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Empties the folder depth first and then removes it. For a missing folder the search fails
    // and the last call has no effect, so it can be called without a check.
    static void Remove(const std::string &folder)
    {
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // These two entries stand for the folder itself and its parent; following them
                // would recurse without end or delete outside the scratch folder. The continue
                // still runs the loop condition, so the search moves on.
                if (name == "." || name == "..")
                    continue;
                const std::string full = folder + "\\" + name;
                // Read-only entries cannot be deleted, and the tests leave some behind. The folder
                // test below uses the attributes found before this change.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(find, &found));
            // The search handle keeps the folder in use, so it must be closed before the folder
            // can be removed.
            FindClose(find);
        }
        RemoveDirectoryA(folder.c_str());
    }
    std::string root;
};

using ForcedDelete = ScratchFolder;

TEST_F(ForcedDelete, FilesTable)
{
    ASSERT_TRUE(Write(Path("readonly.txt"), "r"));
    SetFileAttributesA(Path("readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(Write(Path("held.txt"), "h"));
    // Deleting is not shared by this handle, so the delete of this file fails for as long as it is
    // open.
    HANDLE held = CreateFileA(Path("held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        DWORD expected;
        bool remains;
    } cases[] = {
        {Path("missing.txt"), 0, false},
        {Path("no folder\\missing.txt"), 0, false},  // 3: the folder is gone too
        {Path("readonly.txt"), 0, false},
        {Path("held.txt"), ERROR_SHARING_VIOLATION, true},
        {Path("bad<name>.txt"), ERROR_INVALID_NAME, false},  // refused by the system, not "gone"
    };
    // The result 0 means that the file is gone, whether it was deleted now or never existed; other
    // failures return the system's error code.
    for (const Case &c : cases) {
        EXPECT_EQ(DeleteFileForcedA(c.path.c_str()), c.expected) << c.path;
        EXPECT_EQ(Exists(c.path), c.remains) << c.path;
    }
    CloseHandle(held);
    // The same delete works once the handle is closed, so the handle alone caused the earlier
    // error.
    EXPECT_EQ(DeleteFileForcedA(Path("held.txt").c_str()), 0u);
    EXPECT_FALSE(Exists(Path("held.txt")));
}

TEST_F(ForcedDelete, FoldersTable)
{
    ASSERT_TRUE(CreateDirectoryA(Path("empty").c_str(), nullptr));
    // Windows does not remove a folder marked read-only until the attribute is cleared.
    SetFileAttributesA(Path("empty").c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryA(Path("full").c_str(), nullptr));
    ASSERT_TRUE(Write(Path("full\\file.txt"), "f"));
    struct Case {
        std::string path;
        DWORD expected;
        bool remains;
    } cases[] = {
        {Path("missing"), 0, false},
        {Path("empty"), 0, false},
        {Path("full"), ERROR_DIR_NOT_EMPTY, true},
        {Path("bad|name"), ERROR_INVALID_NAME, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RemoveDirectoryForcedA(c.path.c_str()), c.expected) << c.path;
        EXPECT_EQ(Exists(c.path), c.remains) << c.path;
    }
    // A folder with contents is refused and its file left untouched: the forced removal does not
    // delete recursively.
    EXPECT_EQ(Read(Path("full\\file.txt")), "f");
}

using BufferWrite = ScratchFolder;

TEST_F(BufferWrite, EmptyFileInNewFoldersAndReplacedReadOnlyFile)
{
    const std::string empty = Path("a\\b\\empty.bin");
    // A null buffer is accepted with length 0, and both missing parent folders are created on the
    // way.
    EXPECT_EQ(WriteBufferToFileA(empty.c_str(), nullptr, 0), 0u);
    EXPECT_EQ(Read(empty), "");
    EXPECT_EQ(GetFileAttributesA(empty.c_str()) & FILE_ATTRIBUTE_ARCHIVE,
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

    const std::string file = Path("program.exe");
    ASSERT_TRUE(Write(file, "an older and longer program"));
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(WriteBufferToFileA(file.c_str(), "new", 3), 0u);
    // The old text has 27 characters and the new one 3, so leftovers would show if the file were
    // overwritten without being shortened.
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(WriteBufferToFileA(nullptr, "x", 1), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(BufferWrite, FailuresAreReported)
{
    // A file where a folder should be.
    ASSERT_TRUE(Write(Path("blocker"), "b"));
    // The error comes from the attempt to create a folder where a file of that name stands, not
    // from opening the target.
    EXPECT_EQ(WriteBufferToFileA(Path("blocker\\x.bin").c_str(), "x", 1),
              static_cast<DWORD>(ERROR_FILE_EXISTS));
    // A write that puts fewer bytes than asked.
    FileCopyIo.WriteFile = HalfWrite;
    // The write call itself succeeds with 3 of 6 bytes, so the helper has to compare the count; a
    // short write is reported as a full disk.
    EXPECT_EQ(WriteBufferToFileA(Path("short.bin").c_str(), "abcdef", 6),
              static_cast<DWORD>(ERROR_DISK_FULL));
    FileCopyIo.WriteFile = FailedWrite;
    // Here the call itself fails, and its own error code is passed on unchanged.
    EXPECT_EQ(WriteBufferToFileA(Path("failed.bin").c_str(), "abcdef", 6),
              static_cast<DWORD>(ERROR_HANDLE_DISK_FULL));
}

TEST_F(BufferWrite, BinaryResourceIsWrittenWhole)
{
    // The English setup table is a "BINRES" resource of this program.
    const DWORD size = BinaryResourceSize(21000);
    ASSERT_GT(size, 100u);
    DWORD reported = 1;
    EXPECT_EQ(ResourceSize(nullptr, "BINRES", MAKEINTRESOURCEA(21000), &reported), 0u);
    EXPECT_EQ(reported, size);
    const std::string target = Path("out\\table.bin");
    EXPECT_EQ(ExtractBinaryResource(target.c_str(), 21000), 0u);
    // Read stops at 65536 bytes, so the size comparison works only while the resource is no larger
    // than that.
    const std::string data = Read(target);
    ASSERT_EQ(data.size(), size);
    // FF FE is the UTF-16 little-endian byte order mark, so the text was written with its first
    // bytes intact.
    EXPECT_EQ(data.substr(0, 2), "\xFF\xFE");

    EXPECT_EQ(BinaryResourceSize(29999), 0u);
    EXPECT_EQ(ResourceSize(nullptr, "BINRES", MAKEINTRESOURCEA(29999), &reported),
              static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The variable still held the size from the earlier call, so this shows that a failed lookup
    // sets it to 0.
    EXPECT_EQ(reported, 0u);
    EXPECT_EQ(ExtractBinaryResource(Path("none.bin").c_str(), 29999),
              static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // The resource is looked up before the target is created, so a missing one leaves no empty
    // file.
    EXPECT_FALSE(Exists(Path("none.bin")));
}

}  // namespace
