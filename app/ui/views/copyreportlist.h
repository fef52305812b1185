// The copy event list under the progress and result pages. Stand-in until the list is built.
#pragma once

// Creates the list on the main form (hidden); false when it cannot be made.
bool CreateCopyReportList();
// Adds the events logged since the last call as rows.
void ShowNewCopyEvents();
