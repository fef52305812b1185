// Install folders with names that the command interpreter treats specially: a folder named
// with '&', '%' and a letter outside ASCII is removed by the batch file; one whose name has no
// OEM form gets no batch file, and the uninstaller and its folder are scheduled for deletion
// at the next restart instead.
#include "setup/uninstall/systemtests/wizard.h"

using testsupport::ProgramRun;

namespace {

// The pending renames of the next restart, as UTF-16 strings.
std::vector<std::wstring> PendingRenames()
{
    std::vector<std::wstring> out;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return out;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) ==
            ERROR_SUCCESS &&
        type == REG_MULTI_SZ) {
        std::wstring data(size / 2 + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE *>(data.data()), &size);
        for (size_t at = 0; at < data.size();) {
            const size_t end = data.find(L'\0', at);
            out.push_back(data.substr(at, end - at));
            at = end == std::wstring::npos ? data.size() : end + 1;
        }
    }
    RegCloseKey(key);
    return out;
}

TEST(Folders, AmpersandPercentAndAccentedLetter)
{
    const seed::Places places = seed::Seed("C:\\Program Files\\Zelk & 100% Caf\xE9");
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    wizard::YesThenDone(run, nullptr);
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.uninstaller));
    EXPECT_FALSE(seed::Exists(places.installDir));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), seed::LeftAfterRemoval(places));
}

TEST(Folders, NoOemFormMeansRemovalAtRestart)
{
    const seed::Places places = seed::Seed("C:\\Program Files\\Zelk \x80");
    ProgramRun run;
    ASSERT_TRUE(wizard::Start(run, places));
    wizard::YesThenDone(run, nullptr);
    Sleep(1000);
    EXPECT_FALSE(seed::Exists(places.batch));
    EXPECT_TRUE(seed::Exists(places.uninstaller));
    const std::vector<std::wstring> renames = PendingRenames();
    const std::wstring folder = L"\\??\\" + seed::Wide(places.installDir);
    // Pairs of source and target; an empty target deletes.
    const std::vector<std::wstring> expected = {folder + L"\\Uninstall.exe", L"", folder, L""};
    ASSERT_GE(renames.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), renames.begin()));
}

}  // namespace
