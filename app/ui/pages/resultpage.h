// The copy result page: the third page of the main window. Shows whether the run completed or
// which step failed, the files and bytes to copy and copied, keeps the speed chart and the
// copy event list of the run in view, and offers Save Result (the report file) and Close (back
// to the copy plan selector). Also the report's automatic save before a power-off.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pagelist.h"

class TForm;
class TObject;
class TSaveDialog;

class clPageFilesCopyResult : public clCustomPage {
public:
    // The page's controls and its save dialog go on the main window: the main page list's
    // form, or the window given.
    clPageFilesCopyResult() = default;
    explicit clPageFilesCopyResult(TForm *mainWindow);
    // Five labels, Close, Save Result and the save dialog, all hidden; false when one cannot
    // be made.
    bool Create() override;
    // Labels and buttons shown, the buttons disabled until EnableResultButtons.
    void Show() override;
    void Hide() override;
    // Fonts and texts of the current language, the event list's columns, then the layout.
    void UpdateTexts() override;
    void SaveClick(TObject *sender);
    void CloseClick(TObject *sender);

private:
    TForm *window_ = nullptr;
};

// What the page needs of the main window: the switch back to the selector page and the drive
// roots of both bays built again. By default the main program's own; tests put theirs. A null
// entry does nothing.
struct ResultPageLinks {
    void (*showSelectorPage)() = nullptr;
    void (*assignAllDrives)() = nullptr;
};
void SetResultPageLinks(const ResultPageLinks &links);
// The main program's links.
ResultPageLinks MainWindowResultLinks();

// The run's outcome: the failed step (0 completed) and the title text of it.
void SetResultStep(uint32_t step);
// The run's totals now, into the result and the two value labels.
void ShowResultNumbers();
// Close and Save Result enabled (after the engine closed the run).
void EnableResultButtons();
// Save dialog on the desktop with the default name; the report written to the chosen file
// with "Save complete." or "Save failed."; nothing when the dialog is cancelled.
void SaveResultClick();
// Back to the selector page: chart and event list hidden, rows and events cleared, the run's
// records released, the old trees freed, tracking on, the selector page and the drive roots.
void CloseResultClick();
// The main window's resize while the page is current.
void ResizeResultPage();

// The desktop folders the report is saved into, in order of preference: the all users'
// desktop, then the user's own (empty entries left out).
std::vector<std::wstring> ReportDesktopFolders();
// Writes the report as "<folder>\<default report name>.txt" into the first of the folders
// that takes it; false when none does.
bool AutoSaveReportIn(const std::vector<std::wstring> &folders);
// AutoSaveReportIn (ReportDesktopFolders ()); the result is not shown to the user.
bool AutoSaveReport();
// Before a power-off: AutoSaveReport (the file is closed when it returns), then the event list
// and the log cleared, then the run's records released.
void AutoSaveAndRelease();
// The page's save dialog (null before Create).
TSaveDialog *ResultSaveDialog();
