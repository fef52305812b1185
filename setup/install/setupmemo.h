// The wizard's text box: the licence agreement's read-only memo.
#pragma once
#include "setup/common/wizardframe.h"

// A hidden read-only multi-line memo owned by and placed on the frame's form, client width
// - 16 wide, anchored on all four sides; null when it cannot be made.
TMemo *CreateSetupMemo(SetupFrame *frame);
