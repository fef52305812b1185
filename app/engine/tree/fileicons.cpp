// File tree icons: the system small-icon indexes of nodes and the default folder icons.
#include "app/engine/tree/filetree.h"

#include "app/engine/tree/filetreeinternal.h"
#include "foundation/bindings.h"
#include "foundation/paths.h"

#include <cstdlib>

// --- Icons ---

namespace {

// Both indexes stay -1 until LoadDefaultFolderIcons runs. After that GetFolderIconIndex gives
// every non-root folder these two and no longer asks for the folder's own icon.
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
    // The + 4 drops the "\\?\" prefix that BuildNodePath writes, so a folder Docs under a root
    // named C: is asked for as "C:\Docs\".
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
    // Set even when the lookup gave nothing, so the defaults are tried once and later calls return
    // the stored -1.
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
    // A planned folder whose source is a whole drive keeps index at -1 and so takes the default
    // folder icon, not the drive's.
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
