/*
 * Lets a test read the progress bar's position over the test channel and keep the process running
 * after its windows are gone.
 */
#include "setup/uninstall/testbuild/uninstalltestsupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "classlib/classlib.h"
#include "classlib/testchannel/testchannel.h"
#include "foundation/ui/testchannel/uidescribers.h"
#include "setup/common/progressbar.h"

namespace {

void Describe(TComponent *c, std::string &fields, std::string &)
{
    if (auto *bar = dynamic_cast<TclStdProgressBar *>(c)) {
        char position[32];
        snprintf(position, sizeof position, "%.2f", bar->GetPosition());
        // A finished bar adds a tab and position=100.00; other components add nothing.
        fields += std::string("\tposition=") + position;
    }
}

}  // namespace

void InstallUninstallerTestSupport()
{
    InstallTestChannel();
    RegisterCustomControlDescribers();
    RegisterTestDescriber(Describe);
}

void LingerAfterWindowsForTests()
{
    char value[32] = {};
    const DWORD n = GetEnvironmentVariableA("MORVANTIS_TEST_LINGER_MS", value, sizeof value);
    // A value too long for the buffer returns the size it needs, so it is ignored like an unset
    // one.
    if (n > 0 && n < sizeof value)
        Sleep(static_cast<DWORD>(strtoul(value, nullptr, 10)));
}
