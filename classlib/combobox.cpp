/*
 * Fits the system's drop-down list into the control's bounds, where height_ means the closed box
 * while the window call takes box and list together. Both creation and resizing add the list
 * height for the call and read the real bounds back afterwards.
 */
#include "classlib/combobox.h"

TComboBox::TComboBox(TComponent *owner)
    : TItemListControl(owner, {CB_ADDSTRING, CB_RESETCONTENT, CB_GETCURSEL, CB_SETCURSEL})
{
    width_ = 145;
    height_ = 21;
}

void TComboBox::CreateHandleForParent()
{
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    const DWORD style = WS_CHILD | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | (Visible() ? WS_VISIBLE : 0);
    const int closedHeight = height_;
    // Raised only while the window is made: 21 + 160 gives 181.
    height_ = closedHeight + DropDownHeight;
    const bool made = CreateWindowHandle(L"COMBOBOX", style, 0, Parent()->Handle(), true);
    height_ = closedHeight;
    if (!made)
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    FillWindow();
    SyncBoundsFromWindow();
}

void TComboBox::BoundsChanged(bool resized)
{
    // The flag keeps a bounds change caused by SetWindowPos from starting another one.
    if (Handle() && !syncing_) {
        syncing_ = true;
        SetWindowPos(Handle(), nullptr, left_, top_, width_, height_ + DropDownHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        syncing_ = false;
        SyncBoundsFromWindow();
    }
}

void TComboBox::CommandNotify(WORD code)
{
    if (code != CBN_SELCHANGE)
        return;
    const int now = ItemIndex();
    // Picking the same line again is not a change.
    if (now == index_)
        return;
    index_ = now;
    if (OnChange)
        OnChange(this);
}
