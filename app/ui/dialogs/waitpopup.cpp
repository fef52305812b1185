/*
 * Shows progress while long work occupies the user interface thread, with everything kept in the
 * single g_wait. A showing resets that state, centres the form and starts a timer whose handler
 * goes through MainPageList. NoteItemAdding and SetWaitPercent are called from the work and pump
 * messages, which is what lets the timer run; WaitPopupTick then advances the image and calls
 * UpdateWaitInfo to display what was noted. CloseWaitPopup clears the running flag, and the popup
 * is closed by a tick or directly.
 */
#include "app/ui/dialogs/waitpopup.h"
#include <cstring>
#include "app/engine/tree/filetree.h"
#include "app/ui/devicewatch.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/pages/selectorpage.h"
#include "foundation/textutil.h"
#include "foundation/ui/formmove.h"
#include "foundation/ui/uifactory.h"

namespace {

// Includes the terminating zero, so at most 259 characters of a name are kept.
constexpr int kNameUnits = 260;

// A default-constructed value means that no popup exists. The controls belong to the form, and
// folder merely points at a node owned elsewhere.
struct WaitPopup {
    TForm *form = nullptr;
    TShape *titleBar = nullptr;
    TImage *image = nullptr;
    TLabel *percent = nullptr;
    TLabel *size = nullptr;
    TTimer *timer = nullptr;
    bool running = false;
    int frame = 0;
    bool adding = false;
    FileNode *folder = nullptr;
    bool folderChanged = false;
    uint64_t sizeSum = 0;
    wchar_t name[kNameUnits] = {};
};

WaitPopup g_wait;

// Handlers of every kind can run inside this call, even one that destroys the popup, so
// g_wait.form has to be tested again afterwards.
void ProcessPending()
{
    if (Application)
        Application->ProcessMessages();
}

// Hides the popup and ends its adding mode.
void ClosePopupNow()
{
    // Stopped before the form closes. CloseWaitPopup also reads a disabled timer or an empty
    // handler as a sign that no tick will come.
    if (g_wait.timer) {
        g_wait.timer->SetEnabled(false);
        g_wait.timer->SetOnTimer(nullptr);
    }
    ClearAddingInfo();
    if (g_wait.form)
        g_wait.form->Close();
}

// The height is set before centring, which depends on it. Callers must have checked that the form
// exists.
void ShowCentred(int clientHeight)
{
    g_wait.form->SetClientHeight(clientHeight);
    CenterOnMainForm(g_wait.form);
    g_wait.form->Show();
    StartWaitAnimation();
}

}  // namespace

TForm *WaitPopupForm() { return g_wait.form; }
bool WaitRunning() { return g_wait.running; }
uint64_t WaitSizeSum() { return g_wait.sizeSum; }

bool CreateWaitPopup()
{
    TForm *mainForm = Application ? Application->MainForm() : nullptr;
    TForm *form = NewControl<TForm>(Application);
    if (!form)
        return false;
    form->SetName(L"WaitPopup");
    form->Font().SetName(mainForm ? mainForm->Font().Name() : L"Arial");
    form->Font().SetHeight(-12);
    form->SetColor(clWhite);
    form->SetStayOnTop(true);
    form->SetClientWidth(140);
    // Each part is made only if the one before it succeeded, so a null size stands for a failure
    // anywhere in the chain and one test is enough. Deleting the form takes the parts it owns with
    // it.
    bool ok = CreateFrameBox(form, 1, 0) != nullptr;
    TShape *bar = ok ? CreateTitleBar(form) : nullptr;
    if (bar)
        CreateFormMover(form, form->ClientWidth(), 24);
    TTimer *timer = bar ? NewControl<TTimer>(form) : nullptr;
    TImage *image = timer ? CreateWaitImage(form) : nullptr;
    TLabel *percent = image ? NewControl<TLabel>(form) : nullptr;
    TLabel *size = percent ? NewControl<TLabel>(form) : nullptr;
    if (!size) {
        delete form;
        return false;
    }
    timer->SetEnabled(false);
    timer->SetInterval(100);
    image->SetName(L"WaitImage");
    image->SetBounds((form->ClientWidth() - image->Width()) / 2, 30, image->Width(), image->Height());
    percent->SetName(L"WaitPercent");
    percent->SetParent(form);
    percent->SetAutoSize(false);
    // Same bounds as the image, so the number appears centred on top of the animation.
    percent->SetBounds(image->Left(), image->Top(), image->Width(), image->Height());
    percent->SetTransparent(true);
    percent->SetAlignment(TAlignment::taCenter);
    percent->SetLayout(TTextLayout::tlCenter);
    percent->Font().SetColor(0);
    percent->Font().SetStyle(fsBold);
    size->SetName(L"WaitSize");
    size->SetParent(form);
    size->SetTransparent(true);
    size->SetAutoSize(false);
    size->SetBounds(8, image->Top() + image->Height() + 8, 124, 17);
    size->SetAlignment(TAlignment::taCenter);
    size->SetLayout(TTextLayout::tlCenter);
    size->Font().SetColor(0);
    size->Font().SetName(L"Arial");
    form->SetClientHeight(77);
    form->OnActivate = nullptr;
    // The state is filled only when every part exists; a failed creation leaves it untouched.
    g_wait = WaitPopup();
    g_wait.form = form;
    g_wait.titleBar = bar;
    g_wait.image = image;
    g_wait.percent = percent;
    g_wait.size = size;
    g_wait.timer = timer;
    // Forgets all the control pointers when the form dies, so later calls find a null form instead
    // of dangling pointers.
    form->OnDestroy = [](TObject *) { g_wait = WaitPopup(); };
    return true;
}

// Leaves adding and folder alone; the two show functions set them after this call.
void ResetWaitPopup()
{
    if (!g_wait.form)
        return;
    g_wait.form->SetParentBiDiMode(false);
    g_wait.form->SetBiDiMode(TBiDiMode::bdLeftToRight);
    g_wait.sizeSum = 0;
    g_wait.running = true;
    g_wait.percent->SetCaption(L"");
    g_wait.size->SetCaption(L"");
    g_wait.folderChanged = false;
    memset(g_wait.name, 0, sizeof g_wait.name);
    g_wait.form->OnActivate = [](TObject *) {
        if (MainPageList)
            MainPageList->OnWaitActivate();
    };
    g_wait.timer->SetOnTimer(nullptr);
    g_wait.timer->SetEnabled(false);
}

void ShowStartupWait()
{
    if (!g_wait.form)
        return;
    ResetWaitPopup();
    g_wait.size->Hide();
    g_wait.adding = false;
    ShowCentred(77);
}

void ShowAddingWait()
{
    if (!g_wait.form)
        return;
    ResetWaitPopup();
    g_wait.size->Show();
    // With no folder remembered, the first item that has a parent counts as a folder change.
    g_wait.folder = nullptr;
    g_wait.adding = true;
    // Released by CloseWaitPopup only while adding is still true, so each adding run has to end
    // there.
    SetDriveRemovalHold(true);
    ShowCentred(93);
}

void StartWaitAnimation()
{
    if (!g_wait.form)
        return;
    g_wait.frame = 0;
    g_wait.timer->SetOnTimer([](TObject *) {
        if (MainPageList)
            MainPageList->OnWaitTimer();
    });
    g_wait.timer->SetEnabled(true);
    // Later activations of the popup must not trigger the start-up handler again.
    g_wait.form->OnActivate = nullptr;
}

void WaitPopupTick()
{
    if (!g_wait.form)
        return;
    // Off while messages are pumped, so a slow tick cannot be entered a second time from within
    // itself.
    g_wait.timer->SetEnabled(false);
    ProcessPending();
    if (!g_wait.form)
        return;
    ++g_wait.frame;
    SetWaitFrame(g_wait.image, g_wait.frame);
    UpdateWaitInfo();
    // Restarted only while the wait goes on; otherwise this tick is the one that closes the popup.
    if (g_wait.running)
        g_wait.timer->SetEnabled(true);
    else
        ClosePopupNow();
}

void CloseWaitPopup()
{
    g_wait.running = false;
    if (g_wait.adding) {
        SetDriveRemovalHold(false);
        g_wait.adding = false;
    }
    // Gives a tick that is already due the chance to see running as false and close the popup
    // itself.
    ProcessPending();
    // Without a pending tick nothing else would close it.
    if (g_wait.form && !g_wait.running && (!g_wait.timer->Enabled() || !g_wait.timer->OnTimer()) &&
        g_wait.form->Visible())
        ClosePopupNow();
}

void SetWaitPercent(int percent)
{
    if (g_wait.percent)
        g_wait.percent->SetCaption(std::to_wstring(percent));
    ProcessPending();
}

void NoteItemAdding(FileNode *node)
{
    // Runs before the new item is recorded, so a tick in here still shows the previous one.
    ProcessPending();
    if (!node)
        return;
    if (node->parent != g_wait.folder) {
        g_wait.folder = node->parent;
        g_wait.folderChanged = true;
    }
    const wchar_t *name = node->name ? node->name : L"";
    // wcsncpy writes no terminator when the name has 259 or more characters, hence the explicit
    // zero after it.
    wcsncpy(g_wait.name, name, kNameUnits - 1);
    g_wait.name[kNameUnits - 1] = 0;
    if (!node->isFolder)
        g_wait.sizeSum += node->info.size;
}

void UpdateWaitInfo()
{
    // Until a file with a size above zero is noted, folder and name are not shown either;
    // folderChanged stays set, so the folder appears with the first total.
    if (!g_wait.adding || g_wait.sizeSum == 0)
        return;
    wchar_t digits[40] = {};
    FormatThousandsW(digits, g_wait.sizeSum);
    g_wait.size->SetCaption(digits);
    if (g_wait.folderChanged) {
        wchar_t *buffer = SharedPathBuffer();
        // The first four units of the built path are left out: a length of 20 shows 16 characters,
        // and 4 or less shows no folder. The flag is cleared in both cases.
        uint32_t n = buffer ? BuildNodePath(g_wait.folder, buffer, 0x8000) : 0;
        if (n > 4) {
            std::wstring path(buffer + 4, n - 4);
            ShowAddingFolder(path.c_str());
        }
        g_wait.folderChanged = false;
    }
    ShowAddingName(g_wait.name);
}
