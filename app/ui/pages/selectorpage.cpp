/*
 * Builds and drives the page where a copy is planned by dragging files between two disk bays. Each
 * bay has a panel with a tree, a list and a drop area; g_sourceBay and g_targetBay give the bays
 * their roles, and layout, visibility and the drop side follow from them. A drag passes through
 * BeginBayDrag, AcceptBayDrag and EndBayDrag, which hands the selection to the tree model inside a
 * busy section. The engine reports back through SelectorViews, which updates trees, lists and the
 * Start button. Controls live in file-level variables, so Create must succeed before Show.
 */
#include "app/ui/pages/selectorpage.h"
#include <string>
#include "app/engine/dock/bayslots.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/dialogs/waitpopup.h"
#include "app/ui/formmorvantis.h"
#include "app/ui/mainpagelist.h"
#include "app/ui/mainpages.h"
#include "app/ui/views/diskbrowser.h"
#include "app/ui/views/droparea.h"
#include "app/ui/views/folderlistview.h"
#include "foundation/language.h"
#include "foundation/ui/msgdialog.h"
#include "foundation/ui/uifactory.h"

// ---- state ----

namespace {

constexpr int kBayCount = 2;
constexpr int32_t kTrashImageId = 21416;

// Indexed by bay number. BayPanelOf hands out pointers into this array, so its elements must stay
// in place.
BayPanel g_bays[kBayCount];
// -1 means no bay has the role yet; the layout functions then do nothing for that side.
int g_sourceBay = -1, g_targetBay = -1;
// Set by Show and cleared by Hide; ShowVolumeRoot drops roots that arrive while it is false.
bool SelectorVisible = false;
// Control events reach the page through this pointer rather than a captured one, so an event that
// arrives after the page is destroyed finds null and does nothing.
clPageFilesCopySelector *g_page = nullptr;
TclCaptionButton *g_start = nullptr;
TImage *g_trash = nullptr;
TLabel *g_folderLabel = nullptr;
TLabel *g_nameLabel = nullptr;
TPopupMenu *g_menu = nullptr;
TMenuItem *g_removeItem = nullptr;
// The control the Remove Copy menu was opened on: stored by ShowRemoveCopyMenu and used up by
// RemoveCopyClick.
TControl *g_popupControl = nullptr;
// Source of the drag in progress, null between drags. AcceptBayDrag and EndBayDrag ignore any
// other source.
TControl *g_dragged = nullptr;
TControl *g_hovered = nullptr;
// The bay opposite the dragged one, whose drop area covers its list until EndBayDrag.
BayPanel *g_dropPanel = nullptr;
// Nesting depth of BeginSelectorBusy calls, not a flag.
int g_busy = 0;
// The adding information as the page shows it (its own copies of the texts).
std::wstring g_addingFolder, g_addingName;

TForm *MainForm() { return MainPageList ? MainPageList->mainForm : nullptr; }

// The engine's notifications, passed to the views.
class SelectorViews : public FileTreeViews {
public:
    void AddNodeView(FileNode *node) override;
    void RefreshNode(FileNode *node) override;
    void RemoveNodeView(FileNode *parent, FileNode *node) override;
    void ShowVolumeRoot(int bayIndex, FileNode *root) override;
    // The leading :: picks the free function; without it the method would call itself without end.
    void NoteItemAdding(FileNode *source) override { ::NoteItemAdding(source); }
};
// Registered with the engine at the end of Create and taken out by the page's destructor.
SelectorViews g_views;

// Keeps the window alive during long tree changes. Messages handled here can run this page's own
// handlers in the middle of a drop, which is why clicks and menus test SelectorBusy first.
void ProcessPending()
{
    if (Application)
        Application->ProcessMessages();
}

// Resets the pointers to their defaults; it does not delete the controls.
void InitBayPanel(BayPanel *panel) { *panel = BayPanel(); }

// Every control of the bays, for the show, hide and busy operations.
template <class F>
void ForEachBayButton(F f)
{
    for (BayPanel &b : g_bays) {
        if (b.sourceButton)
            f(b.sourceButton, b.sourceBar);
        if (b.targetButton)
            f(b.targetButton, b.targetBar);
    }
}

// A list answers with the tree it is linked to, so either control of a bay leads to its BayIndex.
// Null or any other control gives null.
TclDiskBrowser *TreeOfControl(TObject *c)
{
    if (auto *tree = dynamic_cast<TclDiskBrowser *>(c))
        return tree;
    if (auto *list = dynamic_cast<TclFolderListView *>(c))
        return list->Tree;
    return nullptr;
}

// The list a drag lands on: the covered list of a drop area, or the list itself.
TclFolderListView *ListOfTarget(TObject *c)
{
    if (auto *area = dynamic_cast<TclDropArea *>(c))
        return area->CoveredList;
    return dynamic_cast<TclFolderListView *>(c);
}

}  // namespace

// ---- the page ----

clPageFilesCopySelector::clPageFilesCopySelector()
{
    // A new page starts with no bay assigned and forgets the bay controls of an earlier one. The
    // page constructed last becomes the receiver of events.
    SelectorVisible = false;
    g_sourceBay = g_targetBay = -1;
    for (BayPanel &b : g_bays)
        InitBayPanel(&b);
    g_start = nullptr;
    g_menu = nullptr;
    g_removeItem = nullptr;
    g_page = this;
    SetDefaultListingFilters();
}

clPageFilesCopySelector::~clPageFilesCopySelector()
{
    // Takes out just its own registrations: if another receiver or a newer page has replaced them,
    // that one stays.
    if (GetFileTreeViews() == &g_views)
        SetFileTreeViews(nullptr);
    if (g_page == this)
        g_page = nullptr;
}

namespace {

bool SetBayButtonCaption(BayPanel &b, int bay)
{
    // Bay 0 is shown as "1" and bay 1 as "2". The sum yields a single character, so this works for
    // up to nine bays.
    std::wstring caption(1, static_cast<wchar_t>(L'1' + bay));
    for (TclCaptionButton *button : {b.sourceButton, b.targetButton})
        button->SetCaption(caption);
    for (TShape *bar : {b.sourceBar, b.targetBar}) {
        bar->SetPenColor(BayColour(bay));
        bar->SetBrushColor(BayColour(bay));
    }
    return true;
}

// button and bar are references into the BayPanel, so what was made before a failed step is still
// recorded there.
bool CreateBayButton(int bay, const wchar_t *row, TclCaptionButton *&button, TShape *&bar)
{
    TForm *form = MainForm();
    button = NewControl<TclCaptionButton>(form);
    if (!button)
        return false;
    button->BorderWidth = 0;
    if (!button->CreateControls())
        return false;
    button->CtlSetParent(form);
    button->CtlSetWidth(34);
    button->CtlSetHeight(34);
    button->CtlSetTop(84);
    button->BrushColorNormal = 0x999999;
    // The disabled colour doubles as the mark of the current bay, since SetRowBay disables the
    // chosen bay's button.
    button->BrushColorDisabled = 0xCC6600;
    button->BrushColorHover = 0x999999;
    button->FontColorNormal = button->FontColorDisabled = button->FontColorHover = 0xFFFFFF;
    button->SetFontHeight(32);
    button->CtlBringToFront();
    std::wstring name = L"Bay" + std::to_wstring(bay + 1) + row;
    button->SetName(name + L"Button");
    // Position and colour are provisional: LayoutBayButtons sets the left edge and
    // SetBayButtonCaption the bay colour.
    bar = CreateFilledRect(form, 122, 0, 4, 34, 0);
    if (!bar)
        return false;
    bar->SetName(name + L"Bar");
    button->CtlSetOnClick([](TObject *sender) {
        if (g_page)
            g_page->OnBayButton(sender);
    });
    return true;
}

bool CreateBayViews(int bay)
{
    TForm *form = MainForm();
    BayPanel &b = g_bays[bay];
    std::wstring prefix = L"Bay" + std::to_wstring(bay + 1);
    b.panel = NewControl<TPanel>(form);
    if (!b.panel)
        return false;
    b.panel->SetName(prefix + L"Panel");
    b.panel->SetBorderStyle(TBorderStyle::bsSingle);
    b.panel->SetColor(clWhite);
    // The 204 is the top of 132 plus 72 pixels kept free below for the trash image, the adding
    // labels and Start. A client height of 600 gives a panel of 396 that ends at 528. LayoutPanel
    // later replaces left and width.
    b.panel->SetBounds(16, 132, 400, form->ClientHeight() - 204);
    b.panel->SetVisible(false);
    b.panel->SetParent(form);
    // Asking for the handle creates the window, so a failure shows up here, before child controls
    // are put on the panel.
    if (!b.panel->Handle())
        return false;
    b.tree = CreateDiskBrowser(b.panel);
    if (!b.tree)
        return false;
    b.tree->SetName(prefix + L"Tree");
    b.tree->BayIndex = bay;
    b.tree->SetWidth(180);
    b.tree->SetAlign(TAlign::alLeft);
    b.splitter = NewControl<TSplitter>(b.panel);
    if (!b.splitter)
        return false;
    b.splitter->SetName(prefix + L"Splitter");
    b.splitter->SetParent(b.panel);
    // Starting at the tree's right edge docks the splitter beside the tree; the list, aligned to
    // the client area, then takes what is left.
    b.splitter->SetLeft(b.tree->Width());
    b.splitter->SetColor(clBtnFace);
    b.list = CreateFolderListView(b.panel);
    if (!b.list)
        return false;
    b.list->SetName(prefix + L"List");
    b.list->Tree = b.tree;
    b.list->SetAlign(TAlign::alClient);
    b.dropArea = NewControl<TclDropArea>(b.panel);
    if (!b.dropArea)
        return false;
    b.dropArea->SetName(prefix + L"DropArea");
    b.dropArea->SetParent(b.panel);
    b.dropArea->SetVisible(false);
    // ListOfTarget follows this link, so a drop on the cover counts as a drop on the list beneath.
    b.dropArea->CoveredList = b.list;
    b.dropArea->SetOnDragOver(
        [](TObject *sender, TObject *source, int x, int y, TDragState state, bool &accept) {
            if (g_page)
                g_page->OnDragOver(sender, source, x, y, state, accept);
        });
    return true;
}

// Stops at the first step that fails. The captions come after both rows because
// SetBayButtonCaption touches both buttons and both bars.
bool CreateBayPanel(int bay)
{
    BayPanel &b = g_bays[bay];
    return CreateBayButton(bay, L"Source", b.sourceButton, b.sourceBar) &&
           CreateBayButton(bay, L"Target", b.targetButton, b.targetBar) && SetBayButtonCaption(b, bay) &&
           CreateBayViews(bay);
}

bool CreateRemoveCopyMenu()
{
    TForm *form = MainForm();
    g_menu = NewControl<TPopupMenu>(form);
    if (!g_menu)
        return false;
    g_menu->SetName(L"RemoveCopyMenu");
    g_menu->AutoHotkeys = TAutoHotkeys::maManual;
    // The menu opens through ShowRemoveCopyMenu alone, which first decides whether the item is
    // visible.
    g_menu->AutoPopup = false;
    g_menu->ParentBiDiMode = false;
    g_menu->BiDiMode = form->BiDiMode();
    g_removeItem = g_menu->AddItem();
    g_removeItem->SetName(L"RemoveCopyItem");
    g_removeItem->OnClick = [](TObject *sender) {
        if (g_page)
            g_page->OnRemoveCopy(sender);
    };
    return true;
}

// When the form's reading direction has changed, the menu is deleted and built anew. Its item goes
// with it, so both pointers are cleared before the rebuild, and the caption is set afterwards
// because a new item has none.
void UpdateRemoveCopyMenu()
{
    TForm *form = MainForm();
    if (g_menu && g_menu->BiDiMode != form->BiDiMode()) {
        delete g_menu;
        g_menu = nullptr;
        g_removeItem = nullptr;
        CreateRemoveCopyMenu();
    }
    if (g_removeItem) {
        const wchar_t *text = LangText(20053);
        g_removeItem->Caption = text ? text : L"Remove Copy";
    }
}

}  // namespace

// Returns at the first failure and leaves the controls made so far on the form.
bool clPageFilesCopySelector::Create()
{
    TForm *form = MainForm();
    if (!form)
        return false;
    for (int bay = 0; bay < kBayCount; ++bay)
        if (!CreateBayPanel(bay))
            return false;
    g_start = CreateTextButton(form);
    if (!g_start)
        return false;
    g_start->SetName(L"StartButton");
    g_start->CtlSetOnClick([](TObject *sender) {
        if (g_page)
            g_page->OnStart(sender);
    });
    g_trash = CreateResourceImage(form, kTrashImageId, kImagePng);
    if (!g_trash)
        return false;
    g_trash->SetName(L"TrashImage");
    g_trash->OnDragOver = [](TObject *sender, TObject *source, int x, int y, TDragState state, bool &accept) {
        if (g_page)
            g_page->OnDragOver(sender, source, x, y, state, accept);
    };
    g_trash->SetTop(form->ClientHeight() - 56);
    for (TLabel **label : {&g_folderLabel, &g_nameLabel}) {
        *label = NewControl<TLabel>(form);
        if (!*label)
            return false;
        (*label)->SetParent(form);
        (*label)->SetTransparent(true);
        (*label)->SetAutoSize(true);
        (*label)->SetHeight(16);
    }
    g_folderLabel->SetName(L"AddingFolder");
    g_nameLabel->SetName(L"AddingName");
    g_folderLabel->SetTop(g_trash->Top());
    g_nameLabel->SetTop(g_trash->Top() + 16);
    if (!CreateRemoveCopyMenu())
        return false;
    // Registered last, so the engine's notifications find every control in place.
    SetFileTreeViews(&g_views);
    return true;
}

void clPageFilesCopySelector::Show()
{
    if (MainPageList) {
        if (MainPageList->pageTitleLabel)
            MainPageList->pageTitleLabel->Hide();
        if (MainPageList->pageDescriptionLabel)
            MainPageList->pageDescriptionLabel->Hide();
    }
    for (int bay = 0; bay < kBayCount; ++bay) {
        BayPanel &b = g_bays[bay];
        // The source row shows just bay 0's button and the target row just bay 1's, whatever roles
        // the bays have at the moment.
        b.sourceButton->CtlSetVisible(bay == 0);
        b.sourceBar->SetVisible(bay == 0);
        b.targetButton->CtlSetVisible(bay == 1);
        b.targetBar->SetVisible(bay == 1);
        // All panels are hidden first; ShowBayPanels below brings back those with a role.
        b.panel->Hide();
    }
    g_start->CtlSetVisible(true);
    g_folderLabel->Show();
    g_nameLabel->Show();
    ShowBayPanels();
    SelectorVisible = true;
    g_trash->Show();
}

void clPageFilesCopySelector::Hide()
{
    // Cleared before the controls go, so a volume root reported from now on is ignored.
    SelectorVisible = false;
    ForEachBayButton([](TclCaptionButton *button, TShape *bar) {
        button->CtlSetVisible(false);
        bar->Hide();
    });
    for (BayPanel &b : g_bays)
        if (b.panel)
            b.panel->Hide();
    if (g_start)
        g_start->CtlSetVisible(false);
    for (TControl *c : {static_cast<TControl *>(g_folderLabel), static_cast<TControl *>(g_nameLabel),
                        static_cast<TControl *>(g_trash)})
        if (c)
            c->Hide();
}

void clPageFilesCopySelector::UpdateTexts()
{
    ApplySelectorLanguage();
    LayoutSelector();
}

void clPageFilesCopySelector::OnBayButton(TObject *sender)
{
    if (SelectorBusy())
        return;
    // Only target-row buttons pick a bay; picking the source as target swaps the two.
    for (int bay = 0; bay < kBayCount; ++bay) {
        if (g_bays[bay].targetButton != sender)
            continue;
        if (bay == g_targetBay)
            return;  // the shown assignment stays
        // With source 0 and target 1, picking 0 as target first makes 1 the source, then 0 the
        // target. The order matters: SetTargetBay overwrites the g_targetBay value that the swap
        // needs.
        if (bay == g_sourceBay)
            SetSourceBay(g_targetBay);
        SetTargetBay(bay);
        ShowBayPanels();
        return;
    }
}

void clPageFilesCopySelector::OnRemoveCopy(TObject *) { RemoveCopyClick(); }

void clPageFilesCopySelector::OnDragOver(TObject *sender, TObject *source, int x, int y, TDragState,
                                         bool &accept)
{
    accept = AcceptBayDrag(sender, source, x, y);
}

void clPageFilesCopySelector::OnStart(TObject *)
{
    // The enabled state is tested again here, so a start without planned items is refused however
    // the call came about.
    if (SelectorBusy() || !g_start || !g_start->CtlGetEnabled())
        return;
    ShowProgressPage();
}

// ---- bays ----

TColor BayColour(int bayIndex)
{
    // The low byte is red, then green, then blue: 0x0099FF is red 255, green 153, blue 0, an
    // orange.
    static const TColor colours[] = {0x669934, 0xCC6634, 0xCCCC34, 0xCC3399, 0x0099FF, 0x3333CC};
    return bayIndex >= 0 && bayIndex < 6 ? colours[bayIndex] : 0;
}

// Returns null outside the range, so an unassigned bay of -1 can be passed in and tested
// afterwards.
BayPanel *BayPanelOf(int bayIndex)
{
    return bayIndex >= 0 && bayIndex < kBayCount ? &g_bays[bayIndex] : nullptr;
}

int SourceBay() { return g_sourceBay; }
int TargetBay() { return g_targetBay; }

namespace {
// One row of bay buttons shows bay i as current (its disabled look); the tree width carries over.
void SetRowBay(int i, int &current, bool sourceRow)
{
    // current refers to g_sourceBay or g_targetBay, so the old bay must be kept before it is
    // overwritten.
    int old = current;
    for (int bay = 0; bay < kBayCount; ++bay) {
        TclCaptionButton *button = sourceRow ? g_bays[bay].sourceButton : g_bays[bay].targetButton;
        if (button)
            button->CtlSetEnabled(bay != i);
    }
    // Has to come before the layout call, which reads the same variable to find the panel to
    // place.
    current = i;
    sourceRow ? LayoutSourcePanel() : LayoutTargetPanel();
    BayPanel *now = BayPanelOf(i), *before = BayPanelOf(old);
    // If the user dragged the splitter until the tree was 240 wide, the bay that takes over the
    // role gets a 240 wide tree too.
    if (before && now && before != now && before->tree && now->tree)
        now->tree->SetWidth(before->tree->Width());
}
}  // namespace

void SetSourceBay(int bayIndex) { SetRowBay(bayIndex, g_sourceBay, true); }
void SetTargetBay(int bayIndex) { SetRowBay(bayIndex, g_targetBay, false); }

// The target is the first bay after 0 that holds a disk, or bay 1 when none does. The test against
// kBaySlotCount comes first to keep the BaySlots index in range.
void InitBays()
{
    SetSourceBay(0);
    int target = 1;
    for (int bay = 1; bay < kBayCount; ++bay)
        if (bay < kBaySlotCount && BaySlots[bay].disk) {
            target = bay;
            break;
        }
    SetTargetBay(target);
}

void ShowBayPanels()
{
    for (int bay = 0; bay < kBayCount; ++bay)
        if (g_bays[bay].panel)
            g_bays[bay].panel->SetVisible(bay == g_sourceBay || bay == g_targetBay);
}

void ClearAllBayViews()
{
    for (BayPanel &b : g_bays) {
        if (b.tree)
            b.tree->ClearItems();
        if (b.list) {
            b.list->Clear();
            // A null Folder also lets ShowVolumeRoot select the next root that arrives for this
            // bay.
            b.list->Folder = nullptr;
        }
    }
}

// Counterpart of ResumeSelector, which hooks the same tree and list events again.
void UnhookAllBayViews()
{
    for (BayPanel &b : g_bays) {
        if (b.tree)
            UnhookDiskBrowserEvents(b.tree);
        if (b.list)
            UnhookFolderListEvents(b.list);
    }
}

void ResumeSelector()
{
    // Start stays off until UpdateStartButton next finds planned items.
    if (g_start)
        g_start->CtlSetEnabled(false);
    for (BayPanel &b : g_bays) {
        if (b.tree)
            HookDiskBrowserEvents(b.tree);
        if (b.list)
            HookFolderListEvents(b.list);
    }
}

void UpdateStartButton()
{
    // Called for every node a drop adds: the button repaints only when its state changes.
    bool planned = HasPlannedItems();
    if (g_start && g_start->CtlGetEnabled() != planned)
        g_start->CtlSetEnabled(planned);
}

// ---- texts and layout ----

void ApplySelectorLanguage()
{
    TForm *form = MainForm();
    // Create makes g_start after both bays are complete, so a non-null g_start means the trees and
    // lists below exist and need no checks.
    if (!form || !g_start)
        return;
    for (BayPanel &b : g_bays) {
        b.tree->Font().SetName(form->Font().Name());
        SetFolderListColumnTexts(b.list);
    }
    g_start->SetFontCharset(form->Font().Charset());
    char name[LF_FACESIZE] = {};
    // The button takes a narrow font name. The length of -1 converts the terminating null as well,
    // so LF_FACESIZE has to cover the name and its null.
    WideCharToMultiByte(CP_ACP, 0, form->Font().Name().c_str(), -1, name, LF_FACESIZE, nullptr, nullptr);
    g_start->SetFontName(name);
    const wchar_t *start = LangText(20060);
    g_start->SetCaption(start ? start : L"Start");
    UpdateRemoveCopyMenu();
}

namespace {
// The 48 is three margins of 16: left, middle and right. A client width of 1000 gives 476, so the
// source panel spans 16 to 492 and the target panel starts at 508.
int HalfWidth(TForm *form) { return (form->ClientWidth() - 48) / 2; }

void LayoutPanel(int bay, int left, TAnchors anchors)
{
    BayPanel *b = BayPanelOf(bay);
    TForm *form = MainForm();
    if (!b || !b->panel || !form)
        return;
    b->panel->SetBounds(left, 132, HalfWidth(form), form->ClientHeight() - 204);
    // Top and bottom anchors let the height follow the form; the width stays as it is until the
    // next layout.
    b->panel->SetAnchors(anchors);
}
}  // namespace

void LayoutBayButtons()
{
    TForm *form = MainForm();
    if (!form)
        return;
    int targetLeft = form->ClientWidth() - HalfWidth(form) - 16;
    for (BayPanel &b : g_bays) {
        if (!b.sourceButton)
            continue;
        b.sourceButton->CtlSetLeft(16);
        b.sourceBar->SetLeft(16);
        b.targetButton->CtlSetLeft(targetLeft);
        b.targetBar->SetLeft(targetLeft);
        for (TclCaptionButton *button : {b.sourceButton, b.targetButton})
            button->CtlSetAnchors(akLeft | akTop);
        for (TShape *bar : {b.sourceBar, b.targetBar})
            bar->SetAnchors(akLeft | akTop);
    }
}

void LayoutSourcePanel()
{
    if (g_sourceBay >= 0)
        LayoutPanel(g_sourceBay, 16, akLeft | akTop | akBottom);
}

// Anchored to the right edge where the source panel holds to the left, so widening the form opens
// the gap between them until LayoutBays runs again.
void LayoutTargetPanel()
{
    TForm *form = MainForm();
    if (g_targetBay >= 0 && form)
        LayoutPanel(g_targetBay, form->ClientWidth() - HalfWidth(form) - 16, akTop | akRight | akBottom);
}

void LayoutBays()
{
    LayoutBayButtons();
    LayoutSourcePanel();
    LayoutTargetPanel();
}

void LayoutSelector()
{
    TForm *form = MainForm();
    if (!form || !g_start)
        return;
    LayoutBays();
    g_start->CtlSetLeft(form->ClientWidth() - 116);
    g_start->CtlSetTop(form->ClientHeight() - 40);
    g_start->CtlSetAnchors(akRight | akBottom);
    g_trash->SetLeft(16);
    g_trash->SetTop(form->ClientHeight() - 56);
    g_trash->SetAnchors(akLeft | akBottom);
    // Read after the trash has its final left edge: an image 48 wide puts the labels at 16 + 48 +
    // 8 = 72.
    int labelsLeft = g_trash->Left() + g_trash->Width() + 8;
    g_folderLabel->SetLeft(labelsLeft);
    g_nameLabel->SetLeft(labelsLeft);
}

// ---- busy state ----

void BeginSelectorBusy()
{
    // Nested calls just raise the count; the outermost one disables the panels and shows the
    // popup.
    if (g_busy++ > 0)
        return;
    for (BayPanel &b : g_bays)
        if (b.panel)
            b.panel->SetEnabled(false);
    ShowAddingWait();
    // Lets the popup paint before the long work starts.
    ProcessPending();
}

void EndSelectorBusy()
{
    // A call without a matching Begin is ignored, so the count cannot go below zero. The panels
    // come back when the outermost section ends.
    if (g_busy == 0 || --g_busy > 0)
        return;
    CloseWaitPopup();
    for (BayPanel &b : g_bays)
        if (b.panel)
            b.panel->SetEnabled(true);
}

bool SelectorBusy() { return g_busy > 0; }

// ---- drag and drop ----

void BeginBayDrag(TControl *control)
{
    g_dragged = control;
    if (!control)
        return;
    TclDiskBrowser *tree = TreeOfControl(control);
    if (!tree)
        return;
    // The drop side is the opposite role: a drag from the source bay goes to the target bay and
    // the other way round. A bay with neither role gets no drop area.
    if (tree->BayIndex == g_sourceBay)
        g_dropPanel = BayPanelOf(g_targetBay);
    else if (tree->BayIndex == g_targetBay)
        g_dropPanel = BayPanelOf(g_sourceBay);
    else
        g_dropPanel = nullptr;
    if (!g_dropPanel || !g_dropPanel->dropArea || !g_dropPanel->list)
        return;
    TclFolderListView *list = g_dropPanel->list;
    // The cover takes the list's exact bounds and the list is disabled beneath it; EndBayDrag
    // undoes both.
    g_dropPanel->dropArea->SetBounds(list->Left(), list->Top(), list->Width(), list->Height());
    g_dropPanel->dropArea->Show();
    g_dropPanel->dropArea->BringToFront();
    list->SetEnabled(false);
}

bool AcceptBayDrag(TObject *sender, TObject *source, int x, int y)
{
    // Repaints the control the drag has just left.
    if (g_hovered && g_hovered != sender)
        g_hovered->Invalidate();
    // Accepts just the drag announced by BeginBayDrag, and not over the control it started from.
    if (!source || source != g_dragged || source == sender)
        return false;
    auto *sourceTree = dynamic_cast<TclDiskBrowser *>(source);
    auto *sourceList = dynamic_cast<TclFolderListView *>(source);
    if (sender == g_trash) {
        g_hovered = g_trash;
        // The trash takes items out of the plan, so it accepts a selection that is already in it.
        return sourceTree ? TreeSelectionInPlan(sourceTree) : sourceList && ListSelectionInPlan(sourceList);
    }
    if (auto *tree = dynamic_cast<TclDiskBrowser *>(sender)) {
        // The node can be null when the pointer is below the last item; the check called next gets
        // it as it is.
        TTreeNode *node = tree->GetNodeAt(x, y);
        g_hovered = tree;
        if (sourceTree)
            return CanDropTreeSelectionOnTreeNode(tree, node, sourceTree);
        return sourceList && CanDropListSelectionOnTreeNode(tree, node, sourceList);
    }
    if (TclFolderListView *list = ListOfTarget(sender)) {
        // Keeps the control under the pointer, which may be the drop area and not its list. The
        // cast holds because ListOfTarget accepted sender as one of these two control types.
        g_hovered = static_cast<TControl *>(sender);
        if (sourceTree)
            return CanDropTreeSelectionOnList(list, sourceTree);
        return sourceList && CanDropListSelectionOnList(list, sourceList);
    }
    g_hovered = nullptr;
    return false;
}

void EndBayDrag(TObject *target, TObject *source, int x, int y)
{
    // A source other than the announced one is ignored, and so is a second call for the same drag,
    // since g_dragged is null by then.
    if (!g_dragged || source != g_dragged)
        return;
    g_dragged->Invalidate();
    // The drag state is cleared before the drop, because the drop's notifications process messages
    // and a handler must not find a finished drag still open.
    g_dragged = nullptr;
    g_hovered = nullptr;
    if (g_dropPanel) {
        g_dropPanel->dropArea->Hide();
        g_dropPanel->list->SetEnabled(true);
        g_dropPanel = nullptr;
    }
    // A drag that ended over nothing or over its own source stops here, after the drop area is
    // gone and the list enabled again.
    if (!target || target == source)
        return;
    auto *sourceTree = dynamic_cast<TclDiskBrowser *>(source);
    auto *sourceList = dynamic_cast<TclFolderListView *>(source);
    if (!sourceTree && !sourceList)
        return;
    // Started after the last early return, so each Begin meets its End below.
    BeginSelectorBusy();
    // Zero means success. The trash branch leaves it at zero and so reports no error.
    DWORD result = 0;
    if (target == g_trash) {
        sourceTree ? TrashTreeSelection(sourceTree) : TrashListSelection(sourceList);
    } else if (auto *tree = dynamic_cast<TclDiskBrowser *>(target)) {
        result = sourceTree ? DropTreeSelectionOnTreeAt(tree, x, y, sourceTree)
                            : DropListSelectionOnTreeAt(tree, x, y, sourceList);
    } else if (TclFolderListView *list = ListOfTarget(target)) {
        result = sourceTree ? DropTreeSelectionOnList(list, sourceTree)
                            : DropListSelectionOnList(list, sourceList);
    }
    if (result)
        ShowSystemError(result);
    EndSelectorBusy();
    // The model changes its planned counts after the last removal's notification.
    UpdateStartButton();
}

// ---- Remove Copy ----

void ShowRemoveCopyMenu(TControl *control, int screenX, int screenY)
{
    if (!g_menu || SelectorBusy())
        return;
    // Stored before Popup, because the menu item's click handler looks here for the control to
    // work on.
    g_popupControl = control;
    bool inPlan = false;
    if (auto *tree = dynamic_cast<TclDiskBrowser *>(control))
        inPlan = TreeSelectionInPlan(tree);
    else if (auto *list = dynamic_cast<TclFolderListView *>(control))
        inPlan = ListSelectionInPlan(list);
    // Outside the plan the item is hidden, yet Popup is still called.
    g_removeItem->Visible = inPlan;
    g_menu->Popup(screenX, screenY);
}

void RemoveCopyClick()
{
    if (!g_popupControl || SelectorBusy())
        return;
    TControl *control = g_popupControl;
    // Cleared before the removal, so one opened menu leads to at most one removal even if messages
    // are handled meanwhile. A click refused as busy leaves it set.
    g_popupControl = nullptr;
    if (auto *tree = dynamic_cast<TclDiskBrowser *>(control))
        RemoveTreeSelectionFromPlan(tree);
    else if (auto *list = dynamic_cast<TclFolderListView *>(control))
        RemoveListSelectionFromPlan(list);
    // Needed for the same reason as at the end of EndBayDrag: the last notification can come
    // before the planned counts are final.
    UpdateStartButton();
}

// ---- adding information ----

void ClearAddingInfo()
{
    g_addingFolder.clear();
    g_addingName.clear();
    if (g_folderLabel)
        g_folderLabel->SetCaption(g_addingFolder);
    if (g_nameLabel)
        g_nameLabel->SetCaption(g_addingName);
}

void ShowAddingFolder(const wchar_t *path)
{
    g_addingFolder = path ? path : L"";
    // The name belonged to the folder shown before, so it is emptied until ShowAddingName brings
    // the next one.
    g_addingName.clear();
    if (g_folderLabel)
        g_folderLabel->SetCaption(g_addingFolder);
    if (g_nameLabel)
        g_nameLabel->SetCaption(g_addingName);
}

void ShowAddingName(const wchar_t *name)
{
    g_addingName = name ? name : L"";
    if (g_nameLabel)
        g_nameLabel->SetCaption(g_addingName);
}

// ---- engine notifications ----

namespace {

void SelectorViews::ShowVolumeRoot(int bayIndex, FileNode *root)
{
    if (!SelectorVisible)
        return;
    UpdateStartButton();
    BayPanel *b = BayPanelOf(bayIndex);
    if (!b || !b->tree)
        return;
    AddRootTreeNode(b->tree, root);
    // The root is selected only while the list shows no folder, so a folder the user has open
    // stays on view.
    if (b->list && !b->list->Folder)
        SelectNodeInTree(b->tree, root);
}

void SelectorViews::RefreshNode(FileNode *node)
{
    RefreshTreeNode(node);
    RepaintListItem(node);
    UpdateStartButton();
}

// Removes the node from tree and list, then clears any list that still depends on it. The search
// climbs the parent links from the shown folder: a list showing C inside B inside A is cleared
// when A, B or C is removed. The node and these links must therefore stay valid until this
// returns.
void SelectorViews::RemoveNodeView(FileNode *parent, FileNode *node)
{
    ProcessPending();
    RemoveNodeFromTree(parent, node);
    DeleteListItemOf(node);
    // A list that showed the node (or a folder inside it) shows nothing now.
    for (BayPanel &b : g_bays)
        if (b.list && b.list->Folder)
            for (FileNode *f = b.list->Folder; f; f = f->parent)
                if (f == node) {
                    b.list->Clear();
                    b.list->Folder = nullptr;
                    break;
                }
    UpdateStartButton();
}

// Runs for every added node: messages are handled first to keep the window responsive, and Start
// can turn on as soon as the plan has its first item, before the whole drop is done.
void SelectorViews::AddNodeView(FileNode *node)
{
    ProcessPending();
    UpdateStartButton();
    ShowNewNodeInTree(node);
    ShowNewNodeInList(node);
}

}  // namespace
