#include "setup/install/installpagelist.h"

#include <cstdlib>

#include "foundation/language.h"
#include "foundation/osversion.h"
#include "foundation/security.h"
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

namespace {

// Adds the page with its step number; false when it is null or cannot be made.
template <class Page>
bool AddStepPage(clInstallPageList *list, Page *&global, int step)
{
    global = NewControl<Page>();
    if (!global)
        return false;
    global->step = step;
    return list->AddPage(global);
}

}  // namespace

clInstallPageList::clInstallPageList()
{
    DetectOs();
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    InitSetupFrame(&frame);
    EnablePrivileges();
}

clInstallPageList::~clInstallPageList()
{
    free(steps);
    steps = nullptr;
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

bool clInstallPageList::CreateFrame()
{
    if (!CreateSetupFrame(&frame, frame.form))
        return false;
    frame.left->SetName(L"LeftButton");
    frame.middle->SetName(L"MiddleButton");
    frame.right->SetName(L"RightButton");
    frame.title->SetName(L"Title");
    PlaceFramePicture(&frame);
    frameImage = CreateFrameImage(frame.form);
    return frameImage != nullptr;
}

bool clInstallPageList::CreatePages()
{
    steps = CreateStepIndicatorStrip(frame.form, 3);
    if (!steps)
        return false;
    return AddStepPage(this, InstallStartPage, 1) && AddStepPage(this, InstallOptionsPage, 0) &&
           AddStepPage(this, LicencePage, 0) && AddStepPage(this, InstallProgressPage, 2) &&
           AddStepPage(this, InstallFinalPage, 3);
}

bool clInstallPageList::InitWizard()
{
    if (IsSilentInstall()) {
        RunSilentInstall();
        return false;
    }
    if (!LoadLanguages()) {
        ShowError(L"Allocated memory fail !");
        return false;
    }
    SetMsgDialogButtonFactory(&CreateSetupDialogButton);
    if (!CreateMsgDialog() || !frame.form || !ShapeSetupForm(frame.form) || !CreateFrame()) {
        ShowSetupMemoryError();
        return false;
    }
    if (!CheckSystem())
        return false;
    if (!CreatePages() || !FinishFrameSetup()) {
        ShowSetupMemoryError();
        return false;
    }
    CloseFrameCancelsSteps(&frame);
    Refresh();
    SetPage(InstallStartPage);
    return true;
}

void clInstallPageList::Refresh()
{
    ApplyFrameLanguage(&frame, LanguageCharset(), LanguageFontName());
    clCustomPageList::Refresh();
    LayoutFrameButtons(&frame);
    if (frame.version)
        frame.version->SetLeft(131);
    if (frameImage)
        frameImage->SetLeft(22);
    LayoutStepStrip(steps, 32);
}

bool clInstallPageList::SetPage(clCustomPage *page)
{
    if (page)
        ShowStep(steps, page->step);
    return clCustomPageList::SetPage(page);
}

void ShowInstallPage(clCustomPage *page)
{
    if (!InstallPageList)
        return;
    InstallPageList->SetPage(page);
}
