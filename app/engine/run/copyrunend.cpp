// The end of a copy run: the run's trees kept for the result page, new trees for the bays,
// the unfinished pairs' placeholders deleted and those pairs planned again.
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copyruninternal.h"
#include "app/engine/tree/filetree.h"

#include <cstdlib>
#include <cstring>

using namespace copyrun;

namespace {

constexpr uint32_t kPrefixUnits = 4;                    // "\\?\"
constexpr uint32_t kDrivePartUnits = kPrefixUnits + 3;  // "\\?\E:\"

DriveAssigner Assigner = nullptr;

// The node's path from the old tree with the letter of the current root of the same volume
// (bay and partition offset of its context); the new root in *root. Null when the path
// cannot be built, has no part behind the drive, or no current root has that volume.
wchar_t *PathOnCurrentRoot(const FileNode *node, const VolumeContext &context, FileNode **root)
{
    *root = FindRootByBayAndOffset(context.bayIndex, context.partitionOffset);
    if (!*root || !(*root)->name || !(*root)->name[0])
        return nullptr;
    wchar_t *path = NewNodePathString(node);
    if (!path)
        return nullptr;
    size_t length = wcslen(path);
    if (length <= kDrivePartUnits || path[kPrefixUnits + 1] != L':') {
        free(path);
        return nullptr;
    }
    path[kPrefixUnits] = (*root)->name[0];
    return path;
}

// Lists root and each folder of relativePath below it that is on the disk, from the top
// down, so that re-planning meets the files and folders the disk holds now (a replaced file
// that is still there is linked as on the disk, not planned anew). Stops at the first folder
// that is not on the disk or cannot be listed.
void ListFoldersOnDisk(FileNode *root, const wchar_t *relativePath)
{
    size_t length = wcslen(relativePath);
    auto *copy = static_cast<wchar_t *>(malloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return;
    memcpy(copy, relativePath, (length + 1) * sizeof(wchar_t));
    FileNode *folder = root;
    for (wchar_t *part = copy; folder && folder->existsOnDisk && ListFolder(folder) == 0;) {
        wchar_t *cut = wcschr(part, L'\\');
        if (!cut)
            break;
        *cut = 0;
        FileNode *child = FindChildByName(folder, part);
        folder = child && child->isFolder ? child : nullptr;
        part = cut + 1;
    }
    free(copy);
}

bool IsUnfinished(const CopyPair *pair) { return pair->status != 0; }

template <typename Visit>
void ForEachUnfinished(Visit visit)
{
    if (!RunVolumeContexts)
        return;
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &target = RunVolumeContexts[i];
        if (!target.letter)
            continue;
        for (int list = 0; list < kRunLetterCount; ++list)
            for (CopyPair *pair = target.pairLists[list]; pair; pair = pair->next)
                if (IsUnfinished(pair))
                    visit(RunVolumeContexts[list], target, pair);
    }
}

}  // namespace

void SetDriveAssigner(DriveAssigner assigner) { Assigner = assigner; }

void DeleteIncompleteTargets()
{
    ForEachUnfinished([](VolumeContext &, VolumeContext &target, CopyPair *pair) {
        if (!AsRunPair(pair)->placeholderMade || pair->targetNode->existsOnDisk)
            return;
        FileNode *root = nullptr;
        wchar_t *path = PathOnCurrentRoot(pair->targetNode, target, &root);
        if (!path)
            return;
        DeleteFileW(path);
        free(path);
    });
}

void ReplanFailedPairs()
{
    ForEachUnfinished([](VolumeContext &source, VolumeContext &target, CopyPair *pair) {
        FileNode *sourceRoot = nullptr;
        wchar_t *sourcePath = PathOnCurrentRoot(pair->sourceNode, source, &sourceRoot);
        if (!sourcePath)
            return;
        WIN32_FIND_DATAW data;
        FileNode *newSource = nullptr;
        if (FindPathEntry(sourcePath, &data) == 0)
            newSource = AddListedPath(sourceRoot, sourcePath + kDrivePartUnits, &data);
        free(sourcePath);
        if (!newSource)
            return;
        FileNode *targetRoot = nullptr;
        wchar_t *targetPath = PathOnCurrentRoot(pair->targetNode, target, &targetRoot);
        if (!targetPath)
            return;
        ListFoldersOnDisk(targetRoot, targetPath + kDrivePartUnits);
        AddPlannedPath(targetRoot, targetPath + kDrivePartUnits, newSource);
        free(targetPath);
    });
}

void CloseCopyRun()
{
    if (!RunVolumeContexts)
        return;
    // Trees of an earlier run whose result page has closed are gone already; free any left.
    FreeOldTrees();
    for (int i = 0; i < kDriveLetterCount; ++i)
        OldRoots[i] = CurrentRoots[i];
    ClearRootTable();
    EnableTreeTracking();
    if (Assigner)
        Assigner();
    if (PairsLeft() == 0)
        return;
    // The placeholders go after the new roots exist: the volume is found by bay and offset.
    DeleteIncompleteTargets();
    ReplanFailedPairs();
}
