// The installer's final page: Done starts the installed main program and ends the wizard.
#pragma once
#include "foundation/pagelist.h"
#include "classlib/classlib.h"

class clPageInstallFinal : public clCustomPage {
public:
    void Show() override;
    void UpdateTexts() override;
    virtual void DoneClick(TObject *sender);
};

// Starts the installed main program (only the one the last installation wrote into the
// install folder) and closes the wizard.
void LaunchAndClose();
