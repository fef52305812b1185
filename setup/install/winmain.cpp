// Entry of the installer. Built twice: Install.exe, which carries the shipped programs, and
// a test build that carries a stand-in main program and answers the test channel.
#include <windows.h>

#include "foundation/devicebinding.h"
#include "setup/common/setupapp.h"
#include "setup/install/forminstall.h"
#include "setup/install/installapp.h"
#ifdef MORVANTIS_INSTALL_TEST_BUILD
#include "setup/install/testbuild/installtestsupport.h"
#endif

int InstallWinMain(const wchar_t *commandLine)
{
    try {
        TApplication application;
#ifdef MORVANTIS_INSTALL_TEST_BUILD
        InstallInstallerTestSupport();
#endif
        InitInstallApp(commandLine);
        if (InstallerShouldEnd())
            return InstallExitCode();
        RunSetupForm<TFormInstall>(application);
    } catch (...) {}
    return InstallExitCode();
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    HardenDllSearch();
    return InstallWinMain(commandLine);
}
