// Shell shortcuts, the shell refresh of a folder and the Windows 8 test of the setup programs.
#pragma once
#include <windows.h>

// Creates or replaces the shortcut file linkPath: target, working folder and arguments as
// given, normal window, the target's first icon. S_OK (0) or the HRESULT of the call that
// failed. Initialises and ends COM on the calling thread around the work.
HRESULT CreateShellLinkA(const wchar_t *linkPath, const char *target, const char *workingFolder,
                         const char *arguments);
// Tells the shell that the folder's contents changed (without waiting for the shell).
void NotifyFolderUpdated(const wchar_t *folder);
// True on Windows 8, Server 2012, 8.1, Server 2012 R2, 10 and Server 2016.
bool IsWindows8OrLater();
