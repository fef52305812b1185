// The "/Close" wait of the uninstaller that its removal batch file starts: it returns only
// when the uninstaller that started the batch has ended, so that the batch can delete that
// program's file and folder.
#pragma once
#include <windows.h>

// Pause between two checks.
constexpr DWORD kCloseWaitPollMs = 100;

// The uninstaller that started this process through the batch's command interpreter: the
// nearest of up to four ancestors whose program file has this program's file name, each
// created before its child (so that a reused process id is never taken). A handle that can
// be waited on (its process id in *pid, which may be null), or null when there is none.
HANDLE OpenStartingUninstaller(DWORD *pid);
// Waits, checking every kCloseWaitPollMs, until no application window titled "Morvantis
// Uninstall" is left and every process that showed one, and the starting uninstaller, has
// ended.
void WaitUntilUninstallerGone();
