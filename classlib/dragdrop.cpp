/*
 * Runs one drag at a time as a small state machine kept in the shared record run. BeginDrag fills
 * the record and takes the capture, DragMessage turns the capturing window's input into
 * DragMoveTo, DragDropAt or CancelDrag, and Finish sends the closing events. Controls' handlers
 * run in the middle of these steps and may cancel the drag or destroy a control. The code
 * therefore compares run.source and run.target again after such calls before it goes on.
 */
#include "classlib/dragdrop.h"
#include <cstdlib>
#include "classlib/controls.h"

namespace {

// State of the drag under way; a null source means that there is none. The control pointers are
// not owned, and DragControlDestroyed clears them when a control goes away.
struct DragRun {
    TControl *source = nullptr;
    HWND capture = nullptr;
    bool started = false;  // false while waiting for the start distance
    POINT start = {0, 0};
    TControl *target = nullptr;
    bool accepted = false;
};
DragRun run;

// The window that stands for a control: its own, or the nearest windowed parent's.
TWinControl *WindowedOf(TControl *c)
{
    // A windowed control without a handle is passed over too. The loop ends on null or on a
    // windowed control, which is what makes the cast below valid.
    while (c && !(c->IsWindowed() && static_cast<TWinControl *>(c)->Handle()))
        c = c->Parent();
    return static_cast<TWinControl *>(c);
}

POINT ClientPoint(TControl *c, POINT screen) { return c ? c->ScreenToClient(screen) : screen; }

void SetDragCursor() { SetCursor(LoadCursorW(nullptr, run.accepted ? IDC_ARROW : IDC_NO)); }

// Asks a control about the source; the drag may end inside (the control or source freed).
bool AskTarget(TControl *target, POINT screen, TDragState state)
{
    POINT p = ClientPoint(target, screen);
    bool accept = false;
    target->DragOver(run.source, p.x, p.y, state, accept);
    return accept;
}

void StartNow()
{
    // Set before StartDrag, so a handler that cancels from inside it still gets the source's
    // EndDrag. Callers must check run.source afterwards.
    run.started = true;
    TObject *dragObject = nullptr;
    TControl *source = run.source;
    source->StartDrag(dragObject);
}

// Ends the drag: the capture goes first, then the leave, the drop and the source's EndDrag.
void Finish(bool drop, POINT screen)
{
    // The record is copied and cleared before anything is called. Dragging() is then false inside
    // the handlers, the WM_CAPTURECHANGED caused by ReleaseCapture finds no drag to cancel, and a
    // handler's own CancelDrag does nothing.
    DragRun ended = run;
    run = DragRun();
    if (ended.capture && GetCapture() == ended.capture)
        ReleaseCapture();
    // A drag that never passed the start distance ends here without events, as with a plain click.
    if (!ended.source || !ended.started)
        return;
    // Both tokens are taken before the first handler runs, since they are read after calls that
    // may have destroyed the source or the target.
    auto sourceAlive = ended.source->AliveToken();
    TControl *target = ended.target;
    std::shared_ptr<const bool> targetAlive = target ? target->AliveToken() : nullptr;
    if (target) {
        POINT p = ClientPoint(target, screen);
        bool ignored = false;
        target->DragOver(ended.source, p.x, p.y, TDragState::dsDragLeave, ignored);
    }
    // The leave event above may have destroyed either control, so acceptance alone is not enough
    // for a drop.
    bool dropped = drop && ended.accepted && target && *targetAlive && *sourceAlive;
    POINT p = dropped ? ClientPoint(target, screen) : POINT{0, 0};
    if (dropped)
        target->DragDrop(ended.source, p.x, p.y);
    // DragDrop may have destroyed the target; EndDrag then gets null but still the drop point.
    // Without a drop it gets null and (0, 0).
    if (*sourceAlive)
        ended.source->EndDrag(dropped && *targetAlive ? target : nullptr, p.x, p.y);
}

}  // namespace

bool Dragging() { return run.source != nullptr; }
TControl *DragSource() { return run.source; }
TControl *DragTarget() { return run.target; }
bool DragAccepted() { return run.accepted; }

void BeginDrag(TControl *source, bool immediate)
{
    if (!source || run.source)
        return;
    TWinControl *w = WindowedOf(source);
    if (!w)
        return;
    run = DragRun();
    run.source = source;
    run.capture = w->Handle();
    GetCursorPos(&run.start);
    SetCapture(run.capture);
    if (GetFocus() != run.capture)
        SetFocus(run.capture);  // Esc reaches the capturing window
    if (!immediate)
        return;
    StartNow();
    // StartDrag may have ended this drag; the first move is made only while it is still the
    // current one.
    if (run.source == source) {
        POINT p;
        GetCursorPos(&p);
        DragMoveTo(p);
    }
}

TControl *FindDragTarget(POINT screen)
{
    HWND top = WindowFromPoint(screen);
    if (top)
        top = GetAncestor(top, GA_ROOT);
    if (!top || !IsWindowVisible(top) || !IsWindowEnabled(top))
        return nullptr;
    HWND h = top;
    // ChildWindowFromPointEx looks at direct children only, so the search goes down one level per
    // turn. It stops when the window itself, or nothing, is returned.
    for (;;) {
        POINT p = screen;
        ScreenToClient(h, &p);
        HWND child = ChildWindowFromPointEx(h, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
        if (!child || child == h)
            break;
        h = child;
    }
    // The deepest window that belongs to the layer (a system control's inner parts do not).
    TWinControl *w = nullptr;
    for (HWND x = h; x && !w; x = GetParent(x))
        w = TWinControl::FromHandle(x);
    if (!w || !w->Enabled())
        return nullptr;
    POINT p = w->ScreenToClient(screen);
    TControl *c = w->ControlAtPos(p, false);
    return c ? c : w;
}

void DragMoveTo(POINT screen)
{
    if (!run.source)
        return;
    TControl *source = run.source;
    if (!run.started) {
        // Both axes must stay below the limit to keep waiting. With a system distance of 4, a move
        // of (3, 3) waits and a move of (4, 0) starts the drag.
        if (std::abs(screen.x - run.start.x) < GetSystemMetrics(SM_CXDRAG) &&
            std::abs(screen.y - run.start.y) < GetSystemMetrics(SM_CYDRAG))
            return;
        StartNow();
        if (run.source != source)
            return;
    }
    TControl *found = FindDragTarget(screen);
    if (found != run.target) {
        // The new target is stored and the acceptance cleared before the old one hears of the
        // leave, so a drag ended inside that handler does not send it a second leave. The answer
        // to a leave is not used.
        TControl *old = run.target;
        run.target = found;
        run.accepted = false;
        if (old)
            AskTarget(old, screen, TDragState::dsDragLeave);
        if (run.source != source)
            return;
        if (found && run.target == found) {
            // The answer is kept only when the same source and target are still current; otherwise
            // it would belong to a drag or a target that is gone.
            bool accept = AskTarget(found, screen, TDragState::dsDragEnter);
            if (run.source == source && run.target == found)
                run.accepted = accept;
        }
    } else if (found) {
        bool accept = AskTarget(found, screen, TDragState::dsDragMove);
        if (run.source == source && run.target == found)
            run.accepted = accept;
    }
    if (run.source == source)
        SetDragCursor();
}

void DragDropAt(POINT screen)
{
    if (!run.source)
        return;
    TControl *source = run.source;
    // One more move at the release point brings target and acceptance up to date before the drop.
    // A drag still waiting is not moved, so releasing the button cannot start it.
    if (run.started)
        DragMoveTo(screen);
    if (run.source == source)
        Finish(true, screen);
}

void CancelDrag()
{
    POINT p;
    GetCursorPos(&p);
    Finish(false, p);
}

bool DragMessage(TWinControl *window, UINT msg, WPARAM wp, LPARAM lp)
{
    if (!run.source || window->Handle() != run.capture)
        return false;
    // Under capture the cursor can be left of or above the window, so each half is read as signed:
    // 0xFFF6 means -10, not 65526.
    POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    switch (msg) {
    case WM_MOUSEMOVE:
        ClientToScreen(run.capture, &p);
        DragMoveTo(p);
        return true;
    case WM_LBUTTONUP:
        ClientToScreen(run.capture, &p);
        DragDropAt(p);
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: return true;
    case WM_RBUTTONDOWN: CancelDrag(); return true;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE)
            CancelDrag();
        return true;
    case WM_CHAR:
    case WM_KEYUP: return true;
    case WM_SETCURSOR:
        if (run.started) {
            SetDragCursor();
            return true;
        }
        return false;
    case WM_CAPTURECHANGED:
        // A change that names the capturing window itself is no loss. The handle is cleared first
        // so that Finish does not try to release it.
        if (reinterpret_cast<HWND>(lp) != run.capture) {
            run.capture = nullptr;  // already lost: nothing to release
            CancelDrag();
        }
        return false;
    default: return false;
    }
}

void DragControlDestroyed(TControl *control)
{
    if (!run.source)
        return;
    if (run.source == control) {
        // The record is cleared before the capture is released, so the resulting message cannot
        // reach CancelDrag and call EndDrag on a control being destroyed.
        HWND capture = run.capture;
        run = DragRun();
        if (capture && GetCapture() == capture)
            ReleaseCapture();
    } else if (run.target == control) {
        run.target = nullptr;
        run.accepted = false;
    }
}

TControl *DragAndDrop(TControl *source, POINT screen)
{
    if (!source || run.source)
        return nullptr;
    BeginDrag(source, true);
    if (run.source != source)
        return nullptr;
    DragMoveTo(screen);
    // Read before the drop, because Finish clears the record.
    TControl *target = run.source == source && run.accepted ? run.target : nullptr;
    DragDropAt(screen);
    return target;
}
