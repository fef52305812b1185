/*
 * Keeps list lines in items_ and mirrors them to the window when one exists, using message numbers
 * supplied by the derived class. Before that, lines and selection are just stored, and FillWindow
 * replays them into the new window. Line i must be the same line in both places.
 */
#include "classlib/itemlist.h"

TItemListControl::TItemListControl(TComponent *owner, const ListMessages &messages)
    : TWinControl(owner), messages_(messages)
{}

void TItemListControl::FillWindow()
{
    // Appends without a reset, so the window has to be empty or its lines would double.
    for (const Item &item : items_)
        SendMessageW(Handle(), messages_.add, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    SendMessageW(Handle(), messages_.setSelection, static_cast<WPARAM>(index_), 0);
}

void TItemListControl::Clear()
{
    items_.clear();
    index_ = -1;
    if (Handle())
        SendMessageW(Handle(), messages_.reset, 0, 0);
}

int TItemListControl::AddItem(const std::wstring &text, TObject *object)
{
    // The window goes first: if it refuses the line with a negative result, nothing is stored and
    // the indexes still match.
    if (Handle()) {
        LRESULT r = SendMessageW(Handle(), messages_.add, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (r < 0)
            return -1;
    }
    items_.push_back(Item{text, object});
    return Count() - 1;
}

std::wstring TItemListControl::ItemText(int i) const
{
    return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].text : std::wstring();
}

TObject *TItemListControl::ItemObject(int i) const
{
    return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)].object : nullptr;
}

int TItemListControl::ItemIndex() const
{
    if (Handle()) {
        // The user can move the selection in the window, so its answer takes precedence over
        // index_.
        LRESULT r = SendMessageW(Handle(), messages_.getSelection, 0, 0);
        return r >= 0 && r < Count() ? static_cast<int>(r) : -1;
    }
    return index_;
}

void TItemListControl::SetItemIndex(int i)
{
    index_ = i >= 0 && i < Count() ? i : -1;
    if (Handle())
        SendMessageW(Handle(), messages_.setSelection, static_cast<WPARAM>(index_), 0);
}

HBRUSH TItemListControl::ChildColors(HDC dc) { return brush_.Apply(dc, Font().Color(), Color()); }

LRESULT TItemListControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCDESTROY)
        brush_.Release();
    return TWinControl::WndProc(msg, wp, lp);
}
