/*
 * Provides the single steps of installing and removing: closing the running program, writing and
 * deleting files, and handling shortcuts. A typical step checks SetupCancelFlag, does its work
 * through a helper and passes the error to Reported, which moves the progress bar on success only.
 * Steps that delete program files take their folder from GetInstallDir, which looks it up through
 * the registered uninstaller and keeps it in installDirCache. Nothing is rolled back: after an
 * error or a cancel, the finished steps stay done.
 */
#include "setup/common/setupsteps.h"

#include "foundation/language.h"
#include "foundation/paths.h"
#include "setup/common/productregistry.h"
#include "setup/common/programwindow.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupcancel.h"
#include "setup/common/setupfiles.h"
#include "setup/common/setupfolders.h"
#include "setup/common/setupnames.h"
#include "setup/common/shortcut.h"

namespace {

// Empty means not looked up yet.
std::string installDirCache;

std::string Join(const char *folder, const std::string &name) { return std::string(folder) + "\\" + name; }

// The folder's "<name>.LNK", or "" when the folder is not known.
std::string LinkIn(const char *folder, const std::string &name)
{
    return folder ? Join(folder, name + ".LNK") : std::string();
}

// Deletes a shortcut; a folder that cannot be resolved holds nothing to delete.
DWORD DeleteLink(const std::string &path) { return path.empty() ? 0 : DeleteFileForcedA(path.c_str()); }

// The result of a step: on success its progress value is reported.
DWORD Reported(DWORD error, int progress)
{
    // On an error the bar stays at the last value reached.
    if (!error)
        SetProgress(progress);
    return error;
}

}  // namespace

std::string FindInstallDir(const char *key)
{
    const std::string uninstaller = ReadUninstallString(key);
    if (uninstaller.empty()) {
        const char *programFiles = GetProgramFilesPathA();
        return Join(programFiles ? programFiles : "", key);
    }
    // Cuts off the file name: "C:\App\remove.exe" has its last backslash at 6 and gives "C:\App".
    // At position 2, as in "C:\remove.exe", three characters are kept, since "C:" alone would mean
    // the current folder of that drive.
    const size_t cut = uninstaller.rfind('\\');
    return uninstaller.substr(0, cut == 2 ? 3 : cut);
}

std::string GetInstallDir()
{
    // Once filled, the cache answers without the registry, so later steps get the same folder even
    // after the uninstall entry has gone.
    if (installDirCache.empty())
        installDirCache = FindInstallDir(kSetupProductKey);
    return installDirCache;
}

void ClearInstallDirCache() { installDirCache.clear(); }

DWORD CloseRunningProgram(const char *title, int first, int count)
{
    return CloseRunningProgramWithin(title, first, count, INFINITE);
}

DWORD CloseRunningProgramWithin(const char *title, int first, int count, DWORD limitMs)
{
    const DWORD start = ::GetTickCount();
    for (int i = 0;;) {
        if (SetupCancelFlag)
            return ERROR_CANCELLED;
        // The unsigned difference stays right when the tick counter wraps to 0.
        const DWORD spent = ::GetTickCount() - start;
        // INFINITE is passed on as 0, so a used-up limit has to become 1 to stay distinct from it.
        // With limitMs 5000, 1200 ms spent leave 3800 and 5000 ms spent give 1.
        const UINT sendLimit = limitMs == INFINITE ? 0 : spent < limitMs ? limitMs - spent : 1;
        if (CloseProgramWindowWithin(title, sendLimit)) {
            SetProgress(first + count);
            return 0;
        }
        if (limitMs != INFINITE && ::GetTickCount() - start >= limitMs) {
            // It may have gone during the last wait.
            if (::FindWindowA("TApplication", title))
                return ERROR_TIMEOUT;
            SetProgress(first + count);
            return 0;
        }
        // With first 10 and count 3, failed attempts report 10, 11, 12, 13 and then 13 again, so a
        // long wait never passes the value that success reports.
        SetProgress(first + i);
        if (i < count)
            ++i;
    }
}

DWORD RemoveRunValue(const char *name, int progress)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    DeleteRunEntries(name);
    SetProgress(progress);
    return 0;
}

DWORD ExtractResourceFile(const char *path, int resourceId, int progress)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    return Reported(ExtractBinaryResource(path, resourceId), progress);
}

DWORD DeleteInstalledFile(const char *folder, const char *name, int progress)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    // The joined path is a temporary that lives until the whole call has ended, so its c_str()
    // stays valid.
    return Reported(DeleteFileForcedA(Join(folder, name).c_str()), progress);
}

DWORD DeleteMainProgram(int progress)
{
    return DeleteInstalledFile(GetInstallDir().c_str(), kMainProgramFile, progress);
}

DWORD DeleteUninstaller(int progress)
{
    return DeleteInstalledFile(GetInstallDir().c_str(), kUninstallerFile, progress);
}

DWORD CreateDesktopShortcut(const char *name, const char *target, int progress)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    const char *desktop = GetDesktopPathA();
    // Creating needs the folder, so an unknown desktop is an error here, while the deleting steps
    // count it as success.
    if (!desktop)
        return ERROR_PATH_NOT_FOUND;
    const std::string folder(desktop);
    return Reported(CreateShortcut(target, name, folder.c_str()), progress);
}

DWORD CreateProgramsShortcut(const char *folderName, const char *name, const char *target, int progress)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    const char *programs = GetProgramsFolderPathA();
    if (!programs)
        return ERROR_PATH_NOT_FOUND;
    const std::string folder = Join(programs, folderName);
    return Reported(CreateShortcut(target, name, folder.c_str()), progress);
}

DWORD DeleteDesktopShortcut(const char *name)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    return DeleteLink(LinkIn(GetDesktopPathA(), name));
}

DWORD DeleteStartupShortcut(const char *name)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    return DeleteLink(LinkIn(GetStartupFolderPathA(), name));
}

DWORD DeleteProgramsShortcut(const char *folderName, const char *name)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    const char *programs = GetProgramsFolderPathA();
    // The link is looked for inside the subfolder, not in the Programs folder itself.
    return programs ? DeleteLink(LinkIn(Join(programs, folderName).c_str(), name)) : 0;
}

DWORD RemoveProgramsFolder(const char *folderName)
{
    if (SetupCancelFlag)
        return ERROR_CANCELLED;
    // The result is ignored, so a folder that cannot be removed does not stop the removal.
    if (const char *programs = GetProgramsFolderPathA())
        RemoveDirectoryForcedA(Join(programs, folderName).c_str());
    return 0;
}

// Both links in the Programs subfolder go before the folder, which could not be empty otherwise.
// Each step checks for a cancel itself, so 1223 can come back between any two. With first 40, the
// steps report 40 to 44 and the end 45.
DWORD RemoveShortcuts(int first)
{
    DWORD error = Reported(DeleteDesktopShortcut(kShortcutName), first);
    if (!error)
        error = Reported(DeleteStartupShortcut(kShortcutName), first + 1);
    if (!error)
        error = Reported(DeleteProgramsShortcut(kShortcutName, kShortcutName), first + 2);
    if (!error)
        error = Reported(DeleteProgramsShortcut(kShortcutName, kUninstallShortcutName), first + 3);
    if (!error)
        error = Reported(RemoveProgramsFolder(kShortcutName), first + 4);
    if (!error)
        SetProgress(first + 5);
    return error;
}

DWORD RunLanguageSteps(int first, int count, DWORD (*step)(clMsgObject *, int))
{
    // This call comes before the list is tested, so it runs even without loaded tables. Here and
    // below the step's result is ignored.
    step(nullptr, first);
    if (!LanguageList)
        return 0;
    int i = 0;
    // The next table is read from o after the step has run, so a step must not delete the table it
    // is given. With first 20, count 3 and five tables, the steps get 21, 22, 23, 23, 23.
    for (clZelkObject *o = LanguageList->First(); o; o = o->next) {
        if (i < count)
            ++i;
        step(static_cast<clMsgObject *>(o), first + i);
    }
    SetProgress(first + count);
    return 0;
}
