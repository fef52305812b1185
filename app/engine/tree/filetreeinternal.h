// Helpers shared by the file tree's own sources (tree, listing and roots); not for callers.
#pragma once
#include "app/engine/tree/filetree.h"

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

// A folder gone from the disk (see DeleteSubtree); frees it unless it still has children.
void RemoveDiskFolder(FileNode *node);
// Frees a node and its whole tree without notifications or plan bookkeeping.
void FreeTreeNodes(FileNode *node);
