// Entry of the main program. Built twice: Morvantis.exe on the system's devices, and the
// simulated-dock build (MORVANTIS_SIM_BUILD) with the simulated dock and the test channel.
#include <windows.h>
#include <exception>
#include "app/ui/formmorvantis.h"
#include "app/ui/instancecheck.h"
#include "foundation/devicebinding.h"
#ifdef MORVANTIS_SIM_BUILD
#include "app/ui/simbuild/simsupport.h"
#endif

namespace {

void RunProgram()
{
    try {
        TApplication application;
#ifdef MORVANTIS_SIM_BUILD
        InstallSimBuildSupport();
#endif
        if (StartApplicationInstance())
            return;
        try {
            application.Initialize();
            TFormMorvantis *form = nullptr;
            application.CreateForm(form);
            application.Run();
        } catch (const std::exception &e) {
            application.ShowException(WidenAnsi(e.what()));
        } catch (...) {
            application.ShowException(L"");
        }
    } catch (...) {}
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    HardenDllSearch();
    InstallDevicePlatform();
    RunProgram();
#ifdef MORVANTIS_SIM_BUILD
    EndSimBuildSupport();
#endif
    return 0;
}
