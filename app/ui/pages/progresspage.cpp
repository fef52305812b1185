#include "app/ui/pages/progresspage.h"

bool StartCopyRun() { return false; }
void UpdateCopyProgress() {}
void ResizeProgressPage() {}
