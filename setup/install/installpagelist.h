// The installer's wizard: the frame, the step strip and the five pages on the main form.
#pragma once
#include "setup/common/setuppagelist.h"

class clPageInstallStart;
class clPageInstallOptions;
class clPageLisence;
class clPageInstallProgress;
class clPageInstallFinal;

// The frame, its layout, the step strip and the page switch are those of clSetupPageList.
class clInstallPageList : public clSetupPageList {
public:
    // Clears the page pointers; the base frees the step strip and the pages go with the list.
    ~clInstallPageList() override;

    // Shows 20012 and returns false on a system the programs do not accept.
    virtual bool CheckSystem();
    // The step strip and the five pages; false when one cannot be made.
    virtual bool CreatePages();
    // Silent: installs and returns false. Else builds the wizard and shows the start page;
    // false (after one message) when it cannot, so that the program ends.
    virtual bool InitWizard();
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
