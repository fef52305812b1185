// The uninstaller's wizard: the frame, the step strip and the three pages on the main form.
#pragma once
#include <string>

#include "foundation/language.h"
#include "foundation/pagelist.h"
#include "setup/common/stepindicators.h"
#include "setup/common/wizardframe.h"

class clPageUninstallStart;
class clPageUninstallProgress;
class clPageUninstallFinal;

class clUninstallPageList : public clCustomPageList {
public:
    // Detects the Windows version, turns off critical-error boxes and enables privileges.
    clUninstallPageList();
    // Frees the step strip's block; the pages go with the list.
    ~clUninstallPageList() override;

    // The step strip and the three pages; false when one cannot be made.
    virtual bool CreatePages();
    // The wizard frame (with named buttons), its picture and the frame image; false when a
    // part cannot be made.
    virtual bool CreateFrame();
    // Loads the languages, takes the one stored by the main program, builds the wizard and
    // shows the confirmation page; false (after one message) when it cannot, so that the
    // program ends. The Windows version is not checked.
    virtual bool InitWizard();
    // Language, the current page's texts, then the frame's layout.
    void Refresh() override;
    // The step strip shows the page's step, then the switch.
    bool SetPage(clCustomPage *page) override;

    StepIndicatorStrip *steps = nullptr;
    TImage *frameImage = nullptr;
    SetupFrame frame;
};

// The wizard and its pages; null before they are made and after the form is gone.
extern clUninstallPageList *UninstallPageList;
extern clPageUninstallStart *UninstallStartPage;
extern clPageUninstallProgress *UninstallProgressPage;
extern clPageUninstallFinal *UninstallFinalPage;

// Switches the wizard to the page; nothing without the wizard.
void ShowUninstallPage(clCustomPage *page);
// Switches from inside the current page's Show (the list's switching guard is cleared first).
void SwitchFromRunningPage(clCustomPage *page);
// The language text of id, or "" when there is none.
inline std::wstring UninstallText(int id)
{
    const wchar_t *text = LangText(id);
    return text ? text : L"";
}
