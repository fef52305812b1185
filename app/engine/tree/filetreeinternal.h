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
