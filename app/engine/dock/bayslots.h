// The two bays of the opened dock: which disk sits in which bay, and the dock's code for it.
#pragma once
#include <cstdint>

class clDisk;

struct BaySlot {
    clDisk *disk = nullptr;   // not owned; null when empty or when the disk was removed
    int32_t diskNumber = -1;  // device number of the disk when the slot was set
    int32_t bayCode = -1;     // the dock's code for this bay in set source / set target
    int32_t sectorSize = 0;   // sector size of the disk when the slot was set
};

constexpr int kBaySlotCount = 2;

// Index 0 is the dock's first bay, index 1 the second.
extern BaySlot BaySlots[kBaySlotCount];

// Fills slot `index` (0 or 1; any other index changes nothing) with the disk, its device
// number and sector size (asked of the disk now) and bayCode. A null disk empties the slot.
void SetBaySlot(int index, clDisk *disk, int bayCode);

// Empties a slot: no disk, disk number -1, bay code -1, sector size 0.
void ClearBaySlot(BaySlot &slot);

// Index of the first slot (0 tested first) holding this disk object; -1 when none holds it
// or the disk is null.
int BayOfDisk(const clDisk *disk);

// Drops the disk object from every slot holding it; the slot keeps its disk number, bay
// code and sector size. A null disk changes nothing.
void ReleaseDiskFromBays(const clDisk *disk);
