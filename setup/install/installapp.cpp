/*
 * Decides from the command line whether the installer runs silently, and keeps the result for the
 * exit code. InitInstallApp has to run before the others, since it fills the state they read.
 */
#include "setup/install/installapp.h"

#include <string>

#include "setup/common/setupapp.h"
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
    // The whole command line is compared, so "/silent" followed by anything else starts the
    // wizard.
    return commandLine && _stricmp(commandLine, "/silent") == 0;
}

void ParseSilentOption() { silent = IsSilentCommandLine(savedCommandLine.c_str()); }

bool IsSilentInstall() { return silent; }

bool ActivateRunningInstaller() { return ActivateRunningSetup(kInstallerTitle); }

void InitInstallApp(const wchar_t *commandLine)
{
    savedCommandLine = AnsiCommandLine(commandLine);
    ParseSilentOption();
    endNow = ActivateRunningInstaller();
    // Needs the flag that ParseSilentOption has just set; a wizard that finds another installer
    // ends with 0.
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
