#include "setup/uninstall/uninstallpagelist.h"

#include <cstdlib>

#include "foundation/osversion.h"
#include "foundation/security.h"
#include "foundation/settings.h"
#include "foundation/ui/msgdialog.h"
#include "setup/common/setupbuttons.h"
#include "setup/uninstall/pages/finalpage.h"
#include "setup/uninstall/pages/progresspage.h"
#include "setup/uninstall/pages/startpage.h"

clUninstallPageList *UninstallPageList = nullptr;
clPageUninstallStart *UninstallStartPage = nullptr;
clPageUninstallProgress *UninstallProgressPage = nullptr;
clPageUninstallFinal *UninstallFinalPage = nullptr;

namespace {

// Adds the page with its step number; false when it is null or cannot be made.
template <class Page>
bool AddStepPage(clUninstallPageList *list, Page *&global, int step)
{
    global = NewControl<Page>();
    if (!global)
        return false;
    global->step = step;
    return list->AddPage(global);
}

// The language that the main program or the installer stored last, when there is one.
void SelectStoredLanguage()
{
    if (char *code = ReadLanguageSetting()) {
        if (*code)
            SelectLanguage(code);
        free(code);
    }
}

}  // namespace

clUninstallPageList::clUninstallPageList()
{
    DetectOs();
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    InitSetupFrame(&frame);
    EnablePrivileges();
}

clUninstallPageList::~clUninstallPageList()
{
    free(steps);
    steps = nullptr;
    UninstallStartPage = nullptr;
    UninstallProgressPage = nullptr;
    UninstallFinalPage = nullptr;
}

bool clUninstallPageList::CreatePages()
{
    steps = CreateStepIndicatorStrip(frame.form, 3);
    if (!steps)
        return false;
    return AddStepPage(this, UninstallStartPage, 1) && AddStepPage(this, UninstallProgressPage, 2) &&
           AddStepPage(this, UninstallFinalPage, 3);
}

bool clUninstallPageList::CreateFrame()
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

bool clUninstallPageList::InitWizard()
{
    if (!LoadLanguages()) {
        ShowError(L"Allocated memory fail !");
        return false;
    }
    SelectStoredLanguage();
    SetMsgDialogButtonFactory(&CreateSetupDialogButton);
    if (!CreateMsgDialog() || !frame.form || !ShapeSetupForm(frame.form) || !CreateFrame() ||
        !CreatePages() || !FinishFrameSetup()) {
        ShowSetupMemoryError();
        return false;
    }
    CloseFrameCancelsSteps(&frame);
    Refresh();
    SetPage(UninstallStartPage);
    return true;
}

void clUninstallPageList::Refresh()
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

bool clUninstallPageList::SetPage(clCustomPage *page)
{
    if (page)
        ShowStep(steps, page->step);
    return clCustomPageList::SetPage(page);
}

void ShowUninstallPage(clCustomPage *page)
{
    if (UninstallPageList)
        UninstallPageList->SetPage(page);
}

void SwitchFromRunningPage(clCustomPage *page)
{
    if (!UninstallPageList)
        return;
    UninstallPageList->switching = 0;
    UninstallPageList->SetPage(page);
}
