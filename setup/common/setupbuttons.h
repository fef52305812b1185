// Buttons of the setup wizard and of the setup programs' message box.
#pragma once
#include "foundation/ui/buttons.h"

// A 100 x 24 white caption button with a 1-pixel border on owner: black caption, 0x808080
// when disabled; null when it cannot be made. Caption and click handler are the page's.
TclCaptionButton *CreateCaptionButton(TForm *owner);
// The setup programs' button factory of the message box (SetMsgDialogButtonFactory).
TclCaptionButton *CreateSetupDialogButton(TForm *form);
// Error box "Memory allocation failed." (text 20011 of the setup tables).
void ShowSetupMemoryError();
