// The cancel request of a setup program's running sequence: set by Cancel (or by closing the
// window) while the sequence runs, tested by every cancellable step at its start.
#pragma once

// Set when the user asked to cancel; cleared when a sequence starts.
extern bool SetupCancelFlag;

// A sequence starts: clears the flag and marks the steps as running.
void BeginSetupSteps();
// The sequence ended (also after a failure or a cancel).
void EndSetupSteps();
// True between BeginSetupSteps and EndSetupSteps.
bool SetupStepsRunning();
// Sets the flag; the running step finishes and the next one returns 1223.
void RequestSetupCancel();
