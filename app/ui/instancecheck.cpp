/*
 * Finds another copy by application window class and title; this process takes the title only
 * after an unsuccessful search.
 */
#include "app/ui/instancecheck.h"
#include "classlib/classlib.h"

const wchar_t kApplicationTitle[] = L"Zelk Morvantis 2-Bays ";

bool CheckRunningInstance()
{
    HWND own = Application ? Application->Handle() : nullptr;
    HWND found = nullptr;
    // Passing the last match back continues the search behind it, so skipping our own window
    // cannot loop.
    while ((found = FindWindowExW(nullptr, found, L"TApplication", kApplicationTitle)) != nullptr) {
        if (found == own)
            continue;
        if (IsIconic(found))
            ShowWindow(found, SW_RESTORE);
        SetForegroundWindow(found);
        return true;
    }
    return false;
}

bool StartApplicationInstance()
{
    if (CheckRunningInstance())
        return true;
    Application->SetTitle(kApplicationTitle);
    return false;
}
