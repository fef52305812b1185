/*
 * Makes the memo hidden and read-only and gives it a width, leaving its position, height and text
 * to the page that asked for it.
 */
#include "setup/install/setupmemo.h"

#include "foundation/ui/customcontrols.h"

TMemo *CreateSetupMemo(SetupFrame *frame)
{
    TForm *form = frame->form;
    if (!form)
        return nullptr;
    TMemo *memo = NewControl<TMemo>(form);
    if (!memo)
        return nullptr;
    memo->SetVisible(false);
    memo->SetReadOnly(true);
    memo->SetParent(form);
    memo->SetWidth(form->ClientWidth() - 16);
    memo->SetAnchors(akLeft | akTop | akRight | akBottom);
    return memo;
}
