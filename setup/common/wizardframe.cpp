/*
 * Builds the parts of the wizard window that its pages share and keeps them in one SetupFrame. The
 * form has to be shaped before CreateSetupFrame runs, because the strips, the title and the move
 * area take their size from its client area. CreateSetupFrame stops at the first part that fails.
 * The functions for language, layout and title pass over null parts, so they also work on a zeroed
 * or half-built frame. CloseFrameCancelsSteps changes how the form answers a request to close.
 */
#include "setup/common/wizardframe.h"

#include "foundation/ui/formmove.h"
#include "foundation/ui/uifactory.h"
#include "setup/common/setupbuttons.h"
#include "setup/common/setupcancel.h"

bool ShapeSetupForm(TForm *form)
{
    CreateFrameBox(form, 1, 0x000000);
    form->SetClientWidth(500);
    form->SetClientHeight(400);
    form->SetColor(0xFFFFFF);
    form->Font().SetColor(0x000000);
    // A negative height measures the characters without the space above them; the title's positive
    // 20 includes that space.
    form->Font().SetHeight(-13);
    return true;
}

void InitSetupFrame(SetupFrame *frame)
{
    *frame = SetupFrame();
    frame->titleLeft = 80;
}

TShape *CreateTopStrip(TForm *form, int top, int height, TColor colour)
{
    TShape *strip = CreateFilledRect(form, top, 0, height, form->ClientWidth(), colour);
    if (!strip)
        return nullptr;
    strip->SetAnchors(akLeft | akTop | akRight);
    strip->SendToBack();
    return strip;
}

// The top is worked out from the client height at the time of the call: 400 - 45 gives 355. The
// anchors then keep the strip at the bottom if the form is resized.
TShape *CreateBottomStrip(TForm *form, int height, TColor colour)
{
    TShape *strip =
        CreateFilledRect(form, form->ClientHeight() - height, 0, height, form->ClientWidth(), colour);
    if (!strip)
        return nullptr;
    strip->SetAnchors(akLeft | akRight | akBottom);
    strip->SendToBack();
    return strip;
}

bool CreateFrameTitle(SetupFrame *frame)
{
    TForm *form = frame->form;
    frame->title = NewControl<TLabel>(form);
    if (!frame->title)
        return false;
    TLabel *title = frame->title;
    title->SetParent(form);
    title->SetTransparent(true);
    title->Font().SetHeight(20);
    title->Font().SetStyle(fsBold);
    // With a client width of 500 and titleLeft 80 this is 412.
    frame->titleWidth = form->ClientWidth() - frame->titleLeft - 8;
    // Auto-size is off while the width is set, so that the empty caption cannot shrink the label.
    // With equal minimum and maximum widths, switching it on again lets only the height follow the
    // wrapped text.
    title->SetAutoSize(false);
    title->SetWidth(frame->titleWidth);
    title->Constraints.MinWidth = frame->titleWidth;
    title->Constraints.MaxWidth = frame->titleWidth;
    title->SetWordWrap(true);
    title->SetAutoSize(true);
    return true;
}

bool CreateFrameControls(SetupFrame *frame)
{
    TForm *form = frame->form;
    if (!form)
        return false;
    form->DoubleBuffered = true;
    frame->header = CreateTitleBar(form);
    if (!frame->header)
        return false;
    frame->picture = NewControl<TImage>(form);
    if (!frame->picture)
        return false;
    frame->picture->SetParent(form);
    frame->picture->SetAutoSize(true);
    frame->picture->SetTransparent(true);
    if (!CreateFrameTitle(frame))
        return false;
    frame->version = CreateVersionLabel(form);
    if (!frame->version)
        return false;
    // A moveHeight of 0 makes the whole client area move the window; CreateSetupFrame limits it to
    // the top 24 pixels.
    CreateFormMover(form, form->ClientWidth(), frame->moveHeight ? frame->moveHeight : form->ClientHeight());
    frame->left = CreateCaptionButton(form);
    frame->right = CreateCaptionButton(form);
    frame->middle = CreateCaptionButton(form);
    return frame->left && frame->right && frame->middle;
}

bool CreateSetupFrame(SetupFrame *frame, TForm *form)
{
    frame->form = form;
    // Both values must be set before CreateFrameControls, which uses them for the title's width
    // and the move area.
    frame->titleLeft = 80;
    frame->moveHeight = 24;
    if (!form || !CreateTopStrip(form, 24, 55, 0xF0F0F0) || !CreateBottomStrip(form, 45, 0xF0F0F0))
        return false;
    if (!CreateFrameControls(frame))
        return false;
    frame->title->Font().SetColor(0x000000);
    frame->title->SetTop(44);
    frame->version->Font().SetColor(0xFFFFFF);
    frame->version->Font().SetHeight(-12);
    frame->version->SetTop(4);
    // 368 lies 13 pixels below the upper edge of the bottom strip, which starts at 355 on a form
    // 400 high.
    for (TclCaptionButton *button : {frame->left, frame->middle, frame->right})
        button->CtlSetTop(368);
    return true;
}

void PlaceFramePicture(SetupFrame *frame)
{
    if (!frame->picture)
        return;
    LoadResourceImage(frame->picture, 21303, kImagePng);
    frame->picture->SetTop(140);
    frame->picture->SetLeft(166);
}

TImage *CreateFrameImage(TForm *form)
{
    TImage *image = CreateResourceImage(form, 21304, kImagePng);
    if (image)
        image->SetTop(28);
    return image;
}

void ApplyFrameLanguage(SetupFrame *frame, int charset, const char *fontName)
{
    TForm *form = frame->form;
    if (!form)
        return;
    if (Application)
        Application->BiDiMode = TBiDiMode::bdLeftToRight;
    form->SetBiDiMode(TBiDiMode::bdLeftToRight);
    // A null or empty name keeps the present font and changes the charset alone. The form and the
    // title take the widened name, the buttons the narrow one.
    const bool named = fontName && fontName[0];
    const std::wstring name = named ? WidenAnsi(fontName) : std::wstring();
    form->Font().SetCharset(static_cast<uint8_t>(charset));
    if (named)
        form->Font().SetName(name);
    if (frame->title) {
        frame->title->Font().SetCharset(static_cast<uint8_t>(charset));
        if (named)
            frame->title->Font().SetName(name);
    }
    for (TclCaptionButton *button : {frame->right, frame->left, frame->middle}) {
        if (!button)
            continue;
        button->SetFontCharset(static_cast<uint8_t>(charset));
        if (named)
            button->SetFontName(fontName);
    }
}

// Places all three buttons or none. The right one goes first because the middle one is measured
// from it: with width 500 and buttons 90 wide, right lands at 400 and middle at 300.
void LayoutFrameButtonsAt(SetupFrame *frame, int width)
{
    if (!frame->left || !frame->middle || !frame->right)
        return;
    frame->left->CtlSetLeft(10);
    frame->left->CtlSetAnchors(akLeft | akBottom);
    frame->right->CtlSetLeft(width - frame->right->CtlGetWidth() - 10);
    frame->right->CtlSetAnchors(akRight | akBottom);
    frame->middle->CtlSetLeft(frame->right->CtlGetLeft() - frame->middle->CtlGetWidth() - 10);
    frame->middle->CtlSetAnchors(akRight | akBottom);
}

void LayoutFrameButtons(SetupFrame *frame)
{
    if (frame->form)
        LayoutFrameButtonsAt(frame, frame->form->ClientWidth());
}

void SetFrameTitle(SetupFrame *frame, const wchar_t *text)
{
    if (!frame->title)
        return;
    frame->title->SetCaption(text ? text : L"");
    // CreateFrameTitle leaves the horizontal position alone, so the title reaches titleLeft only
    // with this call. A later change of titleLeft shows at the next call, but the width stays as
    // it was.
    frame->title->SetLeft(frame->titleLeft);
}

bool FinishFrameSetup() { return true; }

void CloseFrameCancelsSteps(SetupFrame *frame)
{
    TForm *form = frame->form;
    if (!form)
        return;
    // The earlier handler is copied into the new one and still decides when no steps run; while
    // they run it is not asked. A second call would wrap the handler once more, so one call per
    // form is enough.
    TCloseQueryEvent previous = form->OnCloseQuery;
    form->OnCloseQuery = [previous](TObject *sender, bool &canClose) {
        if (SetupStepsRunning()) {
            RequestSetupCancel();
            canClose = false;
            return;
        }
        if (previous)
            previous(sender, canClose);
    };
}
