// The uninstall entry as another program reads it (the verifier's dump).
#include <string>
#include <vector>

#include "setup/common/productregistry.h"
#include "tests/support/setup/scenario.h"

namespace {

// The test writes the same uninstall entry three times and checks two things: the values, through
// the verifier's listing, and whether anything was written at all, through the key's last write
// time. The first two runs are identical and the third adds a size, so the time must stand still
// once and then move. The delete comes last, since the earlier steps build on the same key.
const char kEntry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2";

// Setting a value moves the key's last write time even if the data is the same, so an unchanged
// time shows that the write was skipped. A key that cannot be opened gives a zero time.
FILETIME EntryWriteTime()
{
    FILETIME t = {};
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEntry, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, &t);
        RegCloseKey(key);
    }
    return t;
}

std::vector<std::string> Expected(const char *size)
{
    const std::string k =
        "reg default HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2 ";
    std::vector<std::string> lines = {
        k + "[Comments] REG_SZ QUELMARSH 2 BAYS",
        k + "[DisplayIcon] REG_SZ C:\\Program Files\\ZelkMorvantis2\\Morvantis.exe",
        k + "[DisplayName] REG_SZ ZelkMorvantis2",
        k + "[DisplayVersion] REG_SZ 1.04.00",
    };
    // Null leaves the size line out, as expected for a size of 0. The line goes in here because
    // the values are listed in alphabetical order.
    if (size)
        lines.push_back(k + "[EstimatedSize] REG_DWORD " + size);
    for (const char *line :
         {"[NoModify] REG_DWORD 1", "[NoRepair] REG_DWORD 1", "[Publisher] REG_SZ Zelk Co., Ltd.",
          "[UninstallString] REG_SZ C:\\Program Files\\ZelkMorvantis2\\Uninstall.exe",
          "[VersionMajor] REG_DWORD 1", "[VersionMinor] REG_DWORD 4"})
        lines.push_back(k + line);
    return lines;
}

TEST(UninstallEntry, ExactValuesAndASecondRunWritesNothing)
{
    const char *uninstaller = "C:\\Program Files\\ZelkMorvantis2\\Uninstall.exe";
    const char *program = "C:\\Program Files\\ZelkMorvantis2\\Morvantis.exe";
    ASSERT_EQ(WriteUninstallEntry(uninstaller, program, 0), 0u);
    EXPECT_EQ(scenario::Dump({}, {"reg "}), Expected(nullptr));

    const FILETIME first = EntryWriteTime();
    // The pause is longer than the usual step of the system clock, so a write in the second run
    // could not end up with the same time.
    Sleep(50);
    ASSERT_EQ(WriteUninstallEntry(uninstaller, program, 0), 0u);
    const FILETIME second = EntryWriteTime();
    EXPECT_EQ(CompareFileTime(&first, &second), 0) << "the second run wrote a value";

    Sleep(50);
    ASSERT_EQ(WriteUninstallEntry(uninstaller, program, 4321), 0u);
    const FILETIME third = EntryWriteTime();
    // -1 means that the first time is the earlier one: the new size did cause a write.
    EXPECT_EQ(CompareFileTime(&first, &third), -1);
    EXPECT_EQ(scenario::Dump({}, {"reg "}), Expected("4321"));
    EXPECT_EQ(ReadUninstallString("ZelkMorvantis2"), uninstaller);

    EXPECT_EQ(DeleteUninstallKey("ZelkMorvantis2"), 0u);
    // Listing keys as well as values shows that no empty key remains.
    EXPECT_EQ(scenario::Dump({}, {"reg ", "key "}), std::vector<std::string>());
    // Deleting an entry that is already gone counts as success.
    EXPECT_EQ(DeleteUninstallKey("ZelkMorvantis2"), 0u);
}

}  // namespace
