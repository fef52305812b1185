/*
 * Checks the granting of access to built-in users by putting three fakes into the global
 * SecurityCalls table, so that no real descriptor changes in the fixture's tests. A test sets the
 * present DACL as text in storedSddl, the fake read hands it out in binary form, and the fake
 * write turns what it receives back into text for comparison. The state sits in file-level
 * variables because plain function pointers cannot carry any, and SetUp resets it before each
 * fixture test. Two further tests, outside the fixture, run on the system's own calls.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdlib>
#include <string>

#include "foundation/security.h"
#include "testfolder.h"

namespace {

// The object's descriptor as the fake security calls hand it out, and what was written.
const wchar_t *storedSddl = L"";
std::wstring writtenSddl;
int sets = 0;
// Win32 codes the fakes fail with; 0 lets the call go through.
DWORD getError = 0, setError = 0;

// Keeps the two-phase contract of the system call: a buffer that is too small gets the needed size
// and ERROR_INSUFFICIENT_BUFFER, and the caller comes back with a larger one.
BOOL WINAPI FakeGet(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR out, DWORD length, LPDWORD needed)
{
    if (getError) {
        ::SetLastError(getError);
        return FALSE;
    }
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(storedSddl, SDDL_REVISION_1, &sd, &size))
        return FALSE;
    *needed = size;
    const bool fits = length >= size;
    if (fits)
        memcpy(out, sd, size);
    ::LocalFree(sd);
    // The error is set after LocalFree, so that freeing cannot replace the code the caller reads.
    if (!fits) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FakeSet(HANDLE, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR sd)
{
    // Counted before any failure, so this is the number of attempts and not of successful writes.
    ++sets;
    if (setError) {
        ::SetLastError(setError);
        return FALSE;
    }
    wchar_t *text = nullptr;
    // Any request other than exactly the DACL fails and leaves writtenSddl as it was, which the
    // text comparison in the test then shows.
    if (information != DACL_SECURITY_INFORMATION ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr))
        return FALSE;
    writtenSddl = text;
    ::LocalFree(text);
    return TRUE;
}

DWORD fakeAttributes = 0;  // 0: the real ones

BOOL WINAPI FakeInformation(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info)
{
    if (!::GetFileInformationByHandle(h, info))
        return FALSE;
    // The real query runs first, so a bad handle still fails and the other fields stay real; only
    // the attributes are replaced.
    if (fakeAttributes)
        info->dwFileAttributes = fakeAttributes;
    return TRUE;
}

class GrantPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        SecurityCalls = {FakeGet, FakeSet, FakeInformation};
        fakeAttributes = 0;
        storedSddl = L"D:(A;;FA;;;BU)(A;;FA;;;SY)";
        writtenSddl.clear();
        sets = 0;
        getError = setError = 0;
        file_ = dir_ / L"granted.txt";
        ASSERT_TRUE(TestFolder::WriteFile(file_, "x"));
    }
    // The table is global: without this, later tests in the same process would still run on the
    // fakes.
    void TearDown() override { SecurityCalls = NativeSecurityObjectCalls(); }
    TestFolder dir_;
    std::wstring file_;
};

TEST_F(GrantPath, WritesTheRebuiltDaclOnFilesAndFolders)
{
    const std::string narrow = dir_.Narrow(file_);
    EXPECT_EQ(GrantUsersAccess(narrow.c_str()), 0u);
    // The old BU entry is dropped, the SY entry is kept, and a new BU entry with generic all (GA)
    // goes to the end.
    EXPECT_EQ(writtenSddl, L"D:(A;;FA;;;SY)(A;;GA;;;BU)");
    // Cleared so that the wide call cannot pass on the text left by the narrow one.
    writtenSddl.clear();
    EXPECT_EQ(GrantUsersAccessW(file_.c_str()), 0u);
    EXPECT_EQ(writtenSddl, L"D:(A;;FA;;;SY)(A;;GA;;;BU)");
    // P (protected) and AI (auto-inherited) must survive the rebuild; the result also carries AR,
    // so PAI becomes PARAI.
    storedSddl = L"D:PAI(A;;FA;;;SY)";
    EXPECT_EQ(GrantUsersAccessW(dir_.Path().c_str()), 0u);
    EXPECT_EQ(writtenSddl, L"D:PARAI(A;;FA;;;SY)(A;;GA;;;BU)");
    EXPECT_EQ(sets, 3);
}

TEST_F(GrantPath, FailuresAreReportedAndWriteNothing)
{
    EXPECT_EQ(GrantUsersAccessW((dir_ / L"missing.txt").c_str()), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GrantUsersAccess(dir_.Narrow(dir_ / L"missing\\below").c_str()),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GrantUsersAccessW(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    getError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(GrantUsersAccessW(file_.c_str()), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Checked before setError is used, because FakeSet counts failed attempts too.
    EXPECT_EQ(sets, 0);
    getError = 0;
    setError = ERROR_PRIVILEGE_NOT_HELD;
    EXPECT_EQ(GrantUsersAccessW(file_.c_str()), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

TEST_F(GrantPath, RefusesReparsePoints)
{
    for (DWORD attributes : {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY,
                             FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE}) {
        // The file is an ordinary one; only the attributes reported for its handle claim a link,
        // so the refusal must come from that query.
        fakeAttributes = attributes;
        EXPECT_EQ(GrantUsersAccessW(file_.c_str()), 1u);
        EXPECT_EQ(GrantUsersAccess(dir_.Narrow(file_).c_str()), 1u);
    }
    EXPECT_EQ(sets, 0);
    fakeAttributes = 0;
}

// The same with a real directory link, where the system can make one.
TEST_F(GrantPath, RefusesARealLink)
{
    using CreateLink = BOOLEAN(WINAPI *)(LPCWSTR, LPCWSTR, DWORD);
    // Looked up at run time, so a system whose kernel32 lacks the entry skips the test.
    auto create = reinterpret_cast<CreateLink>(reinterpret_cast<void *>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
    const std::wstring target = dir_ / L"target";
    ASSERT_TRUE(::CreateDirectoryW(target.c_str(), nullptr));
    const std::wstring link = dir_ / L"link";
    if (!create || !create(link.c_str(), target.c_str(), 1 /* directory */) ||
        ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system cannot create a link";
    // fakeAttributes is 0 here and the target is a plain folder, so the refusal shows that the
    // link itself was examined and not what it points to.
    EXPECT_EQ(GrantUsersAccessW(link.c_str()), 1u);
    EXPECT_EQ(GrantUsersAccess(dir_.Narrow(link).c_str()), 1u);
    EXPECT_EQ(sets, 0);
    ::RemoveDirectoryW(link.c_str());
}

// Without the fixture the table holds the native calls. Only the result is checked, not the DACL
// that ends up on the file.
TEST(GrantPathNative, SystemCallsAcceptTheGrant)
{
    TestFolder dir;
    const std::wstring file = dir / L"real.txt";
    ASSERT_TRUE(TestFolder::WriteFile(file, "x"));
    EXPECT_EQ(GrantUsersAccessW(file.c_str()), 0u);
}

TEST(ReadFileSecurity, TwoPhaseReadAndErrors)
{
    TestFolder dir;
    DWORD error = 0;
    EXPECT_EQ(ReadFileSecurityW(nullptr, DACL_SECURITY_INFORMATION, &error), nullptr);
    // A null path is reported as -1 (0xFFFFFFFF), which sets it apart from the system's own codes.
    EXPECT_EQ(error, static_cast<DWORD>(-1));
    EXPECT_EQ(ReadFileSecurityA(nullptr, DACL_SECURITY_INFORMATION, &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(-1));
    EXPECT_EQ(ReadFileSecurityW((dir / L"missing").c_str(), DACL_SECURITY_INFORMATION, &error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    PSECURITY_DESCRIPTOR sd =
        ReadFileSecurityA(dir.Narrow(dir.Path()).c_str(), DACL_SECURITY_INFORMATION, &error);
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(::IsValidSecurityDescriptor(sd));
    // The descriptor is a heap block that belongs to the caller and is released with free.
    free(sd);
}

}  // namespace
