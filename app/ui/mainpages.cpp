/*
 * Creates the three pages, switches between them and leads from the disk choice to the selector
 * page. The page globals double as identities: other code compares them with MainPageList's
 * currentPage to learn what is shown. BeginWork runs once the main window is active and goes
 * through StartDockWork, which opens the disk before it prepares the bays and shows the selector.
 */
#include "app/ui/mainpages.h"
#include <new>
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/dialogs/diskdialog.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/pages/progresspage.h"
#include "app/ui/pages/resultpage.h"
#include "app/ui/pages/selectorpage.h"
#include "foundation/ui/msgdialog.h"

clCustomPage *SelectorPage = nullptr;
clCustomPage *ProgressPage = nullptr;
clCustomPage *ResultPage = nullptr;

namespace {

template <class Page>
bool CreatePage(clCustomPage *&global)
{
    Page *page = nullptr;
    try {
        // A failed allocation gives null and a throwing constructor ends in the catch, so both
        // reach the caller as false.
        page = new (std::nothrow) Page();
    } catch (...) {
        page = nullptr;
    }
    global = page;
    if (!page)
        return false;
    return MainPageList->AddPage(page);
}

}  // namespace

bool CreateSelectorPage() { return CreatePage<clPageFilesCopySelector>(SelectorPage); }
bool CreateProgressPage() { return CreatePage<clPageFilesCopyProgress>(ProgressPage); }
bool CreateResultPage() { return CreatePage<clPageFilesCopyResult>(ResultPage); }

bool CreateMainPages() { return CreateSelectorPage() && CreateProgressPage() && CreateResultPage(); }

void ShowSelectorPage()
{
    MainPageList->bottomLine->Show();
    MainPageList->SetPage(SelectorPage);
    ResumeSelector();
}

bool ShowProgressPage()
{
    // The switch must come first: showing the page resets the copy status and disables Cancel, and
    // StartCopyRun then enables it. The call returns only when the copy run has ended.
    MainPageList->bottomLine->Show();
    MainPageList->SetPage(ProgressPage);
    return StartCopyRun();
}

bool ShowResultPage()
{
    MainPageList->bottomLine->Show();
    return MainPageList->SetPage(ResultPage);
}

void RelayoutCurrentPage()
{
    // A size change can arrive before the list or a current page exists; there is then nothing to
    // lay out.
    if (!MainPageList)
        return;
    clCustomPage *page = MainPageList->currentPage;
    if (!page)
        return;
    if (page == SelectorPage)
        LayoutBays();
    else if (page == ProgressPage)
        ResizeProgressPage();
    else if (page == ResultPage)
        ResizeResultPage();
}

bool BeginWork()
{
    MainPageList->mainForm->SetCaption(L"Zelk Morvantis");
    if (!SelectDisk())
        return false;
    return StartDockWork();
}

bool StartDockWork()
{
    if (DiskDialogIsEmpty()) {
        ShowWarning(L"Docking not found.");
        return false;
    }
    if (!OpenChosenDisk())
        return false;
    // Hooked only once the disk is open, so the refusals above let the form close without a
    // question.
    MainPageList->mainForm->OnCloseQuery = [](TObject *, bool &canClose) {
        if (MainPageList)
            MainPageList->OnCloseQuery(canClose);
    };
    ClearAllBayViews();
    InitBays();
    ShowSelectorPage();
    EnableTreeTracking();
    AssignAllDrives();
    return true;
}
