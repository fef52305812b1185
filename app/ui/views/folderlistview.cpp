/*
 * Shows the children of one folder as rows with name and size, and handles selection, keys and
 * drops on them. ShowFolderInList sets the list's Folder and FillFolderList makes the rows, with
 * each row and its FileNode pointing to each other. Opening a folder row goes through the bay's
 * tree, whose selection then brings the new folder back to this list. Because filling and planning
 * can run window messages, the loops here allow for Folder or the rows changing under them.
 */
#include "app/ui/views/folderlistview.h"
#include <string>
#include "app/engine/tree/filetree.h"
#include "app/ui/pages/selectorpage.h"
#include "app/ui/views/diskbrowser.h"
#include "classlib/forms.h"
#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"
#include "foundation/ui/customcontrols.h"

namespace {

FileNode *NodeOfItem(TListItem *item) { return item ? static_cast<FileNode *>(item->Data) : nullptr; }

// Negative sizes, which NodeSizeForList gives for folders, become an empty cell instead of a
// number.
std::wstring SizeColumnText(const FileNode *node)
{
    int64_t size = NodeSizeForList(node);
    if (size < 0)
        return std::wstring();
    char text[64] = {};
    FormatSizeA(text, static_cast<uint64_t>(size));
    return WidenAnsi(text);
}

}  // namespace

TclFolderListView *CreateFolderListView(TWinControl *parent)
{
    auto *list = NewControl<TclFolderListView>(parent);
    if (!list)
        return nullptr;
    list->SetParent(parent);
    // The setup needs a window for its columns, so the handle is tested first; either failure
    // deletes the list.
    if (!list->Handle() || !SetupFolderListView(list)) {
        delete list;
        return nullptr;
    }
    return list;
}

bool SetupFolderListView(TclFolderListView *list)
{
    list->BorderSingle = true;
    list->ColumnClick = false;
    list->SetColor(clWhite);
    list->Font().SetHeight(-16);
    list->MultiSelect = true;
    list->ReadOnly = true;
    list->HideSelection = true;
    list->DragMode = TDragMode::dmAutomatic;
    list->SortType = TSortType::stText;
    list->SetWidth(200);
    list->ViewStyle = TViewStyle::vsReport;
    list->ShowColumnHeaders = true;
    list->RowSelect = true;
    list->ApplyStyle();
    TListColumn name;
    name.Width = 100;
    name.AutoSize = true;
    TListColumn size;
    // Equal minimum and maximum fix the size column at 100 pixels, while the name column sizes
    // itself.
    size.Width = size.MinWidth = size.MaxWidth = 100;
    if (list->AddColumn(name) < 0 || list->AddColumn(size) < 0)
        return false;
    list->SetSmallImages(static_cast<HIMAGELIST>(SystemSmallIconList()));
    return true;
}

void SetFolderListColumnTexts(TclFolderListView *list)
{
    const wchar_t *name = LangText(20132), *size = LangText(20133);
    // The English words stand in when the language has no text for the number.
    list->SetColumnCaption(0, name ? name : L"Name");
    list->SetColumnCaption(1, size ? size : L"Size");
}

void HookFolderListEvents(TclFolderListView *list)
{
    list->OnStartDrag = [list](TObject *, TObject *&dragObject) {
        dragObject = nullptr;
        BeginBayDrag(list);
    };
    // The list itself refuses every drag; drops from the other bay land on the TclDropArea laid
    // over it.
    list->OnDragOver = [](TObject *, TObject *, int, int, TDragState, bool &accept) { accept = false; };
    list->OnEndDrag = [list](TObject *, TObject *target, int x, int y) { EndBayDrag(target, list, x, y); };
    list->OnContextPopup = [list](TObject *, POINT p, bool &handled) {
        ShowViewContextMenu(list, p.x, p.y);
        handled = true;
    };
    list->OnCompare = [](TObject *, TListItem *a, TListItem *b, int &c) {
        FileNode *x = NodeOfItem(a), *y = NodeOfItem(b);
        c = x && y ? CompareNodes(x, y) : 0;
    };
    // Keeps listItem from pointing to a deleted row. AddFolderListItem returns an existing
    // listItem instead of adding a row, so a stale pointer would keep the file out of the list.
    list->OnDeletion = [](TObject *, TListItem *item) {
        if (FileNode *node = NodeOfItem(item))
            node->listItem = nullptr;
    };
    // Looks up an icon only when the row asks for one, which keeps filling a large folder quick. A
    // found index is stored in the row and not looked up again; a result of -1 is tried anew at
    // the next request.
    list->OnGetImageIndex = [](TObject *, TListItem *item) {
        FileNode *node = NodeOfItem(item);
        if (!node || item->ImageIndex() != -1)
            return;
        int icon = node->isFolder ? GetFolderIconIndex(node, false) : GetFileIconIndex(node);
        if (icon != -1)
            item->SetImageIndex(icon);
    };
    list->OnCustomDrawItem = [](TObject *, TListItem *item, UINT, TColor &font, TColor &, bool &) {
        if (FileNode *node = NodeOfItem(item))
            font = NodeTextColour(node);
    };
    list->OnDblClick = [list](TObject *) { OpenSelectedListFolder(list); };
    list->OnKeyPress = [list](TObject *, wchar_t &key) { FolderListKeyPress(list, key); };
}

void UnhookFolderListEvents(TclFolderListView *list)
{
    list->OnStartDrag = nullptr;
    list->OnDragOver = nullptr;
    list->OnEndDrag = nullptr;
    list->OnContextPopup = nullptr;
    list->OnCompare = nullptr;
    list->OnDeletion = nullptr;
    list->OnGetImageIndex = nullptr;
    list->OnCustomDrawItem = nullptr;
    list->OnDblClick = nullptr;
    list->OnDragDrop = nullptr;
}

// The same folder is not filled again; nodes added to it later arrive through ShowNewNodeInList.
// Folder is set before filling because FillFolderList reads it.
void ShowFolderInList(TclFolderListView *list, FileNode *folder)
{
    if (list->Folder == folder)
        return;
    list->Folder = folder;
    list->BeginUpdate();
    FillFolderList(list);
    list->EndUpdate();
}

void FillFolderList(TclFolderListView *list)
{
    // Clearing runs OnDeletion for the old rows, which resets their nodes so that the same folder
    // can be filled again.
    list->Clear();
    FileNode *folder = list->Folder;
    if (!folder)
        return;
    if (!folder->listed)
        ListFolder(folder);
    // The folder may have been shown in another list meanwhile (messages ran while listing).
    for (FileNode *c = folder->firstChild; c && list->Folder == folder; c = c->next) {
        if (!AddFolderListItem(list, c))
            break;
        // A message handled here can switch the list to another folder and fill it completely. The
        // loop condition then stops this older fill, so rows of two folders do not mix.
        if (Application)
            Application->ProcessMessages();
    }
}

// A node has one row at most, and a second call returns the row it has. This lets a fill and a new
// node notification meet on the same node without a duplicate.
TListItem *AddFolderListItem(TclFolderListView *list, FileNode *node)
{
    if (!node)
        return nullptr;
    if (node->listItem)
        return static_cast<TListItem *>(node->listItem);
    TListItem *item = list->AddItem(node->name ? node->name : L"", node);
    if (!item)
        return nullptr;
    node->listItem = item;
    // Sub item 0 is the second column, captioned as column 1, because the row's own text fills the
    // first.
    item->SetSubItem(0, SizeColumnText(node));
    return item;
}

int64_t NodeSizeForList(const FileNode *node)
{
    if (node->isFolder)
        return -1;
    // A planned file shows its source's size (a source has no source of its own).
    if (node->source)
        node = node->source;
    return node->isFolder ? -1 : static_cast<int64_t>(node->info.size);
}

// Selects the folder in the tree instead of filling the list directly, so tree and list stay on
// the same folder. Files, and lists without a tree, do nothing.
void OpenSelectedListFolder(TclFolderListView *list)
{
    FileNode *node = NodeOfItem(list->Selected());
    if (node && node->isFolder && list->Tree)
        SelectNodeInTree(list->Tree, node);
}

void SelectAllListItems(TclFolderListView *list) { list->SelectAll(); }

void FolderListKeyPress(TclFolderListView *list, wchar_t &key)
{
    // Ctrl+A arrives as character 1 and Enter as 13. Setting the key to 0 marks it as used, so the
    // control does not act on it too.
    if (key == 1) {
        SelectAllListItems(list);
        key = 0;
    } else if (key == 13) {
        OpenSelectedListFolder(list);
        key = 0;
    }
}

bool ListSelectionInPlan(TclFolderListView *list)
{
    for (int i = 0; i < list->Count(); ++i) {
        TListItem *item = list->Item(i);
        FileNode *node = NodeOfItem(item);
        if (node && item->Selected() && IsInPlan(node))
            return true;
    }
    return false;
}

void RemoveListSelectionFromPlan(TclFolderListView *list)
{
    // A removal may delete rows: scan again from the top after each one.
    bool removed = true;
    // Ends after a full pass that finds no selected row in the plan. Each RemoveFromPlan must
    // therefore take its node out of the plan, or the same row would be found again.
    while (removed) {
        removed = false;
        for (int i = 0; i < list->Count(); ++i) {
            TListItem *item = list->Item(i);
            FileNode *node = NodeOfItem(item);
            if (node && item->Selected() && IsInPlan(node)) {
                RemoveFromPlan(node);
                removed = true;
                break;
            }
        }
    }
}

void TrashListSelection(TclFolderListView *list)
{
    list->BeginUpdate();
    RemoveListSelectionFromPlan(list);
    list->EndUpdate();
}

// One selected row that fits is enough to accept the drag; DropListSelectionOnFolder later skips
// those that do not.
bool CanDropListSelectionOnFolder(FileNode *folder, TclFolderListView *list)
{
    if (!folder)
        return false;
    for (int i = 0; i < list->Count(); ++i) {
        TListItem *item = list->Item(i);
        FileNode *node = NodeOfItem(item);
        if (node && item->Selected() && CanDropOnto(folder, node))
            return true;
    }
    return false;
}

DWORD DropListSelectionOnFolder(FileNode *folder, TclFolderListView *list)
{
    if (!folder)
        return 0;
    // The rows are taken first: adding to the plan runs messages and may change the list.
    std::vector<FileNode *> chosen;
    for (int i = 0; i < list->Count(); ++i) {
        TListItem *item = list->Item(i);
        FileNode *node = NodeOfItem(item);
        if (node && item->Selected())
            chosen.push_back(node);
    }
    for (FileNode *node : chosen) {
        // Tested for each node just before it is added, since the nodes added before it may have
        // changed what the folder can take.
        if (!CanDropOnto(folder, node))
            continue;
        DWORD r = AddToPlan(folder, node);
        // The first error ends the drop. Nodes added before it stay in the plan, and the rest are
        // not tried.
        if (r)
            return r;
    }
    return 0;
}

bool CanDropTreeSelectionOnList(TclFolderListView *list, TclDiskBrowser *source)
{
    // The tree of the same bay is refused here, and DropTreeSelectionOnList repeats the test
    // before it changes the plan.
    if (source == list->Tree)
        return false;
    FileNode *selected = NodeOfTreeNode(source, source->Selected());
    return list->Folder && selected && CanDropOnto(list->Folder, selected);
}

DWORD DropTreeSelectionOnList(TclFolderListView *list, TclDiskBrowser *source)
{
    if (source == list->Tree)
        return 0;
    return DropTreeSelectionOnFolder(list->Folder, source);
}

bool CanDropListSelectionOnList(TclFolderListView *list, TclFolderListView *source)
{
    return CanDropListSelectionOnFolder(list->Folder, source);
}

DWORD DropListSelectionOnList(TclFolderListView *list, TclFolderListView *source)
{
    return DropListSelectionOnFolder(list->Folder, source);
}

// False means that the node is a root, the bay has no list or the row could not be made. A parent
// that is not the folder on show counts as success, because its rows are made when it is opened.
bool ShowNewNodeInList(FileNode *node)
{
    if (node->listItem)
        return true;
    FileNode *parent = node->parent;
    if (!parent)
        return false;
    TclDiskBrowser *tree = TreeOfNode(parent);
    if (!parent->treeNode || !tree)
        return true;
    BayPanel *panel = BayPanelOf(tree->BayIndex);
    if (!panel || !panel->list)
        return false;
    if (panel->list->Folder != parent)
        return true;
    return AddFolderListItem(panel->list, node) != nullptr;
}

void RepaintListItem(FileNode *node)
{
    auto *item = static_cast<TListItem *>(node->listItem);
    if (!item || !item->Owner())
        return;
    // The size may have changed with the node (a listed file's new size, a new source).
    std::wstring size = SizeColumnText(node);
    // The cell is written only when its text differs, but the repaint below always runs, since the
    // colour can change while the size stays the same.
    if (item->SubItems().empty() || item->SubItems()[0] != size)
        item->SetSubItem(0, size);
    item->Owner()->Invalidate();
}

void DeleteListItemOf(FileNode *node)
{
    auto *item = static_cast<TListItem *>(node->listItem);
    if (item && item->Owner())
        item->Owner()->DeleteItem(item);
    // Cleared here as well, so the pointer is gone even when the row had no owner or OnDeletion is
    // not hooked.
    node->listItem = nullptr;
}

bool ShowViewContextMenu(TControl *control, int x, int y)
{
    POINT p = {x, y};
    // Windows passes -1, -1 when the menu is opened from the keyboard. The menu then opens 8
    // pixels inside the control: with its client area at 300, 200 on the screen, that is 308, 208.
    if (x == -1 && y == -1)
        p = POINT{8, 8};
    p = control->ClientToScreen(p);
    ShowRemoveCopyMenu(control, p.x, p.y);
    return true;
}
