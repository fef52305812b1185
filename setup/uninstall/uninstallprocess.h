// The removal: closes a running main program and removes the autostart values, the
// shortcuts, the main program, the product's registry entries, the settings file and the
// data folders. The uninstaller's own file and the install folder are left to the removal
// batch file. Results are Windows error numbers, 0 for success, 1223 when cancelled.
#pragma once
#include <windows.h>

class clMsgObject;

// The whole removal, reporting its progress (SetProgress). The steps up to the main
// program's file stop it at their first error; from the registry keys on nothing fails and
// the cancel request is no longer tested. Data folders are removed only when empty, and
// only when the all-users application data folder can be resolved.
DWORD RemoveInstallation();
// RunLanguageSteps with UninstallLanguageStep: first, then first + 1 ... for each loaded
// language table (at most count), then first + count (without loaded tables only first); 0.
DWORD UninstallLanguageSteps(int first, int count);
// Reports the progress value; 0.
DWORD UninstallLanguageStep(clMsgObject *table, int progress);
// Cancel of the running removal (the progress page's Cancel button).
void RequestUninstallCancel();
