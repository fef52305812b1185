// Components and controls: ownership, the windowless control and the windowed host that
// paints, hit-tests and routes the mouse to its windowless children.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "classlib/graphics.h"
#include "classlib/types.h"

// A component owns the components created with it as owner and frees them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent *owner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return owner_; }
    // The name a program gives the component to find it again (empty by default).
    const std::wstring &Name() const { return name_; }
    void SetName(const std::wstring &name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent *Component(int i) const { return components_[static_cast<size_t>(i)]; }
    bool Destroying() const { return destroying_; }
    // A flag that turns false when this component is destroyed; lets a caller that ran an
    // event handler find out whether the handler freed the component.
    std::shared_ptr<const bool> AliveToken() const { return alive_; }

protected:
    // Frees every owned component, newest first (each derived destructor calls it first).
    void DestroyComponents();

private:
    TComponent *owner_;
    std::wstring name_;
    std::vector<TComponent *> components_;
    bool destroying_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TWinControl;

// Drag and drop between controls; classlib/dragdrop.h runs the drag.
enum class TDragMode : uint8_t { dmManual, dmAutomatic };
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };
using TStartDragEvent = std::function<void(TObject *sender, TObject *&dragObject)>;
using TDragOverEvent =
    std::function<void(TObject *sender, TObject *source, int x, int y, TDragState state, bool &accept)>;
using TDragDropEvent = std::function<void(TObject *sender, TObject *source, int x, int y)>;
using TEndDragEvent = std::function<void(TObject *sender, TObject *target, int x, int y)>;

// Base of all controls. A direct descendant has no window: its parent paints it
// (Paint) and routes the mouse to it.
class TControl : public TComponent {
public:
    explicit TControl(TComponent *owner);
    ~TControl() override;

    TWinControl *Parent() const { return parent_; }
    // Moves the control into another parent (null: out of any parent), on top of its z-order.
    virtual void SetParent(TWinControl *parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    // Sets position and size (size clamped to Constraints); records the anchor distances.
    virtual void SetBounds(int left, int top, int width, int height);
    RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    void SetClientWidth(int w) { SetWidth(w + width_ - ClientWidth()); }
    void SetClientHeight(int h) { SetHeight(h + height_ - ClientHeight()); }
    TSizeConstraints Constraints;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible itself and every parent up to a top-level window.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);

    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor c) { cursor_ = c; }
    const std::wstring &Hint() const { return hint_; }
    void SetHint(const std::wstring &h) { hint_ = h; }
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }

    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors a);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);

    TFont &Font() { return font_; }
    const TFont &Font() const { return font_; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    const std::wstring &Caption() const { return caption_; }
    virtual void SetCaption(const std::wstring &text);
    TBiDiMode BiDiMode() const { return bidi_; }
    void SetBiDiMode(TBiDiMode m)
    {
        bidi_ = m;
        parentBiDi_ = false;
        Invalidate();
    }
    bool ParentBiDiMode() const { return parentBiDi_; }
    void SetParentBiDiMode(bool v);

    // Moves the control to the top (end) or bottom of its parent's z-order.
    virtual void BringToFront();
    virtual void SendToBack();
    // Asks the parent (or the own window) to repaint the control.
    virtual void Invalidate();
    // Paints pending changes at once.
    void Update();

    POINT ClientToScreen(POINT p) const;
    POINT ScreenToClient(POINT p) const;

    TNotifyEvent OnClick, OnMouseEnter, OnMouseLeave, OnResize;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Automatic: the control starts a drag by itself when the user drags from it (controls
    // that know how, such as the tree and list views).
    TDragMode DragMode = TDragMode::dmManual;
    TStartDragEvent OnStartDrag;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;
    // Drag dispatch, called by the drag manager with coordinates relative to the control.
    // DragOver asks the control whether it takes the source (false without OnDragOver).
    virtual void DragOver(TObject *source, int x, int y, TDragState state, bool &accept);
    virtual void DragDrop(TObject *source, int x, int y);
    virtual void StartDrag(TObject *&dragObject);
    // The drag from this control ended; target is null when it was dropped nowhere or cancelled.
    virtual void EndDrag(TObject *target, int x, int y);

    // Event dispatch, called by the host with coordinates relative to the control.
    virtual void Click();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseEnter();
    virtual void MouseLeave();

    // Paints a windowless control; the origin is the control's top-left corner.
    virtual void Paint(TCanvas &canvas) {}
    virtual bool IsWindowed() const { return false; }
    // Whether the point (relative to the control) belongs to it for the mouse; true inside.
    virtual bool HitTest(int x, int y) const { return true; }

protected:
    // Sets the bounds without recording anchor distances (layout by the parent).
    void SetBoundsFromLayout(int left, int top, int width, int height);
    virtual void BoundsChanged(bool resized) {}
    virtual void FontChanged() { Invalidate(); }
    virtual void TextChanged() { Invalidate(); }
    virtual void EnabledChanged() { Invalidate(); }
    // Recomputes the anchor distances from the current bounds and the parent's client size.
    void RecordAnchorRules();
    // The parent's client area became w x h: apply anchors.
    void ApplyAnchors(int w, int h);
    friend class TWinControl;

    TWinControl *parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true, enabled_ = true;

private:
    void ApplyBounds(int left, int top, int width, int height, bool record);
    TCursor cursor_ = crDefault;
    std::wstring hint_;
    bool showHint_ = false;
    TAnchors anchors_ = akLeft | akTop;
    TAlign align_ = TAlign::alNone;
    TFont font_;
    bool parentFont_ = true, applyingParentFont_ = false;
    TColor color_ = clWhite;
    std::wstring caption_;
    TBiDiMode bidi_ = TBiDiMode::bdLeftToRight;
    bool parentBiDi_ = true;
    // Anchor rules: bounds and parent size when the bounds were last set explicitly.
    int ruleLeft_ = 0, ruleTop_ = 0, ruleWidth_ = 0, ruleHeight_ = 0, ruleParentW_ = 0, ruleParentH_ = 0;
};

// A windowless control that paints itself.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
};

// A control with a window of its own. Hosts windowless children: paints them with one
// double-buffered paint routine (PaintTo), hit-tests them in z-order, captures the mouse
// for the pressed child, tracks enter and leave, cursors and hints.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent *owner);
    ~TWinControl() override;

    HWND Handle() const { return handle_; }
    bool HandleAllocated() const { return handle_ != nullptr; }
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    // Child i in z-order (0 is the bottom).
    TControl *Control(int i) const { return controls_[static_cast<size_t>(i)]; }
    int ControlIndex(const TControl *c) const;

    // Paints the background and every visible windowless child into dc (client coordinates).
    void PaintTo(HDC dc);
    // The topmost visible windowless child at the client point; disabled children only
    // when allowDisabled. Null when none.
    TControl *ControlAtPos(POINT p, bool allowDisabled) const;
    TControl *HoverControl() const { return hover_; }
    TControl *CaptureControl() const { return capture_; }

    void SetParent(TWinControl *parent) override;
    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    void Invalidate() override;
    void BringToFront() override;
    // Repaints a part of the client area.
    void InvalidateRect(const RECT &r);
    bool IsWindowed() const override { return true; }
    // Moves the keyboard focus to the window.
    void SetFocus();

    // The control of a window made by the layer; null for any other window.
    static TWinControl *FromHandle(HWND hwnd);
    // Window procedure of the control; the default handling is DefaultHandler.
    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

protected:
    // Creates the window: a host of the registered class className, or a subclassed system
    // control when systemClass is true. Returns false when the window cannot be made.
    bool CreateWindowHandle(const wchar_t *className, DWORD style, DWORD exStyle, HWND parentOrOwner,
                            bool systemClass);
    void DestroyHandle();
    virtual LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);
    // Called when the parent has a window and this control needs one (windowed children).
    virtual void CreateHandleForParent() {}
    // Creates the windows of the windowed children (after this control made its own).
    void CreateChildHandles();
    // Notification (WM_COMMAND code) from the own system control.
    virtual void CommandNotify(WORD code) {}
    // Notification (WM_NOTIFY) from the own system control; true when handled, with its result.
    virtual bool NotifyMessage(NMHDR *header, LRESULT *result) { return false; }
    // Colours of a child system control (WM_CTLCOLOR*): a brush, or null for the default.
    virtual HBRUSH ChildColors(HDC dc) { return nullptr; }
    // Lays out the children after a size change (align, then anchors).
    void Realign();
    void BoundsChanged(bool resized) override;
    void FontChanged() override;
    // Updates fields after the system moved or sized the window.
    void SyncBoundsFromWindow();
    void EnabledChanged() override;
    bool syncing_ = false;

private:
    friend class TControl;
    friend class TApplication;
    static LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void InsertControl(TControl *c);
    void RemoveControl(TControl *c);
    void MouseButton(UINT msg, WPARAM wp, LPARAM lp);
    void MouseMoveMsg(WPARAM wp, LPARAM lp);
    void SetHover(TControl *c);
    bool SetCursorMsg();
    void PaintMsg();
    void PropagateFont();

    HWND handle_ = nullptr;
    WNDPROC systemProc_ = nullptr;
    std::vector<TControl *> controls_;
    TControl *hover_ = nullptr;
    TControl *capture_ = nullptr;
    TMouseButton captureButton_ = TMouseButton::mbLeft;
    bool tracking_ = false;
};

// Shift state of a mouse message's key flags.
TShiftState ShiftFromKeys(WPARAM keys);
// The system cursor of a cursor id (arrow for unknown ids).
HCURSOR CursorHandle(TCursor id);
// Registers a host window class of the given name once; false when it cannot be registered.
bool RegisterHostClass(const wchar_t *className, UINT style = 0);
// Reports the exception being handled (call only inside a catch block) through the
// application object; never throws. Every window procedure and callback thunk uses it.
void HandleCallbackException() noexcept;
