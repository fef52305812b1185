// The copy run's status record shared by the engine and the progress and result pages: the
// current step and its counters, the current file pair, the run's error, the cancel request
// and the copy clock. One thread; the engine lets the message loop run at every change so
// that timers and the Cancel button stay live.
#pragma once
#include "foundation/errors.h"
#include "app/engine/run/copysteps.h"

#include <windows.h>

#include <cstdint>

struct CopyPair;

// Error number the engine stores when the user cancelled.
constexpr int32_t kCopyCancelledError = kErrorCancelled;

// The one status record (every field reset by ResetCopyStatus).
struct CopyStatusRecord {
    int32_t error;            // Windows error of the run; 0 none
    uint8_t cancelRequested;  // the user asked to cancel
    uint8_t stepChanged;      // step set since the page last drew it (the page clears it)
    CopyStep step;            // current step
    uint64_t stepTotal;       // units of the current step; 0 when it has no count
    uint64_t stepDone;        // units done of the current step
    uint8_t pairChanged;      // currentPair set since the page last drew it (the page clears it)
    CopyPair *currentPair;    // pair being worked on; null none
    uint32_t startTick;       // tick count when the data copying began; 0 before
};
extern CopyStatusRecord CopyStatus;

// error 0, no cancel, step Copy Start (changed), no counts, no pair (changed), clock 0.
void ResetCopyStatus();
// step Copy Start, stepChanged; records nothing and lets no message run.
void SetCopyStartStep();
// Sets step and total (done 0, stepChanged), records the step's start in the event log,
// then lets pending messages run.
void SetCopyStep(CopyStep step, uint64_t total);
// SetCopyStep (Create File(s), total).
void SetCreateFilesStep(uint64_t total);
// Exit Copy with no counts (stepChanged), records it, then lets pending messages run.
void SetExitCopyStep();
// One unit of the current step done, then lets pending messages run when 10 ms have passed
// since they last ran.
void StepDone();
// The pair being worked on (null none; pairChanged), then lets pending messages run when
// 10 ms have passed since they last ran.
void SetCurrentPair(CopyPair *pair);
// Stores the run's error number (0 clears it).
void SetCopyError(int32_t error);
// True when the run has an error.
bool HasCopyError();
// Requests the cancel; it stays requested until the next reset.
void CancelCopyRun();
// Lets pending messages run when 10 ms have passed since they last ran, then answers whether
// the cancel was requested.
bool IsCopyCancelled();
// Lets pending messages run at once (so a Cancel click waiting in the queue is seen before
// the next lock try or dock copy piece), then answers whether the cancel was requested.
bool IsCopyCancelledBeforeDeviceWork();
// error 0 and clock 0 (at the start of Prepare).
void ClearCopyErrorAndClock();
// Starts the copy clock at the current tick count.
void StartCopyClock();
// Seconds since the copy clock started: the tick difference taken modulo 2^32, / 1000. Before
// the clock started (0) this is the time since the system started.
float GetElapsedSeconds();

// Where the tick count comes from (GetTickCount's signature); null restores the system's.
// For tests.
using TickCountSource = DWORD(WINAPI *)();
void SetTickCountSource(TickCountSource source);

// Handles every pending window message and returns, through the installed pump (step changes
// always pump; the per-unit, pair and cancel calls at most every 10 ms): by default a
// Peek/Translate/Dispatch loop that stops at a quit message and posts it again for the
// program's main loop.
void PumpMessages();
// The pump PumpMessages calls (a program installs its window layer's); null restores the
// default loop.
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);
