/*
 * Builds a progress bar from three separate controls that sit beside the bar on the same parent,
 * not inside it. The bar's setters therefore pass each change on to the parts, testing for null
 * because the parts may not exist yet. The free functions work on the one bar held in programBar.
 * CreateProgressBar keeps a fixed order: parts, colours, parent, then geometry, because taking a
 * parent runs SetupControls, which reads the colours.
 */
#include "setup/common/progressbar.h"

#include <cstdio>

namespace {

// Borrowed: the owner frees the bar, and the bar's destructor clears this pointer so that later
// calls do not reach a freed object.
TclStdProgressBar *programBar = nullptr;
ProgressObserver progressObserver = nullptr;

// Detaches a part from its parent and frees it.
template <class T>
void FreePart(T *&part)
{
    if (!part)
        return;
    part->SetParent(nullptr);
    delete part;
    part = nullptr;
}

}  // namespace

void TclCustomProgressBar::CtlSetParent(TWinControl *parent)
{
    TclCustomControl::CtlSetParent(parent);
    // A null parent detaches the control, and then there is nothing to style.
    if (parent) {
        SetupControls();
        CtlBringToFront();
    }
}

TclStdProgressBar::~TclStdProgressBar()
{
    // A bar given up halfway through CreateProgressBar was never stored here, hence the
    // comparison.
    if (programBar == this)
        programBar = nullptr;
    // Freed by its owner: the parts, made after the bar, have gone first.
    if (!Owner() || Owner()->Destroying())
        return;
    // Reached when the bar is deleted alone while its owner lives on; without this the parts would
    // stay behind on the form.
    FreePart(fillShape);
    FreePart(label);
    FreePart(frameShape);
}

bool TclStdProgressBar::CreateControls()
{
    frameShape = NewControl<TShape>(Owner());
    fillShape = NewControl<TShape>(Owner());
    label = NewControl<TLabel>(Owner());
    // All three are tried even when one fails. The caller then deletes the bar, and its destructor
    // frees the parts that were made.
    return frameShape && fillShape && label;
}

void TclStdProgressBar::SetupControls()
{
    if (!frameShape || !fillShape || !label)
        return;
    frameShape->SetShape(TShapeType::stRectangle);
    frameShape->SetBrushStyle(TBrushStyle::bsClear);
    frameShape->SetPenWidth(1);
    frameShape->SetPenColor(frameColour);
    fillShape->SetShape(TShapeType::stRectangle);
    // Each new parent resets the fill to zero width and the caption to empty while position keeps
    // its value, so the bar shows it again only after the next SetPosition.
    fillShape->SetWidth(0);
    fillShape->SetBrushColor(fillColour);
    fillShape->SetPenWidth(0);
    fillShape->SetPenColor(fillColour);
    label->SetTransparent(true);
    label->SetAutoSize(true);
    label->SetAlignment(TAlignment::taCenter);
    label->SetParentFont(false);
    label->Font().SetName(L"Arial");
    label->Font().SetColor(textColour);
    label->SetCaption(L"");
}

void TclStdProgressBar::CtlSetParent(TWinControl *parent)
{
    // The parts move before the base call, because that call styles them through SetupControls.
    if (frameShape)
        frameShape->SetParent(parent);
    if (fillShape)
        fillShape->SetParent(parent);
    if (label)
        label->SetParent(parent);
    TclCustomProgressBar::CtlSetParent(parent);
}

void TclStdProgressBar::CtlSetVisible(bool v)
{
    TclCustomProgressBar::CtlSetVisible(v);
    for (TControl *part : {static_cast<TControl *>(frameShape), static_cast<TControl *>(fillShape),
                           static_cast<TControl *>(label)})
        if (part)
            part->SetVisible(v);
}

void TclStdProgressBar::CtlSetTop(int v)
{
    TclCustomProgressBar::CtlSetTop(v);
    // The label is not moved here; SetProgressBarTop places it.
    if (frameShape)
        frameShape->SetTop(v);
    if (fillShape)
        fillShape->SetTop(v + 1);
}

void TclStdProgressBar::CtlSetLeft(int v)
{
    TclCustomProgressBar::CtlSetLeft(v);
    if (frameShape)
        frameShape->SetLeft(v);
    if (fillShape)
        fillShape->SetLeft(v + 1);
}

void TclStdProgressBar::CtlSetHeight(int v)
{
    TclCustomProgressBar::CtlSetHeight(v);
    if (frameShape)
        frameShape->SetHeight(v);
    // One pixel of frame line is left free above and below: height 16 gives a fill of 14.
    if (fillShape)
        fillShape->SetHeight(v - 2);
}

void TclStdProgressBar::CtlSetWidth(int v)
{
    TclCustomProgressBar::CtlSetWidth(v);
    // The fill keeps its width until the next SetPosition works it out from the new frame width.
    if (frameShape)
        frameShape->SetWidth(v);
}

void TclStdProgressBar::SetPosition(float percent)
{
    TclCustomProgressBar::SetPosition(percent);
    if (fillShape && frameShape) {
        // A frame 452 wide has 450 inside, so 33 percent gives 148.5, cut to 148. Nothing limits
        // percent here; staying within 0 to 100 is up to the caller.
        const double inner = static_cast<double>(frameShape->Width() - 2);
        fillShape->SetWidth(percent != 0.0f ? static_cast<int>(inner * percent / 100.0) : 0);
    }
    if (label) {
        wchar_t text[64];
        swprintf(text, 64, L"%.2f %%", static_cast<double>(percent));
        label->SetCaption(text);
    }
}

bool CreateProgressBar(TWinControl *owner)
{
    if (programBar)
        return true;
    auto *bar = NewControl<TclStdProgressBar>(owner);
    if (!bar)
        return false;
    if (!bar->CreateControls()) {
        delete bar;
        return false;
    }
    bar->frameColour = 0x000000;
    bar->fillColour = 0xAB5A00;
    bar->textColour = 0x000000;
    bar->CtlSetParent(owner);
    bar->CtlSetLeft(24);
    bar->CtlSetWidth(452);
    bar->CtlSetHeight(16);
    bar->CtlSetVisible(false);
    TLabel *label = bar->label;
    label->Font().SetHeight(16);
    // SetupControls has turned auto-size on, so this must follow CtlSetParent. A fixed box as wide
    // as the bar lets the text centre on it.
    label->SetAutoSize(false);
    label->SetAlignment(TAlignment::taCenter);
    label->SetBounds(24, label->Top(), 452, 16);
    programBar = bar;
    return true;
}

TclStdProgressBar *ProgramProgressBar() { return programBar; }

void ForgetProgressBar() { programBar = nullptr; }

void SetProgressBarTop(int y)
{
    if (!programBar)
        return;
    programBar->CtlSetTop(y);
    // With y = 100 the bar covers 100 to 116 and the label starts at 120. The label needs no test,
    // since only a bar with all its parts is stored.
    programBar->label->SetTop(y + 20);
}

void ShowProgressBar(bool visible)
{
    if (programBar)
        programBar->CtlSetVisible(visible);
}

void SetProgress(int percent)
{
    if (progressObserver)
        progressObserver(percent);
    if (!programBar)
        return;
    programBar->SetPosition(static_cast<float>(percent));
    // The pump can run event handlers inside this call, so the bar is not touched after it.
    if (Application)
        Application->ProcessMessages();
}

void SetProgressObserver(ProgressObserver observer) { progressObserver = observer; }
