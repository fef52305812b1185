// The wait popup: a small stay-on-top window with an animated image, showing the start-up
// percentage or, while items are added to the plan, the total of their sizes.
#pragma once
#include <cstdint>

struct FileNode;
class TForm;

// Builds the popup (hidden); false when a part cannot be made (nothing is kept then).
bool CreateWaitPopup();
// The popup's form; null before CreateWaitPopup.
TForm *WaitPopupForm();
bool WaitRunning();
// Shown for start-up (percentage, 77 px high) or for adding (size total, 93 px high),
// centred on the main form; the animation starts with the showing.
void ShowStartupWait();
void ShowAddingWait();
void ResetWaitPopup();
// Starts the animation timer (also the popup's OnActivate).
void StartWaitAnimation();
// One 100 ms animation tick; closes the popup once WaitRunning is off.
void WaitPopupTick();
// Ends the wait: the next tick closes the popup, or at once when no tick is pending.
void CloseWaitPopup();
// The percentage as a plain number; lets pending messages run.
void SetWaitPercent(int percent);
// An item that AddToPlan takes: its folder, name and (files) size are noted for the display.
void NoteItemAdding(FileNode *node);
void UpdateWaitInfo();
// The size total noted since the popup was shown.
uint64_t WaitSizeSum();
