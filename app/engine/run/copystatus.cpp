/*
 * Holds the run's single status record and keeps the window alive while the engine works on the
 * same thread. Setters store a value and, for the step and the pair, raise a changed flag that
 * tells the pages to redraw. SetCopyStep and SetExitCopyStep pump messages outright, while the
 * unit, pair and ordinary cancel calls pass a 10 ms gate first. A handler run by the pump can set
 * the cancel request, so both cancel tests pump before they read it.
 */
#include "app/engine/run/copystatus.h"

#include "app/engine/run/copyeventlog.h"

CopyStatusRecord CopyStatus = {0, 0, 1, kStepCopyStart, 0, 0, 1, nullptr, 0};

namespace {

TickCountSource tickSource = nullptr;

DWORD CurrentTick() { return tickSource ? tickSource() : GetTickCount(); }

// The window is served at most every 10 ms between step changes: under a slow message
// server a pump at every call costs a good part of a run for nothing a user sees.
constexpr DWORD kPumpIntervalMs = 10;
DWORD lastPumpTick = 0;
bool pumpedOnce = false;

void PumpWhenDue()
{
    // The unsigned difference stays right when the tick count wraps: last 0xFFFFFFFC and now 6
    // give 10, so a pump is due. pumpedOnce covers the first call, when lastPumpTick holds no real
    // time yet.
    if (!pumpedOnce || static_cast<DWORD>(CurrentTick() - lastPumpTick) >= kPumpIntervalMs)
        PumpMessages();
}

}  // namespace

void ResetCopyStatus()
{
    CopyStatus.error = 0;
    CopyStatus.cancelRequested = 0;
    CopyStatus.step = kStepCopyStart;
    CopyStatus.stepChanged = 1;
    CopyStatus.stepTotal = 0;
    CopyStatus.stepDone = 0;
    CopyStatus.currentPair = nullptr;
    CopyStatus.pairChanged = 1;
    CopyStatus.startTick = 0;
}

void SetCopyStartStep()
{
    CopyStatus.step = kStepCopyStart;
    CopyStatus.stepChanged = 1;
}

void SetCopyStep(CopyStep step, uint64_t total)
{
    CopyStatus.stepTotal = total;
    CopyStatus.stepDone = 0;
    CopyStatus.step = step;
    CopyStatus.stepChanged = 1;
    // The record is complete before the event is added and messages run, because a handler called
    // from the pump may read it.
    AddStepEvent(step);
    PumpMessages();
}

void SetCreateFilesStep(uint64_t total) { SetCopyStep(kStepCreateFiles, total); }

void SetExitCopyStep()
{
    CopyStatus.stepTotal = 0;
    CopyStatus.stepDone = 0;
    CopyStatus.step = kStepExitCopy;
    CopyStatus.stepChanged = 1;
    AddStepEvent(kStepExitCopy);
    PumpMessages();
}

void StepDone()
{
    ++CopyStatus.stepDone;
    PumpWhenDue();
}

void SetCurrentPair(CopyPair *pair)
{
    CopyStatus.currentPair = pair;
    CopyStatus.pairChanged = 1;
    PumpWhenDue();
}

void SetCopyError(int32_t error) { CopyStatus.error = error; }

bool HasCopyError() { return CopyStatus.error != 0; }

void CancelCopyRun() { CopyStatus.cancelRequested = 1; }

bool IsCopyCancelled()
{
    PumpWhenDue();
    return CopyStatus.cancelRequested != 0;
}

bool IsCopyCancelledBeforeDeviceWork()
{
    PumpMessages();
    return CopyStatus.cancelRequested != 0;
}

void ClearCopyErrorAndClock()
{
    CopyStatus.error = 0;
    CopyStatus.startTick = 0;
}

void StartCopyClock() { CopyStatus.startTick = CurrentTick(); }

float GetElapsedSeconds()
{
    // A wrap during the run does no harm: start 0xFFFFFC18 and now 1000 give 2000, so 2.0 seconds.
    uint32_t elapsed = static_cast<uint32_t>(CurrentTick()) - CopyStatus.startTick;
    return static_cast<float>(elapsed / 1000.0);
}

void SetTickCountSource(TickCountSource source) { tickSource = source; }

namespace {

void PeekMessageLoop()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Left for the main loop, which ends on it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

MessagePump messagePump = PeekMessageLoop;

}  // namespace

void SetMessagePump(MessagePump pump) { messagePump = pump ? pump : PeekMessageLoop; }

void PumpMessages()
{
    messagePump();
    // Taken after the handlers have run, so the time they need does not count towards the next 10
    // ms.
    lastPumpTick = CurrentTick();
    pumpedOnce = true;
}
