/*
 * Provides top-level windows, modal runs, the message loop, hints and the taskbar window of the
 * program. Forms are popups owned by the TApplication window, so minimizing that window can hide
 * them together. Run and ShowModal both pump messages through HandleMessage, and a modal run ends
 * when a ModalFrame on its stack is marked done or the application terminates. Closing passes
 * through TForm::Close, which asks the handlers first and then ends the modal run, terminates the
 * program, minimizes or hides. Exceptions caught in window callbacks go to HandleCallbackException
 * and from there to ShowException.
 */
#include "classlib/forms.h"
#include <exception>

// Set by the TApplication constructor and cleared by its destructor; forms test it because they
// may exist without one.
TApplication *Application = nullptr;

namespace {

constexpr UINT_PTR kHintTimer = 1;

LRESULT CALLBACK HintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // The text comes from the window's own title, which ShowHintNow sets; the buffer limits it to
    // 511 characters.
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH b = CreateSolidBrush(0xE1FFFF);
        FillRect(dc, &r, b);
        DeleteObject(b);
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        wchar_t text[512];
        GetWindowTextW(hwnd, text, 512);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        InflateRect(&r, -3, -2);
        DrawTextW(dc, text, -1, &r, DT_NOPREFIX | DT_LEFT | DT_TOP);
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Lets the mouse through to the program's window below, so the hint does not disturb hovering
    // or clicks.
    if (msg == WM_NCHITTEST)
        return HTTRANSPARENT;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void HandleCallbackException() noexcept
{
    // Must be called from inside a catch block: the bare throw below raises the current exception
    // again to learn its type, and with none active it would end the program. The outer try keeps
    // a failure during reporting from leaving this noexcept function.
    try {
        std::wstring text = L"Unknown error.";
        try {
            throw;
        } catch (const std::exception &e) {
            text = WidenAnsi(e.what());
        } catch (...) {}
        if (Application)
            Application->ShowException(text);
    } catch (...) {}
}

// ---- TForm ----

namespace {
int ShowCommandOf(TWindowState state)
{
    switch (state) {
    case TWindowState::wsMaximized: return SW_MAXIMIZE;
    case TWindowState::wsMinimized: return SW_MINIMIZE;
    default: return SW_RESTORE;
    }
}
}  // namespace

TForm::TForm(TComponent *owner, const wchar_t *className) : TWinControl(owner)
{
    visible_ = false;
    SetColor(clWhite);
    left_ = 0;
    top_ = 0;
    width_ = 320;
    height_ = 240;
    // The application's window becomes the owner, which is what makes ShowOwnedPopups and
    // minimizing act on the form. The style has no WS_VISIBLE, in line with visible_ being false.
    HWND owner_wnd = Application ? Application->Handle() : nullptr;
    CreateWindowHandle(className, WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, owner_wnd,
                       false);
    if (Application)
        SetCaption(Application->Title());
}

TForm::~TForm()
{
    // Runs while the form's components still exist. The handler is copied so that it may replace
    // OnDestroy while running, and its exceptions are caught because they must not leave a
    // destructor.
    if (OnDestroy) {
        auto handler = OnDestroy;
        try {
            handler(this);
        } catch (...) {
            HandleCallbackException();
        }
    }
    // End any modal run that is still waiting on this form.
    for (ModalFrame *f : frames_)
        f->done = true;
    if (Application && Application->MainForm() == this)
        Application->SetMainForm(nullptr);
    DestroyComponents();
}

void TForm::SetCaption(const std::wstring &text)
{
    TControl::SetCaption(text);
    if (Handle())
        SetWindowTextW(Handle(), text.c_str());
}

void TForm::SetVisible(bool v)
{
    bool was = visible_;
    visible_ = v;
    if (Handle()) {
        if (v) {
            // A normal form is shown without being activated; ShowAndActivate adds the activation.
            ShowWindow(Handle(),
                       windowState_ == TWindowState::wsNormal ? SW_SHOWNA : ShowCommandOf(windowState_));
            SetWindowPos(Handle(), stayOnTop_ ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        } else {
            ShowWindow(Handle(), SW_HIDE);
        }
    }
    // The events follow a real change only, whereas showing a visible form again still raises it
    // to the top.
    if (v != was) {
        if (v && OnShow)
            OnShow(this);
        if (!v && OnHide)
            OnHide(this);
    }
}

void TForm::SetWindowState(TWindowState state)
{
    if (state == windowState_)
        return;
    // The state is remembered while the form is hidden, and SetVisible applies it at the next
    // showing.
    windowState_ = state;
    if (Handle() && visible_)
        ShowWindow(Handle(), ShowCommandOf(state));
}

void TForm::ShowAndActivate()
{
    SetVisible(true);
    if (Handle()) {
        SetForegroundWindow(Handle());
        SetActiveWindow(Handle());
    }
}

void TForm::SetStayOnTop(bool v)
{
    stayOnTop_ = v;
    if (Handle())
        SetWindowPos(Handle(), v ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::EndInnermostFrame()
{
    if (frames_.empty())
        return;
    // The last frame belongs to the innermost ShowModal of this form. A close without a result,
    // such as the title bar button, counts as mrCancel.
    ModalFrame *f = frames_.back();
    f->done = true;
    f->result = modalResult_ != mrNone ? modalResult_ : mrCancel;
}

void TForm::Close()
{
    // On a refusal the result is cleared and the modal frame stays open, so ShowModal keeps
    // running and a later close does not pick up the old result.
    if (!CloseQuery()) {
        modalResult_ = mrNone;
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == TCloseAction::caNone) {
        modalResult_ = mrNone;
        return;
    }
    // The modal case comes before the main form test, so closing a main form that is shown modally
    // ends that run and not the program.
    if (!frames_.empty()) {
        EndInnermostFrame();
        SetVisible(false);
        return;
    }
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    if (action == TCloseAction::caMinimize && Application)
        Application->Minimize();
    else
        SetVisible(false);
}

void TForm::SetModalResult(int r)
{
    // During a modal run, setting a result is a request to close and can still be refused by
    // OnCloseQuery or by caNone. Outside one, the value is just stored.
    modalResult_ = r;
    if (r != mrNone && !frames_.empty())
        Close();
}

namespace {
struct DisableContext {
    HWND keep;
    std::vector<HWND> *list;
};
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM lp)
{
    auto *ctx = reinterpret_cast<DisableContext *>(lp);
    // Windows that are already disabled are not recorded, so a nested modal run does not enable
    // what an outer run has disabled.
    if (hwnd != ctx->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
        // The window is recorded before it is disabled, so a failed push_back cannot leave one
        // disabled that is missing from the list. The exception must not pass through the system's
        // enumeration.
        try {
            ctx->list->push_back(hwnd);
        } catch (...) {
            return FALSE;  // out of memory: leave the rest enabled
        }
        EnableWindow(hwnd, FALSE);
    }
    return TRUE;
}
}  // namespace

int TForm::ShowModal()
{
    if (!Handle() || !Application)
        return mrNone;
    ModalFrame frame;
    // The form keeps a pointer to this local frame. Close and the destructor mark it done, which
    // is how they end the loop below.
    frames_.push_back(&frame);
    modalResult_ = mrNone;
    std::vector<HWND> disabled;
    DisableContext ctx = {Handle(), &disabled};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&ctx));
    // An outer modal run of another form may have disabled this one.
    EnableWindow(Handle(), TRUE);
    ShowAndActivate();
    auto alive = AliveToken();
    while (!frame.done && !Application->Terminated())
        Application->HandleMessage();
    // The other windows are enabled before the form is hidden below; otherwise Windows could find
    // none of the program's windows to activate. Some may have been destroyed during the run,
    // hence IsWindow.
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it)
        if (IsWindow(*it))
            EnableWindow(*it, TRUE);
    // The form was destroyed during the run, so its members must not be touched; the frame is on
    // this stack and can still be read.
    if (!*alive)
        return frame.result;
    frames_.pop_back();
    // Close has already hidden the form on the usual path; this covers a loop ended by the
    // application's termination. In that case the frame is not done and the result is mrNone.
    if (frames_.empty() && Visible())
        SetVisible(false);
    modalResult_ = mrNone;
    return frame.done ? frame.result : mrNone;
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    // Returning 0 keeps the default handling from destroying the window, so a closed form can be
    // shown again.
    case WM_CLOSE: Close(); return 0;
    case WM_ACTIVATE:
        if (LOWORD(wp) != WA_INACTIVE) {
            if (OnActivate)
                OnActivate(this);
        } else if (OnDeactivate) {
            OnDeactivate(this);
        }
        break;
    case WM_CHAR:
        if (OnKeyPress) {
            wchar_t key = static_cast<wchar_t>(wp);
            OnKeyPress(this, key);
            // A handler swallows the character by setting it to 0.
            if (key == 0)
                return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so they are masked off: 0xF022
        // still counts as SC_MINIMIZE, 0xF020. For the main form the whole application is
        // minimized.
        if ((wp & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
            Application->Minimize();
            return 0;
        }
        break;
    default: break;
    }
    return TWinControl::WndProc(msg, wp, lp);
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr)
{
    Application = this;
    RegisterHostClass(L"TApplication");
    handle_ = CreateWindowExW(0, L"TApplication", L"", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                              0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (handle_) {
        // The object pointer is stored before the procedure is switched, so AppProc finds it from
        // its first message on.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TApplication::AppProc));
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HintProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"THintWindow";
    RegisterClassExW(&wc);
}

TApplication::~TApplication()
{
    // Owned components go first, while Application and the window that owns the forms' windows
    // still exist; form destructors use both.
    DestroyComponents();
    if (hintWnd_)
        DestroyWindow(hintWnd_);
    if (handle_) {
        // With the pointer cleared, messages sent during destruction go to the default procedure
        // and not into this half-destroyed object.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const std::wstring &title)
{
    title_ = title;
    if (handle_)
        SetWindowTextW(handle_, title.c_str());
}

void TApplication::Run()
{
    if (terminated_)
        return;
    if (handle_)
        ShowWindow(handle_, SW_SHOWNA);
    if (mainForm_ && ShowMainForm)
        mainForm_->ShowAndActivate();
    while (!terminated_)
        HandleMessage();
}

void TApplication::Terminate()
{
    // The quit message is posted once and also wakes a loop blocked in WaitMessage; the flag stops
    // the loops even before that message is read.
    if (!terminated_)
        PostQuitMessage(0);
    terminated_ = true;
}

bool TApplication::ProcessOne()
{
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    // Counts as a handled message, so HandleMessage does not go on to wait after it.
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

void TApplication::ProcessMessages()
{
    while (!terminated_ && ProcessOne()) {}
}

void TApplication::HandleMessage()
{
    // Handles one message or sleeps until one arrives, then returns, so the calling loop can test
    // its own end condition again.
    if (!ProcessOne() && !terminated_)
        WaitMessage();
}

void TApplication::Minimize()
{
    if (!handle_)
        return;
    minimized_ = true;
    // Hides the forms' windows without touching their visible_ flags. Restore reverses the order
    // and brings back the windows hidden here, not forms that were hidden before.
    ShowOwnedPopups(handle_, FALSE);
    ShowWindow(handle_, SW_MINIMIZE);
}

void TApplication::Restore()
{
    if (!handle_)
        return;
    minimized_ = false;
    ShowWindow(handle_, SW_RESTORE);
    ShowOwnedPopups(handle_, TRUE);
    if (mainForm_ && mainForm_->Visible() && mainForm_->Handle())
        SetForegroundWindow(mainForm_->Handle());
}

void TApplication::ShowException(const std::wstring &text)
{
    if (OnException) {
        OnException(text);
        return;
    }
    MessageBoxW(handle_, text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK TApplication::AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<TApplication *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(hwnd, msg, wp, lp);
    // A C++ exception must not travel through the system code that called this procedure.
    try {
        return self->AppWndProc(msg, wp, lp);
    } catch (...) {
        HandleCallbackException();
        return 0;
    }
}

int TApplication::HookMainWindow(TWindowHook hook)
{
    hooks_.emplace_back(nextHookId_, std::move(hook));
    // Returns the number stored with the hook and then advances it, so an earlier id is not handed
    // out again when hooks are removed.
    return nextHookId_++;
}

void TApplication::UnhookMainWindow(int id)
{
    for (auto it = hooks_.begin(); it != hooks_.end(); ++it)
        if (it->first == id) {
            hooks_.erase(it);
            return;
        }
}

LRESULT TApplication::AppWndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (!hooks_.empty()) {
        // Because of the copy, a hook removed by an earlier hook still sees the current message.
        auto hooks = hooks_;  // a hook may unhook itself
        for (auto &h : hooks) {
            LRESULT result = 0;
            if (h.second(msg, wp, lp, result))
                return result;
        }
    }
    switch (msg) {
    case WM_GETMINMAXINFO:
        // The window stays zero-sized: it only carries the title and the taskbar button.
        reinterpret_cast<MINMAXINFO *>(lp)->ptMinTrackSize = POINT{0, 0};
        return 0;
    case WM_CLOSE:
        // Closing from the taskbar takes the main form's path, so its OnCloseQuery can refuse;
        // only without a main form does the program end directly.
        if (mainForm_)
            mainForm_->Close();
        else
            Terminate();
        return 0;
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_MINIMIZE: Minimize(); return 0;
        case SC_RESTORE: Restore(); return 0;
        case SC_CLOSE:
            if (mainForm_)
                mainForm_->Close();
            return 0;
        default: break;
        }
        break;
    case WM_TIMER:
        if (wp == kHintTimer) {
            // System timers repeat, so this one is stopped to show the hint once per hover.
            KillTimer(handle_, kHintTimer);
            ShowHintNow();
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcW(handle_, msg, wp, lp);
}

void TApplication::HoverChanged(TControl *c)
{
    // Moving to another control drops the old hint and restarts the waiting time, even when the
    // new control has no hint.
    CancelHint();
    if (c && c->ShowHint() && !c->Hint().empty() && handle_) {
        hintControl_ = c;
        SetTimer(handle_, kHintTimer, static_cast<UINT>(HintPause), nullptr);
    }
}

void TApplication::ControlRemoved(TControl *c)
{
    // Clears the pointer before the timer could use a control that is gone.
    if (c == hintControl_)
        CancelHint();
}

void TApplication::CancelHint()
{
    if (handle_)
        KillTimer(handle_, kHintTimer);
    hintControl_ = nullptr;
    hintText_.clear();
    if (hintWnd_)
        ShowWindow(hintWnd_, SW_HIDE);
}

std::wstring TApplication::ShownHint() const { return hintText_; }

void TApplication::ShowHintNow()
{
    // The hint text may have been emptied since the timer was started.
    if (!hintControl_ || hintControl_->Hint().empty())
        return;
    // Created at first use and then reused; CancelHint only hides it.
    if (!hintWnd_) {
        hintWnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"THintWindow", L"", WS_POPUP, 0, 0, 0,
                                   0, handle_, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hintWnd_)
            return;
    }
    hintText_ = hintControl_->Hint();
    TFont font;
    font.SetName(L"Tahoma");
    font.SetHeight(-11);
    SIZE s = MeasureText(font, hintText_, DT_LEFT, 0);
    POINT p;
    GetCursorPos(&p);
    SetWindowTextW(hintWnd_, hintText_.c_str());
    // HintProc insets the text by 3 at each side and by 2 at top and bottom, and the added 8 and 5
    // cover that. Text of 100 by 13 gives a window of 108 by 18 with 102 by 14 left to draw in.
    // The focus stays where it was.
    SetWindowPos(hintWnd_, HWND_TOPMOST, p.x, p.y + 20, s.cx + 8, s.cy + 5, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(hintWnd_, nullptr, TRUE);
}
