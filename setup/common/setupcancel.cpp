/*
 * Cancelling is cooperative: a request only sets a flag, which the steps must test themselves.
 */
#include "setup/common/setupcancel.h"

bool SetupCancelFlag = false;

namespace {

bool running = false;

}  // namespace

void BeginSetupSteps()
{
    SetupCancelFlag = false;
    running = true;
}

void EndSetupSteps() { running = false; }

bool SetupStepsRunning() { return running; }

void RequestSetupCancel() { SetupCancelFlag = true; }
