/*
 * Holds the part of the wizard that both setup programs share, from process preparation in the
 * constructor through CreateDialogAndFrame to ShowFirstPage. The form must be stored in frame
 * between construction and CreateDialogAndFrame, as OpenSetupWizard does. The free functions below
 * put progress display and error messages around a sequence.
 */
#include "setup/common/setuppagelist.h"

#include <cstdlib>

#include "foundation/osversion.h"
#include "foundation/security.h"
#include "foundation/ui/msgdialog.h"
#include "setup/common/progressbar.h"
#include "setup/common/setupbuttons.h"

clSetupPageList::clSetupPageList()
{
    DetectOs();
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    InitSetupFrame(&frame);
    EnablePrivileges();
}

clSetupPageList::~clSetupPageList()
{
    free(steps);
    steps = nullptr;
}

bool clSetupPageList::CreateFrame()
{
    if (!CreateSetupFrame(&frame, frame.form))
        return false;
    frame.left->SetName(L"LeftButton");
    frame.middle->SetName(L"MiddleButton");
    frame.right->SetName(L"RightButton");
    frame.title->SetName(L"Title");
    PlaceFramePicture(&frame);
    frameImage = CreateFrameImage(frame.form);
    return frameImage != nullptr;
}

void clSetupPageList::Refresh()
{
    ApplyFrameLanguage(&frame, LanguageCharset(), LanguageFontName());
    clCustomPageList::Refresh();
    // The layout calls come after the base Refresh so that they work on texts already in the
    // current language.
    LayoutFrameButtons(&frame);
    if (frame.version)
        frame.version->SetLeft(131);
    if (frameImage)
        frameImage->SetLeft(22);
    LayoutStepStrip(steps, 32);
}

bool clSetupPageList::SetPage(clCustomPage *page)
{
    // The strip changes first because the base call may run the page's Show, which can last for a
    // whole sequence.
    if (page)
        ShowStep(steps, page->step);
    return clCustomPageList::SetPage(page);
}

bool clSetupPageList::SwitchInsideShow(clCustomPage *page)
{
    // The outer SetPage has not returned yet, so its guard would still be set for this nested
    // switch.
    switching = 0;
    return SetPage(page);
}

bool clSetupPageList::CreateDialogAndFrame()
{
    SetMsgDialogButtonFactory(&CreateSetupDialogButton);
    // Evaluation stops at the first failure, so the form is tested before it is shaped.
    return CreateMsgDialog() && frame.form && ShapeSetupForm(frame.form) && CreateFrame();
}

void clSetupPageList::ShowFirstPage(clCustomPage *first)
{
    CloseFrameCancelsSteps(&frame);
    Refresh();
    SetPage(first);
}

void ShowRightButtonOnly(SetupFrame *frame, TNotifyEvent onClick)
{
    frame->left->CtlSetVisible(false);
    frame->middle->CtlSetVisible(false);
    frame->right->CtlSetOnClick(std::move(onClick));
    frame->right->CtlSetVisible(true);
}

void ShowSetupError(DWORD code)
{
    if (!code)
        return;
    // The error number doubles as the text id, so a table entry with that id takes precedence over
    // the system's message.
    if (const wchar_t *text = LangText(static_cast<int32_t>(code)))
        ShowError(text);
    else
        ShowSystemError(code);
}

void BeginProgressRun()
{
    SetProgress(0);
    if (Application)
        Application->ProcessMessages();
}

void EndProgressRun(DWORD result)
{
    // After a failure or a cancel the bar stays where it stopped.
    if (result == 0)
        SetProgress(100);
    else if (result != ERROR_CANCELLED)
        ShowSetupError(result);
}
