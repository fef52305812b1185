// File tree model: nodes, counts, root tables, paths, queries and the plan operations.
#include "app/engine/tree/filetree.h"

#include "app/engine/tree/filetreeinternal.h"
#include "disk/fs/bootsector.h"
#include "foundation/bindings.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>

FileNode *CurrentRoots[kDriveLetterCount];
FileNode *OldRoots[kDriveLetterCount];
ListingFilters FileListingFilters;

namespace {

FileTreeViews *g_views = nullptr;
bool g_tracking = false;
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

// The node a source link points to: the source's own source when it has one.
FileNode *FinalSource(FileNode *source) { return source->source ? source->source : source; }

void LinkFileSource(FileNode *node, FileNode *source)
{
    if (!source)
        return;
    if (!node->source)
        AddPlannedFileCount(node->parent, 1);
    node->source = FinalSource(source);
}

void UnlinkFileSource(FileNode *node)
{
    if (node->source) {
        node->source = nullptr;
        SubPlannedFileCount(node->parent, 1);
    }
}

void LinkFolderSource(FileNode *node, FileNode *source)
{
    if (source)
        node->source = FinalSource(source);
}

void ClearSourceLink(FileNode *node) { node->source = nullptr; }

// Takes a node out of its parent, tells the views and frees it.
void DropNode(FileNode *node)
{
    FileNode *parent = node->parent;
    UnlinkChildNode(node);
    NotifyRemoveNodeView(parent, node);
    FreeFileNode(node);
}

// An empty planned folder leaves: out of its parent, one planned folder less above, freed.
void DropPlannedFolder(FileNode *node)
{
    FileNode *parent = node->parent;
    UnlinkChildNode(node);
    NotifyRemoveNodeView(parent, node);
    SubPlannedFolderCount(parent, 1);
    FreeFileNode(node);
}

// A file gone from the disk.
void RemoveDiskFile(FileNode *node)
{
    if (node->source) {
        node->existsOnDisk = 0;
        NotifyRefreshNode(node);
        return;
    }
    node->existsOnDisk = 0;
    if (node->parent) {
        FileNode *parent = node->parent;
        UnlinkChildNode(node);
        NotifyRemoveNodeView(parent, node);
    }
    while (FileNode *copy = FindPlannedCopyOf(node)) {
        if (copy->isFolder) {
            ClearSourceLink(copy);
        } else {
            UnlinkFileSource(copy);
        }
        if (copy->existsOnDisk || copy->firstChild)
            NotifyRefreshNode(copy);
        else if (copy->isFolder)
            DropPlannedFolder(copy);
        else
            DropNode(copy);
    }
    FreeFileNode(node);
}

// One node of DeleteSubtree, its children already handled.
void DeleteOneNode(FileNode *node)
{
    if (!node->isFolder) {
        UnlinkFileSource(node);
        if (!node->existsOnDisk && node->parent)
            DropNode(node);
        else
            RemoveDiskFile(node);
        return;
    }
    ClearSourceLink(node);
    if (!node->existsOnDisk && !node->firstChild && node->parent)
        DropPlannedFolder(node);
    else
        RemoveDiskFolder(node);
}

// One node of RemovePlannedNode, its children already handled.
void RemovePlannedOne(FileNode *node)
{
    if (!node->isFolder) {
        UnlinkFileSource(node);
        if (node->existsOnDisk || !node->parent)
            NotifyRefreshNode(node);
        else
            DropNode(node);
        return;
    }
    ClearSourceLink(node);
    if (node->existsOnDisk || !node->parent)
        NotifyRefreshNode(node);
    else if (!node->firstChild)
        DropPlannedFolder(node);
}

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

// The plan step for one source item: steps up to the listing of a source folder. *folder
// gets the planned (or merged) folder whose children are to follow, else null.
DWORD PlanOneItem(FileNode *target, FileNode *source, FileNode **folder)
{
    *folder = nullptr;
    if (!target || !source || !source->existsOnDisk)
        return 0;
    if (g_views)
        g_views->NoteItemAdding(source);
    if (target->existsOnDisk) {
        DWORD error = ListFolder(target);
        if (error)
            return error;
    }
    DWORD error = 0;
    if (!source->isFolder) {
        AddPlannedFile(target, source->name, source, &error);
        return error;
    }
    FileNode *planned = source->isRoot ? AddPlannedRootFolder(target, source, &error)
                                       : AddPlannedFolder(target, source->name, source, &error);
    if (!planned)
        return error;
    error = ListFolder(source);
    if (error)
        return error;
    *folder = planned;
    return 0;
}

}  // namespace

// --- Internal helpers ---

wchar_t *ListingPathBuffer() { return g_listingBuffer; }

void LinkChildNode(FileNode *folder, FileNode *node)
{
    node->parent = folder;
    node->previous = nullptr;
    node->next = folder->firstChild;
    if (folder->firstChild)
        folder->firstChild->previous = node;
    folder->firstChild = node;
}

void UnlinkChildNode(FileNode *node)
{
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

void RemoveDiskFolder(FileNode *node)
{
    FileNode *parent = node->parent;
    if (node->firstChild) {
        // It stays for the planned items below it and now counts as planned itself.
        if (node->existsOnDisk && parent)
            AddPlannedFolderCount(parent, 1);
        node->existsOnDisk = 0;
        NotifyRefreshNode(node);
        return;
    }
    if (!node->existsOnDisk && parent)
        SubPlannedFolderCount(parent, 1);
    node->existsOnDisk = 0;
    if (parent) {
        UnlinkChildNode(node);
        NotifyRemoveNodeView(parent, node);
    }
    while (FileNode *copy = FindPlannedCopyOf(node)) {
        ClearSourceLink(copy);
        if (copy->existsOnDisk || copy->firstChild || !copy->parent)
            NotifyRefreshNode(copy);
        else if (copy->isFolder)
            DropPlannedFolder(copy);
        else
            DropNode(copy);
    }
    FreeFileNode(node);
}

void FreeTreeNodes(FileNode *node)
{
    if (!node)
        return;
    ForEachChildrenFirst(node, [](FileNode *n) {
        n->firstChild = nullptr;
        FreeFileNode(n);
    });
}

// --- Views and handler query ---

void SetFileTreeViews(FileTreeViews *views) { g_views = views; }
FileTreeViews *GetFileTreeViews() { return g_views; }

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
    info->attributes = data->dwFileAttributes;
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
        delete node;
        return nullptr;
    }
    return node;
}

void FreeFileNode(FileNode *node)
{
    if (!node)
        return;
    free(node->displayName);
    free(node->name);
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
        value = add ? value + n : (value >= n ? value - n : 0);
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
    if (!g_listingBuffer)
        g_listingBuffer = static_cast<wchar_t *>(calloc(kPathBufferUnits, sizeof(wchar_t)));
    if (!g_sharedBuffer)
        g_sharedBuffer = static_cast<wchar_t *>(calloc(kPathBufferUnits, sizeof(wchar_t)));
    return g_listingBuffer && g_sharedBuffer;
}

wchar_t *SharedPathBuffer() { return g_sharedBuffer; }

uint32_t BuildNodePath(const FileNode *node, wchar_t *buffer, uint32_t capacity)
{
    if (!node || !buffer)
        return 0;
    // Length first, walking up; the walk ends at the root or once the capacity is reached.
    uint64_t total = 0;
    const FileNode *n = node;
    for (;;) {
        if (!n->name || !n->name[0])
            return 0;
        uint64_t len = static_cast<uint64_t>(WStrLen(n->name));
        if (n->isRoot) {
            total += 4 + len;
            break;
        }
        total += 1 + len;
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
    for (FileNode *child = folder->firstChild; child; child = child->next) {
        if (WStrEqualNoCase(child->name, name))
            return child;
    }
    return nullptr;
}

bool IsInPlan(const FileNode *node)
{
    if (!node)
        return false;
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
    const RootVolumeInfo *tv = RootVolume(targetRoot);
    const RootVolumeInfo *sv = RootVolume(sourceRoot);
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

FileNode *FindPlannedCopyOf(const FileNode *node)
{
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
        return error ? error : ERROR_FILE_NOT_FOUND;
    }
    FindClose(find);
    return 0;
}

int CompareNodes(const FileNode *a, const FileNode *b)
{
    if (a->isFolder != b->isFolder)
        return a->isFolder ? -1 : 1;
    return WStrCompareNoCaseWidth(a->name, b->name);
}

// --- Plan ---

FileNode *AddPlannedFile(FileNode *folder, const wchar_t *name, FileNode *source, DWORD *error)
{
    DWORD dummy;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!folder || !name) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    FileNode *child = FindChildByName(folder, name);
    if (child) {
        if (child->isFolder)
            return nullptr;
        LinkFileSource(child, source);
        NotifyRefreshNode(child);
        return child;
    }
    FileNode *node = NewFileNode(name);
    if (!node) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    LinkChildNode(folder, node);
    LinkFileSource(node, source);
    NotifyAddNodeView(node);
    return node;
}

FileNode *AddPlannedFolder(FileNode *folder, const wchar_t *name, FileNode *source, DWORD *error)
{
    DWORD dummy;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!folder || !name) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    FileNode *child = FindChildByName(folder, name);
    if (child) {
        if (!child->isFolder)
            return nullptr;
        LinkFolderSource(child, source);
        NotifyRefreshNode(child);
        return child;
    }
    FileNode *node = NewFileNode(name);
    if (!node) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    node->isFolder = 1;
    LinkChildNode(folder, node);
    LinkFolderSource(node, source);
    AddPlannedFolderCount(folder, 1);
    NotifyAddNodeView(node);
    return node;
}

wchar_t *PlannedRootFolderName(const FileNode *root)
{
    const wchar_t *base = root->displayName && root->displayName[0] ? root->displayName : root->name;
    if (!base)
        base = L"";
    size_t len = static_cast<size_t>(WStrLen(base));
    auto *out = static_cast<wchar_t *>(malloc((len + 2) * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        wchar_t c = base[i];
        if (c == L':')
            continue;
        if (wcschr(L"\\/*?\"<>|", c))
            c = L'_';
        out[n++] = c;
    }
    while (n && (out[n - 1] == L' ' || out[n - 1] == L'.'))
        --n;
    size_t start = 0;
    while (start < n && out[start] == L' ')
        ++start;
    memmove(out, out + start, (n - start) * sizeof(wchar_t));
    n -= start;
    if (!n && root->name && root->name[0])
        out[n++] = root->name[0];
    out[n] = 0;
    return out;
}

FileNode *AddPlannedRootFolder(FileNode *folder, FileNode *rootSource, DWORD *error)
{
    DWORD dummy;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!folder || !rootSource) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    wchar_t *name = PlannedRootFolderName(rootSource);
    if (!name) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    FileNode *node = AddPlannedFolder(folder, name, rootSource, error);
    free(name);
    return node;
}

DWORD AddToPlan(FileNode *target, FileNode *source)
{
    struct Frame {
        FileNode *folder;  // planned folder receiving the children
        FileNode *child;   // next source child to plan
    };
    FileNode *planned = nullptr;
    DWORD error = PlanOneItem(target, source, &planned);
    if (error || !planned)
        return error;

    // Folder depth is walked with an explicit stack, not recursion.
    size_t capacity = 16, depth = 0;
    auto *stack = static_cast<Frame *>(malloc(capacity * sizeof(Frame)));
    if (!stack)
        return ERROR_NO_SYSTEM_RESOURCES;
    stack[depth++] = {planned, source->firstChild};
    while (depth) {
        Frame &top = stack[depth - 1];
        if (!top.child) {
            --depth;
            continue;
        }
        FileNode *child = top.child;
        FileNode *into = top.folder;
        top.child = child->next;
        error = PlanOneItem(into, child, &planned);
        if (error)
            break;
        if (!planned)
            continue;
        if (depth == capacity) {
            auto *grown = static_cast<Frame *>(realloc(stack, capacity * 2 * sizeof(Frame)));
            if (!grown) {
                error = ERROR_NO_SYSTEM_RESOURCES;
                break;
            }
            stack = grown;
            capacity *= 2;
        }
        stack[depth++] = {planned, child->firstChild};
    }
    free(stack);
    return error;
}

void RemoveFromPlan(FileNode *node)
{
    if (!node)
        return;
    FileNode *parent = node->parent;
    ForEachChildrenFirst(node, RemovePlannedOne);
    while (parent && !parent->existsOnDisk && !parent->firstChild) {
        FileNode *up = parent->parent;
        RemovePlannedOne(parent);
        parent = up;
    }
}

void DeleteSubtree(FileNode *node)
{
    if (node)
        ForEachChildrenFirst(node, DeleteOneNode);
}

FileNode *AddListedFolder(FileNode *folder, const wchar_t *name, DWORD *error)
{
    DWORD dummy;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!folder || !name) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    FileNode *child = FindChildByName(folder, name);
    if (child && child->isFolder) {
        if (!child->existsOnDisk) {
            child->existsOnDisk = 1;
            SubPlannedFolderCount(folder, 1);
        }
        NotifyRefreshNode(child);
        return child;
    }
    if (child)
        DeleteSubtree(child);
    FileNode *node = NewFileNode(name);
    if (!node) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    node->isFolder = 1;
    node->existsOnDisk = 1;
    LinkChildNode(folder, node);
    NotifyAddNodeView(node);
    return node;
}

FileNode *AddListedFile(FileNode *folder, const WIN32_FIND_DATAW *data, DWORD *error)
{
    DWORD dummy;
    if (!error)
        error = &dummy;
    *error = 0;
    if (!folder || !data) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    FileNode *child = FindChildByName(folder, data->cFileName);
    if (child && !child->isFolder) {
        FileInfoFromFindData(&child->info, data);
        child->existsOnDisk = 1;
        NotifyRefreshNode(child);
        return child;
    }
    if (child)
        DeleteSubtree(child);
    FileNode *node = NewFileNode(data->cFileName);
    if (!node) {
        *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    FileInfoFromFindData(&node->info, data);
    node->existsOnDisk = 1;
    LinkChildNode(folder, node);
    NotifyAddNodeView(node);
    return node;
}

namespace {

// Walks a relative path's folder components with enterFolder; *last gets the final
// component (a heap copy in *owned). Returns the folder that receives the file, or null.
template <typename EnterFolder>
FileNode *WalkRelativeFolders(FileNode *folder, const wchar_t *path, EnterFolder enterFolder, wchar_t **owned)
{
    *owned = nullptr;
    if (!folder || !path)
        return nullptr;
    wchar_t *copy = DupW(path);
    if (!copy)
        return nullptr;
    wchar_t *part = copy;
    for (wchar_t *cut = wcschr(part, L'\\'); cut; cut = wcschr(part, L'\\')) {
        *cut = 0;
        if (*part) {
            folder = enterFolder(folder, part);
            if (!folder) {
                free(copy);
                return nullptr;
            }
        }
        part = cut + 1;
    }
    memmove(copy, part, (WStrLen(part) + 1) * sizeof(wchar_t));
    *owned = copy;
    return folder;
}

}  // namespace

FileNode *AddPlannedPath(FileNode *folder, const wchar_t *relativePath, FileNode *source)
{
    wchar_t *name = nullptr;
    FileNode *into = WalkRelativeFolders(
        folder, relativePath,
        [](FileNode *f, const wchar_t *part) { return AddPlannedFolder(f, part, nullptr, nullptr); }, &name);
    FileNode *file = nullptr;
    if (into && name && name[0])
        file = AddPlannedFile(into, name, source, nullptr);
    free(name);
    return file;
}

FileNode *AddListedPath(FileNode *folder, const wchar_t *relativePath, const WIN32_FIND_DATAW *data)
{
    if (!data)
        return nullptr;
    wchar_t *name = nullptr;
    FileNode *into = WalkRelativeFolders(
        folder, relativePath,
        [](FileNode *f, const wchar_t *part) { return AddListedFolder(f, part, nullptr); }, &name);
    FileNode *file = into ? AddListedFile(into, data, nullptr) : nullptr;
    free(name);
    return file;
}

// --- Icons ---

namespace {

int g_defaultClosedIcon = -1;
int g_defaultOpenIcon = -1;
bool g_defaultIconsLoaded = false;

int NodeIconIndex(const FileNode *node, bool open)
{
    auto *path = static_cast<wchar_t *>(ScratchBuffer(node->isFolder ? 65540 : 65538));
    if (!path)
        return -1;
    uint32_t len = BuildNodePath(node, path, kPathCapacity);
    if (!len)
        return -1;
    if (node->isFolder)
        path[len++] = L'\\';
    path[len] = 0;
    return ShellIconIndexW(path + 4, open);
}

void LoadDefaultFolderIcons()
{
    const wchar_t *windows = GetWindowsDirW();
    wchar_t *copy = windows ? DupW(windows) : nullptr;
    if (copy) {
        g_defaultClosedIcon = ShellIconIndexW(copy, false);
        g_defaultOpenIcon = ShellIconIndexW(copy, true);
        free(copy);
    }
    g_defaultIconsLoaded = true;
}

}  // namespace

int GetFolderIconIndex(FileNode *folder, bool open)
{
    if (!folder)
        return -1;
    if (folder->isRoot)
        return NodeIconIndex(folder, false);
    if (g_defaultIconsLoaded)
        return open ? g_defaultOpenIcon : g_defaultClosedIcon;
    int index = -1;
    if (folder->source) {
        if (!folder->source->isRoot)
            index = NodeIconIndex(folder->source, open);
    } else {
        index = NodeIconIndex(folder, open);
    }
    if (index != -1)
        return index;
    LoadDefaultFolderIcons();
    return open ? g_defaultOpenIcon : g_defaultClosedIcon;
}

int GetFileIconIndex(FileNode *file)
{
    if (!file)
        return -1;
    return NodeIconIndex(file->source ? file->source : file, false);
}
