#include "classlib/combobox.h"

TComboBox::TComboBox(TComponent *owner) : TWinControl(owner)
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
    height_ = closedHeight + DropDownHeight;
    const bool made = CreateWindowHandle(L"COMBOBOX", style, 0, Parent()->Handle(), true);
    height_ = closedHeight;
    if (!made)
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    for (const Item &item : items_)
        SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
    SyncBoundsFromWindow();
}

void TComboBox::BoundsChanged(bool resized)
{
    if (Handle() && !syncing_) {
        syncing_ = true;
        SetWindowPos(Handle(), nullptr, left_, top_, width_, height_ + DropDownHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        syncing_ = false;
        SyncBoundsFromWindow();
    }
}

void TComboBox::Clear()
{
    items_.clear();
    index_ = -1;
    if (Handle())
        SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
}

int TComboBox::AddItem(const std::wstring &text, TObject *object)
{
    if (Handle()) {
        LRESULT r = SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (r < 0)
            return -1;
    }
    items_.push_back(Item{text, object});
    return Count() - 1;
}

std::wstring TComboBox::ItemText(int i) const
{
    return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].text : std::wstring();
}

TObject *TComboBox::ItemObject(int i) const
{
    return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].object : nullptr;
}

int TComboBox::ItemIndex() const
{
    if (Handle()) {
        LRESULT r = SendMessageW(Handle(), CB_GETCURSEL, 0, 0);
        return r >= 0 && r < Count() ? static_cast<int>(r) : -1;
    }
    return index_;
}

void TComboBox::SetItemIndex(int i)
{
    index_ = i >= 0 && i < Count() ? i : -1;
    if (Handle())
        SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
}

void TComboBox::CommandNotify(WORD code)
{
    if (code != CBN_SELCHANGE)
        return;
    const int now = ItemIndex();
    if (now == index_)
        return;
    index_ = now;
    if (OnChange)
        OnChange(this);
}

HBRUSH TComboBox::ChildColors(HDC dc) { return brush_.Apply(dc, Font().Color(), Color()); }

LRESULT TComboBox::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCDESTROY)
        brush_.Release();
    return TWinControl::WndProc(msg, wp, lp);
}
