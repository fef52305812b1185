// The main window's pages and the work that leads from the dock choice to the first page.
#pragma once

class clCustomPage;

// The three pages, created in this order by CreateMainPages and owned by MainPageList.
extern clCustomPage *SelectorPage;
extern clCustomPage *ProgressPage;
extern clCustomPage *ResultPage;

bool CreateSelectorPage();
bool CreateProgressPage();
bool CreateResultPage();
// The three above in order; the first failure stops with false.
bool CreateMainPages();
// Bottom line shown, the page made current (the selector then takes its views' events).
void ShowSelectorPage();
// Bottom line shown, the progress page made current; the result of the copy run it starts.
bool ShowProgressPage();
bool ShowResultPage();
// Lays the current page out after a size change.
void RelayoutCurrentPage();
// Caption "Zelk Morvantis", the Select Disk list filled, then StartDockWork; false ends the
// program.
bool BeginWork();
// The dock chosen and opened, the close question hooked, the selector page shown with the
// bays' drive roots; false when there is no dock or no choice.
bool StartDockWork();
