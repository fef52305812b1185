#include "setup/common/programwindow.h"

#include "classlib/classlib.h"

namespace {

const UINT kSendFlags = SMTO_NORMAL | SMTO_ABORTIFHUNG;
// How long WM_CLOSE waits for a program that still takes messages: long enough for the
// user to answer its quit question.
const UINT kCloseTimeoutMs = 5 * 60 * 1000;

}  // namespace

bool CloseProgramWindow(const char *title) { return CloseProgramWindowWithin(title, 0); }

bool CloseProgramWindowWithin(const char *title, UINT sendTimeoutMs)
{
    HWND window = ::FindWindowA("TApplication", title);
    if (!window)
        return true;
    DWORD_PTR answer = 0;
    if (::IsIconic(window))
        ::SendMessageTimeoutA(window, WM_SYSCOMMAND, SC_RESTORE, 0, kSendFlags, 5000, &answer);
    ::SendMessageTimeoutA(window, WM_CLOSE, 0, 0, kSendFlags, sendTimeoutMs ? sendTimeoutMs : kCloseTimeoutMs,
                          &answer);
    for (int i = 0; i < 20; ++i) {
        if (Application)
            Application->ProcessMessages();
        ::Sleep(50);
    }
    return false;
}
