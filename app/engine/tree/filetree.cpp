// File tree model: nodes, counts, root tables, paths and queries (the plan and the icons are
// in files of their own).
#include "app/engine/tree/filetree.h"

#include "app/engine/tree/filetreeinternal.h"
#include "disk/fs/bootsector.h"
#include "foundation/bindings.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The searches for planned items, roots and copies go through CurrentRoots, where unused slots are
// null. ClearRootTable only forgets its pointers, so trees still needed or still to be freed must
// be held elsewhere first. FreeOldTrees frees what OldRoots holds.
FileNode *CurrentRoots[kDriveLetterCount];
FileNode *OldRoots[kDriveLetterCount];
ListingFilters FileListingFilters;

namespace {

FileTreeViews *g_views = nullptr;
bool g_tracking = false;
// Kept apart from the shared buffer because ListFolder leaves its path here while entries are
// added, and NewNodePathString overwrites the shared one.
wchar_t *g_listingBuffer = nullptr;
wchar_t *g_sharedBuffer = nullptr;

bool IsFastCopyCode(uint8_t code)
{
    return code == kFsFat12 || code == kFsFat16 || code == kFsFat32 || code == kFsNtfs;
}

bool DefaultCopyHandlerQuery(uint8_t sourceFsCode, uint8_t targetFsCode)
{
    return IsFastCopyCode(sourceFsCode) && IsFastCopyCode(targetFsCode);
}

CopyHandlerQuery g_handlerQuery = DefaultCopyHandlerQuery;

}  // namespace

// The text must not be null. The caller releases the copy with free, and null means memory ran
// out.
wchar_t *DupW(const wchar_t *text)
{
    size_t len = static_cast<size_t>(WStrLen(text));
    auto *copy = static_cast<wchar_t *>(malloc((len + 1) * sizeof(wchar_t)));
    if (copy) {
        memcpy(copy, text, len * sizeof(wchar_t));
        copy[len] = 0;
    }
    return copy;
}

// --- Internal helpers ---

wchar_t *ListingPathBuffer() { return g_listingBuffer; }

// New children go to the front, so adding a and then b gives the order b, a. Nothing here looks
// for a name already present; the callers do that first.
void LinkChildNode(FileNode *folder, FileNode *node)
{
    node->parent = folder;
    node->previous = nullptr;
    node->next = folder->firstChild;
    if (folder->firstChild)
        folder->firstChild->previous = node;
    folder->firstChild = node;
    IndexLinkedChild(folder, node);
}

void UnlinkChildNode(FileNode *node)
{
    // The index needs the parent, so this comes before the links are cleared.
    IndexUnlinkingChild(node->parent, node);
    // A first child has no previous node, so the parent's firstChild moves on instead. A node
    // outside any child list changes neither.
    if (node->previous)
        node->previous->next = node->next;
    else if (node->parent && node->parent->firstChild == node)
        node->parent->firstChild = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->parent = nullptr;
    node->next = nullptr;
    node->previous = nullptr;
}

// Without registered views the tree still changes and the call does nothing, as in the other
// Notify functions.
void NotifyAddNodeView(FileNode *node)
{
    if (g_views)
        g_views->AddNodeView(node);
}

void NotifyRefreshNode(FileNode *node)
{
    if (g_views)
        g_views->RefreshNode(node);
}

void NotifyRemoveNodeView(FileNode *parent, FileNode *node)
{
    if (g_views)
        g_views->RemoveNodeView(parent, node);
}

void NotifyShowVolumeRoot(int bayIndex, FileNode *root)
{
    if (g_views)
        g_views->ShowVolumeRoot(bayIndex, root);
}

void NotifyNoteItemAdding(FileNode *source)
{
    if (g_views)
        g_views->NoteItemAdding(source);
}

void FreeTreeNodes(FileNode *node)
{
    if (!node)
        return;
    // The children are already freed when their parent is reached, so firstChild is cleared before
    // anything can follow it. Views and counts are left alone, which suits whole trees and not
    // single branches.
    ForEachChildrenFirst(node, [](FileNode *n) {
        n->firstChild = nullptr;
        FreeFileNode(n);
    });
}

// --- Views and handler query ---

void SetFileTreeViews(FileTreeViews *views) { g_views = views; }
FileTreeViews *GetFileTreeViews() { return g_views; }

// Null brings back the default, so the pointer is never null and CanDropOnto calls it unchecked.
void SetCopyHandlerQuery(CopyHandlerQuery query) { g_handlerQuery = query ? query : DefaultCopyHandlerQuery; }

// --- File info ---

void ClearFileInfo(FileInfo *info) { *info = FileInfo{}; }

void CopyFileInfo(FileInfo *destination, const FileInfo *source)
{
    destination->size = source->size;
    destination->attributes = source->attributes;
    destination->creationTime = source->creationTime;
    destination->secondTime = source->secondTime;
    destination->thirdTime = source->thirdTime;
    destination->lastAccessTime = source->lastAccessTime;
}

void FileInfoFromFindData(FileInfo *info, const WIN32_FIND_DATAW *data)
{
    // Only the attributes and the size are taken over; the times in info keep their earlier
    // values.
    info->attributes = data->dwFileAttributes;
    // The size arrives in two 32-bit halves: high 1 and low 0 make 4294967296 bytes. The cast has
    // to come before the shift, or the high half would be lost.
    info->size = (static_cast<uint64_t>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
}

// --- Nodes ---

void InitFileNode(FileNode *node)
{
    *node = FileNode{};
    node->fileRef = ~0ull;
    node->entryOffset = -1;
}

FileNode *NewFileNode(const wchar_t *name)
{
    if (!name)
        return nullptr;
    auto *node = new (std::nothrow) FileNode;
    if (!node)
        return nullptr;
    InitFileNode(node);
    node->name = DupW(name);
    if (!node->name) {
        // The name is still null, so there is nothing else to release.
        delete node;
        return nullptr;
    }
    return node;
}

// Frees the node with its names and index only. It must already be out of its parent, and its
// children have to be dealt with before.
void FreeFileNode(FileNode *node)
{
    if (!node)
        return;
    FreeChildIndex(node);
    free(node->displayName);
    free(node->name);
    // isRoot decides which type is deleted, so it may be set only on nodes created as
    // DriveRootNode. RootVolume relies on the same rule for its cast.
    if (node->isRoot)
        delete static_cast<DriveRootNode *>(node);
    else
        delete node;
}

RootVolumeInfo *RootVolume(FileNode *root)
{
    return root && root->isRoot ? &static_cast<DriveRootNode *>(root)->volume : nullptr;
}

const RootVolumeInfo *RootVolume(const FileNode *root)
{
    return root && root->isRoot ? &static_cast<const DriveRootNode *>(root)->volume : nullptr;
}

namespace {

// Adds n to (or takes n from, stopping at 0) one planned count of node and of every
// ancestor up to its root.
void AdjustPlannedCount(FileNode *node, uint64_t FileNode::*count, uint64_t n, bool add)
{
    for (; node; node = node->parent) {
        uint64_t &value = node->*count;
        // The counts are unsigned, so taking 3 from 2 has to stop at 0 or it would wrap to a huge
        // number.
        value = add ? value + n : (value >= n ? value - n : 0);
        // The root's own count is adjusted before the walk ends; HasPlannedItems reads only that
        // one.
        if (node->isRoot)
            break;
    }
}

}  // namespace

void AddPlannedFileCount(FileNode *node, uint64_t n)
{
    AdjustPlannedCount(node, &FileNode::plannedFiles, n, true);
}

void SubPlannedFileCount(FileNode *node, uint64_t n)
{
    AdjustPlannedCount(node, &FileNode::plannedFiles, n, false);
}

void AddPlannedFolderCount(FileNode *node, uint64_t n)
{
    AdjustPlannedCount(node, &FileNode::plannedFolders, n, true);
}

void SubPlannedFolderCount(FileNode *node, uint64_t n)
{
    AdjustPlannedCount(node, &FileNode::plannedFolders, n, false);
}

// --- Root tables, tracking and filters ---

int DriveLetterIndex(wchar_t letter)
{
    // Gives 0 for A or a, up to 25 for Z or z. Other characters, accented letters included, give
    // -1.
    if (letter >= L'A' && letter <= L'Z')
        return letter - L'A';
    if (letter >= L'a' && letter <= L'z')
        return letter - L'a';
    return -1;
}

void ClearRootTable()
{
    for (FileNode *&root : CurrentRoots)
        root = nullptr;
}

void FreeOldTrees()
{
    for (FileNode *&root : OldRoots) {
        FreeTreeNodes(root);
        root = nullptr;
    }
}

void EnableTreeTracking() { g_tracking = true; }
void DisableTreeTracking() { g_tracking = false; }
bool TreeTrackingEnabled() { return g_tracking; }

void SetDefaultListingFilters()
{
    FileListingFilters.skipAllFiles = 0;
    FileListingFilters.skipAllFolders = 0;
    FileListingFilters.skipPagefile = 1;
    FileListingFilters.skipHiberfil = 1;
    FileListingFilters.skipTrashFolders = 1;
    FileListingFilters.skipSystemVolumeInformation = 1;
}

// --- Paths ---

bool AllocPathBuffers()
{
    // A buffer that exists is kept, so calling again after a partial failure only retries the
    // missing one.
    if (!g_listingBuffer)
        g_listingBuffer = static_cast<wchar_t *>(calloc(kPathBufferUnits, sizeof(wchar_t)));
    if (!g_sharedBuffer)
        g_sharedBuffer = static_cast<wchar_t *>(calloc(kPathBufferUnits, sizeof(wchar_t)));
    return g_listingBuffer && g_sharedBuffer;
}

wchar_t *SharedPathBuffer() { return g_sharedBuffer; }

// Writes "\\?\", the root's name and the components below it, and returns the length without
// adding a terminator. For a.txt in Docs on C: that is 4 + 2, plus 5, plus 6, so 17. On failure it
// returns 0 and leaves the buffer untouched.
uint32_t BuildNodePath(const FileNode *node, wchar_t *buffer, uint32_t capacity)
{
    if (!node || !buffer)
        return 0;
    // Length first, walking up; the walk ends at the root or once the capacity is reached.
    uint64_t total = 0;
    const FileNode *n = node;
    for (;;) {
        // One missing or empty name anywhere up to the root makes the whole path fail.
        if (!n->name || !n->name[0])
            return 0;
        uint64_t len = static_cast<uint64_t>(WStrLen(n->name));
        if (n->isRoot) {
            total += 4 + len;
            break;
        }
        total += 1 + len;
        // Tested at each step, so even a parent chain without an end would stop here.
        if (total >= capacity)
            return 0;
        n = n->parent;
        if (!n)
            return 0;
    }
    if (total >= capacity)
        return 0;
    // Then the components from the end backwards.
    uint32_t pos = static_cast<uint32_t>(total);
    // In the 17-character example a.txt lands at 12 with its backslash at 11, and Docs at 7 with
    // its backslash at 6. That leaves pos at 6, so the root gets the two places after the prefix.
    for (n = node; !n->isRoot; n = n->parent) {
        uint32_t len = static_cast<uint32_t>(WStrLen(n->name));
        pos -= len;
        memcpy(buffer + pos, n->name, len * sizeof(wchar_t));
        buffer[--pos] = L'\\';
    }
    memcpy(buffer, L"\\\\?\\", 4 * sizeof(wchar_t));
    memcpy(buffer + 4, n->name, (pos - 4) * sizeof(wchar_t));
    return static_cast<uint32_t>(total);
}

// Overwrites the shared buffer on the way, and gives null if AllocPathBuffers has not provided it.
// The caller frees the copy.
wchar_t *NewNodePathString(const FileNode *node)
{
    wchar_t *buffer = g_sharedBuffer;
    if (!buffer)
        return nullptr;
    uint32_t len = BuildNodePath(node, buffer, kPathCapacity);
    if (!len)
        return nullptr;
    buffer[len] = 0;
    auto *copy = static_cast<wchar_t *>(malloc((len + 1) * sizeof(wchar_t)));
    if (copy)
        memcpy(copy, buffer, (len + 1) * sizeof(wchar_t));
    return copy;
}

// --- Queries ---

FileNode *GetNodeRoot(FileNode *node)
{
    for (; node; node = node->parent) {
        if (node->isRoot)
            return node;
    }
    return nullptr;
}

FileNode *FindChildByName(FileNode *folder, const wchar_t *name)
{
    if (!folder || !name)
        return nullptr;
    return LookUpChildByName(folder, name);
}

bool IsInPlan(const FileNode *node)
{
    if (!node)
        return false;
    // A folder's counts cover what lies below it, since a planned folder is counted from its
    // parent upwards. An empty one therefore shows in its parent's numbers and not in its own.
    if (node->isFolder)
        return node->plannedFolders != 0 || node->plannedFiles != 0;
    return node->source != nullptr;
}

bool HasPlannedItems()
{
    for (FileNode *root : CurrentRoots) {
        if (root && (root->plannedFolders || root->plannedFiles))
            return true;
    }
    return false;
}

bool SupportsFastCopy(const FileNode *root)
{
    // A null node or one that is not a root has no volume, so it answers false without a test of
    // its own.
    const RootVolumeInfo *volume = RootVolume(root);
    return volume && volume->partitionOffset != -1 && IsFastCopyCode(volume->fsCode);
}

bool CanDropOnto(FileNode *target, FileNode *source)
{
    if (!target || !source || !target->isFolder || !source->existsOnDisk)
        return false;
    FileNode *targetRoot = GetNodeRoot(target);
    FileNode *sourceRoot = GetNodeRoot(source);
    if (!SupportsFastCopy(targetRoot) || !SupportsFastCopy(sourceRoot))
        return false;
    // Neither can be null here, because both roots passed SupportsFastCopy.
    const RootVolumeInfo *tv = RootVolume(targetRoot);
    const RootVolumeInfo *sv = RootVolume(sourceRoot);
    // Two different root nodes can stand for the same volume, so the bay and offset are compared
    // as well as the pointers.
    if (targetRoot == sourceRoot ||
        (tv->bayIndex == sv->bayIndex && tv->partitionOffset == sv->partitionOffset))
        return false;
    return g_handlerQuery(sv->fsCode, tv->fsCode);
}

FileNode *FindRootByBayAndOffset(int bayIndex, int64_t partitionOffset)
{
    for (FileNode *root : CurrentRoots) {
        const RootVolumeInfo *volume = RootVolume(root);
        if (volume && volume->bayIndex == bayIndex && volume->partitionOffset == partitionOffset)
            return root;
    }
    return nullptr;
}

// Returns the first match only. Callers that want all copies clear the link found and ask again,
// and each call walks the trees from the start.
FileNode *FindPlannedCopyOf(const FileNode *node)
{
    // Without this test a null node would match the first node that has no source.
    if (!node)
        return nullptr;
    for (FileNode *root : CurrentRoots) {
        // Depth first, each node before its children, iteratively.
        FileNode *n = root;
        while (n) {
            if (n->source == node)
                return n;
            if (n->firstChild) {
                n = n->firstChild;
                continue;
            }
            // Climbs to the nearest ancestor with a next sibling, but never past root, so the walk
            // stays inside this tree.
            while (n && n != root && !n->next)
                n = n->parent;
            n = (n && n != root) ? n->next : nullptr;
        }
    }
    return nullptr;
}

DWORD FindPathEntry(const wchar_t *path, WIN32_FIND_DATAW *data)
{
    HANDLE find = OsFindFirstFileW(path, data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Zero tells the caller that data is filled in, so a failure without a code must not
        // return it.
        return error ? error : ERROR_FILE_NOT_FOUND;
    }
    FindClose(find);
    return 0;
}

// Folders sort before files, and names within each kind compare without regard to case.
int CompareNodes(const FileNode *a, const FileNode *b)
{
    if (a->isFolder != b->isFolder)
        return a->isFolder ? -1 : 1;
    return WStrCompareNoCaseWidth(a->name, b->name);
}
