/*
 * Builds the main window's frame and keeps it in step with language and window state, storing the
 * controls in the clMainPageList it is given. BuildMainWindow has to succeed first, since the
 * other functions use those controls without testing them. ApplyMainWindowLanguage then sets the
 * form's reading order, which LayoutMainWindow reads to place header and buttons on the correct
 * side. MaximizeMainWindow and RestoreMainWindow switch the controls that depend on the window
 * state.
 */
#include "app/ui/mainframe.h"
#include "app/ui/dialogs/diskdialog.h"
#include "app/ui/dialogs/languagedialog.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/mainpages.h"
#include "foundation/langcodes.h"
#include "foundation/language.h"
#include "foundation/ui/formmove.h"
#include "foundation/ui/uifactory.h"

namespace {

// Written by ApplyMainWindowLanguage and read through MiddleEastLocale; false until a language has
// been applied.
bool g_middleEast = false;

// A caption button showing the PNG at its own size, parented and enabled; null on failure.
TclCustomResourceImageButton *CreateCaptionImageButton(TForm *owner, int32_t imageId)
{
    auto *button = NewControl<TclCustomResourceImageButton>(owner);
    if (!button)
        return nullptr;
    button->Kind = kImagePng;
    button->ImageIds[TclCustomResourceImageButton::kMiddle] = imageId;
    button->Stretch = false;
    if (!button->CreateControls()) {
        // Without its inner controls the button is useless, so it is deleted here and callers see
        // only null or a complete button.
        delete button;
        return nullptr;
    }
    button->CtlSetParent(owner);
    button->CtlSetEnabled(true);
    return button;
}

TclCustomResourceImageButton *CaptionButton(clMainPageList *list, const wchar_t *name, int32_t imageId,
                                            int top, void (clMainPageList::*handler)())
{
    TclCustomResourceImageButton *b = CreateCaptionImageButton(list->mainForm, imageId);
    if (!b)
        return nullptr;
    b->SetName(name);
    b->CtlSetTop(top);
    // The click looks up the global MainPageList instead of capturing list, so a click after the
    // page list is gone does nothing.
    b->CtlSetOnClick([handler](TObject *) {
        if (MainPageList)
            (MainPageList->*handler)();
    });
    b->CtlSetVisible(true);
    return b;
}

// The hint travels as the button's caption; a missing text becomes an empty one.
void SetHint(TclCustomResourceImageButton *b, const wchar_t *text) { b->SetCaption(text ? text : L""); }

// Any mode other than plain left to right counts as right to left.
bool RightToLeft(clMainPageList *list) { return list->mainForm->BiDiMode() != TBiDiMode::bdLeftToRight; }

}  // namespace

bool MiddleEastLocale() { return g_middleEast; }

bool CreateHeaderBand(clMainPageList *list)
{
    TForm *form = list->mainForm;
    // The arguments run left, top, height, width: a band 70 high, inset by the one-pixel frame on
    // each side.
    TShape *band = CreateFilledRect(form, 1, 1, 70, form->ClientWidth() - 2, kAccentColor);
    if (!band)
        return false;
    band->SetName(L"HeaderBand");
    band->SetAnchors(akLeft | akTop | akRight);
    // The grip's settings must be in place before CreateFormResizeGrip, which receives nothing but
    // this struct.
    list->grip.Form = form;
    list->grip.GripIdLtr = 21403;
    list->grip.GripIdRtl = 21404;
    list->grip.Kind = kImagePng;
    list->grip.Margin = 2;
    if (!CreateFormResizeGrip(&list->grip))
        return false;
    list->grip.GripImage->SetName(L"ResizeGrip");
    return true;
}

bool CreateHeaderControls(clMainPageList *list)
{
    TForm *form = list->mainForm;
    list->logoImage = CreateResourceImage(form, 21401, kImagePng);
    list->titleImage = CreateResourceImage(form, 21402, kImagePng);
    list->bannerImage = CreateResourceImage(form, 21470, kImagePng);
    list->versionLabel = CreateVersionLabel(form);
    list->moveArea = NewControl<TclFormMove>(form);
    // All five are requested first and tested together; after a failure the ones that were made
    // stay with the form that owns them.
    if (!list->logoImage || !list->titleImage || !list->bannerImage || !list->versionLabel || !list->moveArea)
        return false;
    list->logoImage->SetName(L"Logo");
    list->logoImage->SetTop(14);
    list->titleImage->SetName(L"TitleImage");
    list->titleImage->SetTop(14);
    list->bannerImage->SetName(L"Banner");
    list->bannerImage->SetTop(36);
    list->versionLabel->SetName(L"Version");
    list->versionLabel->Font().SetColor(clWhite);
    list->versionLabel->SetTop(38);
    list->moveArea->SetName(L"MoveArea");
    list->moveArea->SetParent(form);
    list->moveArea->SetBounds(0, 0, form->ClientWidth(), 70);
    list->moveArea->SetAnchors(akLeft | akTop);
    return true;
}

bool CreateCaptionButtons(clMainPageList *list)
{
    list->closeButton = CaptionButton(list, L"CloseButton", 21410, 8, &clMainPageList::OnCloseClick);
    list->maximizeButton = CaptionButton(list, L"MaximizeButton", 21412, 8, &clMainPageList::OnMaximizeClick);
    list->restoreButton = CaptionButton(list, L"RestoreButton", 21413, 8, &clMainPageList::OnRestoreClick);
    list->minimizeButton = CaptionButton(list, L"MinimizeButton", 21411, 8, &clMainPageList::OnMinimizeClick);
    list->languageButton =
        CaptionButton(list, L"LanguageButton", 21414, 10, &clMainPageList::OnLanguageClick);
    if (!list->closeButton || !list->maximizeButton || !list->restoreButton || !list->minimizeButton ||
        !list->languageButton)
        return false;
    // Maximise and restore share one position, so only one may be visible; the window starts in
    // its normal state.
    list->restoreButton->CtlSetVisible(false);
    return true;
}

bool SetUpLanguageDialog()
{
    if (!CreateLanguageDialog())
        return false;
    // The handlers are attached only once the dialog has been created.
    SetLanguageDialogHandlers();
    return true;
}

bool SetUpDiskDialog()
{
    if (!CreateDiskDialog())
        return false;
    SetDiskDialogHandlers();
    return true;
}

// The disk dialog is not attempted when the language dialog fails.
bool SetUpMainDialogs() { return SetUpLanguageDialog() && SetUpDiskDialog(); }

bool BuildMainWindow(clMainPageList *list)
{
    TForm *form = list->mainForm;
    form->SetColor(0xFFFFFF);
    form->SetClientWidth(800);
    form->SetClientHeight(600);
    form->Constraints.MinHeight = 683;
    form->Constraints.MinWidth = 848;
    // The 800 by 600 set above is below the minimum of 848 by 683, so the bounds are set again
    // with the limits in place, before centring and before other parts are measured from the
    // client size.
    form->SetBounds(form->Left(), form->Top(), form->Width(), form->Height());
    CenterForm(form, nullptr);
    TclCustomBox *frame = CreateFrameBox(form, 1, 0);
    if (!frame)
        return false;
    frame->SetName(L"Frame");
    if (!CreateHeaderBand(list))
        return false;
    form->Font().SetName(L"Arial");
    if (!CreateHeaderControls(list) || !CreateCaptionButtons(list))
        return false;
    // The arguments run top, left, width. At a client width of 848 the line is 816 wide and ends
    // at 832, leaving 16 pixels on both sides.
    list->bottomLine = CreateHLine(form, form->ClientHeight() - 64, 16, form->ClientWidth() - 32, 0);
    list->pageTitleLabel = NewControl<TLabel>(form);
    list->pageDescriptionLabel = NewControl<TLabel>(form);
    if (!list->bottomLine || !list->pageTitleLabel || !list->pageDescriptionLabel)
        return false;
    list->bottomLine->SetName(L"BottomLine");
    list->bottomLine->Hide();
    list->bottomLine->SetAnchors(akLeft | akRight | akBottom);
    TLabel *title = list->pageTitleLabel;
    title->SetName(L"PageTitle");
    title->SetParent(form);
    title->SetTransparent(true);
    title->Hide();
    title->Font().SetColor(0);
    title->Font().SetHeight(-20);
    title->Font().SetStyle(fsBold);
    title->SetAutoSize(true);
    // The header band ends at 71, the title starts 8 pixels below it and the description follows
    // at 103, 24 pixels further down.
    title->SetTop(79);
    TLabel *text = list->pageDescriptionLabel;
    text->SetName(L"PageDescription");
    text->SetParent(form);
    text->SetTransparent(true);
    text->Hide();
    text->Font().SetColor(0);
    text->Font().SetHeight(-16);
    text->SetAutoSize(false);
    text->SetWordWrap(true);
    text->SetTop(103);
    text->SetHeight(40);
    return SetUpMainDialogs();
}

void ApplyMainWindowLanguage(clMainPageList *list)
{
    TForm *form = list->mainForm;
    int charset = LanguageCharset();
    const char *fontName = LanguageFontName();
    form->Font().SetCharset(static_cast<uint8_t>(charset));
    // A language without a font name keeps the form's present font.
    if (fontName && *fontName)
        form->Font().SetName(WidenAnsi(fontName));
    // Read back from the form, so the labels receive the name in effect even when the language
    // supplied none.
    std::wstring name = form->Font().Name();
    TBiDiMode mode = TBiDiMode::bdLeftToRight;
    g_middleEast = IsRightToLeftCharset(charset);
    if (g_middleEast)
        mode = TBiDiMode::bdRightToLeft;
    // The application and the form get the same mode; RightToLeft reads the form's, so a layout
    // has to come after this.
    Application->BiDiMode = mode;
    form->SetBiDiMode(mode);
    // Both labels were given their own height in BuildMainWindow, so only charset and name are
    // replaced here.
    for (TLabel *l : {list->pageTitleLabel, list->pageDescriptionLabel}) {
        l->Font().SetCharset(static_cast<uint8_t>(charset));
        l->Font().SetName(name);
    }
    SetHint(list->closeButton, LangTextWithProduct(20041));
    SetHint(list->minimizeButton, LangText(20045));
    SetHint(list->maximizeButton, LangText(20046));
    SetHint(list->restoreButton, LangText(20047));
    SetHint(list->languageButton, LangText(20016));
}

void LayoutHeader(clMainPageList *list)
{
    int w = list->mainForm->ClientWidth();
    TAnchors ltr = akLeft | akTop, rtl = akTop | akRight;
    bool r = RightToLeft(list);
    // Right to left mirrors the header. With w = 848 the logo moves from 26 to 780 and the title
    // image from 80 to 599, while the banner goes from 698 to 20. The anchors switch sides too, so
    // each part keeps its distance to the nearer edge when the window is resized.
    list->logoImage->SetLeft(r ? w - 68 : 26);
    list->logoImage->SetAnchors(r ? rtl : ltr);
    list->titleImage->SetLeft(r ? w - 249 : 80);
    list->titleImage->SetAnchors(r ? rtl : ltr);
    list->bannerImage->SetLeft(r ? 20 : w - 150);
    list->bannerImage->SetAnchors(r ? ltr : rtl);
    // The label's width is subtracted so that its right edge lies 265 from the right: a width of
    // 60 gives 848 - 60 - 265 = 523, ending at 583.
    list->versionLabel->SetLeft(r ? w - list->versionLabel->Width() - 265 : 265);
    list->versionLabel->SetAnchors(r ? rtl : ltr);
}

void LayoutCaptionButtons(clMainPageList *list)
{
    int w = list->mainForm->ClientWidth();
    bool r = RightToLeft(list);
    TAnchors anchors = r ? (akLeft | akTop) : (akTop | akRight);
    // Left positions for both reading orders. With w = 848, close is at 789 or 16, minimise at 687
    // or 118. The pairs mirror exactly for a button 43 wide: 848 - 789 - 43 = 16. For the language
    // button the matching width is 22.
    struct Place {
        TclCustomResourceImageButton *button;
        int ltr, rtl;
    } places[] = {{list->closeButton, w - 59, 16},
                  {list->maximizeButton, w - 110, 67},
                  {list->restoreButton, w - 110, 67},
                  {list->minimizeButton, w - 161, 118},
                  {list->languageButton, w - 191, 169}};
    for (const Place &p : places) {
        p.button->CtlSetLeft(r ? p.rtl : p.ltr);
        p.button->CtlSetAnchors(anchors);
    }
}

void LayoutMainWindow(clMainPageList *list)
{
    UpdateFormResizeGripLayout(&list->grip);
    LayoutHeader(list);
    LayoutCaptionButtons(list);
}

// The maximise button is hidden before the restore button is shown, so the two never overlap. Grip
// and move area go as well, since a maximised window is neither resized nor dragged.
void MaximizeMainWindow(clMainPageList *list)
{
    list->maximizeButton->CtlSetVisible(false);
    SetFormResizeGripVisible(&list->grip, false);
    list->mainForm->SetWindowState(TWindowState::wsMaximized);
    list->moveArea->Hide();
    list->restoreButton->CtlSetVisible(true);
}

// Undoes each step of MaximizeMainWindow; a control hidden there has to be shown again here.
void RestoreMainWindow(clMainPageList *list)
{
    list->restoreButton->CtlSetVisible(false);
    SetFormResizeGripVisible(&list->grip, true);
    list->mainForm->SetWindowState(TWindowState::wsNormal);
    list->moveArea->Show();
    list->maximizeButton->CtlSetVisible(true);
}

// Only the page needs new positions; the header parts and caption buttons follow the window
// through their anchors.
void ResizeMainWindow() { RelayoutCurrentPage(); }
