#include "setup/uninstall/pages/progresspage.h"

#include "foundation/ui/msgdialog.h"
#include "setup/common/progressbar.h"
#include "setup/uninstall/pages/finalpage.h"
#include "setup/uninstall/pages/startpage.h"
#include "setup/uninstall/uninstallpagelist.h"
#include "setup/uninstall/uninstallprocess.h"

bool clPageUninstallProgress::Create()
{
    if (!CreateProgressBar(UninstallPageList->frame.form))
        return false;
    if (TclStdProgressBar *bar = ProgramProgressBar())
        bar->SetName(L"ProgressBar");
    SetProgressBarTop(234);
    return true;
}

void clPageUninstallProgress::UpdateTexts()
{
    SetupFrame &frame = UninstallPageList->frame;
    SetFrameTitle(&frame, LangText(20026));
    frame.right->SetCaption(UninstallText(20005));
}

void clPageUninstallProgress::Show()
{
    SetupFrame &frame = UninstallPageList->frame;
    frame.left->CtlSetVisible(false);
    frame.middle->CtlSetVisible(false);
    frame.right->CtlSetOnClick([this](TObject *s) { CancelClick(s); });
    frame.right->CtlSetVisible(true);
    ShowProgressBar(true);
    RunUninstall();
}

void clPageUninstallProgress::Hide()
{
    ShowProgressBar(false);
    UninstallPageList->frame.right->CtlSetOnClick(nullptr);
}

void clPageUninstallProgress::CancelClick(TObject *) { RequestUninstallCancel(); }

void ShowUninstallError(DWORD code)
{
    if (!code)
        return;
    if (const wchar_t *text = LangText(static_cast<int32_t>(code)))
        ShowError(text);
    else
        ShowSystemError(code);
}

void RunUninstall()
{
    SetProgress(0);
    if (Application)
        Application->ProcessMessages();
    const DWORD result = RemoveInstallation();
    if (result == 0) {
        SetProgress(100);
        SwitchFromRunningPage(UninstallFinalPage);
        return;
    }
    if (result != ERROR_CANCELLED)
        ShowUninstallError(result);
    SwitchFromRunningPage(UninstallStartPage);
}
