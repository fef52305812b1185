// The copy plan selector page, the first page of the main window: the two bays side by side
// (bay 1, the source, left; bay 2, the target, right), each with its number button, colour
// bar, folder tree, splitter, folder list and drop area; the trash with the adding labels
// bottom left, Start bottom right. The user drags files and folders from the source bay onto
// folders of the target bay to plan their copy, drags planned items onto the trash or uses
// Remove Copy to unplan them, and presses Start. The page receives the file tree's
// notifications and passes them to the views.
#pragma once
#include <windows.h>
#include "classlib/classlib.h"
#include "foundation/pagelist.h"

class TclCaptionButton;
class TclDiskBrowser;
class TclDropArea;
class TclFolderListView;

class clPageFilesCopySelector : public clCustomPage {
public:
    clPageFilesCopySelector();
    ~clPageFilesCopySelector() override;
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
    void OnBayButton(TObject *sender);
    void OnRemoveCopy(TObject *sender);
    void OnDragOver(TObject *sender, TObject *source, int x, int y, TDragState state, bool &accept);
    void OnStart(TObject *sender);
};

// The controls of one bay.
struct BayPanel {
    TclCaptionButton *sourceButton = nullptr;
    TShape *sourceBar = nullptr;
    TclCaptionButton *targetButton = nullptr;
    TShape *targetBar = nullptr;
    TclDiskBrowser *tree = nullptr;
    TPanel *panel = nullptr;
    TSplitter *splitter = nullptr;
    TclFolderListView *list = nullptr;
    TclDropArea *dropArea = nullptr;
};

// The colour of a bay index (0 for an unknown one).
TColor BayColour(int bayIndex);
// The panel of a bay; null for -1 or before the page is built.
BayPanel *BayPanelOf(int bayIndex);
int SourceBay();
int TargetBay();

void SetSourceBay(int bayIndex);
void SetTargetBay(int bayIndex);
// Source bay 0; target the first further bay with a disk, else 1.
void InitBays();
void ShowBayPanels();
// Both bays' views emptied.
void ClearAllBayViews();
// Start disabled, the bays' views take the engine's events.
void ResumeSelector();
// The bays' views no longer take events.
void UnhookAllBayViews();
void UpdateStartButton();

void LayoutSelector();
void LayoutBays();
void LayoutBayButtons();
void LayoutSourcePanel();
void LayoutTargetPanel();
void ApplySelectorLanguage();

// The busy state around drops, expansion and collapse: panels disabled, the bay buttons,
// Start and the Remove Copy menu do nothing, the adding wait popup is shown. Nests.
void BeginSelectorBusy();
void EndSelectorBusy();
bool SelectorBusy();

// The drag between the bays (called by the views).
void BeginBayDrag(TControl *control);
bool AcceptBayDrag(TObject *sender, TObject *source, int x, int y);
void EndBayDrag(TObject *target, TObject *source, int x, int y);

// The Remove Copy menu of a view at a screen point, and its item.
void ShowRemoveCopyMenu(TControl *control, int screenX, int screenY);
void RemoveCopyClick();

// The information beside the trash while items are added (copied into the page's own texts).
void ClearAddingInfo();
void ShowAddingFolder(const wchar_t *path);
void ShowAddingName(const wchar_t *name);
