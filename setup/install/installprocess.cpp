/*
 * Carries out the installation as a chain of steps, each of which returns an error number and
 * reports progress. InstallProduct fixes the target path, runs the chain between BeginSetupSteps
 * and EndSetupSteps and records whether it succeeded. That record and the path are shared state,
 * from which InstalledProgramToStart later decides what may be started.
 */
#include "setup/install/installprocess.h"

#include <cctype>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "setup/common/productregistry.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupcancel.h"
#include "setup/common/setupfiles.h"
#include "setup/common/setupnames.h"
#include "setup/common/setupshell.h"
#include "setup/common/setupsteps.h"

namespace {

std::string mainProgramPath;
bool lastInstallSucceeded = false;

std::string Join(const std::string &folder, const char *name) { return folder + "\\" + name; }

// "X:\..." without a relative part ("." or ".." between backslashes).
bool IsPlainDrivePath(const std::string &path)
{
    // The length is tested first so that the three characters exist. The cast is needed because
    // isalpha is undefined for negative char values.
    if (path.size() < 3 || !isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
        return false;
    // The added backslash lets the same search find a relative part at the end: "C:\Apps\.."
    // becomes "C:\Apps\..\". A name such as "a..b" still passes.
    const std::string padded = path + "\\";
    return padded.find("\\.\\") == std::string::npos && padded.find("\\..\\") == std::string::npos;
}

// The steps of the installation after the install folder is known.
DWORD RunInstallSteps(const std::string &folder, bool desktopShortcut, DWORD closeLimitMs)
{
    const char *program = mainProgramPath.c_str();
    // The program must be closed first, since Windows does not delete the file of a running one.
    // From here each step runs only while error is 0, so the first failure skips the rest and is
    // returned.
    DWORD error = CloseRunningProgramWithin(kMainProgramTitle, 0, 5, closeLimitMs);
    if (!error)
        error = RemoveShortcuts(30);
    if (!error)
        error = DeleteUninstaller(40);
    if (!error)
        error = DeleteMainProgram(45);
    if (!error)
        error = InstallUninstaller(folder.c_str(), 50);
    if (!error)
        error = InstallLanguageSteps(55, 10);
    if (!error)
        error = ExtractResourceFile(program, kMainProgramResource, 65);
    if (!error)
        error = CreateProgramsShortcut(kShortcutName, kShortcutName, program, 70);
    if (!error && desktopShortcut)
        error = CreateDesktopShortcut(kShortcutName, program, 75);
    if (!error)
        error = RemoveRunValue(kRunValueName, 80);
    if (error)
        return error;
    // Neither of these stops the installation.
    PrepareDataFolders();
    SetProgress(90);
    WriteLanguageSetting();
    SetProgress(95);
    return 0;
}

}  // namespace

DWORD InstallProduct(bool desktopShortcut, DWORD closeLimitMs)
{
    // Cleared before anything else, so that a failed second attempt does not keep the success of
    // the first.
    lastInstallSucceeded = false;
    const std::string folder = GetInstallDir();
    BeginSetupSteps();
    mainProgramPath = Join(folder, kMainProgramFile);
    const DWORD error = RunInstallSteps(folder, desktopShortcut, closeLimitMs);
    EndSetupSteps();
    lastInstallSucceeded = error == 0;
    return error;
}

DWORD InstallUninstaller(const char *folder, int first)
{
    const std::string path = Join(folder, kUninstallerFile);
    DWORD error = ExtractResourceFile(path.c_str(), kUninstallerResource, first);
    if (error)
        return error;
    // A cancel during the extraction stops here, before the uninstall entry is touched.
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    DeleteUninstallKey(kSetupProductKey);
    // The sizes are added before the shift, so rounding down happens once: 3,000,000 + 500,000
    // bytes give 3417 KiB. They come from the resources because the main program is not yet
    // written at this point.
    const DWORD sizeKiB =
        (BinaryResourceSize(kMainProgramResource) + BinaryResourceSize(kUninstallerResource)) >> 10;
    // Written unquoted, as the system's and other tools' readers of the entry expect.
    error = WriteUninstallEntry(path.c_str(), mainProgramPath.c_str(), sizeKiB);
    if (error)
        return error;
    SetProgress(first + 1);
    if (IsWindows8OrLater())
        return 0;
    return CreateProgramsShortcut(kShortcutName, kUninstallShortcutName, path.c_str(), first + 2);
}

DWORD InstallLanguageSteps(int first, int count)
{
    // With first 55, count 10 and three loaded tables the progress runs 55, 56, 57, 58 and then
    // 65, where the main program's extraction goes on.
    return RunLanguageSteps(first, count, &InstallLanguageStep);
}

DWORD InstallLanguageStep(clMsgObject *, int progress)
{
    SetProgress(progress);
    return 0;
}

void RequestInstallCancel() { RequestSetupCancel(); }

const std::string &MainProgramPath() { return mainProgramPath; }

std::string InstalledProgramToStart()
{
    if (!lastInstallSucceeded || mainProgramPath.empty())
        return std::string();
    // The folder is read again and compared with the path of the last installation, so a folder
    // that has changed since then gives "". The comparison is exact, including upper and lower
    // case.
    const std::string folder = GetInstallDir();
    if (!IsPlainDrivePath(folder) || mainProgramPath != Join(folder, kMainProgramFile))
        return std::string();
    const DWORD attributes = ::GetFileAttributesA(mainProgramPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::string();
    return mainProgramPath;
}
