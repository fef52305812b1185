/*
 * Start-up helpers of a setup program: one turns the command line into 8-bit text, the other looks
 * for a running instance by window class and title.
 */
#include "setup/common/setupapp.h"

std::string AnsiCommandLine(const wchar_t *commandLine)
{
    std::string out;
    if (commandLine && commandLine[0]) {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            out.assign(static_cast<size_t>(n), '\0');
            ::WideCharToMultiByte(CP_ACP, 0, commandLine, -1, out.data(), n, nullptr, nullptr);
            // The length n includes the terminator, which is cut off again: "ab" gives n = 3 and a
            // string of 2.
            out.resize(static_cast<size_t>(n - 1));
        }
    }
    return out;
}

bool ActivateRunningSetup(const wchar_t *title)
{
    if (HWND running = ::FindWindowW(L"TApplication", title)) {
        if (::IsIconic(running))
            ::ShowWindow(running, SW_RESTORE);
        ::SetForegroundWindow(running);
        return true;
    }
    if (Application)
        Application->SetTitle(title);
    return false;
}
