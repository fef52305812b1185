// Helpers shared by the file tree's own sources (nodes, plan, icons, listing and roots); not for callers.
#pragma once
#include "app/engine/tree/filetree.h"

// A heap copy of text (malloc), null when memory runs out.
wchar_t *DupW(const wchar_t *text);

// The listing buffer (kPathBufferUnits units), used only by ListFolder; null before
// AllocPathBuffers.
wchar_t *ListingPathBuffer();

// Links node at the head of folder's children and sets its parent.
void LinkChildNode(FileNode *folder, FileNode *node);
// Takes node out of its parent's child list; its parent and sibling links become null.
void UnlinkChildNode(FileNode *node);

// The children of a folder by name (childindex.cpp): a folder with many children gets an
// index at its first search, kept up to date by LinkChildNode and UnlinkChildNode; children
// linked past them are noticed by the head of the list, and the index is built again.
// The child FindChildByName gives (first in child order, names equal ignoring case).
FileNode *LookUpChildByName(FileNode *folder, const wchar_t *name);
// Notes node, just linked at the head of folder's children.
void IndexLinkedChild(FileNode *folder, FileNode *node);
// Notes that node is about to leave folder's children.
void IndexUnlinkingChild(FileNode *folder, FileNode *node);
// Frees the folder's index (null is ignored).
void FreeChildIndex(FileNode *folder);

// Notifications; nothing happens without an installed receiver.
void NotifyAddNodeView(FileNode *node);
void NotifyRefreshNode(FileNode *node);
void NotifyRemoveNodeView(FileNode *parent, FileNode *node);
void NotifyShowVolumeRoot(int bayIndex, FileNode *root);
void NotifyNoteItemAdding(FileNode *source);

// A folder gone from the disk (see DeleteSubtree); frees it unless it still has children.
void RemoveDiskFolder(FileNode *node);
// Frees a node and its whole tree without notifications or plan bookkeeping.
void FreeTreeNodes(FileNode *node);

// Visits the subtree of top children first (each list in child order), then top. visit may
// free the node it is given; the next sibling and the parent are read before the call.
template <typename Visit>
void ForEachChildrenFirst(FileNode *top, Visit visit)
{
    FileNode *node = top;
    while (node->firstChild)
        node = node->firstChild;
    for (;;) {
        FileNode *next = node->next;
        FileNode *parent = node->parent;
        bool last = node == top;
        visit(node);
        if (last)
            return;
        if (next) {
            node = next;
            while (node->firstChild)
                node = node->firstChild;
        } else {
            node = parent;
        }
    }
}
