// The copy event list: one row per event of the copy event log (time, event, reason), below
// the progress and result pages. Rows are added by the UI timer as events arrive and built
// again from the log when the language changes.
#pragma once
#include "classlib/comctrls.h"

class TForm;
struct CopyEvent;

// The list control (no behaviour of its own).
class TclCopyReport : public TListView {
public:
    explicit TclCopyReport(TComponent *owner) : TListView(owner) {}
};

// Builds the list on the main page list's form, or on the window given (hidden, report style
// with the Time, Event and Reason columns), and the report path buffer; false when either
// cannot be had. Called once.
bool CreateCopyReportList();
bool CreateCopyReportList(TForm *mainWindow);
// The list; null before CreateCopyReportList.
TclCopyReport *CopyReportList();
// Forgets the list (the main window owns and frees it). For the program's end and tests.
void ForgetCopyReportList();

void ShowReportList();
void HideReportList();
// Removes every row.
void ClearReportList();
// Column captions in the current language, then every row built again from the log.
void UpdateReportTexts();
// Adds the rows of the events not shown yet; nothing while the list is missing or hidden.
void ShowNewCopyEvents();
// A new row of the event's texts, scrolled into view.
void AddReportRow(const CopyEvent *event);
