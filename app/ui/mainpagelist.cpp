/*
 * Takes the main window from start-up to close. Start loads the languages, then makes the dialogs,
 * the window, the path buffers, the device watch and the pages in that order, and leaves the rest
 * to the form's first activation, which asks for the disk and then switches on the UI timer. A
 * timer tick polls devices unless the progress page is current, then draws copy progress and new
 * copy events. The form and timer callbacks capture nothing: they reach the object through the
 * global MainPageList and do nothing once it is null.
 */
#include "app/ui/mainpagelist.h"
#include "app/engine/engine.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/dialogs/diskdialog.h"
#include "app/ui/dialogs/languagedialog.h"
#include "app/ui/dialogs/waitpopup.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainframe.h"
#include "app/ui/mainpages.h"
#include "app/ui/pages/progresspage.h"
#include "app/ui/views/copyreportlist.h"
#include "foundation/language.h"
#include "foundation/osversion.h"
#include "foundation/security.h"
#include "foundation/settings.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"

clMainPageList *MainPageList = nullptr;
bool StartupDone = false;

namespace {

// Given to the copy engine as its message pump, so clicks, paints and timer ticks can be handled
// while a copy run is still on the stack.
void PumpApplication()
{
    if (Application)
        Application->ProcessMessages();
}

}  // namespace

bool CheckWindowsVersion()
{
    if (!IsSupportedPlatform()) {
        ShowError(FormatLangText2(LangText(20033), L"Morvantis", GetOsName()));
        return false;
    }
    if (!IsWindowsUpTo10()) {
        ShowError(FormatLangText2(LangText(20033), L"Morvantis", L"This Windows version"));
        return false;
    }
    return true;
}

clMainPageList::clMainPageList()
{
    // Process-wide: a drive without a medium then makes the call fail back to the program instead
    // of raising a system box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    EnablePrivileges();
    DetectOs();
    InitFormResizeGrip(&grip);
    PrepareDataFolders();
}

clMainPageList::~clMainPageList() { StopDeviceWatch(); }

void clMainPageList::Refresh()
{
    ApplyMainWindowLanguage(this);
    clCustomPageList::Refresh();
    LayoutMainWindow(this);
}

bool clMainPageList::SetPage(clCustomPage *page)
{
    LayoutMainWindow(this);
    return clCustomPageList::SetPage(page);
}

bool clMainPageList::Start()
{
    // The message is a fixed text because no language is loaded yet for LangText to draw on.
    if (!LoadLanguages()) {
        ShowError(L"Memory allocation failed.");
        return false;
    }
    // The returned buffer belongs to the caller and is freed here; an empty code leaves the
    // selection as LoadLanguages made it.
    if (char *code = ReadLanguageSetting()) {
        if (*code)
            SelectLanguage(code);
        free(code);
    }
    // From here ok carries the outcome: after the first failure the later blocks are skipped and
    // the memory error ends the start.
    bool ok = CreateMsgDialog() && CreateWaitPopup();
    if (ok) {
        ShowStartupWait();
        // Returns directly, since the check has already shown its own message and the memory error
        // would be a wrong second one.
        if (!CheckWindowsVersion())
            return false;
        SetWaitPercent(10);
        ok = BuildMainWindow(this);
    }
    if (ok) {
        SetWaitPercent(20);
        ok = AllocPathBuffers();
        StartCopyEngine();
        SetMessagePump(&PumpApplication);
    }
    if (ok) {
        SetWaitPercent(25);
        // Needs the window handle, so it has to follow BuildMainWindow.
        ok = StartDeviceWatch(mainForm->Handle());
    }
    if (ok) {
        SetWaitPercent(30);
        SetWaitPercent(40);
        ok = CreateMainPages();
    }
    if (ok) {
        SetWaitPercent(50);
        ok = CreateCopyReportList();
    }
    if (!ok) {
        ShowMemoryError();
        return false;
    }
    SetWaitPercent(60);
    Refresh();
    SetWaitPercent(70);
    // Start returns true before the disk has been chosen; a failure after this point closes the
    // form instead of changing that result.
    mainForm->OnActivate = [](TObject *) {
        if (MainPageList)
            MainPageList->OnFirstActivate();
    };
    return true;
}

void clMainPageList::OnFirstActivate()
{
    PumpApplication();
    // Unhooked before BeginWork, whose dialogs can take the activation away and give it back;
    // otherwise the start-up would run again.
    mainForm->OnActivate = nullptr;
    mainForm->OnResize = [](TObject *) {
        if (MainPageList)
            MainPageList->OnFormResize();
    };
    SetWaitPercent(80);
    // BeginWork returns false only before StartDockWork hooks OnCloseQuery, so this close does not
    // bring up the quit question.
    if (!BeginWork()) {
        CloseWaitPopup();
        mainForm->Close();
        return;
    }
    SetWaitPercent(90);
    PollDevices();
    SetWaitPercent(100);
    StartupDone = true;
    if (TTimer *timer = UiTimer()) {
        timer->SetOnTimer([](TObject *) {
            if (MainPageList)
                MainPageList->OnUiTimer();
        });
        timer->SetEnabled(true);
    }
    CloseWaitPopup();
}

void clMainPageList::OnFormResize() { ResizeMainWindow(); }

void clMainPageList::OnCloseQuery(bool &canClose)
{
    // The null test matters while no page exists: currentPage and ProgressPage would then be
    // equal, both null.
    if (currentPage && currentPage == ProgressPage) {
        canClose = false;
        ShowWarning(LangText(20051));
        return;
    }
    if (!AskYesNo(LangText(20050)))
        canClose = false;
}

void clMainPageList::OnUiTimer()
{
    TTimer *timer = UiTimer();
    if (!timer)
        return;
    // The handler is off during the tick because the calls below can pump messages, and a nested
    // tick would enter them a second time.
    TNotifyEvent handler = timer->OnTimer();
    timer->SetOnTimer(nullptr);
    auto alive = timer->AliveToken();
    if (currentPage != ProgressPage)
        PollDevices();
    UpdateCopyProgress();
    ShowNewCopyEvents();
    // The token is read first, as the timer may have been destroyed during the tick; only then is
    // it compared with the current one and hooked again.
    if (*alive && UiTimer() == timer)
        timer->SetOnTimer(handler);
}

void clMainPageList::OnCloseClick() { mainForm->Close(); }
void clMainPageList::OnMinimizeClick() { Application->Minimize(); }
void clMainPageList::OnMaximizeClick() { MaximizeMainWindow(this); }
void clMainPageList::OnRestoreClick() { RestoreMainWindow(this); }

void clMainPageList::OnLanguageClick()
{
    if (!ChooseLanguage())
        return;
    Refresh();
    WriteLanguageSetting();
}

void clMainPageList::OnLanguageOk() { LanguageDialogOk(); }
void clMainPageList::OnLanguageCancel() { LanguageDialogCancel(); }
void clMainPageList::OnDiskOk() { DiskDialogOk(); }
void clMainPageList::OnDiskCancel() { DiskDialogCancel(); }
void clMainPageList::OnWaitActivate() { StartWaitAnimation(); }
void clMainPageList::OnWaitTimer() { WaitPopupTick(); }

bool clMainPageList::RouteWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    if (AnswerDockQuery(message, wParam, lParam, result))
        return true;
    // Power and device messages wait until start-up is done, and false still comes back so that
    // their normal handling goes on.
    if (StartupDone)
        HandlePowerMessage(message, wParam, lParam);
    return false;
}
