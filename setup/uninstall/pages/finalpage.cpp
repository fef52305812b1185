#include "setup/uninstall/pages/finalpage.h"

#include "setup/uninstall/removalbatch.h"
#include "setup/uninstall/uninstallpagelist.h"

void clPageUninstallFinal::UpdateTexts()
{
    SetupFrame &frame = UninstallPageList->frame;
    SetFrameTitle(&frame, LangText(20027));
    frame.right->SetCaption(SetupText(20023));
}

void clPageUninstallFinal::Show()
{
    ShowRightButtonOnly(&UninstallPageList->frame, [this](TObject *s) { DoneClick(s); });
}

void clPageUninstallFinal::DoneClick(TObject *) { FinishUninstall(); }

void FinishUninstall()
{
    RunRemovalBatch();
    if (UninstallPageList)
        UninstallPageList->frame.form->Close();
}
