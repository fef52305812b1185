// The uninstaller's wizard: the frame, the step strip and the three pages on the main form.
#pragma once
#include "setup/common/setuppagelist.h"

class clPageUninstallStart;
class clPageUninstallProgress;
class clPageUninstallFinal;

// The frame, its layout, the step strip and the page switch are those of clSetupPageList.
class clUninstallPageList : public clSetupPageList {
public:
    // Clears the page pointers; the base frees the step strip and the pages go with the list.
    ~clUninstallPageList() override;

    // The step strip and the three pages; false when one cannot be made.
    virtual bool CreatePages();
    // Loads the languages, takes the one stored by the main program, builds the wizard and
    // shows the confirmation page; false (after one message) when it cannot, so that the
    // program ends. The Windows version is not checked.
    virtual bool InitWizard();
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
