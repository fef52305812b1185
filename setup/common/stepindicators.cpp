/*
 * Builds and drives a row of numbered boxes on a form that shows which step of a sequence is
 * current. CreateStepIndicatorStrip allocates one block for the strip and its steps, fills in the
 * measures and colours, creates the controls hidden and places them. ShowStep then colours and
 * reveals them, and it is what makes the row visible. The arrow of a step is optional, so code
 * that touches it tests the pointer first, while box and number exist in each step of a finished
 * strip.
 */
#include "setup/common/stepindicators.h"

#include <cstddef>
#include <cstdlib>
#include <string>

namespace {

// A box with rounded corners in the pen and brush of the shape.
class TRoundBox : public TShape {
public:
    explicit TRoundBox(TComponent *owner) : TShape(owner) {}
    void Paint(TCanvas &canvas) override
    {
        // Pen and brush are made anew for each painting, so a colour set by SetStepColors takes
        // effect at the next one.
        HPEN pen = CreatePen(PS_SOLID, Pen().Width, Pen().Color);
        HBRUSH brush = CreateSolidBrush(Brush().Color);
        HGDIOBJ oldPen = SelectObject(canvas.Handle(), pen), oldBrush = SelectObject(canvas.Handle(), brush);
        RoundRect(canvas.Handle(), 0, 0, Width(), Height(), 6, 6);
        // The old objects go back first, because a GDI object must not be deleted while it is
        // selected.
        SelectObject(canvas.Handle(), oldPen);
        SelectObject(canvas.Handle(), oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
};

StepIndicatorStrip *AllocStepStrip(int count)
{
    if (count <= 0)
        return nullptr;
    // The steps follow the header in the same block, so the size is the offset of the array plus
    // count elements. The zeroed memory matters: an arrow that is never created stays null.
    const size_t bytes =
        offsetof(StepIndicatorStrip, steps) + sizeof(StepIndicator) * static_cast<size_t>(count);
    return static_cast<StepIndicatorStrip *>(calloc(1, bytes));
}

bool CreateStepParts(StepIndicatorStrip *strip, StepIndicator *step, int n)
{
    TForm *form = strip->form;
    // An image id of 0 means a strip without arrows.
    if (strip->arrowImageId != 0) {
        step->arrow = NewControl<TImage>(form);
        if (!step->arrow)
            return false;
        step->arrow->SetParent(form);
        step->arrow->SetVisible(false);
        step->arrow->SetAutoSize(true);
        step->arrow->SetTransparent(true);
        LoadResourceImage(step->arrow, strip->arrowImageId, static_cast<ImageKind>(strip->arrowImageKind));
    }
    step->box = NewControl<TRoundBox>(form);
    if (!step->box)
        return false;
    step->box->SetParent(form);
    step->box->SetVisible(false);
    step->box->SetBounds(0, 0, strip->boxWidth, strip->boxHeight);
    step->box->SetPenWidth(strip->penWidth);
    step->number = NewControl<TLabel>(form);
    if (!step->number)
        return false;
    TLabel *number = step->number;
    number->SetParent(form);
    number->SetVisible(false);
    // The digits keep their reading order on a right-to-left form; only the position is mirrored.
    number->SetBiDiMode(TBiDiMode::bdLeftToRight);
    number->SetAutoSize(false);
    number->SetTransparent(true);
    // The label has the same size as the box and is transparent, so the centred number appears
    // inside it.
    number->SetBounds(0, 0, strip->boxWidth, strip->boxHeight);
    number->SetAlignment(TAlignment::taCenter);
    number->SetLayout(TTextLayout::tlCenter);
    // The label must stop following the form's font, or a later change there would replace the
    // settings below. The height is copied once.
    number->SetParentFont(false);
    number->Font().SetName(L"Arial");
    number->Font().SetHeight(form->Font().Height());
    number->Font().SetStyle(fsBold);
    number->SetCaption(std::to_wstring(n));
    return true;
}

bool CreateSteps(StepIndicatorStrip *strip)
{
    for (int i = 0; i < strip->count; ++i)
        if (!CreateStepParts(strip, &strip->steps[i], i + 1))
            return false;
    return true;
}

void SetStepVisible(StepIndicator *step, bool visible)
{
    if (step->arrow)
        step->arrow->SetVisible(visible);
    step->box->SetVisible(visible);
    step->number->SetVisible(visible);
}

void SetStepTop(const StepIndicatorStrip *strip, StepIndicator *step, int y)
{
    step->box->SetTop(y);
    step->number->SetTop(y);
    // Centres the arrow on the box: with heights 23 and 10 the offset is 13 / 2 = 6, so y 100 puts
    // it at 106.
    if (step->arrow)
        step->arrow->SetTop(y + (strip->boxHeight - strip->arrowHeight) / 2);
}

void PlaceStepLeftToRight(const StepIndicatorStrip *strip, StepIndicator *step, int x)
{
    int boxLeft = x;
    if (step->arrow) {
        step->arrow->SetLeft(x);
        // The 8 is the gap between arrow and box: with x 32 and an arrow 12 wide, the box starts
        // at 52.
        boxLeft = x + strip->arrowWidth + 8;
    }
    step->box->SetLeft(boxLeft);
    step->number->SetLeft(boxLeft);
}

void PlaceStepRightToLeft(const StepIndicatorStrip *strip, StepIndicator *step, int x)
{
    const int right = strip->form->ClientWidth();
    int boxLeft = right - x;
    if (step->arrow) {
        // Here x counts from the right edge. In a form 600 wide, x 32 puts the arrow at 600 - 32 -
        // 12 = 556 and the box at 556 - 23 - 8 = 525, which mirrors the other direction.
        const int arrowLeft = right - x - strip->arrowWidth;
        step->arrow->SetLeft(arrowLeft);
        boxLeft = arrowLeft - strip->boxWidth - 8;
    }
    step->box->SetLeft(boxLeft);
    step->number->SetLeft(boxLeft);
}

void SetStepColors(StepIndicatorStrip *strip, StepIndicator *step, bool active)
{
    step->box->SetPenColor(active ? strip->activePen : strip->idlePen);
    step->box->SetBrushColor(active ? strip->activeBrush : strip->idleBrush);
    step->number->Font().SetColor(active ? strip->activeText : strip->idleText);
}

}  // namespace

StepIndicatorStrip *CreateStepIndicatorStrip(TForm *form, int count)
{
    StepIndicatorStrip *strip = AllocStepStrip(count);
    if (!strip)
        return nullptr;
    // The fields from here on must be set before CreateSteps, which reads the form, the sizes and
    // the image id from the strip.
    strip->form = form;
    strip->count = count;
    strip->arrowImageId = 21305;
    strip->arrowImageKind = kImageBitmap;
    strip->arrowWidth = 12;
    strip->arrowHeight = 10;
    strip->boxWidth = 23;
    strip->boxHeight = 23;
    strip->penWidth = 1;
    // Colours are in Windows order, blue, green, red: 0x7A2F00 has blue 0x7A, green 0x2F and no
    // red.
    strip->idleBrush = 0x7A2F00;
    strip->idlePen = 0x000000;
    strip->activeBrush = 0xAB5A00;
    strip->activePen = 0x000000;
    strip->idleText = 0xB5B5B5;
    strip->activeText = 0xFFFFFF;
    if (!form || !CreateSteps(strip))
        return nullptr;  // the block stays allocated, as the caller ends the program
    SetStepStripTop(strip, 100);
    LayoutStepStrip(strip, 32);
    return strip;
}

void SetStepStripTop(StepIndicatorStrip *strip, int y)
{
    if (!strip)
        return;
    for (int i = 0; i < strip->count; ++i)
        SetStepTop(strip, &strip->steps[i], y);
}

void LayoutStepStrip(StepIndicatorStrip *strip, int x)
{
    if (!strip)
        return;
    // Direction and form width are read only here and in the placing, so a change of either needs
    // another call.
    const bool rightToLeft = strip->form->BiDiMode() == TBiDiMode::bdRightToLeft;
    for (int i = 0; i < strip->count; ++i) {
        StepIndicator *step = &strip->steps[i];
        if (rightToLeft)
            PlaceStepRightToLeft(strip, step, x);
        else
            PlaceStepLeftToRight(strip, step, x);
        // The 16 covers both gaps, 8 inside the step and 8 before the next: after x 32 comes 32 +
        // 23 + 12 + 16 = 83, and the box before it ends at 75.
        x += step->arrow ? strip->boxWidth + strip->arrowWidth + 16 : strip->boxWidth + 16;
    }
}

// Steps count from 1 and k 0 hides the row. A k outside 1 to count shows all boxes in the idle
// colours.
void ShowStep(StepIndicatorStrip *strip, int k)
{
    if (!strip)
        return;
    for (int n = 1; n <= strip->count; ++n) {
        StepIndicator *step = &strip->steps[n - 1];
        if (k == 0) {
            SetStepVisible(step, false);
            continue;
        }
        // Colours come before visibility, so a box does not appear in those of an earlier step.
        SetStepColors(strip, step, n == k);
        SetStepVisible(step, true);
        // Nothing precedes the first step, so its arrow is hidden again after SetStepVisible has
        // shown it. Its space stays reserved in the layout.
        if (n == 1 && step->arrow)
            step->arrow->SetVisible(false);
    }
    // Lets the form repaint before the caller goes on with its work. Other waiting events are
    // handled too, so their handlers can run inside this call.
    if (k != 0 && Application)
        Application->ProcessMessages();
}
