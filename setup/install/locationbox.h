// The options page's install-location box: a framed label showing the install folder.
#pragma once
#include "classlib/classlib.h"

// Creates the frame (400 x 20 at top 240) and the label (top 244) on the form, hidden, the
// label showing GetInstallDir(); false when a part cannot be made.
bool CreateLocationBox(TForm *form);
void ShowLocationBox(bool visible);
// Frame at x, the label 16 further right.
void SetLocationBoxLeft(int x);
// The label; null before CreateLocationBox.
TLabel *LocationLabel();
