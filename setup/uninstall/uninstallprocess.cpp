#include "setup/uninstall/uninstallprocess.h"

#include <cstdlib>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "setup/common/productregistry.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupcancel.h"
#include "setup/common/setupfiles.h"
#include "setup/common/setupfolders.h"
#include "setup/common/setupnames.h"
#include "setup/common/setupshell.h"
#include "setup/common/setupsteps.h"

namespace {

// The steps that can end the removal, in order; the first error is returned.
DWORD RemoveProgramAndShortcuts()
{
    DWORD error = CloseRunningProgram(kMainProgramTitle, 0, 5);
    if (!error)
        error = RemoveRunValue(kRunValueName, 30);
    if (!error)
        error = RemoveShortcuts(40);
    if (!error)
        error = DeleteMainProgram(50);
    if (!error)
        error = UninstallLanguageSteps(60, 3);
    return error;
}

// Removes a heap path's file or (empty) folder, then frees it; a null path (the data folder
// cannot be resolved) removes nothing.
void RemoveAndFree(char *path, DWORD (*remove)(const char *))
{
    if (!path)
        return;
    remove(path);
    free(path);
}

// The settings file and the data folders; what cannot be removed stays.
void RemoveSettingsAndData()
{
    SetProgress(85);
    RemoveAndFree(SettingsFileName(), DeleteFileForcedA);
    SetProgress(90);
    RemoveAndFree(DataSubFolderPath(kProductIdentifier), RemoveDirectoryForcedA);
    SetProgress(91);
    RemoveAndFree(DataFolderPath(), RemoveDirectoryForcedA);
    SetProgress(92);
}

}  // namespace

DWORD UninstallLanguageStep(clMsgObject *, int progress)
{
    SetProgress(progress);
    return 0;
}

DWORD UninstallLanguageSteps(int first, int count)
{
    return RunLanguageSteps(first, count, &UninstallLanguageStep);
}

void RequestUninstallCancel() { RequestSetupCancel(); }

DWORD RemoveInstallation()
{
    BeginSetupSteps();
    const DWORD error = RemoveProgramAndShortcuts();
    if (error) {
        EndSetupSteps();
        return error;
    }
    DeleteProductRegistryKey(kSetupProductKey);
    SetProgress(70);
    DeleteUninstallKey(kSetupProductKey);
    SetProgress(80);
    RemoveSettingsAndData();
    if (const wchar_t *desktop = GetDesktopPathW())
        NotifyFolderUpdated(desktop);
    SetProgress(95);
    EndSetupSteps();
    return 0;
}
