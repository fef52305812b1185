/*
 * Shows the agreement in a read-only memo and offers only the way back to the start page. Create
 * makes the memo once, and UpdateTexts reloads it for the current language. Show and Hide switch
 * it on and off together with the click handler of the frame's left button, which other pages use
 * too.
 */
#include "setup/install/pages/licencepage.h"

#include <cstdlib>

#include "foundation/ui/uifactory.h"
#include "setup/install/installpagelist.h"
#include "setup/install/licence.h"
#include "setup/install/pages/startpage.h"
#include "setup/install/setupmemo.h"

bool clPageLisence::Create()
{
    memo = CreateSetupMemo(&InstallPageList->frame);
    if (!memo)
        return false;
    memo->SetName(L"LicenceMemo");
    memo->SetTop(87);
    memo->SetHeight(260);
    memo->Font().SetColor(0x000000);
    return true;
}

void clPageLisence::UpdateTexts()
{
    SetupFrame &frame = InstallPageList->frame;
    memo->Clear();
    // The bars are off while the text is replaced and come back below even when no text was
    // loaded.
    memo->SetScrollBars(TScrollStyle::ssNone);
    memo->Font().SetCharset(frame.form->Font().Charset());
    if (wchar_t *text = LoadAgreementText()) {
        memo->SetText(text);
        free(text);
    }
    memo->SetScrollBars(TScrollStyle::ssVertical);
    SetFrameTitle(&frame, LangTextWithProduct(20034));
    frame.left->SetCaption(SetupText(20021));
    Layout();
}

// The memo is created 16 narrower than the client area, so 8 leaves equal margins.
void clPageLisence::Layout() { memo->SetLeft(8); }

void clPageLisence::Show()
{
    SetupFrame &frame = InstallPageList->frame;
    memo->SetVisible(true);
    frame.right->CtlSetVisible(false);
    frame.middle->CtlSetVisible(false);
    frame.left->CtlSetOnClick([this](TObject *s) { BackClick(s); });
    frame.left->CtlSetVisible(true);
}

void clPageLisence::Hide()
{
    memo->SetVisible(false);
    InstallPageList->frame.left->CtlSetOnClick(nullptr);
}

void clPageLisence::BackClick(TObject *) { ShowInstallPage(InstallStartPage); }
