// The copy progress page (the second page). Stand-in until the page itself is built: it
// starts no run.
#pragma once
#include "foundation/pagelist.h"

class clPageFilesCopyProgress : public clCustomPage {};

// Prepares the display and runs the copy; false here (no run is started).
bool StartCopyRun();
// The page's share of each UI timer tick.
void UpdateCopyProgress();
// Lays the page out after a size change.
void ResizeProgressPage();
