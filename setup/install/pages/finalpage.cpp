/*
 * Ends the wizard with a single button whose click starts the installed program, if there is one,
 * and then closes the form.
 */
#include "setup/install/pages/finalpage.h"

#include <shellapi.h>

#include "setup/install/installpagelist.h"
#include "setup/install/installprocess.h"

void clPageInstallFinal::UpdateTexts()
{
    SetupFrame &frame = InstallPageList->frame;
    SetFrameTitle(&frame, LangText(20025));
    frame.right->SetCaption(SetupText(20023));
    // Keeps the right edge 16 inside the client area: a client width of 500 and a button of 80
    // give 404.
    frame.right->CtlSetLeft(frame.form->ClientWidth() - frame.right->CtlGetWidth() - 16);
}

void clPageInstallFinal::Show()
{
    ShowRightButtonOnly(&InstallPageList->frame, [this](TObject *s) { DoneClick(s); });
}

void clPageInstallFinal::DoneClick(TObject *) { LaunchAndClose(); }

void LaunchAndClose()
{
    const std::string program = InstalledProgramToStart();
    if (!program.empty()) {
        const size_t cut = program.rfind('\\');
        // For a program in a drive's root, such as C:\a.exe, the cut is 2. Three characters are
        // kept then, because "C:" alone would mean the drive's current folder.
        const std::string folder = program.substr(0, cut == 2 ? 3 : cut);
        // A failure to start is not reported.
        ::ShellExecuteA(Application ? Application->Handle() : nullptr, "open", program.c_str(), nullptr,
                        folder.c_str(), SW_SHOW);
    }
    if (InstallPageList)
        InstallPageList->frame.form->Close();
}
