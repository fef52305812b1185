// An installation seeded by the setup library's own operations, as the installer leaves it:
// both programs in the install folder (the uninstaller's test build as Uninstall.exe, the
// stub main program as Morvantis.exe), the uninstall entry, the company key, the shortcuts,
// the Run values, the data folders and the settings file. Also a sibling company key and a
// foreign file in the company's data folder, which the removal must keep.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/filehelpers.h"
#include "foundation/osversion.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "setup/common/productregistry.h"
#include "setup/common/setupfolders.h"
#include "setup/common/setupnames.h"
#include "setup/common/setupregistry.h"
#include "setup/common/setupsteps.h"
#include "setup/common/shortcut.h"
#include "tests/support/programrun.h"
#include "tests/support/setup/scenario.h"

namespace seed {

inline std::string Taken(char *heap)
{
    std::string s = heap ? heap : "";
    free(heap);
    return s;
}

// The log file of the stub main program.
inline std::string StubLog()
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "stubmain.log";
}

inline bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline std::wstring Wide(const std::string &s)
{
    std::wstring w(s.size() + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
    w.resize(wcslen(w.c_str()));
    return w;
}

// The places of one installation.
struct Places {
    std::string installDir, uninstaller, mainProgram;
    std::string programsFolder, desktop, startup;
    std::string dataFolder, productFolder, settings, foreignFile;
    std::string batch;
};

inline std::string Text(const char *s) { return s ? s : "<none>"; }

inline Places PlacesOf(const std::string &installDir)
{
    DetectOs();  // binds the shell's folder entries
    Places p;
    p.installDir = installDir;
    p.uninstaller = installDir + "\\" + kUninstallerFile;
    p.mainProgram = installDir + "\\" + kMainProgramFile;
    p.programsFolder = Text(GetProgramsFolderPathA()) + "\\" + kShortcutName;
    p.desktop = Text(GetDesktopPathA());
    p.startup = Text(GetStartupFolderPathA());
    p.dataFolder = Taken(DataFolderPath());
    p.productFolder = Taken(DataSubFolderPath(kProductIdentifier));
    p.settings = Taken(SettingsFileName());
    p.foreignFile = p.dataFolder + "\\Other Product.ini";
    p.batch = Text(ShellFolderPathA(CSIDL_COMMON_APPDATA)) + "\\ZelkMorvantis2 Delete Files.bat";
    return p;
}

// The folders whose contents the verifier lists.
inline std::vector<std::string> DumpFolders(const Places &p)
{
    return {p.installDir, p.programsFolder, p.desktop, p.startup, p.dataFolder};
}

// Seeds the installation into installDir; the settings file holds language (read-only).
inline Places Seed(const std::string &installDir, const char *language = "ENG")
{
    ClearInstallDirCache();
    Places p = PlacesOf(installDir);
    EXPECT_EQ(CreateDirectoryTreeA(installDir.c_str()), 0u);
    const std::wstring uninstaller = testsupport::FindInBuildTree(L"setup\\uninstall\\Uninstall-test.exe");
    EXPECT_FALSE(uninstaller.empty());
    EXPECT_TRUE(CopyFileW(uninstaller.c_str(), Wide(p.uninstaller).c_str(), FALSE));
    EXPECT_TRUE(CopyFileA(scenario::Env("MORVANTIS_SETUP_STUB").c_str(), p.mainProgram.c_str(), FALSE));
    EXPECT_EQ(WriteUninstallEntry(p.uninstaller.c_str(), p.mainProgram.c_str(), 1234), 0u);
    EXPECT_EQ(RegWriteStringByPath(HKEY_LOCAL_MACHINE, "Software\\ZELK\\ZelkMorvantis2", "Path",
                                   installDir.c_str()),
              0u);
    EXPECT_EQ(RegWriteStringByPath(HKEY_LOCAL_MACHINE, "Software\\ZELK\\Sibling", "Kept", "yes"), 0u);
    EXPECT_EQ(RegWriteStringByPath(HKEY_LOCAL_MACHINE, kRunKey, kRunValueName, p.mainProgram.c_str()), 0u);
    EXPECT_EQ(RegWriteStringByPath(HKEY_CURRENT_USER, kRunKey, kRunValueName, p.mainProgram.c_str()), 0u);
    EXPECT_EQ(CreateProgramsShortcut(kShortcutName, kShortcutName, p.mainProgram.c_str(), 0), 0u);
    EXPECT_EQ(CreateProgramsShortcut(kShortcutName, kUninstallShortcutName, p.uninstaller.c_str(), 0), 0u);
    EXPECT_EQ(CreateDesktopShortcut(kShortcutName, p.mainProgram.c_str(), 0), 0u);
    EXPECT_EQ(CreateShortcut(p.mainProgram.c_str(), kShortcutName, p.startup.c_str()), 0u);
    PrepareDataFolders();
    EXPECT_TRUE(IniWriteString(p.settings.c_str(), "Display", "Lang", language));
    SetFileAttributesA(p.settings.c_str(), FILE_ATTRIBUTE_READONLY);
    if (FILE *f = fopen(p.foreignFile.c_str(), "wb")) {
        fputs("[Other]\r\n", f);
        fclose(f);
    }
    EXPECT_TRUE(Exists(p.foreignFile));
    return p;
}

// What a complete removal leaves of the seeded system: the foreign file (so the company's
// data folder stays) and the sibling key.
inline std::vector<std::string> LeftAfterRemoval(const Places &p)
{
    return {"file " + p.foreignFile + " 9 " + "c3bd41460a3b84a6", "key default HKLM\\Software\\ZELK",
            "key default HKLM\\Software\\ZELK\\Sibling",
            "reg default HKLM\\Software\\ZELK\\Sibling [Kept] REG_SZ yes"};
}

// The verifier's lines for the seeded places, without the uninstaller's file (which only the
// batch file removes).
inline std::vector<std::string> DumpWithoutUninstaller(const Places &p)
{
    std::vector<std::string> lines;
    for (const std::string &line : scenario::Dump(DumpFolders(p)))
        if (line.rfind("file " + p.uninstaller + " ", 0) != 0)
            lines.push_back(line);
    return lines;
}

}  // namespace seed
