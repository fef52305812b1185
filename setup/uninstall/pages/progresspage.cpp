#include "setup/uninstall/pages/progresspage.h"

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
    frame.right->SetCaption(SetupText(20005));
}

void clPageUninstallProgress::Show()
{
    ShowRightButtonOnly(&UninstallPageList->frame, [this](TObject *s) { CancelClick(s); });
    ShowProgressBar(true);
    RunUninstall();
}

void clPageUninstallProgress::Hide()
{
    ShowProgressBar(false);
    UninstallPageList->frame.right->CtlSetOnClick(nullptr);
}

void clPageUninstallProgress::CancelClick(TObject *) { RequestUninstallCancel(); }

void ShowUninstallError(DWORD code) { ShowSetupError(code); }

void RunUninstall()
{
    const DWORD result = RunWithProgress([] { return RemoveInstallation(); });
    SwitchFromRunningPage(result == 0 ? static_cast<clCustomPage *>(UninstallFinalPage) : UninstallStartPage);
}
