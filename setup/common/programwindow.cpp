#include "setup/common/programwindow.h"

#include "classlib/classlib.h"

// Long enough for the user to answer the program's quit question.
DWORD CloseSendTimeoutMs = 5 * 60 * 1000;

namespace {

const UINT kSendFlags = SMTO_NORMAL | SMTO_ABORTIFHUNG;

}  // namespace

bool CloseProgramWindow(const char *title)
{
    HWND window = ::FindWindowA("TApplication", title);
    if (!window)
        return true;
    DWORD_PTR answer = 0;
    if (::IsIconic(window))
        ::SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_RESTORE, 0, kSendFlags, 5000, &answer);
    ::SendMessageTimeoutA(window, WM_CLOSE, 0, 0, kSendFlags, CloseSendTimeoutMs, &answer);
    for (int i = 0; i < 20; ++i) {
        if (Application)
            Application->ProcessMessages();
        ::Sleep(50);
    }
    return false;
}
