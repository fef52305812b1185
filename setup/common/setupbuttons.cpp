/*
 * Gives the shared dialog button the setup programs' colours.
 */
#include "setup/common/setupbuttons.h"

#include "foundation/language.h"
#include "foundation/ui/uifactory.h"
#include "foundation/ui/msgdialog.h"

TclCaptionButton *CreateCaptionButton(TForm *owner)
{
    // The dialog button with a black caption on hover.
    TclCaptionButton *button = CreateDialogButton(owner);
    if (!button)
        return nullptr;
    button->BrushColorNormal = button->BrushColorDisabled = button->BrushColorHover = 0xFFFFFF;
    button->FontColorNormal = 0x000000;
    button->FontColorDisabled = 0x808080;
    button->FontColorHover = 0x000000;
    // Follows the colour assignments so that the button's present state is refreshed with the new
    // values.
    button->UpdateState();
    return button;
}

// Its address goes to SetMsgDialogButtonFactory, so the signature must keep matching the factory
// type.
TclCaptionButton *CreateSetupDialogButton(TForm *form) { return CreateCaptionButton(form); }

void ShowSetupMemoryError() { ShowError(LangText(20011)); }
