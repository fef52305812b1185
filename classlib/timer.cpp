/*
 * Runs all timers through one shared message-only window. Update starts a system timer under a
 * fresh id and enters the object in a map; WM_TIMER brings that id back, the window procedure
 * looks the object up, and Tick calls its handler. The setters and the destructor end in Update,
 * so a change of state reaches the system timer there. A non-zero id_ means that the object is in
 * the map.
 */
#include "classlib/timer.h"
#include <map>

namespace {

std::map<UINT_PTR, TTimer *> &Timers()
{
    static std::map<UINT_PTR, TTimer *> timers;
    return timers;
}

// Starts at 1 because an id_ of 0 means no timer is running. Counting up keeps a late tick of a
// stopped timer from finding a newer one.
UINT_PTR g_nextId = 1;

LRESULT CALLBACK TimerWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        auto it = Timers().find(wp);
        if (it == Timers().end()) {
            KillTimer(hwnd, wp);  // a tick of a timer that was stopped or freed
            return 0;
        }
        // An exception must not unwind through the system's message dispatch, so it is caught
        // here.
        try {
            it->second->Tick();
        } catch (...) {
            HandleCallbackException();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND TimerWindow()
{
    static HWND wnd = nullptr;
    if (!wnd) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TimerWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TTimerWindow";
        RegisterClassExW(&wc);
        wnd = CreateWindowExW(0, L"TTimerWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    }
    return wnd;
}

}  // namespace

TTimer::TTimer(TComponent *owner) : TComponent(owner) {}

TTimer::~TTimer()
{
    enabled_ = false;
    onTimer_ = nullptr;
    Update();
}

void TTimer::SetEnabled(bool v)
{
    if (v == enabled_)
        return;
    enabled_ = v;
    Update();
}

void TTimer::SetInterval(unsigned ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    // Update does nothing for a timer that already runs, so the old one is dropped first to make
    // it start another with the new interval.
    if (id_) {
        UINT_PTR old = id_;
        id_ = 0;
        Timers().erase(old);
        KillTimer(TimerWindow(), old);
    }
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    onTimer_ = std::move(handler);
    Update();
}

void TTimer::Update()
{
    bool run = enabled_ && interval_ > 0 && onTimer_ != nullptr;
    if (!run && id_) {
        Timers().erase(id_);
        KillTimer(TimerWindow(), id_);
        id_ = 0;
    } else if (run && !id_) {
        HWND wnd = TimerWindow();
        if (!wnd)
            return;
        UINT_PTR id = g_nextId++;
        // Registered only on success; after a failure id_ stays 0 and the next Update tries again.
        if (SetTimer(wnd, id, interval_, nullptr)) {
            id_ = id;
            Timers()[id] = this;
        }
    }
}

void TTimer::Tick()
{
    if (!enabled_ || !onTimer_)
        return;
    TNotifyEvent handler = onTimer_;  // the handler may clear or replace itself
    handler(this);
}
