// The generic list dialog: accent title bar with a centred title, a list box and the image
// buttons OK and Cancel, shown modally over the main form.
#pragma once
#include "foundation/ui/uifactory.h"

class clDisk;

struct SelectorDialog {
    TForm *form = nullptr;
    TLabel *title = nullptr;
    IconLabel ok;
    IconLabel cancel;
    bool result = false;
    TListBox *list = nullptr;
    clDisk *chosenDisk = nullptr;  // Select Disk only
};

// Every pointer null, result false, both buttons empty.
void InitSelectorDialog(SelectorDialog *dialog);
// Builds the window (300 x 400, stay-on-top, owned by the application); false when a part
// cannot be made. `name` names the form for the test channel.
bool CreateSelectorDialog(SelectorDialog *dialog, const wchar_t *name);
// The dialog's list box (colour 0xDCDCDC, left to right) below the title, at the client size
// the caller set; false when it cannot be made. `list` is the box to place (owned by the form),
// `name` its name for the test channel.
bool AddSelectorDialogList(SelectorDialog *dialog, TListBox *list, const wchar_t *name);
// Fonts, button texts and button placement for the current language and reading order.
void ApplySelectorDialogLanguage(SelectorDialog *dialog);
// Shows the dialog modally, centred on the main form; result false until OK sets it.
void ShowSelectorDialogModal(SelectorDialog *dialog);
void SetSelectorDialogHandlers(SelectorDialog *dialog, TNotifyEvent ok, TNotifyEvent cancel);
// Closes the dialog's modal run.
void CloseSelectorDialog(SelectorDialog *dialog);
