// The copy progress page: the second page of the main window. Switching to it starts the copy
// run; while the run goes the UI timer shows the step, counters, the file being handled,
// bytes, percent, the time estimate and the speed chart above the copy event list. It offers
// Cancel and the power-off after the copy, and at the end of the run fills the result page and
// switches to it.
#pragma once
#include <windows.h>

#include <string>

#include "foundation/pagelist.h"

class TForm;
class TLabel;
class TObject;
class TclCheckBox;

class clPageFilesCopyProgress : public clCustomPage {
public:
    // The page's controls go on the main window (their owner and parent): the main page
    // list's form, or the window given.
    clPageFilesCopyProgress() = default;
    explicit clPageFilesCopyProgress(TForm *mainWindow);
    // Builds the labels, Cancel, the power-off option and the speed chart, all hidden; false
    // when one cannot be made.
    bool Create() override;
    // Status reset; title, percent and counter emptied and shown; Cancel shown disabled; the
    // option shown unchecked; the path, bytes and estimate lines hidden.
    void Show() override;
    // Every own control hidden; the speed chart and the event list stay for the result page.
    void Hide() override;
    // Fonts and texts of the current language, the event list's columns, then the layout.
    void UpdateTexts() override;
    // Cancel's click.
    void CancelClick(TObject *sender);

private:
    TForm *window_ = nullptr;
};

// What the page needs of the main window beyond its controls: clearing both bays' tree and
// list items and unhooking their view events, and the switch to the result page. By default
// the main program's own; tests put theirs. A null entry does nothing.
struct ProgressPageLinks {
    void (*clearBayViews)() = nullptr;
    bool (*showResultPage)() = nullptr;
};
void SetProgressPageLinks(const ProgressPageLinks &links);
// The main program's links.
ProgressPageLinks MainWindowProgressLinks();

// How the computer is switched off (ExitWindowsEx's signature); null restores the system's.
using ExitWindowsCall = BOOL(WINAPI *)(UINT flags, DWORD reason);
void SetExitWindowsCall(ExitWindowsCall call);

// Called by the main window after the switch to the page: prepares the display and runs the
// whole copy; returns the run's result. The end of the run is shown by the first timer tick
// after the run returned.
bool StartCopyRun();
// Whether the copy run is on the stack (StartCopyRun has not returned).
bool CopyRunOnStack();
// Every tick of the UI timer: updates the page for the current step. While the run is on the
// stack it only draws; afterwards a failed step is recorded and ends in Exit Copy, and Exit
// Copy finishes the run.
void UpdateCopyProgress();
// End of the run: result numbers, the result page, the engine's end of the run; with the
// power-off option the report on the desktop, the release, the power-off and a posted close.
void FinishCopyRun();
// Asks "Do you want to cancel ?"; Yes requests the cancel.
void CancelCopyClick();
// The main window's resize while the page is current.
void ResizeProgressPage();
// The failed step becomes the result and a step-result event goes into the log.
void RecordFailedStep();
// The About and Remaining values of the elapsed seconds and the percent done.
void ShowTimeEstimate(float elapsed, float percent);
// " %i hour(s) " " %i minute(s) " " %i second(s)" of the non-zero parts of the whole seconds;
// empty for less than one second.
std::wstring DurationText(float seconds);
// Sets the label's text to DurationText (seconds).
void FormatDurationText(TLabel *label, float seconds);
// The power-off option (null before Create).
TclCheckBox *ShutdownOption();
