// The uninstaller's progress page: the progress bar and Cancel while the removal runs
// inside Show.
#pragma once
#include <windows.h>

#include "classlib/classlib.h"
#include "foundation/pagelist.h"

class clPageUninstallProgress : public clCustomPage {
public:
    bool Create() override;
    // Runs the removal (RunUninstall), then switches to the final or the confirmation page.
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    // Cancel: asks the running removal to stop.
    virtual void CancelClick(TObject *sender);
};

// The removal with its progress from 0 to 100; then the final page on success, else the
// confirmation page (after the error's message unless it was a cancel).
void RunUninstall();
// An error of the removal: its language text when the tables have one, else the system's
// text; nothing for 0.
void ShowUninstallError(DWORD code);
