// Entry of the uninstaller. Built twice: Uninstall.exe, the shipped program, and a test build
// that answers the test channel.
#include <windows.h>

#include "foundation/devicebinding.h"
#include "setup/common/setupapp.h"
#include "setup/uninstall/formuninstall.h"
#include "setup/uninstall/uninstallapp.h"
#ifdef MORVANTIS_UNINSTALL_TEST_BUILD
#include "setup/uninstall/testbuild/uninstalltestsupport.h"
#endif

int UninstallWinMain(const wchar_t *commandLine)
{
    try {
        TApplication application;
#ifdef MORVANTIS_UNINSTALL_TEST_BUILD
        InstallUninstallerTestSupport();
#endif
        InitUninstallApp(commandLine);
        if (UninstallerShouldEnd())
            return 0;
        RunSetupForm<TFormUninstall>(application);
    } catch (...) {}
#ifdef MORVANTIS_UNINSTALL_TEST_BUILD
    LingerAfterWindowsForTests();
#endif
    return 0;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    HardenDllSearch();
    return UninstallWinMain(commandLine);
}
