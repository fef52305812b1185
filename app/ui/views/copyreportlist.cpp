#include "app/ui/views/copyreportlist.h"

bool CreateCopyReportList() { return true; }
void ShowNewCopyEvents() {}
