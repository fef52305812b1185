/*
 * Builds the wizard's first page and carries out the actions its controls trigger. The event
 * methods only forward to the free functions at the end, which work through the global page list
 * and page pointers. The agreement box governs the Install button: a change of the box and each
 * Show recompute the button's state. Show connects the handlers and Hide takes back those of the
 * left and middle buttons, which the frame lends to other pages as well.
 */
#include "setup/install/pages/startpage.h"

#include "foundation/language.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"
#include "setup/install/installpagelist.h"
#include "setup/install/languagecombo.h"
#include "setup/install/pages/licencepage.h"
#include "setup/install/pages/optionspage.h"
#include "setup/install/pages/progresspage.h"

namespace {

constexpr TColor kLinkColour = 0xFF0000;
constexpr TColor kVisitedLinkColour = 0x800080;

// Precondition: InstallPageList is set, since the pointer is not checked here.
SetupFrame &Frame() { return InstallPageList->frame; }

// A label in the form's charset and font name.
void FollowFormFont(TLabel *label, TForm *form)
{
    label->Font().SetCharset(form->Font().Charset());
    label->Font().SetName(form->Font().Name());
}

}  // namespace

bool clPageInstallStart::Create()
{
    TForm *form = Frame().form;
    if (!CreateLanguageComboBox(form))
        return false;
    // Each control is made only when the one before it exists, so the last pointer alone tells
    // whether the whole chain succeeded.
    languageLabel = NewControl<TLabel>(form);
    agreementBox = languageLabel ? CreateCheckBox(form) : nullptr;
    agreementLink = agreementBox ? NewControl<TLabel>(form) : nullptr;
    brandPicture = agreementLink ? CreateResourceImage(form, 21470, kImagePng) : nullptr;
    if (!brandPicture)
        return false;
    languageLabel->SetName(L"LanguageLabel");
    languageLabel->SetParent(form);
    languageLabel->SetTransparent(true);
    languageLabel->Font().SetColor(0x000000);
    languageLabel->SetTop(212);
    agreementBox->SetName(L"AgreementBox");
    // Starting unchecked keeps Install disabled until the user accepts the agreement.
    SetChecked(agreementBox, false);
    agreementBox->CtlSetTop(244);
    agreementLink->SetName(L"AgreementLink");
    agreementLink->SetParent(form);
    agreementLink->SetTransparent(true);
    agreementLink->SetCursor(crHandPoint);
    agreementLink->SetLeft(50);
    agreementLink->SetTop(246);
    agreementLink->Font().SetColor(kLinkColour);
    agreementLink->Font().SetHeight(-13);
    agreementLink->Font().SetStyle(fsUnderline);
    brandPicture->SetName(L"BrandPicture");
    brandPicture->SetBounds(26, 180, 130, 24);
    return true;
}

void clPageInstallStart::UpdateTexts()
{
    SetupFrame &frame = Frame();
    SetFrameTitle(&frame, LangText(20032));
    frame.left->SetCaption(SetupText(20030));
    frame.right->SetCaption(SetupText(20020));
    frame.middle->SetCaption(SetupText(20031));
    FollowFormFont(languageLabel, frame.form);
    FollowFormFont(agreementLink, frame.form);
    languageLabel->SetCaption(SetupText(20007));
    agreementLink->SetCaption(SetupText(20033));
    languageLabel->SetLeft(30);
    // Uses the label's current width, so the font and caption must be set before this. A label 60
    // wide puts the combo box at 30 + 60 + 8 = 98.
    SetLanguageComboBoxLeft(languageLabel->Left() + languageLabel->Width() + 8);
    agreementBox->CtlSetLeft(30);
    // 20 to the right of the check box, so that the link reads as its caption.
    agreementLink->SetLeft(50);
}

void clPageInstallStart::Show()
{
    SetupFrame &frame = Frame();
    // With a single table there is nothing to choose: label and combo box stay hidden and no
    // change handler is set.
    const bool several = HasSeveralLanguages();
    languageLabel->SetVisible(several);
    ShowLanguageComboBox(several);
    // A lambda and nullptr have no common type, so the conditional needs the explicit
    // TNotifyEvent.
    SetLanguageComboBoxOnChange(several ? TNotifyEvent([this](TObject *s) { LanguageChange(s); }) : nullptr);
    frame.middle->CtlSetOnClick([this](TObject *s) { InstallClick(s); });
    frame.middle->CtlSetVisible(true);
    frame.right->CtlSetOnClick([this](TObject *s) { QuitClick(s); });
    frame.right->CtlSetVisible(true);
    frame.left->CtlSetOnClick([this](TObject *s) { OptionsClick(s); });
    frame.left->CtlSetVisible(true);
    agreementBox->OnStateChange = [this](TObject *s) { AgreementCheckChange(s); };
    agreementBox->CtlSetVisible(true);
    agreementLink->OnClick = [this](TObject *s) { AgreementClick(s); };
    agreementLink->SetVisible(true);
    // The middle button belongs to the frame and not to this page, so its enabled state is brought
    // into line with the check box on each Show.
    UpdateInstallButton();
    brandPicture->SetVisible(true);
}

void clPageInstallStart::Hide()
{
    SetupFrame &frame = Frame();
    // Without this, a click on a frame button could still reach the page after it is hidden.
    frame.left->CtlSetOnClick(nullptr);
    frame.middle->CtlSetOnClick(nullptr);
    languageLabel->SetVisible(false);
    ShowLanguageComboBox(false);
    SetLanguageComboBoxOnChange(nullptr);
    agreementBox->CtlSetVisible(false);
    agreementBox->OnStateChange = nullptr;
    agreementLink->SetVisible(false);
    agreementLink->OnClick = nullptr;
}

void clPageInstallStart::AgreementClick(TObject *) { ShowAgreement(); }

void clPageInstallStart::QuitClick(TObject *) { QueryQuit(); }

void clPageInstallStart::InstallClick(TObject *) { StartInstall(); }

void clPageInstallStart::LanguageChange(TObject *) { InstallLanguageChanged(); }

void clPageInstallStart::AgreementCheckChange(TObject *) { UpdateInstallButton(); }

void clPageInstallStart::OptionsClick(TObject *) { ShowInstallOptions(); }

void QueryQuit()
{
    // The question comes first, and No leaves the wizard open. A null page list only skips the
    // closing.
    if (AskYesNo(LangTextWithProduct(20038)) && InstallPageList)
        InstallPageList->frame.form->Close();
}

void ShowAgreement()
{
    // Marks the link as visited before the page changes. Nothing on this page sets the first
    // colour again, as UpdateTexts changes only the link's charset and font name.
    if (InstallStartPage)
        InstallStartPage->agreementLink->Font().SetColor(kVisitedLinkColour);
    ShowInstallPage(LicencePage);
}

void StartInstall()
{
    // The button is disabled without the agreement; a click that still arrives does nothing.
    if (InstallStartPage && IsChecked(InstallStartPage->agreementBox))
        ShowInstallPage(InstallProgressPage);
}

void ShowInstallOptions() { ShowInstallPage(InstallOptionsPage); }

void UpdateInstallButton()
{
    // Both pointers are checked, so a call before the wizard's pages are set up does nothing.
    if (InstallPageList && InstallStartPage)
        InstallPageList->frame.middle->CtlSetEnabled(IsChecked(InstallStartPage->agreementBox));
}

void InstallLanguageChanged()
{
    // The table has to become current before Refresh, so that the texts are read from the new one.
    // When no selection could be applied, the page keeps its texts.
    if (ApplyComboLanguage() && InstallPageList)
        InstallPageList->Refresh();
}
