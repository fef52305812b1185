// The install folder from the uninstall entry, and the installed version, on the machine
// hive of a prefix copy.
#include <string>

#include "foundation/osversion.h"
#include "setup/common/productregistry.h"
#include "setup/common/setupfolders.h"
#include "setup/common/setupregistry.h"
#include "setup/common/setupsteps.h"
#include "tests/support/setup/scenario.h"

namespace {

// The tests write registry values under the machine hive and read them back through the lookup
// functions, which must accept a well-formed uninstall path and otherwise give the default folder.
// The first test keeps overwriting one value under one key, so each result depends on the latest
// write. Its check without an entry has to come first, because the entry is not deleted
// afterwards.
const char kEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2";

// The type is a parameter so that a row can store the same text as another registry type. The size
// counts the terminating null, which registry strings are expected to include.
void StoreUninstallString(DWORD type, const std::string &value)
{
    HKEY key = RegCreateKeyAll(HKEY_LOCAL_MACHINE, kEntry, nullptr);
    ASSERT_NE(key, nullptr);
    RegSetValueExA(key, "UninstallString", 0, type, reinterpret_cast<const BYTE *>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

TEST(InstallDir, FromTheUninstallString)
{
    DetectOs();  // as the programs do at start-up: binds the shell's folder entries
    const std::string fallback = std::string(GetProgramFilesPathA()) + "\\ZelkMorvantis2";
    EXPECT_EQ(FindInstallDir("ZelkMorvantis2"), fallback);  // no entry
    struct Case {
        const char *value;
        const char *folder;  // null: the default folder
        // Rows without a third member are stored as REG_SZ; the last row differs from the first in
        // its type alone and is refused for it.
        DWORD type = REG_SZ;
    } cases[] = {
        {"D:\\Apps\\X\\Uninstall.exe", "D:\\Apps\\X"},
        {"D:\\Uninstall.exe", "D:\\"},
        {"\"D:\\Apps\\X\\Uninstall.exe\"", "D:\\Apps\\X"},
        {"\"D:\\Apps\\My X\\Uninstall.exe\" /S", "D:\\Apps\\My X"},
        {"D:\\Apps\\X\\Uninstall.EXE /quiet", "D:\\Apps\\X"},
        {"", nullptr},
        {"Uninstall.exe", nullptr},
        {"\\\\server\\share\\Uninstall.exe", nullptr},
        {"D:Apps\\Uninstall.exe", nullptr},
        {"D:\\Apps\\\"X\\Uninstall.exe", nullptr},
        {"D:\\Apps\\X\x01\\Uninstall.exe", nullptr},
        {"D:\\Apps\\X|Y\\Uninstall.exe", nullptr},
        {"\"D:\\Apps\\X\\Uninstall.exe", nullptr},
        {"D:\\Apps\\X\\Uninstall.exe", nullptr, REG_EXPAND_SZ},
    };
    // In the accepted rows the file name and any arguments are dropped: "D:\Apps\My
    // X\Uninstall.exe" in quotes with /S gives D:\Apps\My X. A drive root keeps its backslash,
    // since D: alone would mean the current folder of that drive. Relative and network paths,
    // stray or unclosed quotes and forbidden characters lead to the default folder.
    for (const Case &c : cases) {
        StoreUninstallString(c.type, c.value);
        EXPECT_EQ(FindInstallDir("ZelkMorvantis2"), c.folder ? std::string(c.folder) : fallback) << c.value;
    }
    // The folder is found once per program.
    ClearInstallDirCache();
    StoreUninstallString(REG_SZ, "E:\\First\\Uninstall.exe");
    EXPECT_EQ(GetInstallDir(), "E:\\First");
    StoreUninstallString(REG_SZ, "E:\\Second\\Uninstall.exe");
    // GetInstallDir still returns the first folder after the value changed, whereas FindInstallDir
    // in the loop above read the registry anew on each call.
    EXPECT_EQ(GetInstallDir(), "E:\\First");
    ClearInstallDirCache();
}

TEST(InstallDir, InstalledVersion)
{
    EXPECT_EQ(ReadInstalledVersion("ZelkMorvantis2"), 0u);
    HKEY key = RegCreateKeyAll(HKEY_LOCAL_MACHINE, "Software\\ZELK\\ZelkMorvantis2", nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegSetDwordIfChanged(key, "Version", 10400), 0u);
    EXPECT_EQ(ReadInstalledVersion("ZelkMorvantis2"), 10400u);
    EXPECT_EQ(RegSetStringIfChanged(key, "Version", "10400"), 0u);
    // A version stored as text is not converted: it reads as 0, the same as a missing value.
    EXPECT_EQ(ReadInstalledVersion("ZelkMorvantis2"), 0u);
    RegCloseKey(key);
}

}  // namespace
