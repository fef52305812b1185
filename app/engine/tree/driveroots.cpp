// Drive roots of the bay disks: making, identifying, naming and removing them.
#include "app/engine/dock/bayslots.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/tree/filetreeinternal.h"
#include "disk/fs/bootsector.h"
#include "disk/device/device.h"
#include "disk/fs/ntfsgeometry.h"
#include "disk/device/storageio.h"
#include "foundation/paths.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Largest boot-sector read: a bay slot's sector size above this is not believed.
constexpr uint32_t kMaxBootSectorRead = 65536;

// Builds the value from single bytes, low byte first, so p needs no alignment: bytes 00 02 give
// 512.
uint16_t ReadU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// Returns null for a letter without a table index or when memory runs out. The new root is not
// entered in CurrentRoots; GetOrCreateDriveRoot does that.
FileNode *NewDriveRoot(wchar_t letter, int bayIndex)
{
    if (DriveLetterIndex(letter) < 0)
        return nullptr;
    auto *root = new (std::nothrow) DriveRootNode;
    if (!root)
        return nullptr;
    InitFileNode(root);
    root->name = static_cast<wchar_t *>(malloc(3 * sizeof(wchar_t)));
    if (!root->name) {
        delete root;
        return nullptr;
    }
    // Lower case is folded to upper case: 'e' (101) minus 32 gives 'E' (69).
    root->name[0] = static_cast<wchar_t>(letter >= L'a' ? letter - (L'a' - L'A') : letter);
    root->name[1] = L':';
    root->name[2] = 0;
    root->isFolder = 1;
    root->isRoot = 1;
    root->existsOnDisk = 1;
    root->volume.fsCode = kFsNone;
    root->volume.bayIndex = bayIndex;
    // -1 means the offset is unknown, since 0 could be a real offset.
    root->volume.partitionOffset = -1;
    root->volume.clusterSize = 0;
    return root;
}

// Both fields are reset first, so a null or short sector leaves kFsNone and cluster size 0 instead
// of an earlier result.
void IdentifyBootSector(RootVolumeInfo *volume, const uint8_t *sector, uint32_t length)
{
    volume->fsCode = kFsNone;
    volume->clusterSize = 0;
    if (!sector || length < 512)
        return;
    uint8_t code = RecognizeBootSector(sector);
    switch (code) {
    case kFsFat12:
    case kFsFat16:
    case kFsFat32:
        volume->fsCode = code;
        // Sectors per cluster times bytes per sector: 8 * 512 gives 4096.
        volume->clusterSize = static_cast<uint32_t>(sector[13]) * ReadU16(sector + 11);
        break;
    case kFsNtfs: {
        NtfsGeometry geometry;
        if (ReadNtfsGeometry(sector, geometry) == 0) {
            volume->fsCode = code;
            volume->clusterSize = geometry.clusterSize;
        } else {
            // A boot sector whose layout cannot be used is not offered for copying.
            volume->fsCode = kFsOther;
        }
        break;
    }
    default: volume->fsCode = code; break;
    }
}

// If the volume cannot be opened, the fields keep what they held before.
void IdentifyRootVolume(FileNode *root)
{
    RootVolumeInfo *volume = RootVolume(root);
    if (!volume || !root->name)
        return;
    HANDLE handle = OpenVolumeByLetter(static_cast<uint8_t>(root->name[0]));
    if (handle == INVALID_HANDLE_VALUE)
        return;
    // Stays 0 for a bay index out of range or a slot without a sector size; the boot sector is
    // then not read, but the partition offset is still queried.
    uint32_t sectorSize = 0;
    if (volume->bayIndex >= 0 && volume->bayIndex < kBaySlotCount &&
        BaySlots[volume->bayIndex].sectorSize > 0)
        sectorSize = static_cast<uint32_t>(BaySlots[volume->bayIndex].sectorSize);
    if (sectorSize && sectorSize <= kMaxBootSectorRead) {
        auto *sector = static_cast<uint8_t *>(malloc(sectorSize));
        uint32_t moved = 0;
        // Passes on the byte count actually read, so IdentifyBootSector rejects a read of under
        // 512 bytes.
        if (sector && ReadAt(handle, 0, sectorSize, sector, &moved) == 0)
            IdentifyBootSector(volume, sector, moved);
        free(sector);
    }
    uint64_t start = 0;
    // The offset is stored signed, so a start above INT64_MAX would turn negative; it is recorded
    // as unknown instead.
    if (GetPartitionExtent(handle, &start, nullptr) == 0 && start <= INT64_MAX)
        volume->partitionOffset = static_cast<int64_t>(start);
    else
        volume->partitionOffset = -1;
    CloseDeviceHandle(handle);
}

// The old display name is dropped before the lookup, so a failed lookup leaves null, not an
// outdated name.
void SetRootDisplayName(FileNode *root)
{
    if (!root || !root->name || !root->name[0])
        return;
    free(root->displayName);
    root->displayName = nullptr;
    wchar_t path[4] = {root->name[0], L':', L'\\', 0};
    SHFILEINFOW info;
    if (!ShellDisplayNameW(path, &info) || !info.szDisplayName[0])
        return;
    size_t len = wcsnlen(info.szDisplayName, MAX_PATH);
    root->displayName = static_cast<wchar_t *>(malloc((len + 1) * sizeof(wchar_t)));
    if (root->displayName) {
        memcpy(root->displayName, info.szDisplayName, len * sizeof(wchar_t));
        root->displayName[len] = 0;
    }
}

// An existing root is returned as it stands: bayIndex is ignored and the volume is not identified
// again.
FileNode *GetOrCreateDriveRoot(wchar_t letter, int bayIndex)
{
    int index = DriveLetterIndex(letter);
    if (index < 0)
        return nullptr;
    if (CurrentRoots[index])
        return CurrentRoots[index];
    FileNode *root = NewDriveRoot(letter, bayIndex);
    if (!root)
        return nullptr;
    IdentifyRootVolume(root);
    SetRootDisplayName(root);
    // Stored even when identification or the display name failed, as neither reports an error.
    CurrentRoots[index] = root;
    return root;
}

void AddBayDriveRoot(int bayIndex, clDrive *drive)
{
    if (!TreeTrackingEnabled() || !drive)
        return;
    FileNode *root = GetOrCreateDriveRoot(static_cast<wchar_t>(drive->letter), bayIndex);
    if (root)
        NotifyShowVolumeRoot(bayIndex, root);
}

void RemoveDriveRootByLetter(wchar_t letter)
{
    int index = DriveLetterIndex(letter);
    if (index < 0 || !CurrentRoots[index])
        return;
    FileNode *root = CurrentRoots[index];
    // Cleared before the notification and the deletions, so nothing they run can find the dying
    // root through the table.
    CurrentRoots[index] = nullptr;
    NotifyRemoveNodeView(nullptr, root);
    for (FileNode *child = root->firstChild; child;) {
        // Read first, because the child may be gone after DeleteSubtree.
        FileNode *next = child->next;
        DeleteSubtree(child);
        child = next;
    }
    // The root is out of the table: whatever might still hang below it goes with it.
    if (root->firstChild) {
        for (FileNode *child = root->firstChild; child;) {
            FileNode *next = child->next;
            FreeTreeNodes(child);
            child = next;
        }
        // The children were just freed, so RemoveDiskFolder must not find a pointer to them.
        root->firstChild = nullptr;
    }
    RemoveDiskFolder(root);
}

// While tree tracking is off this does nothing, and a root already in the table stays there.
void RemoveDriveRoot(clDrive *drive)
{
    if (!TreeTrackingEnabled() || !drive)
        return;
    RemoveDriveRootByLetter(static_cast<wchar_t>(drive->letter));
}
