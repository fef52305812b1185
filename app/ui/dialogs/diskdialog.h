// The Select Disk dialog: the docks that no other running copy serves, one line each; the
// user's choice is opened as the dock.
#pragma once
#include <string>

class clDisk;
struct SelectorDialog;

// The dialog's record and window; false when either cannot be made.
bool CreateDiskDialog();
SelectorDialog *DiskDialog();
// OK and Cancel call the main page list's handlers.
void SetDiskDialogHandlers();
// Fills the list for the start-up; false without a disk list, when the other windows could
// not be asked, or when an older copy still chooses its dock (that copy is brought forward).
bool SelectDisk();
bool FillDiskDialog();
// "name - size" or "name - size (letters)".
std::string FormatDockDiskLine(clDisk *disk);
void AddDiskDialogLine(clDisk *disk, const std::string &text);
bool DiskDialogIsEmpty();
// The one line's disk without the dialog, else the user's choice from the modal dialog;
// null for no line, Cancel or no choice.
clDisk *ChooseDisk();
// ChooseDisk and OpenDock on the result; false when nothing was chosen.
bool OpenChosenDisk();
void DiskDialogOk();
void DiskDialogCancel();
void ApplyDiskDialogLanguage();
void PreselectDiskDialogLine();
