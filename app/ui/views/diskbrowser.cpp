/*
 * Shows FileNode folders as tree nodes and keeps the two linked both ways: the tree node's data
 * points to the FileNode, and FileNode::treeNode points back. Expanding a node lists its folder if
 * needed and adds child tree nodes; collapsing deletes them, and the OnDeletion handler clears the
 * back pointers so that they can be added again. A change of selection passes through
 * ShowTreeSelectionInList to the folder list of the same bay. Drops find the FileNode under the
 * mouse, ask CanDropOnto and then call AddToPlan. HookDiskBrowserEvents must have run for the back
 * pointers to be cleared and for the list to follow the selection.
 */
#include "app/ui/views/diskbrowser.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/pages/selectorpage.h"
#include "app/ui/views/folderlistview.h"
#include "classlib/dragdrop.h"
#include "classlib/forms.h"
#include "foundation/paths.h"
#include "foundation/ui/customcontrols.h"

namespace {

// Prefers a display name that is not empty, then the plain name, and gives empty text rather than
// null when both are missing.
const wchar_t *NodeText(const FileNode *node)
{
    if (node->displayName && node->displayName[0])
        return node->displayName;
    return node->name ? node->name : L"";
}

// Lets waiting window messages run during long fills. Handlers can therefore run in the middle of
// a caller's loop.
void ProcessPending()
{
    if (Application)
        Application->ProcessMessages();
}

// Folder icons; -1 stays as no image.
void SetFolderIcon(TclDiskBrowser *tree, TTreeNode *treeNode, FileNode *node, bool open)
{
    int icon = GetFolderIconIndex(node, open);
    if (icon != -1)
        tree->SetImageIndex(treeNode, icon, icon);
}

// A tree update and the selector's busy state around expansion and collapse.
class TreeWork {
public:
    // The destructor undoes both steps in reverse order on every way out of the handler, so the
    // update and busy calls stay paired.
    explicit TreeWork(TclDiskBrowser *tree) : tree_(tree)
    {
        tree_->BeginUpdate();
        BeginSelectorBusy();
    }
    ~TreeWork()
    {
        EndSelectorBusy();
        tree_->EndUpdate();
    }

private:
    TclDiskBrowser *tree_;
};

}  // namespace

TclDiskBrowser *CreateDiskBrowser(TWinControl *parent)
{
    auto *tree = NewControl<TclDiskBrowser>(parent);
    if (!tree)
        return nullptr;
    tree->SetParent(parent);
    // The handle is asked for only once the parent is set, because a child window needs its
    // parent's window.
    if (!tree->Handle()) {
        delete tree;
        return nullptr;
    }
    tree->ClearItems();
    SetupDiskBrowser(tree);
    return tree;
}

bool SetupDiskBrowser(TclDiskBrowser *tree)
{
    tree->ShowRoot = tree->ShowButtons = tree->ShowLines = true;
    tree->AutoExpand = false;
    tree->ReadOnly = true;
    tree->HideSelection = false;
    tree->DragMode = TDragMode::dmAutomatic;
    tree->SortType = TSortType::stText;
    // AddRootTreeNode changes this to the hand cursor once the tree has a root to click.
    tree->SetCursor(crDefault);
    tree->SetColor(clWhite);
    tree->Font().SetHeight(-16);
    tree->ApplyStyle();
    // The system's small icons as the tree's normal images (every index of the list).
    tree->SetImages(static_cast<HIMAGELIST>(SystemSmallIconList()));
    return true;
}

void HookDiskBrowserEvents(TclDiskBrowser *tree)
{
    // Gets the node data, not the tree nodes. A missing FileNode counts as equal, so CompareNodes
    // sees two real nodes.
    tree->OnCompare = [](TObject *, void *a, void *b, int &c) {
        c = a && b ? CompareNodes(static_cast<FileNode *>(a), static_cast<FileNode *>(b)) : 0;
    };
    // The result of ExpandTreeNode decides whether the tree may open the node, so a folder without
    // children stays closed.
    tree->OnExpanding = [tree](TObject *, TTreeNode *n, bool &allow) {
        TreeWork work(tree);
        allow = ExpandTreeNode(tree, n);
    };
    tree->OnCollapsed = [tree](TObject *, TTreeNode *n) {
        TreeWork work(tree);
        CollapseTreeNode(tree, n);
    };
    // Keeps FileNode::treeNode from pointing to a deleted tree node. AddChildFolderTreeNodes skips
    // nodes whose pointer is set, so without this a collapsed folder would come back empty.
    tree->OnDeletion = [tree](TObject *, TTreeNode *n) {
        if (FileNode *node = NodeOfTreeNode(tree, n))
            node->treeNode = nullptr;
    };
    tree->OnCustomDrawItem = [tree](TObject *, TTreeNode *n, UINT state, TColor &font, TColor &brush,
                                    bool &) {
        FileNode *node = NodeOfTreeNode(tree, n);
        if (!node)
            return;
        // The drop target is tested first, so a node that is both selected and under the drag is
        // yellow. Colours are in blue, green, red order: 0xC56A31 is red 0x31, green 0x6A, blue
        // 0xC5.
        if (tree->DropTarget() == n)
            brush = 0x00FFFF;  // yellow
        else if (state & CDIS_SELECTED)
            brush = 0xC56A31;
        font = NodeTextColour(node);
    };
    tree->OnStartDrag = [tree](TObject *, TObject *&dragObject) {
        dragObject = nullptr;
        BeginBayDrag(tree);
    };
    tree->OnDragOver = [](TObject *sender, TObject *source, int x, int y, TDragState, bool &accept) {
        accept = AcceptBayDrag(sender, source, x, y);
    };
    tree->OnEndDrag = [tree](TObject *, TObject *target, int x, int y) { EndBayDrag(target, tree, x, y); };
    tree->OnContextPopup = [tree](TObject *, POINT p, bool &handled) {
        ShowViewContextMenu(tree, p.x, p.y);
        handled = true;
    };
    tree->OnChange = [tree](TObject *, TTreeNode *) { ShowTreeSelectionInList(tree); };
}

// Also clears OnDragDrop and OnClick, which HookDiskBrowserEvents does not set. With OnDeletion
// gone, later deletions of tree nodes leave the FileNodes untouched.
void UnhookDiskBrowserEvents(TclDiskBrowser *tree)
{
    tree->OnCompare = nullptr;
    tree->OnExpanding = nullptr;
    tree->OnCollapsed = nullptr;
    tree->OnDeletion = nullptr;
    tree->OnCustomDrawItem = nullptr;
    tree->OnStartDrag = nullptr;
    tree->OnDragOver = nullptr;
    tree->OnEndDrag = nullptr;
    tree->OnContextPopup = nullptr;
    tree->OnChange = nullptr;
    tree->OnDragDrop = nullptr;
    tree->OnClick = nullptr;
}

// Goes from the node to its root, from there to the volume's bay index, and then to that bay's
// panel. A missing volume or panel gives null, which callers must test.
TclDiskBrowser *TreeOfNode(FileNode *node)
{
    FileNode *root = GetNodeRoot(node);
    const RootVolumeInfo *volume = RootVolume(root);
    BayPanel *panel = volume ? BayPanelOf(volume->bayIndex) : nullptr;
    return panel ? panel->tree : nullptr;
}

FileNode *NodeOfTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode)
{
    return tree && treeNode ? static_cast<FileNode *>(tree->NodeData(treeNode)) : nullptr;
}

TTreeNode *TreeNodeOf(const FileNode *node) { return node ? node->treeNode : nullptr; }

namespace {
// The bay colour of the tree that shows a node's root; 0 when the root has no tree node.
TColor ShownBayColour(FileNode *node)
{
    FileNode *root = GetNodeRoot(node);
    if (!root || !root->treeNode)
        return 0;
    TclDiskBrowser *tree = TreeOfNode(root);
    return tree ? BayColour(tree->BayIndex) : 0;
}
}  // namespace

// An existing folder is black even if it has a source, but a file's source is tested before its
// presence on disk. For a planned folder A holding planned folder B, whose first child is a file
// with a source in another bay, the loop steps from A to B to the file and returns the other bay's
// colour. A planned item without source or children takes the colour of its own bay.
TColor NodeTextColour(FileNode *node)
{
    // Deep chains of planned folders are followed without recursion.
    for (int depth = 0; node && depth < 100000; ++depth) {
        if (node->isFolder && node->existsOnDisk)
            return 0;
        if (node->source)
            return ShownBayColour(node->source);
        if (node->existsOnDisk)
            return 0;
        if (!node->firstChild)
            return ShownBayColour(node);
        node = node->firstChild;
    }
    return 0;
}

// A folder that is not listed and has no known children answers true, because its content is still
// unknown. Once listed, it needs at least one child folder: one holding only files gets no button.
// Roots are not scanned; they depend on SupportsFastCopy alone.
bool MayHaveSubfolders(const FileNode *node)
{
    if (!node || !node->isFolder)
        return false;
    if (node->isRoot)
        return SupportsFastCopy(node);
    if (!node->firstChild)
        return !node->listed;
    for (const FileNode *c = node->firstChild; c; c = c->next)
        if (c->isFolder)
            return true;
    return false;
}

bool ExpandTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode)
{
    FileNode *node = NodeOfTreeNode(tree, treeNode);
    if (!node || !node->isFolder)
        return false;
    // Reads the folder on first use only; later expansions build the tree nodes from the children
    // already in memory.
    if (!node->listed)
        ListFolder(node);
    if (!node->firstChild) {
        // The button was offered before the content was known, so it is taken away once the folder
        // proves empty.
        tree->SetHasChildren(treeNode, false);
        return false;
    }
    AddChildFolderTreeNodes(tree, treeNode, node);
    tree->SetHasChildren(treeNode, MayHaveSubfolders(node));
    return true;
}

void CollapseTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode)
{
    FileNode *node = NodeOfTreeNode(tree, treeNode);
    if (!node)
        return;
    // Each deletion passes through OnDeletion, which frees the child FileNodes to be added again.
    // The FileNodes themselves stay in memory.
    tree->DeleteChildren(treeNode);
    // No child tree nodes remain, so the button has to be set by hand or the folder could not be
    // opened again.
    tree->SetHasChildren(treeNode, true);
    if (!node->isRoot)
        SetFolderIcon(tree, treeNode, node, false);
}

// Can be called again on an open folder: children that already have a tree node are skipped, and
// so are files, for which AddFolderTreeNode returns null. The result tells whether anything was
// added, not whether children exist.
bool AddChildFolderTreeNodes(TclDiskBrowser *tree, TTreeNode *treeNode, FileNode *node)
{
    bool added = false;
    for (FileNode *c = node->firstChild; c; c = c->next) {
        if (c->treeNode)
            continue;
        if (AddFolderTreeNode(tree, treeNode, c)) {
            added = true;
            ProcessPending();
        }
    }
    // Sorted once after the loop rather than after each insertion, and not at all when nothing
    // changed.
    if (added)
        tree->AlphaSort(treeNode);
    if (!node->isRoot)
        SetFolderIcon(tree, treeNode, node, true);
    return added;
}

// Stores the link in both directions and returns null for files as well as for missing arguments.
// The parent's other children are not checked, so callers must make sure the node is not in the
// tree yet.
TTreeNode *AddFolderTreeNode(TclDiskBrowser *tree, TTreeNode *parent, FileNode *node)
{
    if (!tree || !parent || !node || !node->isFolder)
        return nullptr;
    TTreeNode *n = tree->AddChild(parent, node->name ? node->name : L"", node);
    if (!n)
        return nullptr;
    tree->SetHasChildren(n, MayHaveSubfolders(node));
    SetFolderIcon(tree, n, node, false);
    node->treeNode = n;
    return n;
}

// Climbs to the nearest ancestor that is in the tree, then adds one level at a time on the way
// back. With only the root shown and node B inside folder A, the root's children bring in A, A's
// children bring in B, and then B's own children are added. It uses children already in memory and
// lists no folder; if a level cannot be shown, it gives up.
void RevealTreeChildren(TclDiskBrowser *tree, FileNode *node)
{
    if (!node)
        return;
    if (!node->treeNode) {
        RevealTreeChildren(tree, node->parent);
        if (!node->treeNode)
            return;
    }
    AddChildFolderTreeNodes(tree, node->treeNode, node);
}

void SelectNodeInTree(TclDiskBrowser *tree, FileNode *node)
{
    if (!tree || !node)
        return;
    // Revealing the parent's children is enough to create this node's own tree node.
    if (!node->treeNode)
        RevealTreeChildren(tree, node->parent);
    if (!node->treeNode)
        return;
    tree->Select(node->treeNode);
    // Harmless if OnChange has already done it, since ShowFolderInList returns at once for the
    // folder it is showing.
    ShowTreeSelectionInList(tree);
}

// With no selection the list keeps its present folder instead of being emptied.
void ShowTreeSelectionInList(TclDiskBrowser *tree)
{
    BayPanel *panel = BayPanelOf(tree->BayIndex);
    FileNode *node = NodeOfTreeNode(tree, tree->Selected());
    if (panel && panel->list && node)
        ShowFolderInList(panel->list, node);
}

bool TreeSelectionInPlan(TclDiskBrowser *tree)
{
    FileNode *node = NodeOfTreeNode(tree, tree->Selected());
    return node && IsInPlan(node);
}

void RemoveTreeSelectionFromPlan(TclDiskBrowser *tree)
{
    FileNode *node = NodeOfTreeNode(tree, tree->Selected());
    if (node)
        RemoveFromPlan(node);
}

void TrashTreeSelection(TclDiskBrowser *tree)
{
    tree->BeginUpdate();
    RemoveTreeSelectionFromPlan(tree);
    tree->EndUpdate();
}

bool CanDropTreeSelectionOnTreeNode(TclDiskBrowser *target, TTreeNode *treeNode, TclDiskBrowser *source)
{
    FileNode *folder = NodeOfTreeNode(target, treeNode);
    FileNode *selected = NodeOfTreeNode(source, source->Selected());
    return folder && selected && CanDropOnto(folder, selected);
}

bool CanDropListSelectionOnTreeNode(TclDiskBrowser *target, TTreeNode *treeNode, TclFolderListView *source)
{
    // A list never drops onto the tree of its own bay; this is decided before any row is looked
    // at.
    if (target == source->Tree)
        return false;
    return CanDropListSelectionOnFolder(NodeOfTreeNode(target, treeNode), source);
}

// A drop that is not allowed returns 0, so a nonzero result comes only from AddToPlan.
DWORD DropTreeSelectionOnFolder(FileNode *folder, TclDiskBrowser *source)
{
    FileNode *selected = NodeOfTreeNode(source, source->Selected());
    if (!folder || !selected || !CanDropOnto(folder, selected))
        return 0;
    return AddToPlan(folder, selected);
}

DWORD DropTreeSelectionOnTreeAt(TclDiskBrowser *target, int x, int y, TclDiskBrowser *source)
{
    target->BeginUpdate();
    // A point beside the nodes gives a null folder, which ends as 0 with nothing added.
    DWORD r = DropTreeSelectionOnFolder(NodeOfTreeNode(target, target->GetNodeAt(x, y)), source);
    target->EndUpdate();
    return r;
}

DWORD DropListSelectionOnTreeAt(TclDiskBrowser *target, int x, int y, TclFolderListView *source)
{
    target->BeginUpdate();
    DWORD r = DropListSelectionOnFolder(NodeOfTreeNode(target, target->GetNodeAt(x, y)), source);
    target->EndUpdate();
    return r;
}

bool AddRootTreeNode(TclDiskBrowser *tree, FileNode *root)
{
    if (!tree || !root)
        return false;
    // A root that is already shown counts as success, so repeated notifications add no second
    // node.
    if (root->treeNode)
        return true;
    TTreeNode *n = tree->AddChild(nullptr, NodeText(root), root);
    if (!n)
        return false;
    root->treeNode = n;
    tree->SetHasChildren(n, SupportsFastCopy(root));
    SetFolderIcon(tree, n, root, false);
    tree->SetCursor(crHandPoint);
    return true;
}

// True also covers the cases with nothing to draw yet, such as a parent that is not in the tree.
// Under a collapsed parent no tree node is made; only the expand button is set, and ExpandTreeNode
// adds the node later.
bool ShowNewNodeInTree(FileNode *node)
{
    if (node->treeNode)
        return true;
    FileNode *parent = node->parent;
    if (!parent)
        return false;
    if (!parent->treeNode)
        return true;
    TclDiskBrowser *tree = TreeOfNode(parent);
    if (!tree)
        return true;
    if (tree->Expanded(parent->treeNode))
        return AddFolderTreeNode(tree, parent->treeNode, node) != nullptr;
    if (node->isFolder || !parent->listed)
        tree->SetHasChildren(parent->treeNode, true);
    return true;
}

void RefreshTreeNode(FileNode *node)
{
    if (!node->treeNode)
        return;
    TclDiskBrowser *tree = TreeOfNode(node);
    if (!tree)
        return;
    if (!node->isRoot)
        tree->SetHasChildren(node->treeNode, MayHaveSubfolders(node));
    // Repaints the whole tree because a planned folder takes its colour from its first child, so
    // one change can recolour the folders above it.
    tree->Invalidate();
}

// Looks up the tree through the parent when there is one. The node must already be unlinked from
// the parent's children, or firstChild is not null and an emptied parent stays open.
void RemoveNodeFromTree(FileNode *parent, FileNode *node)
{
    TclDiskBrowser *tree = TreeOfNode(parent ? parent : node);
    if (!tree)
        return;
    if (node->treeNode)
        tree->DeleteNode(node->treeNode);
    if (parent && parent->treeNode && !parent->firstChild)
        tree->Collapse(parent->treeNode);
}
