// Timer component: OnTimer every Interval milliseconds while Enabled.
#pragma once
#include <windows.h>
#include "classlib/controls.h"

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent *owner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned ms);
    // Clearing the handler stops the ticks; a tick already queued is then ignored.
    void SetOnTimer(TNotifyEvent handler);
    const TNotifyEvent &OnTimer() const { return onTimer_; }
    // Runs one tick as the system would (used by the dispatcher).
    void Tick();

private:
    void Update();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    UINT_PTR id_ = 0;
};
