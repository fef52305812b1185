// Library search after HardenDllSearch, in its own process because the change lasts for
// the process's life.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "foundation/bindings.h"
#include "foundation/devicebinding.h"
#include "foundation/osversion.h"

namespace {

TEST(DllSearch, CurrentFolderIsNoLongerSearchedButSystemLibrariesLoad)
{
    wchar_t self[MAX_PATH], temp[MAX_PATH], previous[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"sysbind_dllsearch_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring planted = folder + L"\\sysbind_planted.dll";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // A module image planted in the current folder, as a download folder might hold one.
    ASSERT_TRUE(::CopyFileW(self, planted.c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

    HMODULE before = ::LoadLibraryW(L"sysbind_planted.dll");
    const bool baseline = before != nullptr;
    if (before)
        ::FreeLibrary(before);

    HardenDllSearch();
    HMODULE after = ::LoadLibraryW(L"sysbind_planted.dll");
    if (after)
        ::FreeLibrary(after);
    HMODULE advapi = LoadSystemLibrary(L"advapi32.DLL");

    ::SetCurrentDirectoryW(previous);
    ::DeleteFileW(planted.c_str());
    ::RemoveDirectoryW(folder.c_str());

    EXPECT_EQ(after, nullptr);
    EXPECT_NE(advapi, nullptr);
    // Detection still binds what it needs from the system folder.
    EXPECT_NE(GetOsVersionCode(), 0);
    EXPECT_NE(Shell32Binding, nullptr);
    EXPECT_TRUE(LoadAdvapi32Binding());
    if (!baseline)
        GTEST_SKIP() << "this system does not load the planted image even without the mend";
}

}  // namespace
