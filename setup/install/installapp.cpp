#include "setup/install/installapp.h"

#include <string>

#include "classlib/classlib.h"
#include "foundation/language.h"
#include "foundation/osversion.h"
#include "setup/install/forminstall.h"
#include "setup/install/installprocess.h"

const wchar_t kInstallerTitle[] = L"Morvantis Install";

namespace {

std::string savedCommandLine;
bool silent = false;
bool endNow = false;
DWORD silentResult = 0;

}  // namespace

bool IsSilentCommandLine(const char *commandLine)
{
    return commandLine && _stricmp(commandLine, "/silent") == 0;
}

void ParseSilentOption() { silent = IsSilentCommandLine(savedCommandLine.c_str()); }

bool IsSilentInstall() { return silent; }

bool ActivateRunningInstaller()
{
    if (HWND running = ::FindWindowW(L"TApplication", kInstallerTitle)) {
        if (::IsIconic(running))
            ::ShowWindow(running, SW_RESTORE);
        ::SetForegroundWindow(running);
        return true;
    }
    if (Application)
        Application->SetTitle(kInstallerTitle);
    return false;
}

void InitInstallApp(const wchar_t *commandLine)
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
    ParseSilentOption();
    endNow = ActivateRunningInstaller();
    if (endNow && silent)
        silentResult = kInstallerBusy;
}

bool RunSilentInstall()
{
    LoadLanguages();
    if (!IsSupportedPlatform()) {
        silentResult = ERROR_NOT_SUPPORTED;
        return false;
    }
    silentResult = InstallProduct(true, kSilentCloseLimitMs);
    return silentResult == 0;
}

int InstallExitCode() { return silent ? static_cast<int>(silentResult) : 0; }

bool InstallerShouldEnd() { return endNow; }
