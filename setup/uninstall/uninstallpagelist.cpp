/*
 * Builds the uninstaller's three-page wizard and switches between its pages. InitWizard selects
 * the language, makes the frame and pages, then shows the first page. The page pointers are
 * globals, set while the pages are made and cleared with the list.
 */
#include "setup/uninstall/uninstallpagelist.h"

#include <cstdlib>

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

// The language that the main program or the installer stored last, when there is one.
void SelectStoredLanguage()
{
    if (char *code = ReadLanguageSetting()) {
        // An empty code leaves the language as LoadLanguages set it; the string is freed either
        // way.
        if (*code)
            SelectLanguage(code);
        free(code);
    }
}

}  // namespace

clUninstallPageList::~clUninstallPageList()
{
    UninstallStartPage = nullptr;
    UninstallProgressPage = nullptr;
    UninstallFinalPage = nullptr;
}

bool clUninstallPageList::CreatePages()
{
    steps = CreateStepIndicatorStrip(frame.form, 3);
    if (!steps)
        return false;
    // Stops at the first page that cannot be made; the numbers are the pages' places in the
    // three-step strip.
    return AddStepPage(UninstallStartPage, 1) && AddStepPage(UninstallProgressPage, 2) &&
           AddStepPage(UninstallFinalPage, 3);
}

bool clUninstallPageList::InitWizard()
{
    if (!LoadLanguages()) {
        ShowError(L"Allocated memory fail !");
        return false;
    }
    SelectStoredLanguage();
    // The order matters, as the strip needs the frame's form; a failure in any of the three gives
    // the same single message.
    if (!CreateDialogAndFrame() || !CreatePages() || !FinishFrameSetup()) {
        ShowSetupMemoryError();
        return false;
    }
    ShowFirstPage(UninstallStartPage);
    return true;
}

void ShowUninstallPage(clCustomPage *page)
{
    if (UninstallPageList)
        UninstallPageList->SetPage(page);
}

void SwitchFromRunningPage(clCustomPage *page)
{
    if (UninstallPageList)
        UninstallPageList->SwitchInsideShow(page);
}
