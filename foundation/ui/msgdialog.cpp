/*
 * Shows question, error, info and warning boxes through one shared dialog that is built once and
 * refilled for each message. The public functions pass their text to RunBox, which sets fonts and
 * captions, measures the text, sizes the form, places the buttons and then waits in a modal loop.
 * The button handlers write the answer through a pointer to RunBox's local variable and close the
 * form. Without a usable dialog, the Windows message box is shown instead. CreateMsgDialog and
 * FreeMsgDialog bracket the dialog's life.
 */
#include "foundation/ui/msgdialog.h"
#include <algorithm>
#include <cstdlib>
#include "foundation/language.h"
#include "foundation/ui/formmove.h"
#include "foundation/ui/uifactory.h"

namespace {

enum class BoxKind { Question, Error, Info, Warning };

struct KindInfo {
    int32_t iconId;
    UINT systemStyle;
};

KindInfo Info(BoxKind kind)
{
    switch (kind) {
    // In the system's box the second button, No, is the default, so pressing Enter does not
    // confirm.
    case BoxKind::Question: return {21213, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2};
    case BoxKind::Error: return {21212, MB_OK | MB_ICONERROR};
    case BoxKind::Info: return {21210, MB_OK | MB_ICONINFORMATION};
    default: return {21211, MB_OK | MB_ICONWARNING};
    }
}

// Read while the form is being built, so another factory has to be set before CreateMsgDialog.
MsgDialogButtonFactory g_factory = &CreateDialogButton;
tclMsgDialog *g_dialog = nullptr;
// True only while a completely built form exists. g_dialog can be set while this is false, after a
// failed build or once the form has been destroyed.
bool g_usable = false;

std::wstring TextOrEmpty(const wchar_t *s) { return s ? std::wstring(s) : std::wstring(); }

bool BuildMsgDialogForm(tclMsgDialog *d)
{
    TForm *form = NewControl<TForm>(Application, L"TForm");
    if (!form)
        return false;
    d->form = form;
    form->SetName(L"MessageBox");
    form->SetVisible(false);
    form->SetStayOnTop(true);
    form->SetParentBiDiMode(false);
    form->SetBiDiMode(TBiDiMode::bdLeftToRight);
    form->SetCaption(Application ? Application->Title() : std::wstring());
    form->Font().SetHeight(16);
    form->SetColor(0xE6E6E6);
    form->SetBounds(form->Left(), form->Top(), 300, 150);
    // Closing the window without a button leaves the answer at its initial 0, which counts as No.
    form->OnClose = [d](TObject *, TCloseAction &) { d->showing = 0; };
    // The application frees the form at exit: later boxes fall back to the system's box.
    form->OnDestroy = [d](TObject *) {
        if (g_dialog == d)
            g_usable = false;
        // Keeps FreeMsgDialog from deleting the form a second time.
        d->form = nullptr;
    };
    // Built before the icon and the move strip, which both take their position or size from its
    // height.
    d->titleBar = CreateTitleBar(form);
    if (!d->titleBar)
        return false;
    d->icon = NewControl<TImage>(form);
    if (!d->icon)
        return false;
    d->icon->SetParent(form);
    d->icon->SetTransparent(true);
    d->icon->SetAutoSize(true);
    d->icon->SetBounds(16, d->titleBar->Height() + 24, 32, 32);
    d->text = NewControl<TLabel>(form);
    if (!d->text)
        return false;
    d->text->SetName(L"Text");
    d->text->SetParent(form);
    d->text->SetTransparent(true);
    d->text->Font().SetColor(form->Font().Color());
    d->button1 = g_factory(form);
    if (!d->button1)
        return false;
    d->button1->CtlSetOnClick([d](TObject *) { d->AnswerYes(); });
    d->button2 = g_factory(form);
    if (!d->button2)
        return false;
    d->button2->CtlSetOnClick([d](TObject *) { d->AnswerNo(); });
    if (!CreateFrameBox(form, 1, 0))
        return false;
    CreateFormMover(form, form->ClientWidth(), d->titleBar->Height());
    return true;
}

// Runs for each box, so a language change takes effect at the next message. It also clears the
// fixed width and wrapping left by the previous one, which WrapMsgText relies on.
void ApplyMsgDialogLanguage(tclMsgDialog *d)
{
    uint8_t charset = static_cast<uint8_t>(LanguageCharset());
    const char *fontName = LanguageFontName();
    std::wstring name = WidenAnsi(fontName);
    for (TFont *font : {&d->form->Font(), &d->text->Font()}) {
        font->SetCharset(charset);
        if (!name.empty())
            font->SetName(name);
    }
    for (TclCaptionButton *b : {d->button1, d->button2}) {
        b->SetFontCharset(charset);
        if (fontName && *fontName)
            b->SetFontName(fontName);
    }
    d->form->SetBiDiMode(TBiDiMode::bdLeftToRight);
    d->text->SetBounds(d->text->Left(), d->text->Top(), 640, 480);
    d->text->SetAutoSize(true);
    d->text->SetWordWrap(false);
}

// The caption is set while the label still sizes itself, so the width read back is that of the new
// text. That width is then fixed before wrapping is turned on.
void WrapMsgText(tclMsgDialog *d, const wchar_t *text)
{
    d->text->SetCaption(text);
    int width = d->text->Width();
    d->text->SetAutoSize(false);
    d->text->SetWordWrap(true);
    d->text->SetWidth(width);
}

void SizeMsgDialog(tclMsgDialog *d, bool twoButtons)
{
    TImage *icon = d->icon;
    // Takes the largest of three needs: title bar, icon with text, and buttons. With the icon at
    // 16 and 32 wide and a text of 200, the second is 286; two buttons of 80 need 220, so 286 wins
    // if the title bar needs less.
    int width = std::max(d->titleBar->Constraints.MinWidth + 16,
                         icon->Left() + icon->Width() + d->text->Width() + 38);
    width = std::max(width, twoButtons ? d->button1->CtlGetWidth() + d->button2->CtlGetWidth() + 60
                                       : d->button1->CtlGetWidth() + 40);
    int buttonsTop;
    // A text taller than the icon starts level with it and pushes the buttons down; a shorter one
    // is centred beside it. With heights 32 and 16, the text starts 8 below the icon's top.
    if (d->text->Height() > icon->Height()) {
        d->text->SetTop(icon->Top());
        buttonsTop = icon->Top() + d->text->Height() + 16;
    } else {
        int offset = icon->Height() - d->text->Height();
        d->text->SetTop(icon->Top() + (offset >= 0 ? offset / 2 : -((-offset + 1) / 2)));
        buttonsTop = icon->Top() + icon->Height() + 16;
    }
    d->button1->CtlSetTop(buttonsTop);
    d->button2->CtlSetTop(buttonsTop);
    d->form->SetClientWidth(width);
    d->form->SetClientHeight(buttonsTop + d->button1->CtlGetHeight() + 16);
}

// Needs the client width set by SizeMsgDialog. At width 300 with buttons of 80, button 2 goes to
// 200 and button 1 to 100; a single button goes to 110.
void PlaceMsgButtons(tclMsgDialog *d, bool twoButtons)
{
    d->icon->SetLeft(16);
    d->text->SetLeft(d->icon->Left() + d->icon->Width() + 8);
    int w = d->form->ClientWidth();
    if (twoButtons) {
        d->button2->CtlSetLeft(w - d->button2->CtlGetWidth() - 20);
        d->button1->CtlSetLeft(d->button2->CtlGetLeft() - d->button1->CtlGetWidth() - 20);
    } else {
        d->button1->CtlSetLeft((w - d->button1->CtlGetWidth()) / 2);
    }
}

// Shows one box; returns its own answer (1 Yes, 0 No or closed another way).
uint8_t RunBox(BoxKind kind, const wchar_t *text)
{
    KindInfo info = Info(kind);
    if (!g_dialog || !g_usable) {
        std::wstring title = Application ? Application->Title() : std::wstring();
        int r =
            MessageBoxW(Application ? Application->Handle() : nullptr, text, title.c_str(), info.systemStyle);
        // An OK result gives 0 here, while the dialog's own OK button gives 1; callers use the
        // value for questions only.
        return r == IDYES ? 1 : 0;
    }
    tclMsgDialog *d = g_dialog;
    // A box requested while another is open, from code run inside its modal loop, first answers
    // the open one with No, since both share one form.
    if (d->showing)
        d->AnswerNo();
    ApplyMsgDialogLanguage(d);
    WrapMsgText(d, text);
    // Loaded before sizing, because the icon sizes itself to its picture and the layout reads its
    // width and height.
    LoadResourceImage(d->icon, info.iconId, kImageBitmap);
    bool two = kind == BoxKind::Question;
    // Button 1 serves as Yes and as the single OK button, so its caption and name are set anew for
    // each box.
    d->button1->SetCaption(TextOrEmpty(LangText(two ? 20002 : 20004)));
    d->button1->SetName(two ? L"Yes" : L"OK");
    d->button2->SetName(L"No");
    d->button2->SetCaption(TextOrEmpty(LangText(20003)));
    d->button1->CtlSetVisible(true);
    d->button2->CtlSetVisible(two);
    if (two)
        d->button1->CtlSetEnabled(true);
    SizeMsgDialog(d, two);
    PlaceMsgButtons(d, two);
    uint8_t answer = 0;
    // Nested calls each have their own answer variable; the previous pointer is kept so that it
    // can be put back afterwards.
    uint8_t *outer = d->answer;
    d->answer = &answer;
    d->result = 0;
    auto alive = d->form->AliveToken();
    d->ShowModal();
    // The dialog or its form may have been freed during the modal loop. The global is compared
    // first, which does not touch d; the pointer is then restored so that it no longer refers to
    // this call's local variable.
    if (g_dialog == d && *alive)
        d->answer = outer;
    return answer;
}

}  // namespace

void SetMsgDialogButtonFactory(MsgDialogButtonFactory factory)
{
    // Null restores the default factory.
    g_factory = factory ? factory : &CreateDialogButton;
}

tclMsgDialog::~tclMsgDialog() = default;

void tclMsgDialog::AnswerYes()
{
    result = 1;
    // Written before closing, because closing lets the waiting RunBox return with this value.
    if (answer)
        *answer = 1;
    Close();
}

void tclMsgDialog::AnswerNo()
{
    result = 0;
    if (answer)
        *answer = 0;
    Close();
}

void tclMsgDialog::ShowModal()
{
    if (!form)
        return;
    // Set before the modal loop starts, so that a nested RunBox can see that a box is open.
    showing = 1;
    CenterOnMainForm(form);
    form->ShowModal();
}

void tclMsgDialog::Close()
{
    // A modal form has to be closed to end its loop; otherwise hiding it is enough.
    if (form && form->Modal())
        form->Close();
    else if (form)
        form->SetVisible(false);
    showing = 0;
}

tclMsgDialog *MsgDialog() { return g_dialog; }

bool CreateMsgDialog()
{
    // Also false after an earlier failed build, since that dialog object is kept; FreeMsgDialog
    // must run before another attempt.
    if (g_dialog)
        return false;
    g_dialog = NewControl<tclMsgDialog>();
    if (!g_dialog)
        return false;
    g_usable = false;
    try {
        g_usable = Application && BuildMsgDialogForm(g_dialog);
    } catch (...) {
        g_usable = false;
    }
    return g_usable;
}

void FreeMsgDialog()
{
    if (!g_dialog)
        return;
    tclMsgDialog *d = g_dialog;
    // The globals are cleared before anything is deleted, so a RunBox still waiting sees that its
    // dialog is gone and leaves it alone.
    g_dialog = nullptr;
    g_usable = false;
    if (d->form) {
        // The handler is removed because the form is being deleted here on purpose. The form goes
        // before d, since its other handlers hold a pointer to d.
        d->form->OnDestroy = nullptr;
        delete d->form;
    }
    delete d;
}

bool AskYesNo(const wchar_t *text)
{
    // A missing text shows nothing and counts as No.
    if (!text)
        return false;
    return RunBox(BoxKind::Question, text) == 1;
}

void ShowError(const wchar_t *text)
{
    if (text)
        RunBox(BoxKind::Error, text);
}

void ShowInfo(const wchar_t *text)
{
    if (text)
        RunBox(BoxKind::Info, text);
}

void ShowWarning(const wchar_t *text)
{
    if (text)
        RunBox(BoxKind::Warning, text);
}

void ShowSystemError(DWORD error)
{
    wchar_t *text = GetSystemMessageText(0, error, nullptr);
    if (!text)
        return;
    // Returns once the box has been closed, so the text can be freed right after. An error code
    // without a system message shows no box.
    ShowError(text);
    free(text);
}
