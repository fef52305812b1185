/*
 * Ties each bay index to a disk object in a table of two slots, filled by SetBaySlot and searched
 * by disk pointer. The slots only borrow their disks, so ReleaseDiskFromBays has to run before a
 * disk object is destroyed; otherwise a slot keeps a dangling pointer.
 */
#include "app/engine/dock/bayslots.h"

#include "disk/device/device.h"

BaySlot BaySlots[kBaySlotCount];

void ClearBaySlot(BaySlot &slot)
{
    slot.disk = nullptr;
    slot.diskNumber = -1;
    slot.bayCode = -1;
    slot.sectorSize = 0;
}

void SetBaySlot(int index, clDisk *disk, int bayCode)
{
    if (index < 0 || index >= kBaySlotCount)
        return;
    BaySlot &slot = BaySlots[index];
    if (!disk) {
        ClearBaySlot(slot);
        return;
    }
    slot.disk = disk;
    slot.bayCode = bayCode;
    slot.diskNumber = disk->GetDeviceNumber();
    slot.sectorSize = int32_t(disk->GetSectorSize());
}

int BayOfDisk(const clDisk *disk)
{
    if (!disk)
        return -1;
    for (int i = 0; i < kBaySlotCount; ++i)
        if (BaySlots[i].disk == disk)
            return i;
    return -1;
}

void ReleaseDiskFromBays(const clDisk *disk)
{
    if (!disk)
        return;
    // The loop goes on after a match, because nothing stops one disk from being in both slots.
    for (BaySlot &slot : BaySlots)
        if (slot.disk == disk)
            slot.disk = nullptr;
}
