/*
 * Builds and takes down the tables that a copy run shares through two globals, which
 * AllocRunTables sets together and FreeRunTables clears together. A handle field doubles as the
 * open or closed state, so records must be initialised before anything tries to close them.
 */
#include "app/engine/datapath/runrecords.h"

#include "disk/device/storageio.h"

#include <cstdlib>
#include <cstring>

BayDisk *RunBayDisks = nullptr;
VolumeContext *RunVolumeContexts = nullptr;

void CloseVolumeContext(VolumeContext *context)
{
    if (!context || context->volumeHandle == INVALID_HANDLE_VALUE)
        return;
    // Without the dismount the file-system driver could keep its cached allocation and
    // folder state from before the run and write it back over what the run wrote.
    DismountVolumeHandle(context->volumeHandle);
    CloseDeviceHandle(context->volumeHandle);
    // Makes a second close do nothing and lets LockBayVolumes lock the volume again.
    context->volumeHandle = INVALID_HANDLE_VALUE;
}

void InitVolumeContext(VolumeContext *context)
{
    if (!context)
        return;
    memset(context, 0, sizeof *context);
    // Zero is a valid bay and offset and not the closed mark of a handle, so these three need
    // their own values.
    context->bayIndex = -1;
    context->partitionOffset = -1;
    context->volumeHandle = INVALID_HANDLE_VALUE;
}

void InitBayDisk(BayDisk *disk)
{
    if (!disk)
        return;
    disk->diskNumber = -1;
    disk->diskHandle = INVALID_HANDLE_VALUE;
    disk->sectorSize = 0;
}

bool AllocRunTables()
{
    if (RunBayDisks && RunVolumeContexts)
        return true;
    // Both blocks are made before the globals change, so a failure leaves them as they were.
    auto *disks = static_cast<BayDisk *>(malloc(sizeof(BayDisk) * kRunBayCount));
    auto *contexts = static_cast<VolumeContext *>(malloc(sizeof(VolumeContext) * kRunLetterCount));
    if (!disks || !contexts) {
        free(disks);
        free(contexts);
        return false;
    }
    for (int i = 0; i < kRunBayCount; ++i)
        InitBayDisk(&disks[i]);
    for (int i = 0; i < kRunLetterCount; ++i)
        InitVolumeContext(&contexts[i]);
    // At most one table can exist at this point; it is released before its pointer is overwritten.
    FreeRunTables();
    RunBayDisks = disks;
    RunVolumeContexts = contexts;
    return true;
}

void FreeRunTables()
{
    if (RunVolumeContexts) {
        for (int i = 0; i < kRunLetterCount; ++i)
            CloseVolumeContext(&RunVolumeContexts[i]);
        free(RunVolumeContexts);
        RunVolumeContexts = nullptr;
    }
    if (RunBayDisks) {
        for (int i = 0; i < kRunBayCount; ++i)
            CloseDeviceHandle(RunBayDisks[i].diskHandle);
        free(RunBayDisks);
        RunBayDisks = nullptr;
    }
}

BayDisk *RunBayDisk(int bay)
{
    if (!RunBayDisks || bay < 0 || bay >= kRunBayCount)
        return nullptr;
    return &RunBayDisks[bay];
}

ByteRunList *NewByteRunList(uint32_t runCount)
{
    // Dividing avoids an overflow in the size below; with a 32-bit size_t the limit is 134217727
    // runs.
    if (runCount > (SIZE_MAX - sizeof(ByteRunList)) / sizeof(ByteRun))
        return nullptr;
    // Three runs take 24 + 3 * 32 = 120 bytes.
    size_t bytes = sizeof(ByteRunList) + size_t(runCount) * sizeof(ByteRun);
    auto *list = static_cast<ByteRunList *>(calloc(1, bytes));
    if (list)
        list->runCount = runCount;
    return list;
}

void FreeByteRunList(ByteRunList *list) { free(list); }
