// Install and uninstall as shipped: Install.exe /silent puts the real programs in place, the
// installed Uninstall.exe is driven by mouse clicks on its window (Yes, then Done), and once
// its batch file has run, the system is as it was before the installation: the same files,
// shortcuts, registry values in both views and settings, with a sibling company key and a
// foreign file in the company's data folder kept. A second uninstall on the clean system
// then succeeds.
#include "setup/uninstall/systemtests/wizard.h"

using testsupport::ProgramRun;

#ifndef MORVANTIS_NO_INSTALLER
namespace {

// The uninstaller's form of the process; null when it has none.
HWND FormOf(DWORD pid)
{
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND h, LPARAM p) WINAPI -> BOOL {
            auto *s = reinterpret_cast<Search *>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(h, &owner);
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            if (owner == s->pid && IsWindowVisible(h) && wcscmp(cls, L"TFormUninstall") == 0) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A left click at the form's client point, as the mouse makes it.
void ClickAt(HWND form, int x, int y)
{
    POINT screen = {x, y};
    ClientToScreen(form, &screen);
    SetCursorPos(screen.x, screen.y);
    const LPARAM at = MAKELPARAM(x, y);
    PostMessageW(form, WM_MOUSEMOVE, 0, at);
    PostMessageW(form, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(form, WM_LBUTTONUP, 0, at);
}

TEST(RoundTrip, InstallThenUninstallLeavesNothing)
{
    const std::wstring install = testsupport::FindInBuildTree(L"setup\\install\\Install.exe");
    ASSERT_FALSE(install.empty());
    DetectOs();
    ClearInstallDirCache();
    const seed::Places places = seed::PlacesOf(FindInstallDir(kSetupProductKey));
    ASSERT_EQ(CreateDirectoryTreeA(places.dataFolder.c_str()), 0u);
    if (FILE *f = fopen(places.foreignFile.c_str(), "wb")) {
        fputs("[Other]\r\n", f);
        fclose(f);
    }
    ASSERT_EQ(RegWriteStringByPath(HKEY_LOCAL_MACHINE, "Software\\ZELK\\Sibling", "Kept", "yes"), 0u);
    const std::vector<std::string> before = scenario::Dump(seed::DumpFolders(places));

    ProgramRun installer;
    ASSERT_TRUE(installer.Start(install, L"/silent", {}, 120));
    DWORD code = 1;
    ASSERT_TRUE(installer.WaitExit(60000, &code));
    ASSERT_EQ(code, 0u);
    ASSERT_TRUE(seed::Exists(places.mainProgram));
    ASSERT_TRUE(seed::Exists(places.uninstaller));
    EXPECT_TRUE(seed::Exists(places.programsFolder + "\\" + kShortcutName + ".LNK"));
    EXPECT_TRUE(seed::Exists(places.desktop + "\\" + kShortcutName + ".LNK"));
    EXPECT_TRUE(seed::Exists(places.settings));
    EXPECT_EQ(ReadUninstallString(kSetupProductKey), places.uninstaller);

    ProgramRun uninstaller;
    ASSERT_TRUE(wizard::Start(uninstaller, places));
    HWND form = nullptr;
    for (int i = 0; i < 300 && !form; ++i, Sleep(100))
        form = FormOf(uninstaller.Pid());
    ASSERT_NE(form, nullptr);
    Sleep(500);
    ClickAt(form, 330, 380);  // Yes (middle button)
    // The removal ends with the data folders; then Done (right button) until the program ends.
    EXPECT_TRUE(wizard::WaitGone(places.productFolder, 30000));
    for (int i = 0; i < 40 && uninstaller.Running(); ++i) {
        Sleep(500);
        if (IsWindow(form))
            ClickAt(form, 440, 380);
    }
    ASSERT_TRUE(uninstaller.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_FALSE(seed::Exists(places.installDir));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before);

    // A second uninstall on the clean system, from a copy outside any install folder.
    const std::wstring test = testsupport::FindInBuildTree(L"setup\\uninstall\\Uninstall-test.exe");
    ASSERT_FALSE(test.empty());
    ClearInstallDirCache();
    ProgramRun again;
    ASSERT_TRUE(again.Start(test, L"", {}, 120));
    wizard::YesThenDone(again, nullptr);
    EXPECT_TRUE(wizard::WaitGone(places.batch, 30000));
    EXPECT_EQ(scenario::Dump(seed::DumpFolders(places)), before);
}

}  // namespace
#endif
