/*
 * Builds a tree of controls in which some have a system window and the rest are drawn and
 * hit-tested by the windowed parent that holds them. Messages enter through HostProc or
 * SubclassProc, find their control by a window property and run through the virtual WndProc, which
 * paints, passes mouse input to the windowless children or hands notifications back to the child
 * window that sent them. Size changes meet in ApplyBounds, then BoundsChanged moves the window and
 * Realign lays out the children. The order of controls_ serves as layout, paint and hit-test order
 * at once. capture_ and hover_ point at children without owning them, so they are cleared when a
 * child leaves.
 */
#include "classlib/controls.h"
#include <windowsx.h>
#include <algorithm>
#include "classlib/dragdrop.h"
#include "classlib/forms.h"

// ---- TComponent ----

TComponent::TComponent(TComponent *owner) : owner_(owner)
{
    if (owner_)
        owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // Owned components go first, while this object is still in its owner's list. Clearing the
    // alive flag then tells code that kept the token across an event handler that the object is
    // gone; MouseButton depends on this after a click.
    DestroyComponents();
    *alive_ = false;
    if (owner_) {
        auto &list = owner_->components_;
        auto it = std::find(list.begin(), list.end(), this);
        if (it != list.end())
            list.erase(it);
    }
}

void TComponent::DestroyComponents()
{
    destroying_ = true;
    // The list is read afresh on each pass because a destructor may remove further components from
    // it. The newest component goes first, and its owner_ is cleared so that its destructor does
    // not search the list it was just taken from.
    while (!components_.empty()) {
        TComponent *c = components_.back();
        components_.pop_back();
        c->owner_ = nullptr;
        delete c;
    }
}

// ---- TControl ----

TControl::TControl(TComponent *owner) : TComponent(owner)
{
    // A font set directly on the control ends its link to the parent's font. Copies made by
    // SetParent and SetParentFont raise applyingParentFont_ around the assignment, so they pass
    // through here without breaking that link.
    font_.OnChange = [this] {
        if (!applyingParentFont_)
            parentFont_ = false;
        FontChanged();
    };
}

TControl::~TControl()
{
    DragControlDestroyed(this);
    // The callback captures this and calls FontChanged, so it is cut before the rest of the object
    // is torn down.
    font_.OnChange = nullptr;
    if (parent_)
        parent_->RemoveControl(this);
    parent_ = nullptr;
}

void TControl::SetParent(TWinControl *parent)
{
    if (parent == parent_)
        return;
    if (parent_) {
        // The old area has to be invalidated while parent_ still names the old parent; after the
        // removal nothing would repaint the place the control leaves.
        Invalidate();
        parent_->RemoveControl(this);
    }
    parent_ = parent;
    if (parent_) {
        // Insertion comes before the font and reading direction are inherited, so a windowed
        // control may already have its window when the font arrives, and FontChanged then forwards
        // it. The anchor baseline is taken last, against the new parent's client size.
        parent_->InsertControl(this);
        if (parentFont_) {
            applyingParentFont_ = true;
            font_.Assign(parent_->Font());
            applyingParentFont_ = false;
        }
        if (parentBiDi_)
            bidi_ = parent_->BiDiMode();
        RecordAnchorRules();
        Invalidate();
    }
}

// Common path of SetBounds (record true) and SetBoundsFromLayout (record false). Layout must not
// record: the anchor baseline would then drift with each parent resize. Clamping comes before the
// comparison, so a request that the constraints reduce to the current size moves nothing, though
// SetBounds still renews the baseline.
void TControl::ApplyBounds(int left, int top, int width, int height, bool record)
{
    width = Constraints.ClampWidth(width);
    height = Constraints.ClampHeight(height);
    bool moved = left != left_ || top != top_;
    bool resized = width != width_ || height != height_;
    if (moved || resized) {
        // A windowless control is part of its parent's picture, so both the old and the new
        // rectangle need repainting. For a windowed control the system moves the pixels.
        if (!IsWindowed())
            Invalidate();
        left_ = left;
        top_ = top;
        width_ = width;
        height_ = height;
        if (!IsWindowed())
            Invalidate();
    }
    if (record)
        RecordAnchorRules();
    if (moved || resized) {
        BoundsChanged(resized);
        if (resized && OnResize)
            OnResize(this);
        // An aligned control that was sized by hand moves its aligned siblings.
        if (record && align_ != TAlign::alNone && parent_)
            parent_->Realign();
    }
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    ApplyBounds(left, top, width, height, true);
}

void TControl::SetBoundsFromLayout(int left, int top, int width, int height)
{
    ApplyBounds(left, top, width, height, false);
}

void TControl::RecordAnchorRules()
{
    ruleLeft_ = left_;
    ruleTop_ = top_;
    ruleWidth_ = width_;
    ruleHeight_ = height_;
    ruleParentW_ = parent_ ? parent_->ClientWidth() : 0;
    ruleParentH_ = parent_ ? parent_->ClientHeight() : 0;
}

// Works from the recorded baseline, not from the current bounds. With left 10, width 100 and a
// parent width of 300, growing the parent to 360 gives dx 60: left and right anchors make the
// width 160, right alone makes left 70, and without the right anchor nothing changes. Shrinking
// the parent to 150 gives width -50, which is stored as 0, yet returning to 300 restores 100.
void TControl::ApplyAnchors(int w, int h)
{
    int left = ruleLeft_, top = ruleTop_, width = ruleWidth_, height = ruleHeight_;
    int dx = w - ruleParentW_, dy = h - ruleParentH_;
    if (anchors_ & akRight) {
        if (anchors_ & akLeft)
            width += dx;
        else
            left += dx;
    }
    if (anchors_ & akBottom) {
        if (anchors_ & akTop)
            height += dy;
        else
            top += dy;
    }
    SetBoundsFromLayout(left, top, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

void TControl::SetAnchors(TAnchors a)
{
    anchors_ = a;
    RecordAnchorRules();
}

void TControl::SetAlign(TAlign a)
{
    if (a == align_)
        return;
    align_ = a;
    if (parent_)
        parent_->Realign();
}

bool TControl::Showing() const
{
    for (const TControl *c = this; c; c = c->parent_)
        if (!c->visible_)
            return false;
    return true;
}

void TControl::SetVisible(bool v)
{
    if (v == visible_)
        return;
    visible_ = v;
    if (parent_) {
        RECT r = BoundsRect();
        parent_->InvalidateRect(r);
        if (!v) {
            // A hidden control can no longer be hit, so it gets its leave call now and loses the
            // mouse. The capture is released at system level only if the parent's window really
            // holds it, as another window may have taken it meanwhile.
            if (parent_->hover_ == this)
                parent_->SetHover(nullptr);
            if (parent_->capture_ == this) {
                parent_->capture_ = nullptr;
                if (GetCapture() == parent_->handle_)
                    ReleaseCapture();
            }
        }
        if (align_ != TAlign::alNone)
            parent_->Realign();
    }
}

void TControl::SetEnabled(bool v)
{
    if (v == enabled_)
        return;
    enabled_ = v;
    // Disabling ends a press in progress without a click. The hover stays, because MouseMoveMsg
    // also looks up disabled controls.
    if (!v && parent_ && parent_->capture_ == this) {
        parent_->capture_ = nullptr;
        if (GetCapture() == parent_->handle_)
            ReleaseCapture();
    }
    EnabledChanged();
}

// Passing true copies the parent's font again even if the flag was already set; PropagateFont uses
// exactly that to push a changed font down.
void TControl::SetParentFont(bool v)
{
    parentFont_ = v;
    if (v && parent_) {
        applyingParentFont_ = true;
        font_.Assign(parent_->Font());
        applyingParentFont_ = false;
    }
}

void TControl::SetColor(TColor c)
{
    if (c == color_)
        return;
    color_ = c;
    Invalidate();
}

void TControl::SetCaption(const std::wstring &text)
{
    if (text == caption_)
        return;
    caption_ = text;
    TextChanged();
}

void TControl::SetParentBiDiMode(bool v)
{
    parentBiDi_ = v;
    if (v && parent_)
        bidi_ = parent_->BiDiMode();
}

void TControl::BringToFront()
{
    if (!parent_)
        return;
    // The end of the list is the front: PaintTo draws it last and ControlAtPos tries it first.
    // Since Realign walks the same list, moving an aligned control here also changes its turn at
    // the next layout.
    auto &list = parent_->controls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    list.push_back(this);
    Invalidate();
}

void TControl::SendToBack()
{
    if (!parent_)
        return;
    auto &list = parent_->controls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end())
        return;
    list.erase(it);
    list.insert(list.begin(), this);
    Invalidate();
}

void TControl::Invalidate()
{
    if (parent_) {
        RECT r = BoundsRect();
        parent_->InvalidateRect(r);
    }
}

// Windowless controls cannot be painted alone, so the nearest ancestor with a window handles its
// pending paint at once.
void TControl::Update()
{
    for (TControl *c = this; c; c = c->parent_)
        if (c->IsWindowed() && static_cast<TWinControl *>(c)->Handle()) {
            UpdateWindow(static_cast<TWinControl *>(c)->Handle());
            return;
        }
}

POINT TControl::ClientToScreen(POINT p) const
{
    if (IsWindowed() && static_cast<const TWinControl *>(this)->Handle()) {
        ::ClientToScreen(static_cast<const TWinControl *>(this)->Handle(), &p);
        return p;
    }
    // Without a window the point is shifted into the parent's coordinates and passed up. For a
    // control at (10, 20), the point (5, 5) becomes (15, 25) in the parent. With no parent the
    // shifted point is returned as it is.
    p.x += left_;
    p.y += top_;
    return parent_ ? parent_->ClientToScreen(p) : p;
}

POINT TControl::ScreenToClient(POINT p) const
{
    POINT origin = ClientToScreen(POINT{0, 0});
    return POINT{p.x - origin.x, p.y - origin.y};
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::DragOver(TObject *source, int x, int y, TDragState state, bool &accept)
{
    // Without a handler the drop is refused. With one, accept starts as true, so a handler that
    // leaves it alone accepts the drop.
    accept = false;
    if (OnDragOver) {
        accept = true;
        OnDragOver(this, source, x, y, state, accept);
    }
}

void TControl::DragDrop(TObject *source, int x, int y)
{
    if (OnDragDrop)
        OnDragDrop(this, source, x, y);
}

void TControl::StartDrag(TObject *&dragObject)
{
    dragObject = nullptr;
    if (OnStartDrag)
        OnStartDrag(this, dragObject);
}

void TControl::EndDrag(TObject *target, int x, int y)
{
    if (OnEndDrag)
        OnEndDrag(this, target, x, y);
}

// ---- helpers ----

TShiftState ShiftFromKeys(WPARAM keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT)
        s |= ssShift;
    if (keys & MK_CONTROL)
        s |= ssCtrl;
    if (keys & MK_LBUTTON)
        s |= ssLeft;
    if (keys & MK_RBUTTON)
        s |= ssRight;
    if (keys & MK_MBUTTON)
        s |= ssMiddle;
    // Mouse messages carry no flag for Alt, so its state comes from the keyboard; a negative value
    // means the key is down.
    if (GetKeyState(VK_MENU) < 0)
        s |= ssAlt;
    return s;
}

HCURSOR CursorHandle(TCursor id)
{
    const wchar_t *name = IDC_ARROW;
    switch (id) {
    case crSizeNESW: name = IDC_SIZENESW; break;
    case crSizeNS: name = IDC_SIZENS; break;
    case crSizeNWSE: name = IDC_SIZENWSE; break;
    case crSizeWE: name = IDC_SIZEWE; break;
    case crHourGlass: name = IDC_WAIT; break;
    case crHandPoint: name = IDC_HAND; break;
    case crSizeAll: name = IDC_SIZEALL; break;
    default: break;
    }
    return LoadCursorW(nullptr, name);
}

// Succeeds at once if the class exists, in which case the style argument has no effect. The class
// procedure is DefWindowProcW on purpose: CreateWindowHandle saves it as systemProc_, and WndProc
// recognises a window that paints and routes its own mouse input by that value.
bool RegisterHostClass(const wchar_t *className, UINT style)
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (GetClassInfoExW(inst, className, &wc))
        return true;
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    return RegisterClassExW(&wc) != 0;
}

// ---- TWinControl ----

namespace {
// Window property that links a window to its control.
constexpr wchar_t kControlProp[] = L"ClLayerControl";
}  // namespace

TWinControl *TWinControl::FromHandle(HWND hwnd)
{
    return hwnd ? static_cast<TWinControl *>(GetPropW(hwnd, kControlProp)) : nullptr;
}

TWinControl::TWinControl(TComponent *owner) : TControl(owner) {}

TWinControl::~TWinControl()
{
    // Owned components are deleted while the window still exists. Children that belong to another
    // owner are only detached, and since detaching takes each one out of controls_, the loop ends.
    // The window goes last.
    DestroyComponents();
    while (!controls_.empty())
        controls_.back()->SetParent(nullptr);
    DestroyHandle();
}

int TWinControl::ControlIndex(const TControl *c) const
{
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i] == c)
            return static_cast<int>(i);
    return -1;
}

void TWinControl::InsertControl(TControl *c)
{
    // If this control has no window yet, a windowed child gets none here either;
    // CreateChildHandles makes up for it later.
    controls_.push_back(c);
    if (c->IsWindowed() && handle_)
        static_cast<TWinControl *>(c)->CreateHandleForParent();
}

void TWinControl::CreateChildHandles()
{
    // Iterates over a copy because creating a window can run code that changes controls_.
    std::vector<TControl *> list = controls_;
    for (TControl *c : list)
        if (c->IsWindowed())
            static_cast<TWinControl *>(c)->CreateHandleForParent();
}

void TWinControl::RemoveControl(TControl *c)
{
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it != controls_.end())
        controls_.erase(it);
    // The hover is dropped without a leave call, because the control may be inside its own
    // destructor here.
    if (hover_ == c)
        hover_ = nullptr;
    if (capture_ == c) {
        capture_ = nullptr;
        if (handle_ && GetCapture() == handle_)
            ReleaseCapture();
    }
    if (Application)
        Application->ControlRemoved(c);
}

bool TWinControl::CreateWindowHandle(const wchar_t *className, DWORD style, DWORD exStyle, HWND parentOrOwner,
                                     bool systemClass)
{
    if (handle_)
        return true;
    if (!systemClass && !RegisterHostClass(className))
        return false;
    HWND h = CreateWindowExW(exStyle, className, Caption().c_str(), style, left_, top_, width_, height_,
                             parentOrOwner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!h)
        return false;
    // The handle and the property must be in place before the window procedure is swapped, since
    // HostProc and SubclassProc find the control through the property. Messages sent during
    // CreateWindowExW itself therefore go to the class's own procedure and never reach WndProc.
    handle_ = h;
    SetPropW(h, kControlProp, this);
    systemProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        h, GWLP_WNDPROC,
        reinterpret_cast<LONG_PTR>(systemClass ? &TWinControl::SubclassProc : &TWinControl::HostProc)));
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), FALSE);
    return true;
}

void TWinControl::DestroyHandle()
{
    if (!handle_)
        return;
    HWND h = handle_;
    // The link and the procedure are undone before DestroyWindow, so the messages it sends do not
    // reach the virtual WndProc of an object that may be half destroyed.
    RemovePropW(h, kControlProp);
    if (systemProc_)
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc_));
    handle_ = nullptr;
    DestroyWindow(h);
}

LRESULT CALLBACK TWinControl::HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    TWinControl *self = FromHandle(hwnd);
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    // An exception must not travel through the system code that called this procedure, so it is
    // handled here and the message answers 0.
    try {
        return self->WndProc(msg, wp, lp);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    TWinControl *self = FromHandle(hwnd);
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    try {
        return self->WndProc(msg, wp, lp);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

LRESULT TWinControl::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp)
{
    if (systemProc_ && systemProc_ != DefWindowProcW)
        return CallWindowProcW(systemProc_, handle_, msg, wp, lp);
    return DefWindowProcW(handle_, msg, wp, lp);
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // Dragging sees each message first and can consume it. After that, host windows get their
    // painting and mouse input handled here, while system controls keep their own handling through
    // DefaultHandler.
    if (DragMessage(this, msg, wp, lp))
        return 0;
    bool host = systemProc_ == DefWindowProcW || systemProc_ == nullptr;
    switch (msg) {
    case WM_PAINT:
        if (host) {
            PaintMsg();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // Claims the background as erased, because PaintTo fills it anyway; erasing it separately
        // would flicker.
        if (host)
            return 1;
        break;
    case WM_MOUSEMOVE:
        if (host) {
            MouseMoveMsg(wp, lp);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        if (host) {
            MouseButton(msg, wp, lp);
            return 0;
        }
        break;
    case WM_MOUSELEAVE:
        // A leave request is used up once it is delivered, so the next mouse move has to ask
        // again. During a capture the hover stays until the button is released.
        tracking_ = false;
        if (host && !capture_)
            SetHover(nullptr);
        break;
    case WM_CAPTURECHANGED:
        // lp names the window that gains the capture. If it is this same window, the pressed
        // control keeps the mouse.
        if (reinterpret_cast<HWND>(lp) != handle_)
            capture_ = nullptr;
        break;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wp) == handle_ && LOWORD(lp) == HTCLIENT && SetCursorMsg())
            return TRUE;
        break;
    case WM_SIZE:
    case WM_MOVE:
        if (!syncing_)
            SyncBoundsFromWindow();
        break;
    case WM_COMMAND:
        if (lp) {
            auto *child = FromHandle(reinterpret_cast<HWND>(lp));
            if (child && child->parent_ == this) {
                child->CommandNotify(HIWORD(wp));
                return 0;
            }
        }
        break;
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(lp);
        auto *child = header ? FromHandle(header->hwndFrom) : nullptr;
        LRESULT result = 0;
        if (child && child->parent_ == this && child->NotifyMessage(header, &result))
            return result;
        break;
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        auto *child = FromHandle(reinterpret_cast<HWND>(lp));
        if (child && child->parent_ == this) {
            HBRUSH b = child->ChildColors(reinterpret_cast<HDC>(wp));
            if (b)
                return reinterpret_cast<LRESULT>(b);
        }
        break;
    }
    default: break;
    }
    return DefaultHandler(msg, wp, lp);
}

void TWinControl::SyncBoundsFromWindow()
{
    if (!handle_)
        return;
    RECT r;
    GetWindowRect(handle_, &r);
    HWND parentWnd = GetParent(handle_);
    // Child windows are placed relative to their parent, so the screen rectangle is mapped first;
    // top-level windows keep screen coordinates.
    if (parentWnd && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(nullptr, parentWnd, reinterpret_cast<POINT *>(&r), 2);
    if (r.left == left_ && r.top == top_ && r.right - r.left == width_ && r.bottom - r.top == height_)
        return;
    // While syncing_ is set, BoundsChanged does not move the window back, because the position
    // came from it. Layout and OnResize still run.
    syncing_ = true;
    SetBoundsFromLayout(r.left, r.top, r.right - r.left, r.bottom - r.top);
    syncing_ = false;
}

void TWinControl::SetParent(TWinControl *parent)
{
    if (parent == parent_)
        return;
    TControl::SetParent(parent);
    // A window made before the change moves to the new parent's window. Without one to go to it is
    // hidden rather than destroyed, so the control keeps its contents.
    if (handle_ && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD)) {
        if (parent && parent->Handle())
            ::SetParent(handle_, parent->Handle());
        else
            ShowWindow(handle_, SW_HIDE);
    }
}

void TWinControl::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width, height);
}

void TWinControl::BoundsChanged(bool resized)
{
    if (handle_ && !syncing_) {
        // SetWindowPos sends WM_MOVE and WM_SIZE before it returns; the flag keeps those from
        // starting SyncBoundsFromWindow. Realign follows once the window has its new size.
        syncing_ = true;
        SetWindowPos(handle_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
        syncing_ = false;
    }
    if (resized)
        Realign();
}

// Each aligned child takes its strip from what earlier ones left. In a client area of 300 by 200,
// a top control 30 high and then a left one 80 wide leave the client control 220 by 170 at (80,
// 30); with the left one first, it would take the full height of 200. The layout calls do not
// record, so they cannot re-enter Realign through ApplyBounds.
void TWinControl::Realign()
{
    int w = ClientWidth(), h = ClientHeight();
    RECT free = {0, 0, w, h};
    std::vector<TControl *> list = controls_;
    for (TControl *c : list) {
        if (c->Align() == TAlign::alNone || !c->Visible())
            continue;
        int cw = c->Width(), ch = c->Height();
        switch (c->Align()) {
        case TAlign::alTop:
            c->SetBoundsFromLayout(free.left, free.top, free.right - free.left, ch);
            // The height is read back instead of using ch, as constraints may have changed it.
            free.top += c->Height();
            break;
        case TAlign::alBottom:
            c->SetBoundsFromLayout(free.left, free.bottom - ch, free.right - free.left, ch);
            free.bottom -= c->Height();
            break;
        case TAlign::alLeft:
            c->SetBoundsFromLayout(free.left, free.top, cw, free.bottom - free.top);
            free.left += c->Width();
            break;
        case TAlign::alRight:
            c->SetBoundsFromLayout(free.right - cw, free.top, cw, free.bottom - free.top);
            free.right -= c->Width();
            break;
        default: break;
        }
    }
    // Client-aligned controls wait for this second pass because the remaining space is known only
    // now; several of them would share the same rectangle. Unaligned controls follow their anchors
    // even while hidden.
    for (TControl *c : list) {
        if (c->Align() == TAlign::alClient && c->Visible())
            c->SetBoundsFromLayout(free.left, free.top, std::max<int>(0, free.right - free.left),
                                   std::max<int>(0, free.bottom - free.top));
        else if (c->Align() == TAlign::alNone)
            c->ApplyAnchors(w, h);
    }
}

void TWinControl::SetVisible(bool v)
{
    if (v == visible_) {
        // The flag can agree while the window does not, for example just after creation, so the
        // window is brought into line here. SW_SHOWNA shows it without activating it.
        if (handle_ && v != (IsWindowVisible(handle_) != 0))
            ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
        return;
    }
    TControl::SetVisible(v);
    if (handle_)
        ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool v)
{
    TControl::SetEnabled(v);
    if (handle_)
        EnableWindow(handle_, v);
}

void TWinControl::EnabledChanged() { Invalidate(); }

void TWinControl::FontChanged()
{
    if (handle_)
        SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font().Handle()), TRUE);
    PropagateFont();
    Invalidate();
}

void TWinControl::PropagateFont()
{
    for (TControl *c : controls_)
        if (c->ParentFont())
            c->SetParentFont(true);
}

void TWinControl::Invalidate()
{
    if (handle_)
        ::InvalidateRect(handle_, nullptr, FALSE);
}

void TWinControl::InvalidateRect(const RECT &r)
{
    if (handle_)
        ::InvalidateRect(handle_, &r, FALSE);
}

void TWinControl::BringToFront()
{
    TControl::BringToFront();
    if (handle_ && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD))
        SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TWinControl::SetFocus()
{
    if (handle_)
        ::SetFocus(handle_);
}

// Draws the background and then the windowless children from back to front; windowed ones paint
// themselves.
void TWinControl::PaintTo(HDC dc)
{
    RECT all = {0, 0, ClientWidth(), ClientHeight()};
    {
        TCanvas canvas(dc);
        canvas.Brush.Color = Color();
        canvas.FillRect(all);
    }
    std::vector<TControl *> list = controls_;
    for (TControl *c : list) {
        if (!c->Visible() || c->IsWindowed())
            continue;
        RECT r = c->BoundsRect();
        RECT clip;
        if (!IntersectRect(&clip, &r, &all))
            continue;
        int saved = SaveDC(dc);
        // The clip must come before the origin moves, because IntersectClipRect takes logical
        // coordinates: for a control at left 40, clipping after the shift would start at 80.
        // RestoreDC undoes both, so the next child starts from the window's own origin.
        IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
        POINT old;
        OffsetViewportOrgEx(dc, r.left, r.top, &old);
        {
            TCanvas canvas(dc);
            canvas.Font.Assign(c->Font());
            c->Paint(canvas);
        }
        RestoreDC(dc, saved);
    }
}

void TWinControl::PaintMsg()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(handle_, &ps);
    int w = ClientWidth(), h = ClientHeight();
    if (w > 0 && h > 0) {
        // The picture is composed in memory and copied in one step to avoid flicker. If the bitmap
        // cannot be made, painting goes straight to the window. The old bitmap is selected back
        // first, since a bitmap still selected into a device context cannot be deleted.
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
        if (bmp) {
            HGDIOBJ old = SelectObject(mem, bmp);
            PaintTo(mem);
            BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteObject(bmp);
        } else {
            PaintTo(dc);
        }
        if (mem)
            DeleteDC(mem);
    }
    EndPaint(handle_, &ps);
}

TControl *TWinControl::ControlAtPos(POINT p, bool allowDisabled) const
{
    // Searches from the front. With allowDisabled false, a disabled control is passed over and one
    // beneath it can be found.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl *c = *it;
        if (!c->Visible() || c->IsWindowed())
            continue;
        if (!allowDisabled && !c->Enabled())
            continue;
        RECT r = c->BoundsRect();
        if (PtInRect(&r, p) && c->HitTest(p.x - r.left, p.y - r.top))
            return c;
    }
    return nullptr;
}

void TWinControl::SetHover(TControl *c)
{
    if (c == hover_)
        return;
    // hover_ changes before the handlers run, so a handler that triggers another SetHover works
    // from the new state.
    TControl *old = hover_;
    hover_ = c;
    if (Application)
        Application->HoverChanged(c);
    if (old)
        old->MouseLeave();
    // The leave handler may have changed the hover again or freed the new control.
    if (c && hover_ == c)
        c->MouseEnter();
}

void TWinControl::MouseMoveMsg(WPARAM wp, LPARAM lp)
{
    POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (!tracking_) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, handle_, 0};
        tracking_ = TrackMouseEvent(&tme) != 0;
    }
    TShiftState shift = ShiftFromKeys(wp);
    if (capture_) {
        // While a button is held, the pressed control gets the moves even outside its bounds, so
        // its coordinates may be negative or exceed its size.
        TControl *c = capture_;
        c->MouseMove(shift, p.x - c->Left(), p.y - c->Top());
        return;
    }
    TControl *hit = ControlAtPos(p, true);
    SetHover(hit);
    // The comparison with hover_ comes before hit is used: an enter or leave handler may have
    // removed the control, and RemoveControl then cleared hover_.
    if (hit && hit == hover_ && hit->Enabled()) {
        hit->MouseMove(shift, p.x - hit->Left(), p.y - hit->Top());
    } else if (!hit) {
        TControl::MouseMove(shift, p.x, p.y);
    }
}

void TWinControl::MouseButton(UINT msg, WPARAM wp, LPARAM lp)
{
    POINT p = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    TMouseButton button = (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP)   ? TMouseButton::mbLeft
                          : (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP) ? TMouseButton::mbRight
                                                                           : TMouseButton::mbMiddle;
    bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
    TShiftState shift = ShiftFromKeys(wp);
    if (Application)
        Application->CancelHint();
    if (down) {
        // The first button pressed decides who has the mouse. If left is held on a control and
        // right is pressed and released elsewhere, that control receives both right-button calls,
        // and the capture ends only when left comes up.
        TControl *hit = capture_ ? capture_ : ControlAtPos(p, false);
        if (hit) {
            if (!capture_) {
                capture_ = hit;
                captureButton_ = button;
                SetCapture(handle_);
            }
            hit->MouseDown(button, shift, p.x - hit->Left(), p.y - hit->Top());
        } else {
            TControl::MouseDown(button, shift, p.x, p.y);
        }
        return;
    }
    TControl *c = capture_;
    if (c && button == captureButton_) {
        // The capture ends before the handlers run, so a click handler that opens another window
        // does not start with the mouse still held.
        capture_ = nullptr;
        if (GetCapture() == handle_)
            ReleaseCapture();
        // A click handler may free the control, so the token and the rectangle are taken
        // beforehand. Click needs the left button released inside the bounds and comes before
        // MouseUp, which is sent wherever the mouse is.
        auto alive = c->AliveToken();
        RECT r = c->BoundsRect();
        if (button == TMouseButton::mbLeft && PtInRect(&r, p) && c->Enabled())
            c->Click();
        if (*alive)
            c->MouseUp(button, shift, p.x - r.left, p.y - r.top);
        // After the release the control under the mouse may be another one.
        if (*alive && handle_)
            SetHover(ControlAtPos(p, true));
    } else if (c) {
        c->MouseUp(button, shift, p.x - c->Left(), p.y - c->Top());
    } else {
        TControl::MouseUp(button, shift, p.x, p.y);
    }
}

bool TWinControl::SetCursorMsg()
{
    POINT p;
    GetCursorPos(&p);
    ::ScreenToClient(handle_, &p);
    // The pressed control decides the cursor, else the enabled one under the mouse; crDefault
    // falls back to this window's own cursor. If that is crDefault too, returning false leaves the
    // choice to DefaultHandler.
    TControl *c = capture_ ? capture_ : ControlAtPos(p, false);
    TCursor id = c ? c->Cursor() : crDefault;
    if (id == crDefault)
        id = Cursor();
    if (id == crDefault)
        return false;
    ::SetCursor(CursorHandle(id));
    return true;
}
