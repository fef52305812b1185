// The setup programs' wizard window, built in code on the program's main form: a white
// 500 x 400 client area framed by a black line, the accent header with logo and version, a
// wrapping title, grey bands at top and bottom, a picture and three buttons at the bottom.
#pragma once
#include "foundation/ui/buttons.h"

struct SetupFrame {
    TForm *form;  // set by the page list's owner before anything else
    TShape *header;
    int moveHeight;  // height of the window-move area
    TLabel *version;
    TLabel *title;
    int titleLeft;
    int titleWidth;  // fixed: client width - titleLeft - 8
    TImage *picture;
    TclCaptionButton *left, *middle, *right;
};

// White, borderless, 500 x 400 client pixels with a 1-pixel black frame; font black, -13.
bool ShapeSetupForm(TForm *form);
// Every field zero, titleLeft 80.
void InitSetupFrame(SetupFrame *frame);
// Builds bands, header, picture, title, version, the move area and the three buttons on
// form; false as soon as a part cannot be made.
bool CreateSetupFrame(SetupFrame *frame, TForm *form);
// Parts of CreateSetupFrame.
bool CreateFrameControls(SetupFrame *frame);
bool CreateFrameTitle(SetupFrame *frame);
// Loads the program's picture (PNG 21303) at 166,140.
void PlaceFramePicture(SetupFrame *frame);
// The 42 x 42 frame image (PNG 21304) at top 28; its left is set at each refresh.
TImage *CreateFrameImage(TForm *form);
// Left-to-right layout always; charset (and, when not empty, font name) of the form, the
// title and the three buttons' captions.
void ApplyFrameLanguage(SetupFrame *frame, int charset, const char *fontName);
// Left button at 10, right button 10 from width, middle button 10 left of the right one.
void LayoutFrameButtonsAt(SetupFrame *frame, int width);
void LayoutFrameButtons(SetupFrame *frame);
// Title text, at titleLeft.
void SetFrameTitle(SetupFrame *frame, const wchar_t *text);
// A filled band over the form's width at top, or ending at the client's bottom; behind
// every other control. Null when it cannot be made.
TShape *CreateTopStrip(TForm *form, int top, int height, TColor colour);
TShape *CreateBottomStrip(TForm *form, int height, TColor colour);
// Called after the pages are created; true.
bool FinishFrameSetup();
// Makes closing the form (Alt+F4, WM_CLOSE to it or to the application window) while setup
// steps run a cancel request instead: the form stays and the running sequence ends with 1223.
void CloseFrameCancelsSteps(SetupFrame *frame);
