// File tree plan: planned files and folders with their source links and counts, removal from
// the plan, and entries found on the disk or gone from it.
#include "app/engine/tree/filetree.h"

#include "app/engine/tree/filetreeinternal.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>

namespace {

// The node a source link points to: the source's own source when it has one.
FileNode *FinalSource(FileNode *source) { return source->source ? source->source : source; }

// The count goes up only with the first link. Planning a second source over the same name replaces
// the link and leaves the parent's planned files as they were, say at 4. A null source changes
// nothing.
void LinkFileSource(FileNode *node, FileNode *source)
{
    if (!source)
        return;
    if (!node->source)
        AddPlannedFileCount(node->parent, 1);
    node->source = FinalSource(source);
}

// Undoes LinkFileSource and may be called twice, since the count drops only if a link was there.
// It must run while node->parent is still set, so before UnlinkChildNode, or the ancestors would
// keep a count too many.
void UnlinkFileSource(FileNode *node)
{
    if (node->source) {
        node->source = nullptr;
        SubPlannedFileCount(node->parent, 1);
    }
}

// Takes no count, unlike the file version: a folder counts as planned for not being on the disk,
// with or without a source, and the callers keep that number.
void LinkFolderSource(FileNode *node, FileNode *source)
{
    if (source)
        node->source = FinalSource(source);
}

void ClearSourceLink(FileNode *node) { node->source = nullptr; }

// Takes a node out of its parent, tells the views and frees it.
void DropNode(FileNode *node)
{
    // Read first because UnlinkChildNode clears node->parent, while the views still need to know
    // where the node was. They are told before the memory goes.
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
    // Starts at the saved parent, because the node is already cut off from its ancestors.
    SubPlannedFolderCount(parent, 1);
    FreeFileNode(node);
}

// A file gone from the disk.
void RemoveDiskFile(FileNode *node)
{
    // A file that is also planned stays in the tree as purely planned. Its link was counted when
    // it was made, so the counts need no change.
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
    // Each round clears the link it found, so the search moves on to the next copy and ends. All
    // links must be gone before the node is freed, or the copies would point at freed memory.
    while (FileNode *copy = FindPlannedCopyOf(node)) {
        if (copy->isFolder) {
            ClearSourceLink(copy);
        } else {
            UnlinkFileSource(copy);
        }
        // A copy that is on the disk itself, or still has children, only loses its source; the
        // others had no other reason to exist and leave the tree.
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
        // The link goes first so that RemoveDiskFile does not take the file for a planned one and
        // keep it.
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
    // Only the plan side goes: a file on the disk loses its source and stays, and so does a node
    // without a parent. A purely planned folder that still has children stays too, without its
    // source.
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

// The plan step for one source item: steps up to the listing of a source folder. *folder
// gets the planned (or merged) folder whose children are to follow, else null.
DWORD PlanOneItem(FileNode *target, FileNode *source, FileNode **folder)
{
    *folder = nullptr;
    // An item that cannot be copied is passed over, not reported: 0 with a null *folder lets
    // AddToPlan go on with the next one.
    if (!target || !source || !source->existsOnDisk)
        return 0;
    NotifyNoteItemAdding(source);
    // The target's own entries must be in the tree before the name lookup, so that planning a.txt
    // onto a folder that has one merges with it. A purely planned target has nothing on the disk
    // to read.
    if (target->existsOnDisk) {
        DWORD error = ListFolder(target);
        if (error)
            return error;
    }
    DWORD error = 0;
    if (!source->isFolder) {
        // If a folder already has this name, the result is null with error 0, so the file is left
        // out and the walk goes on.
        AddPlannedFile(target, source->name, source, &error);
        return error;
    }
    FileNode *planned = source->isRoot ? AddPlannedRootFolder(target, source, &error)
                                       : AddPlannedFolder(target, source->name, source, &error);
    // A file of the same name in the target gives null with error 0 here, which leaves out the
    // source folder with everything below it.
    if (!planned)
        return error;
    // AddToPlan reads source->firstChild right after this step, so the children have to be in the
    // tree by now.
    error = ListFolder(source);
    if (error)
        return error;
    *folder = planned;
    return 0;
}

}  // namespace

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
    // A folder that is not on the disk was counted as planned in its ancestors, so the count has
    // to come off before the parent link is cut.
    if (!node->existsOnDisk && parent)
        SubPlannedFolderCount(parent, 1);
    node->existsOnDisk = 0;
    if (parent) {
        UnlinkChildNode(node);
        NotifyRemoveNodeView(parent, node);
    }
    // As in RemoveDiskFile, every link to this node is cleared before it is freed. The parent test
    // keeps a copy that stands at the top of a tree.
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
    // Linking into the folder comes first, because LinkFileSource counts through node->parent.
    LinkChildNode(folder, node);
    LinkFileSource(node, source);
    NotifyAddNodeView(node);
    return node;
}

// Same contract as AddPlannedFile, with a file as the clash that gives null and error 0. The
// folder count rises only for a new node: an existing one is either on the disk or was counted
// when it was planned.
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
    // Set before the node is linked and shown, so the views never see it as a file.
    node->isFolder = 1;
    LinkChildNode(folder, node);
    LinkFolderSource(node, source);
    AddPlannedFolderCount(folder, 1);
    NotifyAddNodeView(node);
    return node;
}

// Turns a drive's label into a usable folder name, for example "Data (D:)" into "Data (D)". The
// result is a heap string the caller frees, or null when memory runs out.
wchar_t *PlannedRootFolderName(const FileNode *root)
{
    const wchar_t *base = root->displayName && root->displayName[0] ? root->displayName : root->name;
    if (!base)
        base = L"";
    size_t len = static_cast<size_t>(WStrLen(base));
    // Room for the terminator and one more character, since an empty label can still get the drive
    // letter below.
    auto *out = static_cast<wchar_t *>(malloc((len + 2) * sizeof(wchar_t)));
    if (!out)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        wchar_t c = base[i];
        // Colons are dropped and not replaced, so "C:" becomes "C" and not "C_".
        if (c == L':')
            continue;
        if (wcschr(L"\\/*?\"<>|", c))
            c = L'_';
        out[n++] = c;
    }
    // Windows drops trailing spaces and dots from names, so a name that kept them would differ
    // from the folder made on the disk.
    while (n && (out[n - 1] == L' ' || out[n - 1] == L'.'))
        --n;
    size_t start = 0;
    while (start < n && out[start] == L' ')
        ++start;
    memmove(out, out + start, (n - start) * sizeof(wchar_t));
    n -= start;
    // A label such as "..." has nothing left after trimming, so the first character of the root's
    // name stands in, "C" for "C:".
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
    // The new node holds its own copy of the name, made by NewFileNode.
    free(name);
    return node;
}

// Plans source and everything below it into target, each folder before its children. The walk
// stops at the first error and returns it, and what was planned until then stays in the tree.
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
        // This reference points into the stack, which realloc may move. So the child and its
        // target are copied out, and top.child is advanced, before anything is pushed.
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
        // A file or an item passed over has no children to visit.
        if (!planned)
            continue;
        if (depth == capacity) {
            auto *grown = static_cast<Frame *>(realloc(stack, capacity * 2 * sizeof(Frame)));
            // A failed realloc leaves the old block valid, and the free after the loop releases
            // it.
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
    // Saved because the node may be freed by the next call.
    FileNode *parent = node->parent;
    ForEachChildrenFirst(node, RemovePlannedOne);
    // Planned folders left empty go as well. Removing the only file of a planned A\B drops B, then
    // A, and the walk stops at the first folder that is on the disk or has other children.
    while (parent && !parent->existsOnDisk && !parent->firstChild) {
        // Read before RemovePlannedOne, which may free parent.
        FileNode *up = parent->parent;
        RemovePlannedOne(parent);
        parent = up;
    }
}

// Removes the disk side and the plan side together. Children go first, so each folder is already
// empty when DeleteOneNode reaches it.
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
        // A planned folder now found on the disk no longer counts as planned. Its source link and
        // the planned items below it stay.
        if (!child->existsOnDisk) {
            child->existsOnDisk = 1;
            SubPlannedFolderCount(folder, 1);
        }
        NotifyRefreshNode(child);
        return child;
    }
    // The name now belongs to a folder, so the old file node goes, along with its planned source
    // and the links of its copies.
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
    // A planned file keeps its source and its count when it turns up on the disk, so the node then
    // stands for both the existing file and its planned replacement.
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
    // "docs\2020\a.txt" enters docs, then 2020, and leaves a.txt. Empty components are passed
    // over, so a leading or doubled backslash does no harm.
    for (wchar_t *cut = wcschr(part, L'\\'); cut; cut = wcschr(part, L'\\')) {
        *cut = 0;
        if (*part) {
            folder = enterFolder(folder, part);
            // Folders entered before the failure stay in the tree.
            if (!folder) {
                free(copy);
                return nullptr;
            }
        }
        part = cut + 1;
    }
    // The last component moves to the start of the block, so that *owned is the pointer malloc
    // returned and the caller can free it. The ranges may overlap, hence memmove.
    memmove(copy, part, (WStrLen(part) + 1) * sizeof(wchar_t));
    *owned = copy;
    return folder;
}

}  // namespace

// The folders on the way are planned without a source. A path ending in a backslash creates its
// folders but gives null, because no file name is left.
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

// The last component of the path is not used as a name; the file is named by data->cFileName.
// Testing data first avoids adding folders for a file that cannot follow.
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
