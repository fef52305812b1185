#include "setup/uninstall/pages/startpage.h"

#include "foundation/ui/uifactory.h"
#include "setup/uninstall/pages/progresspage.h"
#include "setup/uninstall/uninstallpagelist.h"

namespace {

SetupFrame &Frame() { return UninstallPageList->frame; }

}  // namespace

bool clPageUninstallStart::Create()
{
    TForm *form = Frame().form;
    questionLabel = NewControl<TLabel>(form);
    brandPicture = questionLabel ? CreateResourceImage(form, 21470, kImagePng) : nullptr;
    if (!brandPicture)
        return false;
    questionLabel->SetName(L"QuestionLabel");
    questionLabel->SetParent(form);
    questionLabel->SetVisible(false);
    questionLabel->SetTransparent(true);
    questionLabel->Font().SetHeight(14);
    questionLabel->Font().SetColor(0x000000);
    questionLabel->SetTop(210);
    brandPicture->SetName(L"BrandPicture");
    brandPicture->SetLeft(26);
    brandPicture->SetTop(178);
    return true;
}

void clPageUninstallStart::UpdateTexts()
{
    SetupFrame &frame = Frame();
    questionLabel->SetLeft(64);
    questionLabel->Font().SetCharset(frame.form->Font().Charset());
    questionLabel->Font().SetName(frame.form->Font().Name());
    SetFrameTitle(&frame, LangTextWithProduct(20040));
    const wchar_t *question = LangTextWithProduct(20041);
    questionLabel->SetCaption(question ? question : L"");
    frame.middle->SetCaption(SetupText(20002));
    frame.right->SetCaption(SetupText(20003));
}

void clPageUninstallStart::Show()
{
    SetupFrame &frame = Frame();
    questionLabel->SetVisible(true);
    frame.left->CtlSetVisible(false);
    frame.middle->CtlSetOnClick([this](TObject *s) { YesClick(s); });
    frame.middle->CtlSetVisible(true);
    frame.right->CtlSetOnClick([this](TObject *s) { NoClick(s); });
    frame.right->CtlSetVisible(true);
    brandPicture->SetVisible(true);
}

void clPageUninstallStart::Hide()
{
    SetupFrame &frame = Frame();
    questionLabel->SetVisible(false);
    frame.middle->CtlSetOnClick(nullptr);
    frame.right->CtlSetOnClick(nullptr);
}

void clPageUninstallStart::YesClick(TObject *) { ShowUninstallPage(UninstallProgressPage); }

void clPageUninstallStart::NoClick(TObject *) { Frame().form->Close(); }
