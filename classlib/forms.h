// Forms (borderless top-level windows owned by the application window) and the
// application object with its message loop.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "classlib/controls.h"

enum class TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

// A top-level window without system caption or border. Its window class is named by the
// constructor (after the C++ class: "TForm" unless a derived form passes its own).
class TForm : public TWinControl {
public:
    explicit TForm(TComponent *owner, const wchar_t *className = L"TForm");
    ~TForm() override;

    void SetCaption(const std::wstring &text) override;
    void SetVisible(bool v) override;
    // Shows the form and makes it the active window.
    void ShowAndActivate();
    // Asks OnCloseQuery; when allowed runs OnClose and hides the form (ends the innermost
    // modal run of this form; terminates the application for its main form).
    void Close();
    // Shows the form modally: other windows of the program take no input until the form
    // closes or ModalResult is set. Each call runs its own loop; returns its modal result
    // (mrCancel when closed without one; mrNone when the application terminated).
    int ShowModal();
    bool Modal() const { return !frames_.empty(); }
    int ModalResult() const { return modalResult_; }
    // A non-zero result closes the modal form (through OnCloseQuery).
    void SetModalResult(int r);

    // Normal, minimised or maximised (the work area); a change resizes the form and runs
    // OnResize. A hidden form takes the state when it is shown.
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);

    bool StayOnTop() const { return stayOnTop_; }
    void SetStayOnTop(bool v);
    bool DoubleBuffered = true;  // painting is always double-buffered

    TNotifyEvent OnActivate, OnDeactivate, OnShow, OnHide, OnDestroy;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TKeyPressEvent OnKeyPress;

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    struct ModalFrame {
        bool done = false;
        int result = mrNone;
    };
    bool CloseQuery();
    void EndInnermostFrame();
    std::vector<ModalFrame *> frames_;
    int modalResult_ = mrNone;
    bool stayOnTop_ = false;
    TWindowState windowState_ = TWindowState::wsNormal;
};

// The application: one top-level window of class "TApplication" whose text is the title,
// which owns every form; the message loop and the program's main form.
class TApplication : public TComponent {
public:
    // Creates the application window; sets the global Application.
    TApplication();
    ~TApplication() override;

    void Initialize() {}
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T>
    void CreateForm(T *&ref)
    {
        ref = new T(this);
        if (!mainForm_)
            mainForm_ = ref;
    }
    TForm *MainForm() const { return mainForm_; }
    void SetMainForm(TForm *f) { mainForm_ = f; }
    HWND Handle() const { return handle_; }
    const std::wstring &Title() const { return title_; }
    void SetTitle(const std::wstring &title);
    TBiDiMode BiDiMode = TBiDiMode::bdLeftToRight;
    bool ShowMainForm = true;

    // Shows the main form and runs the message loop until Terminate; returns at once when
    // the program was terminated before.
    void Run();
    // Ends the message loops (posts the quit message).
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles every pending message and returns; safe from any handler.
    void ProcessMessages();
    // Handles one message, or waits for one when none is pending.
    void HandleMessage();

    // Hides the owned windows and minimises the application; Restore undoes it.
    void Minimize();
    void Restore();
    bool Minimized() const { return minimized_; }

    // Hooks that see every message of the application window first; a hook that returns
    // true handles the message with the result it set. Removed by the id HookMainWindow gave.
    using TWindowHook = std::function<bool(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)>;
    int HookMainWindow(TWindowHook hook);
    void UnhookMainWindow(int id);

    // Reports an exception that reached a callback: OnException when set, else a message box.
    void ShowException(const std::wstring &text);
    std::function<void(const std::wstring &)> OnException;

    // Hint handling of the hosts.
    void HoverChanged(TControl *c);
    void ControlRemoved(TControl *c);
    void CancelHint();
    int HintPause = 500;
    // The hint text shown now (empty when no hint is showing).
    std::wstring ShownHint() const;

private:
    static LRESULT CALLBACK AppProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT AppWndProc(UINT msg, WPARAM wp, LPARAM lp);
    bool ProcessOne();
    void ShowHintNow();

    HWND handle_ = nullptr;
    HWND hintWnd_ = nullptr;
    TControl *hintControl_ = nullptr;
    std::wstring hintText_;
    std::wstring title_;
    TForm *mainForm_ = nullptr;
    std::vector<std::pair<int, TWindowHook>> hooks_;
    int nextHookId_ = 1;
    bool terminated_ = false;
    bool minimized_ = false;
};

extern TApplication *Application;
