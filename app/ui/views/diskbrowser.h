// The folder tree of a bay: drive roots and folders of the bay's file trees, opened lazily
// (a folder is listed when it is first expanded; its child nodes exist only while it is
// expanded), planned items in the colour of the bay they come from. Drag source and drop
// target of plan building; the drag decisions belong to the selector page.
#pragma once
#include <windows.h>
#include "classlib/comctrls.h"

struct FileNode;
class TclFolderListView;

class TclDiskBrowser : public TTreeView {
public:
    explicit TclDiskBrowser(TComponent *owner) : TTreeView(owner) {}
    int BayIndex = -1;  // set by the selector page
};

// Construction: a tree owned and parented by parent, set up; null when it cannot be made.
TclDiskBrowser *CreateDiskBrowser(TWinControl *parent);
bool SetupDiskBrowser(TclDiskBrowser *tree);
// Wires or clears the tree's event handlers.
void HookDiskBrowserEvents(TclDiskBrowser *tree);
void UnhookDiskBrowserEvents(TclDiskBrowser *tree);

// The tree that shows a node's drive (from the root's bay); null when none.
TclDiskBrowser *TreeOfNode(FileNode *node);
FileNode *NodeOfTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode);
TTreeNode *TreeNodeOf(const FileNode *node);

// Text colour of a node in both views: existing items black, planned items the colour of the
// bay their source lies in, a planned folder that of its first child (its own bay when empty).
TColor NodeTextColour(FileNode *node);
// Whether the tree offers an expand button for the node.
bool MayHaveSubfolders(const FileNode *node);

// Navigation.
bool ExpandTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode);
void CollapseTreeNode(TclDiskBrowser *tree, TTreeNode *treeNode);
bool AddChildFolderTreeNodes(TclDiskBrowser *tree, TTreeNode *treeNode, FileNode *node);
TTreeNode *AddFolderTreeNode(TclDiskBrowser *tree, TTreeNode *parent, FileNode *node);
void RevealTreeChildren(TclDiskBrowser *tree, FileNode *node);
void SelectNodeInTree(TclDiskBrowser *tree, FileNode *node);
void ShowTreeSelectionInList(TclDiskBrowser *tree);

// Drag tests and drops with a tree as source or target (Windows error numbers for drops).
bool TreeSelectionInPlan(TclDiskBrowser *tree);
void TrashTreeSelection(TclDiskBrowser *tree);
void RemoveTreeSelectionFromPlan(TclDiskBrowser *tree);
bool CanDropTreeSelectionOnTreeNode(TclDiskBrowser *target, TTreeNode *treeNode, TclDiskBrowser *source);
bool CanDropListSelectionOnTreeNode(TclDiskBrowser *target, TTreeNode *treeNode, TclFolderListView *source);
DWORD DropTreeSelectionOnFolder(FileNode *folder, TclDiskBrowser *source);
DWORD DropTreeSelectionOnTreeAt(TclDiskBrowser *target, int x, int y, TclDiskBrowser *source);
DWORD DropListSelectionOnTreeAt(TclDiskBrowser *target, int x, int y, TclFolderListView *source);

// View updates from the engine's notifications.
bool AddRootTreeNode(TclDiskBrowser *tree, FileNode *root);
bool ShowNewNodeInTree(FileNode *node);
void RefreshTreeNode(FileNode *node);
void RemoveNodeFromTree(FileNode *parent, FileNode *node);
