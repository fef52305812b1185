/*
 * Checks the helpers that copy files with their times and attributes, empty files, seek, and
 * create folder trees, all on real files in a test folder. The copy reads and writes through the
 * replaceable FileCopyIo table. FileIoScope puts counting or faulty functions there for one block
 * and restores the native ones at its end. The folder tests change the shared shell binding in a
 * similar way, to cover systems with and without the shell's own function.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "foundation/bindings.h"
#include "foundation/filehelpers.h"
#include "foundation/osversion.h"
#include "testfolder.h"

namespace {

// Shared by the replacement functions below and reset by each FileIoScope, so counts belong to one
// scope.
int reads = 0, writes = 0;
DWORD shortBy = 0;  // bytes the faked read or write leaves out

BOOL WINAPI CountingRead(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o)
{
    ++reads;
    return ::ReadFile(h, b, n, got, o);
}
BOOL WINAPI CountingWrite(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o)
{
    ++writes;
    return ::WriteFile(h, b, n, put, o);
}
// Succeeds but delivers fewer bytes than asked for, as if the file had shrunk. shortBy must not
// exceed n, or the unsigned difference wraps.
BOOL WINAPI ShortRead(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o)
{
    ++reads;
    return ::ReadFile(h, b, n - shortBy, got, o);
}
// Reports success with fewer bytes written, as on a full disk.
BOOL WINAPI ShortWrite(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o)
{
    ++writes;
    return ::WriteFile(h, b, n - shortBy, put, o);
}
// Fails without touching the file. The last error set here is the code the copy is expected to
// return.
BOOL WINAPI FailingRead(HANDLE, LPVOID, DWORD, LPDWORD got, LPOVERLAPPED)
{
    ++reads;
    *got = 0;
    ::SetLastError(ERROR_CRC);
    return FALSE;
}

struct FileIoScope {
    FileIoScope(decltype(FileCopyCalls::ReadFile) r, decltype(FileCopyCalls::WriteFile) w)
    {
        reads = writes = 0;
        FileCopyIo = {r, w};
    }
    // Restoring in the destructor also covers an early return from a failed ASSERT.
    ~FileIoScope() { FileCopyIo = NativeFileCopyCalls(); }
};

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    // i * 131 alone would repeat every 256 bytes, and a copy that wrote one piece twice would go
    // unnoticed. Adding i / 251 shifts the pattern: bytes 65536 apart differ by 261 or 262, which
    // is 5 or 6 modulo 256.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

void SetTimes(const std::wstring &path, uint64_t base)
{
    HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME c{static_cast<DWORD>(base), static_cast<DWORD>(base >> 32)};
    // The units are 100 ns, so 20000000 is two seconds. Creation, access and write time all
    // differ, and a copy that mixes them up is caught.
    FILETIME a{static_cast<DWORD>(base + 20000000), static_cast<DWORD>((base + 20000000) >> 32)};
    FILETIME w{static_cast<DWORD>(base + 40000000), static_cast<DWORD>((base + 40000000) >> 32)};
    ASSERT_TRUE(::SetFileTime(h, &c, &a, &w));
    ::CloseHandle(h);
}

void ExpectSameTimes(const std::wstring &a, const std::wstring &b)
{
    WIN32_FILE_ATTRIBUTE_DATA x, y;
    ASSERT_TRUE(::GetFileAttributesExW(a.c_str(), GetFileExInfoStandard, &x));
    ASSERT_TRUE(::GetFileAttributesExW(b.c_str(), GetFileExInfoStandard, &y));
    EXPECT_EQ(CompareFileTime(&x.ftCreationTime, &y.ftCreationTime), 0);
    EXPECT_EQ(CompareFileTime(&x.ftLastWriteTime, &y.ftLastWriteTime), 0);
    EXPECT_EQ(CompareFileTime(&x.ftLastAccessTime, &y.ftLastAccessTime), 0);
}

// pieces is the expected number of reads and of writes. Pieces hold up to 65536 bytes: 65537 bytes
// need 2, and 200000 need 4, three full ones and a last one of 3392. An empty file needs none.
struct CopyCase {
    size_t size;
    int pieces;
};

class CopyWithTimes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyWithTimes, ContentsTimesAndAttributesInWholePieces)
{
    DetectOs();
    const CopyCase c = GetParam();
    TestFolder dir;
    const std::wstring source = dir / L"source.bin", target = dir / L"target.bin";
    const std::string data = Pattern(c.size);
    ASSERT_TRUE(TestFolder::WriteFile(source, data));
    // Set after the contents, because writing them would move the write time.
    SetTimes(source, 0x01D0000000000000ull);
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    // A read-only target with other contents is replaced.
    ASSERT_TRUE(TestFolder::WriteFile(target, "old contents of the target", FILE_ATTRIBUTE_READONLY));
    {
        // The block ends before the checks below, so the native functions are back by then.
        FileIoScope io(CountingRead, CountingWrite);
        EXPECT_EQ(CopyFileWithTimesW(source.c_str(), target.c_str()), 0u);
        EXPECT_EQ(reads, c.pieces);
        EXPECT_EQ(writes, c.pieces);
    }
    ExpectSameTimes(source, target);  // before reading the target moves its access time
    EXPECT_EQ(TestFolder::ReadFile(target), data);
    // The target takes on the source's hidden and archive flags and loses its own read-only flag.
    EXPECT_EQ(::GetFileAttributesW(target.c_str()), ::GetFileAttributesW(source.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyWithTimes,
                         ::testing::Values(CopyCase{0, 0}, CopyCase{1, 1}, CopyCase{65536, 1},
                                           CopyCase{65537, 2}, CopyCase{200000, 4}),
                         [](const auto &info) { return "bytes" + std::to_string(info.param.size); });

// A call that succeeds with too few bytes sets no error of its own, so the copy has to choose one:
// end of file for reads, disk full for writes. A call that fails passes on its own error.
TEST(CopyWithTimesErrors, ShortOrFailedPiecesEndTheCopy)
{
    struct Case {
        const char *what;
        decltype(FileCopyCalls::ReadFile) read;
        decltype(FileCopyCalls::WriteFile) write;
        DWORD expected;
    } cases[] = {
        {"short read", ShortRead, CountingWrite, ERROR_HANDLE_EOF},
        {"short write", CountingRead, ShortWrite, ERROR_DISK_FULL},
        {"failed read", FailingRead, CountingWrite, ERROR_CRC},
    };
    TestFolder dir;
    const std::wstring source = dir / L"s.bin", target = dir / L"t.bin";
    // 150000 bytes would take three pieces, so a single read shows that the copy stopped at the
    // first one.
    ASSERT_TRUE(TestFolder::WriteFile(source, Pattern(150000)));
    shortBy = 10;
    for (const Case &c : cases) {
        FileIoScope io(c.read, c.write);
        EXPECT_EQ(CopyFileWithTimesW(source.c_str(), target.c_str()), c.expected) << c.what;
        EXPECT_EQ(reads, 1) << c.what;  // ends at the first bad piece, never spins
    }
}

TEST(CopyWithTimesErrors, MissingSourceGivesNotFound)
{
    TestFolder dir;
    EXPECT_EQ(CopyFileWithTimesW((dir / L"none").c_str(), (dir / L"t").c_str()),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The failed copy must not leave an empty target behind.
    EXPECT_EQ(::GetFileAttributesW((dir / L"t").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(CopyFileTimes, UnreadableSourceLeavesTargetAttributes)
{
    TestFolder dir;
    const std::wstring target = dir / L"t.txt";
    ASSERT_TRUE(TestFolder::WriteFile(target, "x", FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(CopyFileTimesW((dir / L"missing").c_str(), target.c_str()),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // If the source can't be read, the target keeps its attributes.
    EXPECT_EQ(::GetFileAttributesW(target.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST(CreateEmptyFile, ReplacesAReadOnlyFile)
{
    TestFolder dir;
    const std::wstring path = dir / L"e.txt";
    ASSERT_TRUE(TestFolder::WriteFile(path, "contents", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CreateEmptyFileW(path.c_str()), 0u);
    EXPECT_EQ(TestFolder::ReadFile(path), "");
    // The read-only flag of the old file is gone, and only the archive flag is set.
    EXPECT_EQ(::GetFileAttributesW(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(CreateEmptyFileW((dir / L"no\\such\\folder.txt").c_str()),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(SeekFile, ReachesOffsetsWhoseLowHalfIsAllOnes)
{
    TestFolder dir;
    const std::wstring path = dir / L"seek.bin";
    ASSERT_TRUE(TestFolder::WriteFile(path, "abc"));
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // SetFilePointer returns the low half of the position, and 0xFFFFFFFF is also its failure
    // value. The last two offsets have exactly that low half and must still count as success.
    // Seeking past the end of this 3-byte file is allowed.
    for (uint64_t offset : {0ull, 2ull, 0xFFFFFFFFull, 0x1FFFFFFFFull}) {
        EXPECT_EQ(SeekFile(h, offset), 0u) << offset;
        LARGE_INTEGER zero{}, now{};
        // Moving by zero from the current position only reports where the file pointer is.
        ASSERT_TRUE(::SetFilePointerEx(h, zero, &now, FILE_CURRENT));
        EXPECT_EQ(static_cast<uint64_t>(now.QuadPart), offset);
    }
    ::CloseHandle(h);
    EXPECT_NE(SeekFile(INVALID_HANDLE_VALUE, 0), 0u);
}

class DirectoryTree : public ::testing::TestWithParam<bool> {};  // shell entry present

TEST_P(DirectoryTree, ExistingFolderFileAndThreeNewLevels)
{
    DetectOs();
    ASSERT_NE(Shell32Binding, nullptr);
    // The binding is shared by the whole program, so the entry is kept here and put back at the
    // end.
    auto saved = Shell32Binding->SHCreateDirectoryExA;
    if (!GetParam())
        Shell32Binding->SHCreateDirectoryExA = nullptr;
    TestFolder dir;
    const std::string root = dir.Narrow(dir.Path());
    ASSERT_TRUE(TestFolder::WriteFile(dir / L"file", "f"));
    // Both functions must agree: an existing folder is success, while a file at the path, or in
    // place of a parent folder, gives ERROR_FILE_EXISTS.
    for (auto make : {&CreateDirectoryTreeA, &MakeDirectoryTreeA}) {
        EXPECT_EQ(make(root.c_str()), 0u);
        EXPECT_EQ(make((root + "\\file").c_str()), static_cast<DWORD>(ERROR_FILE_EXISTS));
        EXPECT_EQ(make((root + "\\file\\below").c_str()), static_cast<DWORD>(ERROR_FILE_EXISTS));
    }
    const std::string deep = root + "\\one\\two\\three";
    EXPECT_EQ(CreateDirectoryTreeA(deep.c_str()), 0u);
    EXPECT_NE(::GetFileAttributesA(deep.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The trailing backslash must not cause an error or an extra level.
    const std::string deeper = root + "\\a\\b\\c\\";
    EXPECT_EQ(MakeDirectoryTreeA(deeper.c_str()), 0u);
    EXPECT_NE(::GetFileAttributesA((root + "\\a\\b\\c").c_str()), INVALID_FILE_ATTRIBUTES);
    Shell32Binding->SHCreateDirectoryExA = saved;
}

INSTANTIATE_TEST_SUITE_P(Shell, DirectoryTree, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "shell" : "noShellEntry"; });

TEST(DirectoryTreeErrors, NoBackslashGivesPathNotFound)
{
    // Neither name has a backslash, so there is no parent folder to start from, and both give the
    // same error.
    EXPECT_EQ(MakeDirectoryTreeA("sysbind_no_such_name_here"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(MakeDirectoryTreeA(""), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
