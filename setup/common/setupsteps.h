// The steps that the install and removal sequences chain. Each returns 0 or a Windows error
// number and reports its progress value (SetProgress) when it succeeds; a cancellable step
// returns 1223 at once when SetupCancelFlag is set.
#pragma once
#include <windows.h>
#include <string>

class clMsgObject;

// The folder of the registered uninstaller (no trailing backslash but a drive's root's), or
// "<program files>\<key>" when none is registered.
std::string FindInstallDir(const char *key);
// FindInstallDir of the product, found once and kept for the program's life.
std::string GetInstallDir();
// Forgets the kept folder. For tests.
void ClearInstallDirCache();

// Sends WM_CLOSE to the program's window about every second until it is gone (progress
// first + count) or the user cancels (1223); attempt i reports first + i, at most
// first + count.
DWORD CloseRunningProgram(const char *title, int first, int count);
// The same for at most limitMs in all (each WM_CLOSE waits only for what is left): 1460
// when the window is still there after that.
DWORD CloseRunningProgramWithin(const char *title, int first, int count, DWORD limitMs);
// Deletes the autostart values (result ignored).
DWORD RemoveRunValue(const char *name, int progress);
// Writes the program's "BINRES" resource to path.
DWORD ExtractResourceFile(const char *path, int resourceId, int progress);
// Deletes "<folder>\<name>" (a missing file is success).
DWORD DeleteInstalledFile(const char *folder, const char *name, int progress);
DWORD DeleteMainProgram(int progress);
DWORD DeleteUninstaller(int progress);
// The shortcut name.LNK to target on the desktop (all users where there is one).
DWORD CreateDesktopShortcut(const char *name, const char *target, int progress);
// The shortcut name.LNK to target in the subfolder folderName of the Programs menu.
DWORD CreateProgramsShortcut(const char *folderName, const char *name, const char *target, int progress);
// Deletions of name.LNK (a missing one is success); no progress value.
DWORD DeleteDesktopShortcut(const char *name);
DWORD DeleteStartupShortcut(const char *name);
DWORD DeleteProgramsShortcut(const char *folderName, const char *name);
// Removes the Programs subfolder when it is empty; always 0 (unless cancelled).
DWORD RemoveProgramsFolder(const char *folderName);
// The language tables' steps: step(none, first), then for each loaded table in load order
// step(table, first + i) with i growing by one while below count, then progress first +
// count; without loaded tables it ends after the first step. Always 0.
DWORD RunLanguageSteps(int first, int count, DWORD (*step)(clMsgObject *table, int progress));
// Removes the product's desktop, Startup and Programs shortcuts and the Programs folder,
// reporting first to first + 5; the first error ends it.
DWORD RemoveShortcuts(int first);
