/*
 * Decides at startup whether this instance ends without a window, and keeps the answer in endNow
 * for UninstallerShouldEnd.
 */
#include "setup/uninstall/uninstallapp.h"

#include <cstring>
#include <string>

#include "setup/common/setupapp.h"
#include "setup/uninstall/closewait.h"

const wchar_t kUninstallerTitle[] = L"Morvantis Uninstall";

namespace {

std::string savedCommandLine;
bool endNow = false;

}  // namespace

bool IsCloseWaitCommandLine(const char *commandLine)
{
    return commandLine && strcmp(commandLine, "/Close") == 0;
}

bool WaitForUninstallerExit()
{
    if (!IsCloseWaitCommandLine(savedCommandLine.c_str()))
        return false;
    WaitUntilUninstallerGone();
    endNow = true;
    return true;
}

bool ActivateRunningUninstaller() { return ActivateRunningSetup(kUninstallerTitle); }

void InitUninstallApp(const wchar_t *commandLine)
{
    savedCommandLine = AnsiCommandLine(commandLine);
    endNow = false;
    // The wait must come before the single-instance rule: that rule would end this instance while
    // the other uninstaller still runs, and the batch file would go on to its deletions too early.
    if (WaitForUninstallerExit())
        return;
    endNow = ActivateRunningUninstaller();
}

bool UninstallerShouldEnd() { return endNow; }
