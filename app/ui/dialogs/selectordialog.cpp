/*
 * Builds and runs one modal window around a caller-supplied SelectorDialog struct, which carries
 * all the state. The calls depend on each other: InitSelectorDialog clears the struct,
 * CreateSelectorDialog fills in the form, title and buttons, and only then can
 * AddSelectorDialogList measure the space above OK. ApplySelectorDialogLanguage sets texts and
 * side positions, and SetSelectorDialogHandlers supplies what the buttons do.
 * ShowSelectorDialogModal blocks until the form closes, for example through CloseSelectorDialog.
 */
#include "app/ui/dialogs/selectordialog.h"
#include "foundation/language.h"
#include "foundation/ui/formmove.h"

namespace {

// Turns a null from LangText into an empty text, since a std::wstring must not be built from a
// null pointer.
std::wstring Text(int32_t id)
{
    const wchar_t *t = LangText(id);
    return t ? t : L"";
}

}  // namespace

void InitSelectorDialog(SelectorDialog *dialog)
{
    *dialog = SelectorDialog();
    InitIconLabel(&dialog->ok);
    InitIconLabel(&dialog->cancel);
}

bool CreateSelectorDialog(SelectorDialog *dialog, const wchar_t *name)
{
    TForm *mainForm = Application ? Application->MainForm() : nullptr;
    TForm *form = NewControl<TForm>(Application);
    if (!form)
        return false;
    // Stored before the remaining parts are made, so after a later false return dialog->form is
    // still set while title or the buttons may be missing.
    dialog->form = form;
    form->SetName(name);
    form->Font().SetName(mainForm ? mainForm->Font().Name() : L"Arial");
    form->Font().SetHeight(-16);
    form->SetColor(clWhite);
    form->SetStayOnTop(true);
    form->SetClientWidth(300);
    form->SetClientHeight(400);
    if (!CreateFrameBox(form, 1, 0))
        return false;
    // The arguments run left, top, height, width: 298 is the client width of 300 less one pixel of
    // frame on each side.
    TShape *bar = CreateFilledRect(form, 1, 1, 30, 298, kAccentColor);
    if (!bar)
        return false;
    bar->SetName(L"TitleBar");
    bar->SetAnchors(akLeft | akTop | akRight);
    TLabel *title = NewControl<TLabel>(form);
    if (!title)
        return false;
    dialog->title = title;
    title->SetName(L"Title");
    title->SetParent(form);
    title->SetTransparent(true);
    title->SetWordWrap(false);
    title->SetAutoSize(false);
    title->Font().SetColor(clWhite);
    title->SetBounds(0, 0, 300, 30);
    title->SetAlignment(TAlignment::taCenter);
    title->SetLayout(TTextLayout::tlCenter);
    title->SetAnchors(akLeft | akTop | akRight);
    CreateFormMover(form, 300, 30);
    if (!CreateIconLabel(&dialog->ok, form, 21422) || !CreateIconLabel(&dialog->cancel, form, 21423))
        return false;
    dialog->ok.IconImage->SetName(L"OK");
    dialog->ok.TextLabel->SetName(L"OKText");
    dialog->cancel.IconImage->SetName(L"Cancel");
    dialog->cancel.TextLabel->SetName(L"CancelText");
    SetIconLabelTop(&dialog->ok, form->ClientHeight() - 40);
    SetIconLabelTop(&dialog->cancel, form->ClientHeight() - 40);
    dialog->ok.TextLabel->Font().SetColor(0);
    dialog->cancel.TextLabel->Font().SetColor(0);
    return true;
}

bool AddSelectorDialogList(SelectorDialog *dialog, TListBox *list, const wchar_t *name)
{
    if (!list)
        return false;
    TForm *form = dialog->form;
    dialog->list = list;
    list->SetName(name);
    list->SetParent(form);
    list->SetParentBiDiMode(false);
    list->SetBiDiMode(TBiDiMode::bdLeftToRight);
    list->SetColor(0xDCDCDC);
    // The list fills the gap between title bar and buttons. With the icon's top at 360 its height
    // is 360 - 30 - 4 = 326, so it ends at 356, four pixels above the buttons.
    int okTop = dialog->ok.IconImage->Top();
    list->SetBounds(1, 30, form->ClientWidth() - 2, okTop - 30 - 4);
    return true;
}

void ApplySelectorDialogLanguage(SelectorDialog *dialog)
{
    TForm *mainForm = Application ? Application->MainForm() : nullptr;
    if (!dialog->form || !mainForm)
        return;
    const TFont &font = mainForm->Font();
    // Only the form and main form are tested above; the three labels must exist, so
    // CreateSelectorDialog has to have succeeded.
    for (TLabel *l : {dialog->title, dialog->ok.TextLabel, dialog->cancel.TextLabel}) {
        l->Font().SetCharset(font.Charset());
        l->Font().SetName(font.Name());
    }
    dialog->ok.TextLabel->SetCaption(Text(20004));
    dialog->cancel.TextLabel->SetCaption(Text(20005));
    // The two layouts mirror each other. With w = 300, left to right puts OK at 8 and Cancel at
    // 150; right to left puts their right edges at 292 and 150.
    int w = dialog->form->ClientWidth();
    if (mainForm->BiDiMode() == TBiDiMode::bdRightToLeft) {
        SetIconLabelRight(&dialog->ok, w - 8);
        SetIconLabelRight(&dialog->cancel, w / 2);
        SetIconLabelAnchors(&dialog->ok, akRight | akBottom);
        SetIconLabelAnchors(&dialog->cancel, akRight | akBottom);
    } else {
        SetIconLabelLeft(&dialog->ok, 8);
        SetIconLabelLeft(&dialog->cancel, w / 2);
        SetIconLabelAnchors(&dialog->ok, akLeft | akBottom);
        SetIconLabelAnchors(&dialog->cancel, akLeft | akBottom);
    }
}

void ShowSelectorDialogModal(SelectorDialog *dialog)
{
    // Cleared on each showing, because the struct keeps the answer of the previous run.
    dialog->result = false;
    SetIconLabelVisible(&dialog->ok, true);
    SetIconLabelVisible(&dialog->cancel, true);
    CenterOnMainForm(dialog->form);
    // Returns only once the form is closed, so the button handlers run inside this call and result
    // is meaningful after it.
    dialog->form->ShowModal();
    SetIconLabelVisible(&dialog->ok, false);
    SetIconLabelVisible(&dialog->cancel, false);
}

void SetSelectorDialogHandlers(SelectorDialog *dialog, TNotifyEvent ok, TNotifyEvent cancel)
{
    SetIconLabelOnClick(&dialog->ok, std::move(ok));
    SetIconLabelOnClick(&dialog->cancel, std::move(cancel));
}

// Leaves result as it is: a close without an earlier OK still reads as false.
void CloseSelectorDialog(SelectorDialog *dialog)
{
    if (dialog->form)
        dialog->form->Close();
}
