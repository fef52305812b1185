// Helpers of the window tests: an application per test, a watchdog that ends a hung
// process, real mouse messages and pixels read from a host's paint routine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <process.h>
#include <memory>
#include <vector>
#include "classlib/classlib.h"

namespace windowtest {

// Without a window manager (Xvfb) Wine waits for state changes of managed windows on every
// show and hide; the test programs ask for unmanaged windows. Runs before main, ahead of
// the display driver's start, so it applies to this process.
inline bool UseUnmanagedWindows()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + name + L"\\X11 Driver";
    HKEY h;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegSetValueExW(h, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"N"), 4);
    RegCloseKey(h);
    return true;
}
inline const bool kUnmanagedWindows = UseUnmanagedWindows();

inline unsigned __stdcall WatchdogThread(void *arg)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg)) * 1000);
    fprintf(stderr, "watchdog: test hung, ending the process\n");
    fflush(stderr);
    ExitProcess(3);
    return 0;
}

// Ends the process when a test hangs (for example on a modal box nobody answers).
inline void StartWatchdog(unsigned seconds)
{
    static bool started = false;
    if (started)
        return;
    started = true;
    _beginthreadex(nullptr, 0, WatchdogThread, reinterpret_cast<void *>(static_cast<uintptr_t>(seconds)), 0,
                   nullptr);
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartWatchdog(90);
        app = new TApplication();
        app->OnException = [this](const std::wstring &text) { exceptions.push_back(text); };
    }
    void TearDown() override
    {
        delete app;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    }
    TApplication *app = nullptr;
    std::vector<std::wstring> exceptions;
};

// Pumps messages for about ms milliseconds.
inline void Pump(TApplication *app, int ms)
{
    DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<int>(end - GetTickCount()) > 0) {
        app->ProcessMessages();
        Sleep(5);
    }
}

inline LPARAM Pos(int x, int y) { return MAKELPARAM(x, y); }

inline void Move(TWinControl *host, int x, int y, WPARAM keys = 0)
{
    SendMessageW(host->Handle(), WM_MOUSEMOVE, keys, Pos(x, y));
}
inline void Down(TWinControl *host, int x, int y)
{
    SendMessageW(host->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Pos(x, y));
}
inline void Up(TWinControl *host, int x, int y) { SendMessageW(host->Handle(), WM_LBUTTONUP, 0, Pos(x, y)); }
inline void Click(TWinControl *host, int x, int y)
{
    Move(host, x, y);
    Down(host, x, y);
    Up(host, x, y);
}

// The host painted by its paint routine into a 32-bit bitmap.
class Snapshot {
public:
    explicit Snapshot(TWinControl *host) : w_(host->ClientWidth()), h_(host->ClientHeight())
    {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w_;
        bi.bmiHeader.biHeight = -h_;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void **>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bmp_);
        host->PaintTo(dc_);
        GdiFlush();
    }
    ~Snapshot()
    {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    // 0x00BBGGRR colour at (x, y).
    TColor At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return 0xFFFFFFFF;
        uint32_t p = bits_[y * w_ + x];
        return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
    // Number of pixels of the colour inside the rectangle.
    int Count(const RECT &r, TColor c) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += At(x, y) == c;
        return n;
    }
    // Writes the snapshot as a 24-bit bitmap file.
    bool Save(const wchar_t *path) const
    {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        int stride = (w_ * 3 + 3) & ~3;
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * h_, 0);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                uint32_t p = bits_[y * w_ + x];
                uint8_t *d = &rows[static_cast<size_t>(h_ - 1 - y) * stride + x * 3];
                d[0] = p & 0xFF;
                d[1] = (p >> 8) & 0xFF;
                d[2] = (p >> 16) & 0xFF;
            }
        BITMAPFILEHEADER fh = {};
        BITMAPINFOHEADER ih = {};
        ih.biSize = sizeof(ih);
        ih.biWidth = w_;
        ih.biHeight = h_;
        ih.biPlanes = 1;
        ih.biBitCount = 24;
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof(fh) + sizeof(ih);
        fh.bfSize = fh.bfOffBits + static_cast<DWORD>(rows.size());
        DWORD n;
        WriteFile(f, &fh, sizeof(fh), &n, nullptr);
        WriteFile(f, &ih, sizeof(ih), &n, nullptr);
        WriteFile(f, rows.data(), static_cast<DWORD>(rows.size()), &n, nullptr);
        CloseHandle(f);
        return true;
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
    uint32_t *bits_ = nullptr;
};

}  // namespace windowtest
