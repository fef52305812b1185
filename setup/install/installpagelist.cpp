/*
 * Starts the installer, either as a silent run without a window or as a wizard of five pages.
 * InitWizard sets the order: language tables, frame, system check, pages, first page. Each stage
 * relies on those before it, and a failure ends the start with one message. The list and its pages
 * are reached through global pointers.
 */
#include "setup/install/installpagelist.h"

#include "foundation/language.h"
#include "foundation/osversion.h"
#include "foundation/ui/msgdialog.h"
#include "setup/common/setupbuttons.h"
#include "setup/install/installapp.h"
#include "setup/install/pages/finalpage.h"
#include "setup/install/pages/licencepage.h"
#include "setup/install/pages/optionspage.h"
#include "setup/install/pages/progresspage.h"
#include "setup/install/pages/startpage.h"

clInstallPageList *InstallPageList = nullptr;
clPageInstallStart *InstallStartPage = nullptr;
clPageInstallOptions *InstallOptionsPage = nullptr;
clPageLisence *LicencePage = nullptr;
clPageInstallProgress *InstallProgressPage = nullptr;
clPageInstallFinal *InstallFinalPage = nullptr;

clInstallPageList::~clInstallPageList()
{
    // Code that runs after the wizard is gone then finds null instead of a deleted page.
    InstallStartPage = nullptr;
    InstallOptionsPage = nullptr;
    LicencePage = nullptr;
    InstallProgressPage = nullptr;
    InstallFinalPage = nullptr;
}

bool clInstallPageList::CheckSystem()
{
    if (!IsSupportedPlatform()) {
        ShowError(FormatLangText2(LangText(20012), L"Morvantis", GetOsName()));
        return false;
    }
    if (!IsWindowsUpTo10()) {
        ShowError(FormatLangText2(LangText(20012), L"Morvantis", L"This Windows version"));
        return false;
    }
    return true;
}

bool clInstallPageList::CreatePages()
{
    steps = CreateStepIndicatorStrip(frame.form, 3);
    if (!steps)
        return false;
    // The strip has three steps, and the start, progress and final pages carry their numbers; the
    // options and licence pages pass 0, which is none of them. The chain stops at the first page
    // that fails.
    return AddStepPage(InstallStartPage, 1) && AddStepPage(InstallOptionsPage, 0) &&
           AddStepPage(LicencePage, 0) && AddStepPage(InstallProgressPage, 2) &&
           AddStepPage(InstallFinalPage, 3);
}

bool clInstallPageList::InitWizard()
{
    if (IsSilentInstall()) {
        RunSilentInstall();
        // False even after a successful installation, because no window is to follow; the outcome
        // is left to InstallExitCode.
        return false;
    }
    if (!LoadLanguages()) {
        // Fixed text, as the tables that LangText reads could not be loaded.
        ShowError(L"Allocated memory fail !");
        return false;
    }
    if (!CreateDialogAndFrame()) {
        ShowSetupMemoryError();
        return false;
    }
    // CheckSystem has already shown its message, so none is added here.
    if (!CheckSystem())
        return false;
    if (!CreatePages() || !FinishFrameSetup()) {
        ShowSetupMemoryError();
        return false;
    }
    ShowFirstPage(InstallStartPage);
    return true;
}

void ShowInstallPage(clCustomPage *page)
{
    if (!InstallPageList)
        return;
    InstallPageList->SetPage(page);
}
