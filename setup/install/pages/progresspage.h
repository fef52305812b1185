// The installer's progress page: asks before replacing a newer installation, then runs the
// installation inside Show with the progress bar and Cancel.
#pragma once
#include <windows.h>
#include <string>
#include "classlib/classlib.h"
#include "foundation/pagelist.h"

class clPageInstallProgress : public clCustomPage {
public:
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    // Cancel: the running installation stops at its next step.
    void CancelClick(TObject *sender);
};

// Asks whether the installed version v (text 20039) may be replaced; true for Yes, and when
// the question cannot be put.
bool ConfirmReplace(DWORD installedVersion);
// The replace question's text: 20039 with the product, the installed and the own version
// (installed, product, own for French); "" without the text or the language code.
std::wstring ReplaceQuestionText(DWORD installedVersion);
// Shows an install error: its language text when the tables have one, else the system's.
void ShowInstallError(DWORD code);
// Runs the installation and switches to the final page, or back to the start page.
void RunInstall();
