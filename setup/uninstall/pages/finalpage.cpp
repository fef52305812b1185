#include "setup/uninstall/pages/finalpage.h"

#include "setup/uninstall/removalbatch.h"
#include "setup/uninstall/uninstallpagelist.h"

void clPageUninstallFinal::UpdateTexts()
{
    SetupFrame &frame = UninstallPageList->frame;
    SetFrameTitle(&frame, LangText(20027));
    frame.right->SetCaption(UninstallText(20023));
}

void clPageUninstallFinal::Show()
{
    SetupFrame &frame = UninstallPageList->frame;
    frame.left->CtlSetVisible(false);
    frame.middle->CtlSetVisible(false);
    frame.right->CtlSetOnClick([this](TObject *s) { DoneClick(s); });
    frame.right->CtlSetVisible(true);
}

void clPageUninstallFinal::DoneClick(TObject *) { FinishUninstall(); }

void FinishUninstall()
{
    RunRemovalBatch();
    if (UninstallPageList)
        UninstallPageList->frame.form->Close();
}
