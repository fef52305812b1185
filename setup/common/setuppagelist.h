// What the installer's and the uninstaller's wizard controllers share: the frame with its
// picture, the step strip and the pages that show their step, the switch from inside a
// running page's Show, the main form's start and end of the wizard, and the pages' common
// pieces (texts, the bottom buttons, the run with the progress bar and its error message).
#pragma once
#include <windows.h>

#include <new>
#include <string>

#include "classlib/classlib.h"
#include "foundation/language.h"
#include "foundation/pagelist.h"
#include "foundation/ui/customcontrols.h"
#include "foundation/ui/formmove.h"
#include "setup/common/stepindicators.h"
#include "setup/common/wizardframe.h"

class clSetupPageList : public clCustomPageList {
public:
    // Detects the Windows version, turns off critical-error boxes and enables privileges.
    clSetupPageList();
    // Frees the step strip's block; the pages go with the list.
    ~clSetupPageList() override;

    // The wizard frame (with named buttons), its picture and the frame image; false when a
    // part cannot be made.
    virtual bool CreateFrame();
    // Language, the current page's texts, then the frame's layout.
    void Refresh() override;
    // The step strip shows the page's step, then the switch.
    bool SetPage(clCustomPage *page) override;
    // The switch from inside the current page's Show: the switching guard is cleared first.
    bool SwitchInsideShow(clCustomPage *page);

    StepIndicatorStrip *steps = nullptr;
    TImage *frameImage = nullptr;
    SetupFrame frame;

protected:
    // Makes the page into global and adds it with its step number; false when it cannot be
    // made or added.
    template <class Page>
    bool AddStepPage(Page *&global, int step)
    {
        global = NewControl<Page>();
        if (!global)
            return false;
        global->step = step;
        return AddPage(global);
    }
    // Sets the setup buttons of the message boxes and makes the message dialog, the form's
    // shape and the frame; false when one of them fails (nothing is shown).
    bool CreateDialogAndFrame();
    // The end of a successful start-up: closing the window cancels a running sequence, the
    // texts are applied and the first page is shown.
    void ShowFirstPage(clCustomPage *first);
};

// The wizard's start on the form: makes the list into global, stores the form in its frame
// and runs its start-up; the form is centred on success, else the application is told to end.
template <class List>
void OpenSetupWizard(TForm *form, List *&global)
{
    List *list = nullptr;
    try {
        list = new (std::nothrow) List();
    } catch (...) {
        list = nullptr;
    }
    if (!list) {
        Application->Terminate();
        return;
    }
    global = list;
    list->frame.form = form;
    if (!list->InitWizard()) {
        Application->Terminate();
        return;
    }
    CenterForm(form, nullptr);
}

// The wizard goes with its form: global is cleared, then the list (and its pages) deleted.
template <class List>
void CloseSetupWizard(List *&global)
{
    if (global) {
        List *list = global;
        global = nullptr;
        delete list;
    }
}

// The language text of id, "" when there is none.
inline std::wstring SetupText(int id)
{
    const wchar_t *text = LangText(id);
    return text ? text : L"";
}

// Hides the left and middle buttons and shows the right one with the click handler.
void ShowRightButtonOnly(SetupFrame *frame, TNotifyEvent onClick);
// An error of a setup sequence: its language text when the tables have one, else the
// system's text of the code; nothing for 0.
void ShowSetupError(DWORD code);
// RunWithProgress's steps before and after the sequence.
void BeginProgressRun();
void EndProgressRun(DWORD result);
// A sequence run from a progress page's Show: the bar at 0, the messages pumped once, then
// run(); on success the bar at 100, else the error shown unless it was a cancel (1223).
// Returns run's result.
template <class Run>
DWORD RunWithProgress(Run run)
{
    BeginProgressRun();
    const DWORD result = run();
    EndProgressRun(result);
    return result;
}
