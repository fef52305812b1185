// Stands in for the main program: its application window ("TApplication", title
// "Zelk Morvantis 2-Bays ") and a main form. Logs "start", every "close" request and "end"
// to the file of its first argument; the second argument says how it answers WM_CLOSE:
// "close" (at once), "refuse:N" (the first N requests, then close), "hang" (never takes a
// message after start). Started without arguments (as a setup program starts the main
// program) it appends "started <its own path> dir=<current folder>" to the file named by
// MORVANTIS_STUB_LOG, when set, and ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "classlib/classlib.h"

namespace {

std::string logPath;

void Log(const char *line)
{
    if (FILE *f = fopen(logPath.c_str(), "a")) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (__argc < 2) {
        char log[MAX_PATH], self[MAX_PATH] = {}, folder[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableA("MORVANTIS_STUB_LOG", log, sizeof log);
        GetModuleFileNameA(nullptr, self, sizeof self);
        GetCurrentDirectoryA(sizeof folder, folder);
        if (n > 0 && n < sizeof log) {
            logPath = log;
            Log((std::string("started ") + self + " dir=" + folder).c_str());
        }
        return 0;
    }
    if (__argc < 3)
        return 2;
    logPath = __argv[1];
    const std::string mode = __argv[2];
    int refusals = mode.rfind("refuse:", 0) == 0 ? atoi(mode.c_str() + 7) : 0;
    TApplication app;
    app.SetTitle(L"Zelk Morvantis 2-Bays ");
    TForm *form = nullptr;
    app.CreateForm(form);
    form->SetBounds(10, 10, 200, 100);
    form->OnCloseQuery = [&](TObject *, bool &canClose) {
        Log("close");
        if (refusals > 0) {
            --refusals;
            canClose = false;
        }
    };
    Log("start");
    if (mode == "hang") {
        for (;;)
            Sleep(1000);
    }
    app.Run();
    Log("end");
    return 0;
}
