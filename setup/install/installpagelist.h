// The installer's wizard: the frame, the step strip and the five pages on the main form.
#pragma once
#include <string>

#include "foundation/language.h"
#include "foundation/pagelist.h"
#include "setup/common/stepindicators.h"
#include "setup/common/wizardframe.h"

class clPageInstallStart;
class clPageInstallOptions;
class clPageLisence;
class clPageInstallProgress;
class clPageInstallFinal;

class clInstallPageList : public clCustomPageList {
public:
    // Detects the Windows version, turns off critical-error boxes and enables privileges.
    clInstallPageList();
    // Frees the step strip's block; the pages go with the list.
    ~clInstallPageList() override;

    // Shows 20012 and returns false on a system the programs do not accept.
    virtual bool CheckSystem();
    // The wizard frame, its picture and the frame image; false when a part cannot be made.
    virtual bool CreateFrame();
    // The step strip and the five pages; false when one cannot be made.
    virtual bool CreatePages();
    // Silent: installs and returns false. Else builds the wizard and shows the start page;
    // false (after one message) when it cannot, so that the program ends.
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
extern clInstallPageList *InstallPageList;
extern clPageInstallStart *InstallStartPage;
extern clPageInstallOptions *InstallOptionsPage;
extern clPageLisence *LicencePage;
extern clPageInstallProgress *InstallProgressPage;
extern clPageInstallFinal *InstallFinalPage;

// Switches the wizard to the page; nothing without the wizard.
void ShowInstallPage(clCustomPage *page);

// The language text of id, "" when there is none.
inline std::wstring TextOf(int id)
{
    const wchar_t *text = LangText(id);
    return text ? text : L"";
}
