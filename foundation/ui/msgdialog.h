// The program's message box: a borderless modal box in the program's style (title bar,
// icon, text, one or two buttons), built once and reused; the system's message box is
// the fallback when it could not be built.
#pragma once
#include <cstdint>
#include "foundation/ui/buttons.h"

// Makes one button of the box on its form; each program supplies its own (the default
// is CreateDialogButton).
using MsgDialogButtonFactory = TclCaptionButton *(*)(TForm *form);
void SetMsgDialogButtonFactory(MsgDialogButtonFactory factory);

// The state of the box. Each box call keeps its own answer: a box closed another way, or
// replaced by a box requested while it shows, answers No.
class tclMsgDialog {
public:
    virtual ~tclMsgDialog();
    // Answer of the box shown now: Yes (1) or No (0); then Close.
    virtual void AnswerYes();
    virtual void AnswerNo();
    // Centres the form over the main form and shows it modally; returns when it closes.
    void ShowModal();
    void Close();

    uint8_t result = 0;   // answer of the innermost box call
    uint8_t showing = 0;  // 1 while a box shows
    TForm *form = nullptr;
    TShape *titleBar = nullptr;
    TImage *icon = nullptr;
    TLabel *text = nullptr;
    TclCaptionButton *button1 = nullptr;
    TclCaptionButton *button2 = nullptr;
    // Answer slot of the box call that shows now (null between boxes).
    uint8_t *answer = nullptr;
};

// The box of the program; null before CreateMsgDialog.
tclMsgDialog *MsgDialog();
// Builds the box once: false when it was built before or when a part could not be made
// (the boxes then use the system's message box).
bool CreateMsgDialog();
// Frees the box (the form goes with it); the boxes then use the system's message box.
void FreeMsgDialog();

// Asks a yes-or-no question; true for Yes. False for a null text (nothing shown), for No
// and for a box closed another way.
bool AskYesNo(const wchar_t *text);
// Message boxes with one OK button; a null text shows nothing.
void ShowError(const wchar_t *text);
void ShowInfo(const wchar_t *text);
void ShowWarning(const wchar_t *text);
// The system's text of the error number in an error box; nothing when the system has none.
void ShowSystemError(DWORD error);
