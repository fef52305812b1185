// The folder list of a bay: the folders and files of the folder chosen in the bay's tree,
// with a Size column, planned items in their bay's colour. Drag source (its selection) for
// plan building; it never accepts a drag itself (its drop area does).
#pragma once
#include <windows.h>
#include <cstdint>
#include "classlib/comctrls.h"

struct FileNode;
class TclDiskBrowser;

class TclFolderListView : public TListView {
public:
    explicit TclFolderListView(TComponent *owner) : TListView(owner) {}
    TclDiskBrowser *Tree = nullptr;  // the tree of the same bay (set by the selector page)
    FileNode *Folder = nullptr;      // the folder shown
};

TclFolderListView *CreateFolderListView(TWinControl *parent);
bool SetupFolderListView(TclFolderListView *list);
// Column captions "Name" and "Size" in the current language.
void SetFolderListColumnTexts(TclFolderListView *list);
void HookFolderListEvents(TclFolderListView *list);
void UnhookFolderListEvents(TclFolderListView *list);

// Navigation.
void ShowFolderInList(TclFolderListView *list, FileNode *folder);
void FillFolderList(TclFolderListView *list);
TListItem *AddFolderListItem(TclFolderListView *list, FileNode *node);
// The size shown for a node: none (-1) for a folder, the source's size for a planned file.
int64_t NodeSizeForList(const FileNode *node);
void OpenSelectedListFolder(TclFolderListView *list);
void SelectAllListItems(TclFolderListView *list);
void FolderListKeyPress(TclFolderListView *list, wchar_t &key);

// Drag tests and drops with a list as source or target (Windows error numbers for drops).
bool ListSelectionInPlan(TclFolderListView *list);
void TrashListSelection(TclFolderListView *list);
void RemoveListSelectionFromPlan(TclFolderListView *list);
bool CanDropListSelectionOnFolder(FileNode *folder, TclFolderListView *list);
DWORD DropListSelectionOnFolder(FileNode *folder, TclFolderListView *list);
bool CanDropTreeSelectionOnList(TclFolderListView *list, TclDiskBrowser *source);
DWORD DropTreeSelectionOnList(TclFolderListView *list, TclDiskBrowser *source);
bool CanDropListSelectionOnList(TclFolderListView *list, TclFolderListView *source);
DWORD DropListSelectionOnList(TclFolderListView *list, TclFolderListView *source);

// View updates from the engine's notifications.
bool ShowNewNodeInList(FileNode *node);
void RepaintListItem(FileNode *node);
void DeleteListItemOf(FileNode *node);

// The context menu of a view at a client point (-1, -1: the keyboard, under the selection).
bool ShowViewContextMenu(TControl *control, int x, int y);
