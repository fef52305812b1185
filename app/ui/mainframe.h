// The main window's frame: black outline, accent header with logo, title, banner and version,
// the five caption buttons, the move area, the resize grip, the bottom line and the page
// labels; laid out for the current reading order; maximise and restore.
#pragma once

class clMainPageList;

// Builds the frame on the main form and the two list dialogs; false when a part cannot be made.
bool BuildMainWindow(clMainPageList *list);
bool CreateHeaderBand(clMainPageList *list);
bool CreateHeaderControls(clMainPageList *list);
bool CreateCaptionButtons(clMainPageList *list);
bool SetUpLanguageDialog();
bool SetUpDiskDialog();
bool SetUpMainDialogs();
// Charset, font, reading order and button hints of the current language.
void ApplyMainWindowLanguage(clMainPageList *list);
// Grip, header, caption buttons.
void LayoutMainWindow(clMainPageList *list);
void LayoutHeader(clMainPageList *list);
void LayoutCaptionButtons(clMainPageList *list);
void MaximizeMainWindow(clMainPageList *list);
void RestoreMainWindow(clMainPageList *list);
// The current page laid out again after a size change.
void ResizeMainWindow();
// The system locale's Middle-East flag: set while a right-to-left language is current.
bool MiddleEastLocale();
