/*
 * Presents the install folder and the desktop shortcut choice, with the frame's left button
 * leading back to the start page. Create builds the controls hidden, UpdateTexts fills in the
 * texts and then positions them, and Show and Hide toggle the whole group. The folder box is held
 * outside the page, so it is shown, hidden and moved through its own functions.
 */
#include "setup/install/pages/optionspage.h"

#include "foundation/ui/uifactory.h"
#include "setup/install/installpagelist.h"
#include "setup/install/locationbox.h"
#include "setup/install/pages/startpage.h"

namespace {

// A transparent auto-size black label in the parent's font, hidden.
TLabel *CreateOptionLabel(TForm *form, const wchar_t *name, int top)
{
    TLabel *label = NewControl<TLabel>(form);
    if (!label)
        return nullptr;
    label->SetName(name);
    label->SetVisible(false);
    label->SetParent(form);
    label->SetTransparent(true);
    // A placeholder until UpdateTexts sets the real caption.
    label->SetCaption(L" ");
    label->SetAutoSize(true);
    label->Font().SetColor(0x000000);
    label->Font().SetHeight(-13);
    label->SetTop(top);
    return label;
}

}  // namespace

bool clPageInstallOptions::Create()
{
    TForm *form = InstallPageList->frame.form;
    caption = CreateOptionLabel(form, L"LocationCaption", 220);
    if (!caption || !CreateLocationBox(form))
        return false;
    desktopBox = CreateCheckBox(form);
    if (!desktopBox)
        return false;
    desktopBox->SetName(L"DesktopBox");
    // RunInstall reads this box even if the page was never opened, so this is the installation's
    // default.
    SetChecked(desktopBox, true);
    desktopBox->CtlSetTop(272);
    desktopBox->CtlSetVisible(false);
    desktopLabel = CreateOptionLabel(form, L"DesktopLabel", 274);
    return desktopLabel != nullptr;
}

void clPageInstallOptions::UpdateTexts()
{
    SetupFrame &frame = InstallPageList->frame;
    SetFrameTitle(&frame, LangText(20030));
    frame.left->SetCaption(SetupText(20021));
    caption->SetCaption(SetupText(20035));
    desktopLabel->SetCaption(SetupText(20036));
    // Charset and font name follow the form, which lets the labels display the current language;
    // colour and height stay as CreateOptionLabel set them.
    for (TLabel *label : {caption, desktopLabel}) {
        label->Font().SetCharset(frame.form->Font().Charset());
        label->Font().SetName(frame.form->Font().Name());
    }
    Layout();
}

void clPageInstallOptions::Layout()
{
    caption->SetLeft(30);
    SetLocationBoxLeft(30);
    desktopBox->CtlSetLeft(30);
    // The check box's text is this separate label, 24 to the right of the box.
    desktopLabel->SetLeft(54);
}

void clPageInstallOptions::Show()
{
    SetupFrame &frame = InstallPageList->frame;
    caption->SetVisible(true);
    ShowLocationBox(true);
    desktopBox->CtlSetVisible(true);
    desktopLabel->SetVisible(true);
    frame.right->CtlSetVisible(false);
    frame.middle->CtlSetVisible(false);
    frame.left->CtlSetOnClick([this](TObject *s) { BackClick(s); });
    frame.left->CtlSetVisible(true);
}

void clPageInstallOptions::Hide()
{
    caption->SetVisible(false);
    ShowLocationBox(false);
    desktopBox->CtlSetVisible(false);
    desktopLabel->SetVisible(false);
    // The left button serves several pages, so the handler that points at this page is removed on
    // leaving.
    InstallPageList->frame.left->CtlSetOnClick(nullptr);
}

void clPageInstallOptions::BackClick(TObject *) { ShowInstallPage(InstallStartPage); }
