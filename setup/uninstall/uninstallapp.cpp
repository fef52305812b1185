#include "setup/uninstall/uninstallapp.h"

#include <cstring>
#include <string>

#include "classlib/classlib.h"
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

bool ActivateRunningUninstaller()
{
    if (HWND running = ::FindWindowW(L"TApplication", kUninstallerTitle)) {
        if (::IsIconic(running))
            ::ShowWindow(running, SW_RESTORE);
        ::SetForegroundWindow(running);
        return true;
    }
    if (Application)
        Application->SetTitle(kUninstallerTitle);
    return false;
}

void InitUninstallApp(const wchar_t *commandLine)
{
    savedCommandLine.clear();
    if (commandLine && commandLine[0]) {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            savedCommandLine.assign(static_cast<size_t>(n), '\0');
            ::WideCharToMultiByte(CP_ACP, 0, commandLine, -1, savedCommandLine.data(), n, nullptr, nullptr);
            savedCommandLine.resize(static_cast<size_t>(n - 1));
        }
    }
    endNow = false;
    if (WaitForUninstallerExit())
        return;
    endNow = ActivateRunningUninstaller();
}

bool UninstallerShouldEnd() { return endNow; }
