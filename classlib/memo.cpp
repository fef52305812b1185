/*
 * Wraps a multi-line EDIT control whose settings can be made before its window exists. Until then
 * text_, readOnly_ and scrollBars_ hold the state, and CreateHandleForParent applies them to the
 * new window. From then on the text is read from the window, since the user may have edited it,
 * while setters update both the field and the window.
 */
#include "classlib/memo.h"

TMemo::TMemo(TComponent *owner) : TWinControl(owner)
{
    width_ = 185;
    height_ = 89;
}

void TMemo::CreateHandleForParent()
{
    // Does nothing if a window exists already or the parent has none yet, so repeated calls are
    // harmless.
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    DWORD style =
        WS_CHILD | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL | (Visible() ? WS_VISIBLE : 0);
    if (readOnly_)
        style |= ES_READONLY;
    if (scrollBars_ == TScrollStyle::ssVertical)
        style |= WS_VSCROLL;
    if (!CreateWindowHandle(L"EDIT", style, WS_EX_CLIENTEDGE, Parent()->Handle(), true))
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    SetWindowTextW(Handle(), text_.c_str());
}

std::wstring TMemo::Text() const
{
    if (!Handle())
        return text_;
    const int n = GetWindowTextLengthW(Handle());
    // One extra character leaves room for the terminator; resize then trims to the count really
    // copied. For "ab" n is 2, the buffer holds 3 and the result has 2.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(Handle(), text.data(), n + 1)));
    return text;
}

void TMemo::SetText(const std::wstring &text)
{
    text_ = text;
    if (!Handle())
        return;
    SetWindowTextW(Handle(), text_.c_str());
    // The caret moves to the start first, because EM_SCROLLCARET scrolls to wherever the caret is.
    SendMessageW(Handle(), EM_SETSEL, 0, 0);
    SendMessageW(Handle(), EM_SCROLLCARET, 0, 0);
}

void TMemo::SetReadOnly(bool v)
{
    readOnly_ = v;
    if (Handle())
        SendMessageW(Handle(), EM_SETREADONLY, v ? TRUE : FALSE, 0);
}

void TMemo::SetScrollBars(TScrollStyle s)
{
    scrollBars_ = s;
    if (!Handle())
        return;
    LONG style = GetWindowLongW(Handle(), GWL_STYLE);
    style = s == TScrollStyle::ssVertical ? (style | WS_VSCROLL) : (style & ~WS_VSCROLL);
    SetWindowLongW(Handle(), GWL_STYLE, style);
    ShowScrollBar(Handle(), SB_VERT, s == TScrollStyle::ssVertical);
    // SWP_FRAMECHANGED makes the window recompute its frame, which a style change alone does not
    // do.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

int TMemo::LineCount() const
{
    return Handle() ? static_cast<int>(SendMessageW(Handle(), EM_GETLINECOUNT, 0, 0)) : 0;
}

int TMemo::FirstVisibleLine() const
{
    return Handle() ? static_cast<int>(SendMessageW(Handle(), EM_GETFIRSTVISIBLELINE, 0, 0)) : 0;
}

HBRUSH TMemo::ChildColors(HDC dc) { return brush_.Apply(dc, Font().Color(), Color()); }

LRESULT TMemo::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NCDESTROY)
        brush_.Release();
    return TWinControl::WndProc(msg, wp, lp);
}
