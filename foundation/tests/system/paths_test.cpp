/*
 * Tests the helpers for folders, drive letters, display names and library loading against the
 * running system, and reaches their fallbacks by changing entries in the global binding tables.
 * DetectOs or LoadKernel32ForNt comes first in the tests that edit those tables, because it fills
 * them. Folder texts are returned in a shared scratch buffer, so a result that must outlive the
 * next call is copied into a string. Changed entries are put back at the end of each test.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "foundation/bindings.h"
#include "foundation/devicebinding.h"
#include "foundation/osversion.h"
#include "foundation/paths.h"

namespace {

// Replaces the shell's folder entry for one test; the all-users desktop can be made to fail.
bool failCommonDesktop = false;
// Has to be set before FolderPathA is installed, since the replacement forwards to it.
HRESULT(WINAPI *realFolderPathA)(HWND, int, HANDLE, DWORD, LPSTR) = nullptr;

HRESULT WINAPI FolderPathA(HWND w, int csidl, HANDLE t, DWORD f, LPSTR path)
{
    // 0x19 is the all-users desktop; other folders still get the shell's real answer.
    if (failCommonDesktop && csidl == 0x19)
        return E_FAIL;
    return realFolderPathA(w, csidl, t, f, path);
}

TEST(Folders, ResultsShareTheScratchBuffer)
{
    DetectOs();
    const char *first = ShellFolderPathA(0x23);  // CSIDL_COMMON_APPDATA
    ASSERT_NE(first, nullptr);
    const std::string appData = first;
    const char *second = ShellFolderPathA(0x05);  // CSIDL_PERSONAL
    ASSERT_NE(second, nullptr);
    // Both calls return the same address, so the second text has replaced the first.
    EXPECT_EQ(first, second);
    EXPECT_NE(appData, second);  // the first text is gone
    const wchar_t *wide = ShellFolderPathW(0x23);
    ASSERT_NE(wide, nullptr);
    // Widening char by char gives the right text only for ASCII paths.
    EXPECT_EQ(std::wstring(appData.begin(), appData.end()), wide);
    EXPECT_EQ(ShellFolderPathA(0x7FFF), nullptr);  // no such folder
}

TEST(Folders, MissingShellEntriesGiveNull)
{
    DetectOs();
    ASSERT_NE(Shell32Binding, nullptr);
    // A copy of the whole table and not of the pointer, so the entries can be restored after they
    // are nulled.
    const Shell32Table saved = *Shell32Binding;
    Shell32Binding->SHGetFolderPathA = nullptr;
    Shell32Binding->SHGetFolderPathW = nullptr;
    Shell32Binding->SHCreateDirectoryExA = nullptr;
    Shell32Binding->SHChangeNotify = nullptr;
    EXPECT_EQ(ShellFolderPathA(0x23), nullptr);
    EXPECT_EQ(ShellFolderPathW(0x23), nullptr);
    // Both the shared desktop and the fallback to the user's own go through the missing entry, so
    // nothing is left to return.
    EXPECT_EQ(GetDesktopPathA(), nullptr);
    EXPECT_EQ(ShellCreateDirectoryA(nullptr, "C:\\sysbind_never_made", nullptr), E_FAIL);
    ShellChangeNotify(0x1000, 0, nullptr, nullptr);  // nothing happens
    *Shell32Binding = saved;
}

TEST(Folders, DesktopFallsBackToTheUsersOwn)
{
    DetectOs();
    ASSERT_NE(Shell32Binding, nullptr);
    // Copied at once, because the desktop lookups below write to the same buffer.
    const std::string user = GetUserDesktopPathA() ? GetUserDesktopPathA() : "";
    ASSERT_FALSE(user.empty());
    // The real entry must be saved before it is replaced, or FolderPathA would have nothing to
    // forward to.
    realFolderPathA = Shell32Binding->SHGetFolderPathA;
    Shell32Binding->SHGetFolderPathA = FolderPathA;
    failCommonDesktop = false;
    const char *common = GetDesktopPathA();
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(std::string(common), std::string(ShellFolderPathA(0x19)));
    // From here 0x19 fails while the user's folder still works, so the result must be the path
    // saved in user.
    failCommonDesktop = true;
    const char *fallback = GetDesktopPathA();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(std::string(fallback), user);
    Shell32Binding->SHGetFolderPathA = realFolderPathA;
}

TEST(WindowsFolder, DriveLetterIsACapital)
{
    const char *windows = GetWindowsDirA();
    ASSERT_NE(windows, nullptr);
    char expected[MAX_PATH];
    ::GetWindowsDirectoryA(expected, MAX_PATH);
    EXPECT_STREQ(windows, expected);
    const wchar_t *wide = GetWindowsDirW();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wcslen(wide), strlen(expected));
    const char letter = GetSystemDriveLetter();
    EXPECT_GE(letter, 'A');
    EXPECT_LE(letter, 'Z');
    // Clearing bit 0x20 makes an ASCII letter a capital: 'c' (0x63) becomes 'C' (0x43), and 'C'
    // stays as it is.
    for (const char *p : {"c:\\windows", "C:\\windows", "z:"})
        EXPECT_EQ(DriveLetterOfPath(p), p[0] & ~0x20) << p;
    // 0 means that there is no drive letter, for an empty path as well as for null.
    EXPECT_EQ(DriveLetterOfPath(""), 0);
    EXPECT_EQ(DriveLetterOfPath(nullptr), 0);
}

TEST(ShellNames, DisplayNamesAndIcons)
{
    DetectOs();
    const std::string windows = GetWindowsDirA();
    SHFILEINFOA a;
    EXPECT_TRUE(ShellDisplayNameA(windows.c_str(), &a));
    EXPECT_NE(a.szDisplayName[0], 0);
    EXPECT_FALSE(ShellDisplayNameA(nullptr, &a));
    SHFILEINFOW w;
    const std::wstring wideWindows(windows.begin(), windows.end());
    EXPECT_TRUE(ShellDisplayNameW(wideWindows.c_str(), &w));
    EXPECT_NE(w.szDisplayName[0], 0);
    EXPECT_FALSE(ShellDisplayNameW(nullptr, &w));
    EXPECT_NE(SystemSmallIconList(), nullptr);
    EXPECT_GE(ShellIconIndexW(wideWindows.c_str(), false), 0);
    EXPECT_GE(ShellIconIndexW(wideWindows.c_str(), true), 0);
}

TEST(Bindings, WrappersFallBackToTheImportedFunctions)
{
    LoadKernel32ForNt();
    const Kernel32Table saved = Kernel32Binding;
    // The first pass uses the entries that were found, the second an empty table, where the
    // wrappers have to use the imported functions. Both must give working results.
    for (bool bound : {true, false}) {
        if (!bound) {
            Kernel32Table empty = {};
            // Marks the table as filled, so that its null entries stand for functions the system
            // lacks and not for a table still to be loaded.
            empty.loaded = true;
            Kernel32Binding = empty;
        }
        SCOPED_TRACE(bound ? "bound" : "imported");
        const char *windows = GetWindowsDirA();
        ASSERT_NE(windows, nullptr);
        const std::string w = windows;
        const std::wstring ww(w.begin(), w.end());
        EXPECT_NE(OsGetFileAttributesA(w.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_NE(OsGetFileAttributesW(ww.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        WIN32_FIND_DATAW found;
        HANDLE find = OsFindFirstFileW((ww + L"\\*").c_str(), &found);
        // An assertion, since going on with an invalid handle would make the next calls
        // meaningless.
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(OsFindNextFileW(find, &found));
        ::FindClose(find);
        wchar_t buffer[64] = {};
        EXPECT_GT(OsGetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE, buffer, 64), 0);
        // Message 2 is the system's "file not found" text. Inserts are ignored because no
        // arguments are passed for them.
        EXPECT_GT(OsFormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0,
                                   buffer, 64, nullptr),
                  0u);
        EXPECT_EQ(OsGetFileAttributesA("C:\\sysbind\\no\\such"), INVALID_FILE_ATTRIBUTES);
    }
    Kernel32Binding = saved;
}

TEST(Bindings, SystemLibrariesComeFromTheSystemFolder)
{
    HardenDllSearch();
    HMODULE shell = LoadSystemLibrary(L"Shell32.DLL");
    ASSERT_NE(shell, nullptr);
    wchar_t loaded[MAX_PATH], system[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(shell, loaded, MAX_PATH), 0u);
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    // Compares only the leading folder part, and without regard to case, because the loader may
    // spell the path differently from GetSystemDirectoryW.
    EXPECT_EQ(_wcsnicmp(loaded, system, wcslen(system)), 0) << loaded;
    EXPECT_EQ(LoadSystemLibrary(L"sysbind_no_such_library.dll"), nullptr);
    EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
    // The table pointer is used only after the load has succeeded.
    ASSERT_TRUE(LoadAdvapi32Binding());
    EXPECT_NE(Advapi32Binding->SetSecurityDescriptorControl, nullptr);
    EXPECT_NE(Advapi32Binding->ConvertStringSidToSidA, nullptr);
}

}  // namespace
