/*
 * Keeps an outlined box and the label inside it as a pair that is created, shown and moved
 * together. Both pointers are stored only after both controls are set up, so a check of the frame
 * alone tells whether the label exists too. Showing or moving the pair before its creation does
 * nothing.
 */
#include "setup/install/locationbox.h"

#include "foundation/ui/customcontrols.h"
#include "setup/common/setupsteps.h"

namespace {

TShape *locationFrame = nullptr;
TLabel *locationLabel = nullptr;

}  // namespace

bool CreateLocationBox(TForm *form)
{
    if (locationFrame)
        return true;
    TShape *frame = NewControl<TShape>(form);
    // The label is tried only when the frame exists, so one null check covers both.
    TLabel *label = frame ? NewControl<TLabel>(form) : nullptr;
    if (!label)
        return false;
    frame->SetName(L"LocationFrame");
    frame->SetVisible(false);
    frame->SetParent(form);
    frame->SetBounds(0, 240, 400, 20);
    frame->SetPenColor(0x000000);
    frame->SetPenWidth(1);
    frame->SetBrushStyle(TBrushStyle::bsClear);
    label->SetName(L"LocationLabel");
    label->SetVisible(false);
    label->SetParent(form);
    label->SetTransparent(true);
    label->SetAlignment(TAlignment::taLeftJustify);
    label->SetAutoSize(true);
    label->Font().SetColor(0x000000);
    label->Font().SetHeight(-13);
    label->SetTop(244);
    // Read once, at creation; a later change of the folder does not reach the caption from here.
    label->SetCaption(WidenAnsi(GetInstallDir().c_str()));
    locationFrame = frame;
    locationLabel = label;
    return true;
}

void ShowLocationBox(bool visible)
{
    if (!locationFrame)
        return;
    locationFrame->SetVisible(visible);
    locationLabel->SetVisible(visible);
}

void SetLocationBoxLeft(int x)
{
    if (!locationFrame)
        return;
    locationFrame->SetLeft(x);
    locationLabel->SetLeft(x + 16);
}

TLabel *LocationLabel() { return locationLabel; }
