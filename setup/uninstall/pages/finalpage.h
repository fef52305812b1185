// The uninstaller's final page: Done starts the removal batch file and ends the program.
#pragma once
#include "classlib/classlib.h"
#include "foundation/pagelist.h"

class clPageUninstallFinal : public clCustomPage {
public:
    void Show() override;
    void UpdateTexts() override;
    // Done: FinishUninstall.
    virtual void DoneClick(TObject *sender);
};

// Writes and starts the removal batch file (RunRemovalBatch), then closes the wizard.
void FinishUninstall();
