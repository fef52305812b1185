/*
 * Draws a check box as one image whose resource id follows the check state and the enabled state.
 * Programmatic changes pass through SetState and mouse clicks through BoxClick; both fire the
 * handlers first and pick the image afterwards.
 */
#include "foundation/ui/checkbox.h"

TclCheckBox::TclCheckBox(TComponent *owner) : TclResImage(owner)
{
    OnClick = [this](TObject *sender) { BoxClick(sender); };
    SetCursor(crHandPoint);
}

int32_t TclCheckBox::GetImageId()
{
    // Enabled images sit at even indexes, each followed by its disabled twin: state 2 gives 4, or
    // 5 when disabled.
    int index = CheckState == 1 ? 0 : CheckState == 2 ? 4 : 2;
    if (!Enabled())
        ++index;
    return StateImageIds[index];
}

void TclCheckBox::SetState(uint8_t state)
{
    if (state > 2 || state == CheckState)
        return;
    CheckState = state;
    // A handler may destroy the box, so the token is checked before members are touched again.
    auto alive = AliveToken();
    if (OnStateChange)
        OnStateChange(this);
    if (*alive)
        SetResourceId(GetImageId());
}

void TclCheckBox::CtlSetParent(TWinControl *parent)
{
    TclResImage::CtlSetParent(parent);
    SetResourceId(GetImageId());
}

void TclCheckBox::CtlSetEnabled(bool v)
{
    TclResImage::CtlSetEnabled(v);
    SetResourceId(GetImageId());
}

void TclCheckBox::BoxClick(TObject *)
{
    CheckState = CheckState == 0 ? 1 : 0;
    auto alive = AliveToken();
    if (OnStateChange)
        OnStateChange(this);
    if (*alive && OnUserClick)
        OnUserClick(this);
    if (*alive)
        SetResourceId(GetImageId());
}

void SetChecked(TclCheckBox *box, bool checked)
{
    if (box)
        box->SetState(checked ? 1 : 0);
}

bool IsChecked(const TclCheckBox *box) { return box && (box->CheckState == 1 || box->CheckState == 2); }
