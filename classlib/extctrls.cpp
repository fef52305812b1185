/*
 * Implements a panel that hosts child controls and a splitter that resizes a neighbouring pane.
 * The panel derives its client size from its outer size and border, and realigns its children when
 * the border changes. The splitter finds its pane by matching edges on mouse down, then turns
 * mouse movement into widths that MoveTo limits and applies.
 */
#include "classlib/extctrls.h"
#include <algorithm>

// ---- TPanel ----

TPanel::TPanel(TComponent *owner) : TWinControl(owner)
{
    width_ = 185;
    height_ = 41;
    SetColor(clBtnFace);
}

void TPanel::CreateHandleForParent()
{
    // The parent's window must exist first; a call made too early, or a repeated one, does
    // nothing.
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (BorderWidth() ? WS_BORDER : 0) |
                  (Visible() ? WS_VISIBLE : 0);
    if (!CreateWindowHandle(L"TPanel", style, 0, Parent()->Handle(), false))
        return;
    // The style carries visibility but not the disabled state, so that is applied once the window
    // exists. Children follow because they need this handle as their parent.
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    CreateChildHandles();
    Realign();
}

void TPanel::SetBorderStyle(TBorderStyle b)
{
    if (b == border_)
        return;
    border_ = b;
    if (Handle()) {
        // Windows caches the frame, so a changed WS_BORDER takes effect only with the
        // SWP_FRAMECHANGED call below.
        DWORD style = static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE));
        style = b == TBorderStyle::bsSingle ? (style | WS_BORDER) : (style & ~WS_BORDER);
        SetWindowLongW(Handle(), GWL_STYLE, static_cast<LONG>(style));
        SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    Realign();
}

// Worked out from the outer size, so it needs no window: 185 wide with a single border gives 183.
int TPanel::ClientWidth() const { return std::max(0, Width() - 2 * BorderWidth()); }
int TPanel::ClientHeight() const { return std::max(0, Height() - 2 * BorderWidth()); }

// ---- TSplitter ----

TSplitter::TSplitter(TComponent *owner) : TGraphicControl(owner)
{
    width_ = 3;
    height_ = 100;
    SetAlign(TAlign::alLeft);
    SetCursor(crSizeWE);
}

TControl *TSplitter::ResizedControl() const
{
    TWinControl *p = Parent();
    if (!p)
        return nullptr;
    for (int i = 0; i < p->ControlCount(); ++i) {
        TControl *c = p->Control(i);
        if (c == this || !c->Visible() || c->Align() != Align())
            continue;
        // Edges must match exactly. A left pane at 0 with width 100 belongs to a splitter at 100;
        // a right pane at 200 belongs to a splitter at 197 with width 3.
        if (Align() == TAlign::alLeft && c->Left() + c->Width() == Left())
            return c;
        if (Align() == TAlign::alRight && c->Left() == Left() + Width())
            return c;
    }
    return nullptr;
}

int TSplitter::MoveTo(int width)
{
    TControl *c = resized_ ? resized_ : ResizedControl();
    TWinControl *p = Parent();
    if (!c || !p)
        return 0;
    // What the aligned controls leave for the rest of the parent, besides this pane.
    int others = 0;
    // The splitter is aligned itself, so its own width is counted here. With a client width of
    // 400, a splitter of 3 and MinSize 30, the limit is 367: asking for 500 gives 367 and asking
    // for 10 gives 30.
    for (int i = 0; i < p->ControlCount(); ++i) {
        TControl *o = p->Control(i);
        if (o != c && o->Visible() && (o->Align() == TAlign::alLeft || o->Align() == TAlign::alRight))
            others += o->Width();
    }
    int most = p->ClientWidth() - others - MinSize;
    width = std::min(width, most);
    // Applied last, so MinSize wins when the parent is too narrow for both limits.
    width = std::max(width, MinSize);
    if (width != c->Width()) {
        c->SetWidth(width);
        if (OnMoved)
            OnMoved(this);
    }
    return c->Width();
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TGraphicControl::MouseDown(button, shift, x, y);
    if (button != TMouseButton::mbLeft)
        return;
    resized_ = ResizedControl();
    if (!resized_)
        return;
    dragging_ = true;
    // Kept in the parent's coordinates because the splitter moves along with the pane. Pressed at
    // Left 100 and x 1 this is 101; later, at Left 120 and x 1, the distance is still 20.
    downX_ = Left() + x;
    downWidth_ = resized_->Width();
}

void TSplitter::MouseMove(TShiftState shift, int x, int y)
{
    TGraphicControl::MouseMove(shift, x, y);
    if (!dragging_)
        return;
    int dx = Left() + x - downX_;
    // A right-aligned pane grows as the bar moves left, so the distance is subtracted.
    MoveTo(Align() == TAlign::alRight ? downWidth_ - dx : downWidth_ + dx);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (dragging_ && button == TMouseButton::mbLeft) {
        // Applies the release position while dragging_ and resized_ are still set.
        MouseMove(shift, x, y);
        dragging_ = false;
        resized_ = nullptr;
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TSplitter::Paint(TCanvas &canvas)
{
    canvas.Brush.Color = Color();
    canvas.FillRect(RECT{0, 0, Width(), Height()});
}
