// "/silent" end to end: what a fresh installation leaves, on Windows 7 and 10 and on 64-bit
// Windows, over an earlier installation elsewhere, and with a running main program.
#include <algorithm>
#include <string>
#include <vector>

#include "setup/install/systemtests/installscenario.h"

namespace {

using namespace installscenario;

// The key is written with its root because dump lines show it that way. The tests seed the same
// path without the HKLM part, since they pass the root separately.
const char kEntry[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2";

// The dump without the shortcut files' own lines (their bytes are the shell's); the link
// lines that read them back stay.
std::vector<std::string> WithoutLinkFiles(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    // A line is dropped only if it starts with "file " and contains ".LNK " in capitals with the
    // blank after it. A line such as "link C:\x\A.LNK path=..." fails the first condition and
    // stays.
    for (const std::string &l : lines)
        if (!(l.rfind("file ", 0) == 0 && l.size() > 4 && l.find(".LNK ") != std::string::npos))
            out.push_back(l);
    return out;
}

std::string Link(const std::string &file, const std::string &target)
{
    // The working folder is expected to be the target's own folder: "C:\A\Morvantis.exe" gives
    // "C:\A".
    const std::string folder = target.substr(0, target.rfind('\\'));
    return "link " + file + " path=" + target + " dir=" + folder + " args= icon=" + target + ",0";
}

// What an installation into folder leaves, in the verifier's order; view names the registry
// view ("default", or "view32" on 64-bit Windows).
std::vector<std::string> Expected(const std::string &folder, bool uninstallShortcut, const std::string &view)
{
    const std::string main = folder + "\\Morvantis.exe", uninstaller = folder + "\\Uninstall.exe";
    // The two sizes are added before the shift, so the bytes are rounded down only once. For
    // example, 1000 and 1100 bytes give 2100 >> 10 = 2, while shifting each first would give 0 + 1
    // = 1.
    const long kib = (FileSize(UnixEnvPath("MORVANTIS_STUB_FILE")) +
                      FileSize(UnixEnvPath("MORVANTIS_UNINSTALLER_FILE"))) >>
                     10;
    const std::string reg = "reg " + view + " " + kEntry + " ";
    // The order in this list is free because it is sorted below. The main program is expected to
    // equal the stub file, so this list does not fit an installer carrying the shipped main
    // program.
    std::vector<std::string> lines = {
        FileLine(main, UnixEnvPath("MORVANTIS_STUB_FILE")),
        FileLine(uninstaller, UnixEnvPath("MORVANTIS_UNINSTALLER_FILE")),
        Link(DesktopFolder() + "\\Zelk Morvantis for 2-Bays.LNK", main),
        Link(ProgramsFolder() + "\\Zelk Morvantis for 2-Bays.LNK", main),
        "key " + view + " " + kEntry,
        reg + "[Comments] REG_SZ QUELMARSH 2 BAYS",
        reg + "[DisplayIcon] REG_SZ " + main,
        reg + "[DisplayName] REG_SZ ZelkMorvantis2",
        reg + "[DisplayVersion] REG_SZ 1.04.00",
        reg + "[EstimatedSize] REG_DWORD " + std::to_string(kib),
        reg + "[NoModify] REG_DWORD 1",
        reg + "[NoRepair] REG_DWORD 1",
        reg + "[Publisher] REG_SZ Zelk Co., Ltd.",
        reg + "[UninstallString] REG_SZ " + uninstaller,
        reg + "[VersionMajor] REG_DWORD 1",
        reg + "[VersionMinor] REG_DWORD 4",
        "settings " + ShellFolder(CSIDL_COMMON_APPDATA) + "\\ZELK\\ZelkMorvantis2\\ZelkMorvantis2_Q2.ini " +
            "[Display]\\r\\nLang=ENG\\r\\n",
    };
    if (uninstallShortcut)
        lines.push_back(Link(ProgramsFolder() + "\\Uninstall.LNK", uninstaller));
    // The vectors are compared element by element, so the order counts. Sorting also moves the
    // uninstall shortcut, appended last, to its place.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Wine takes the Windows version it reports to programs from this value, so it must be written
// before the installer is started. ASSERT_EQ leaves only this helper when it fails; the calling
// test records the failure and runs on.
void SetWindowsVersion(const char *version)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              0);
    // The size of a REG_SZ value includes the terminating zero, hence the + 1.
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(version),
                   static_cast<DWORD>(strlen(version) + 1));
    RegCloseKey(key);
}

// The view is or-ed into the access rights: KEY_WOW64_64KEY or KEY_WOW64_32KEY picks a side on
// 64-bit Windows, and 0 leaves the default. Missing parent keys are created along the way.
void SeedKey(REGSAM view, const std::string &path, const char *value, const std::string &data)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              0);
    RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                   static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
}

TEST(SilentFresh, InstallsBothProgramsShortcutsEntryAndLanguage)
{
    Installer installer;
    EXPECT_EQ(installer.Silent(), 0u);
    // The whole dump is compared, so an extra line fails the test just as a missing one does.
    EXPECT_EQ(WithoutLinkFiles(DumpAll()), Expected(InstallFolder(), true, "default"));
    EXPECT_EQ(installer.Progress(), FreshProgress(true));
    EXPECT_EQ(installer.Started(), "") << "a silent install starts nothing";
}

TEST(Shipped, InstallExeCarriesTheShippedPrograms)
{
    Installer installer;
    ASSERT_TRUE(installer.Start("/silent", "MORVANTIS_INSTALL"));
    // Starting at 1 keeps the check for 0 from passing on a code that was never written.
    DWORD code = 1;
    ASSERT_TRUE(installer.run.WaitExit(60000, &code));
    EXPECT_EQ(code, 0u);
    // The main program is compared with MORVANTIS_MAIN_FILE here, not with the stub file as in the
    // other tests. Only "file " lines are asked for, and they must come in this order.
    EXPECT_EQ(
        scenario::Dump({InstallFolder()}, {"file "}),
        std::vector<std::string>(
            {FileLine(InstallFolder() + "\\Morvantis.exe", UnixEnvPath("MORVANTIS_MAIN_FILE")),
             FileLine(InstallFolder() + "\\Uninstall.exe", UnixEnvPath("MORVANTIS_UNINSTALLER_FILE"))}));
}

TEST(SilentWin10, NoUninstallShortcutFromWindows8On)
{
    // This has to come before the installer starts, as a running process would not pick up the
    // change.
    SetWindowsVersion("win10");
    Installer installer;
    EXPECT_EQ(installer.Silent(), 0u);
    EXPECT_EQ(WithoutLinkFiles(DumpAll()), Expected(InstallFolder(), false, "default"));
    EXPECT_EQ(installer.Progress(), FreshProgress(false));
}

TEST(Silent64, EntryInThe32BitViewOnlyAndSeededKeysGone)
{
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string entry = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2";
    SeedKey(KEY_WOW64_64KEY, entry, "UninstallString", "C:\\Old64\\Uninstall.exe");
    // The subkey makes removal harder: RegDeleteKey refuses a key that still has subkeys, so the
    // old entry goes only if its whole tree is deleted.
    SeedKey(KEY_WOW64_64KEY, entry + "\\sub", "x", "y");
    // The blank at the end belongs to the value's name; a name without it would be a different
    // value. Expected has no line for these values or for the 64-bit entry, so one still in the
    // dump fails the comparison.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        SeedKey(view, run, "Zelk Morvantis 2-Bays ", "C:\\Old\\Morvantis.exe");
    HKEY user;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, run.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                              nullptr),
              0);
    RegSetValueExA(user, "Zelk Morvantis 2-Bays ", 0, REG_SZ, reinterpret_cast<const BYTE *>("x"), 2);
    RegCloseKey(user);

    Installer installer;
    EXPECT_EQ(installer.Silent(), 0u);
    // The 32-bit program's Program Files is the 32-bit one.
    EXPECT_EQ(InstallFolder(), "C:\\Program Files (x86)\\ZelkMorvantis2");
    EXPECT_EQ(WithoutLinkFiles(DumpAll()), Expected(InstallFolder(), true, "view32"));
}

TEST(OverEarlier, ReplacedInItsOwnFolderThroughAQuotedUninstallString)
{
    const std::string old = "C:\\Tools\\Old Morvantis";
    // CreateDirectoryA makes just the last level of a path, so the parent has to be made first.
    CreateDirectoryA("C:\\Tools", nullptr);
    CreateDirectoryA(old.c_str(), nullptr);
    for (const char *name : {"\\Morvantis.exe", "\\Uninstall.exe"}) {
        FILE *f = fopen((old + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("old program", f);
        fclose(f);
        // Read-only files cannot be opened for writing or deleted as they are, so replacing them
        // takes clearing the attribute first.
        SetFileAttributesA((old + name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // The path has a blank, is quoted and is followed by an argument. The installer must get
    // C:\Tools\Old Morvantis out of it, without the quotes, the file name or "/remove".
    SeedKey(0, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelkMorvantis2", "UninstallString",
            "\"" + old + "\\Uninstall.exe\" /remove");
    CreateDirectoryA(ProgramsFolder().c_str(), nullptr);
    const std::string oldLink = ProgramsFolder() + "\\Zelk Morvantis for 2-Bays.LNK";
    // The old shortcut is an empty file. The expected link line can only be read back if a real
    // shortcut has replaced it.
    FILE *link = fopen(oldLink.c_str(), "wb");
    ASSERT_NE(link, nullptr);
    fclose(link);

    Installer installer;
    EXPECT_EQ(installer.Silent(), 0u);
    EXPECT_EQ(WithoutLinkFiles(DumpAll(old)), Expected(old, true, "default"));
    EXPECT_EQ(GetFileAttributesA(InstallFolder().c_str()), INVALID_FILE_ATTRIBUTES)
        << "nothing goes to Program Files";
}

TEST(RunningMain, ClosedOnRequestFirst)
{
    scenario::StubMain stub(TempFile("running-stub.log"), "close");
    // The installer may start only once the window exists; otherwise it could find nothing to
    // close and the extra 0 in the progress would be missing.
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    Installer installer;
    EXPECT_EQ(installer.Silent(), 0u);
    EXPECT_TRUE(stub.Ended(5000));
    EXPECT_EQ(stub.Log(), "start close end");
    // The first attempt finds the window (0); the next one finds it gone.
    std::vector<int> progress = {0};
    for (int v : FreshProgress(true))
        progress.push_back(v);
    EXPECT_EQ(installer.Progress(), progress);
    EXPECT_EQ(WithoutLinkFiles(DumpAll()), Expected(InstallFolder(), true, "default"));
}

TEST(RefusingMain, SilentWaitIsBoundedAndFails)
{
    scenario::StubMain stub(TempFile("refusing-stub.log"), "refuse:100000");
    ASSERT_NE(stub.WaitForWindow(), nullptr);
    Installer installer;
    // Unsigned subtraction gives the right span even if the tick count wraps in between. The 90
    // seconds allowed below exceed the 40-second bound, so a slow ending is still measured.
    const DWORD start = GetTickCount();
    EXPECT_EQ(installer.Silent(90000), static_cast<DWORD>(ERROR_TIMEOUT));
    const DWORD spent = GetTickCount() - start;
    EXPECT_GE(spent, 19000u);
    EXPECT_LT(spent, 40000u);
    // Attempts about every second: 0 .. 4, then 5 while it keeps refusing; nothing after.
    const std::vector<int> progress = installer.Progress();
    ASSERT_GE(progress.size(), 10u);
    // Index 4 must hold 4, while index 5 and every later one must hold 5.
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], i < 5 ? static_cast<int>(i) : 5) << i;
    EXPECT_LE(progress.size(), 22u);
    // The stub must still be running, which shows that the installer gave up instead of ending it
    // by force.
    EXPECT_FALSE(stub.Ended(0));
    EXPECT_EQ(DumpAll(), std::vector<std::string>()) << "nothing was installed";
}

}  // namespace
