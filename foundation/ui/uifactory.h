// Factories of the recurring window parts in the house style (accent colour 0xCC9933,
// white text on accent buttons, "Arial"), and the size and drive texts of the windows.
#pragma once
#include <cstdint>
#include <string>
#include "foundation/ui/buttons.h"
#include "foundation/ui/checkbox.h"

constexpr TColor kAccentColor = 0xCC9933;

// An image with a label beside or below it, moved and shown as one.
struct IconLabel {
    TImage *IconImage = nullptr;
    TLabel *TextLabel = nullptr;
};

// The accent title bar across the top of the form (with the logo picture); null on failure.
TShape *CreateTitleBar(TForm *form);
// The image check box with the check bitmaps 21201 to 21206; null on failure.
TclCheckBox *CreateCheckBox(TWinControl *owner);
// A bold "Arial" label "Ver 1.04.00"; null on failure.
TLabel *CreateVersionLabel(TWinControl *parent);
// The language text of id with its "%s" filled with "Morvantis" (in the shared format
// buffer until its next use); null when the id has no text.
const wchar_t *LangTextWithProduct(int32_t id);
// Error box "Memory allocation failed." (text 20031).
void ShowMemoryError();
// A dialog caption button, 100 x 24 (black on white, purple on hover); null on failure.
TclCaptionButton *CreateDialogButton(TForm *form);
// An accent caption button, 100 x 32, 40 pixels above the owner's client bottom; null on failure.
TclCaptionButton *CreateTextButton(TWinControl *owner);
// A hidden, transparent label without word wrap; null on failure.
TLabel *CreateHiddenLabel(TWinControl *owner);
// A hidden image showing the PNG with the hand cursor; null on failure.
TImage *CreateHiddenImage(TWinControl *owner, int32_t pngId);
void InitIconLabel(IconLabel *icon);
// Creates the hidden image and the hidden label (font height -16); false when either fails.
bool CreateIconLabel(IconLabel *icon, TWinControl *owner, int32_t pngId);
void SetIconLabelTop(IconLabel *icon, int y);
void SetIconLabelLeft(IconLabel *icon, int x);
void SetIconLabelRight(IconLabel *icon, int x);
void SetIconLabelAnchors(IconLabel *icon, TAnchors anchors);
void SetIconLabelVisible(IconLabel *icon, bool visible);
void SetIconLabelOnClick(IconLabel *icon, TNotifyEvent handler);
// An image showing the first wait frame (PNG 21430); null on failure.
TImage *CreateWaitImage(TWinControl *owner);
// Shows wait frame n mod 8 (PNG 21430 to 21437; a negative remainder shows 21430).
void SetWaitFrame(TImage *image, int n);
// The drive letters of the mask (bit 0 = A) as "E:, F:"; bits above 25 ignored.
std::string DriveLettersText(uint32_t mask);
// A byte count as "0 Byte", "n Bytes", or rounded "nK" ... "nT" (factor 1024).
std::string SizeText(uint64_t bytes);
