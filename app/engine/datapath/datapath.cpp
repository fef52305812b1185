/*
 * Moves file content between volumes whose disks sit in dock bays, and opens, locks and releases
 * what the copy needs. CopyDataRuns walks the target's runs, CopyRunFromSource finds the matching
 * source bytes, and CopyByteRange turns volume offsets into disk offsets for DockCopySectors;
 * holes in the source become zeros written through VolumeWrite. While merging is on, neighbouring
 * pieces collect in the shared dockQueue, so a copy can return 0 before its bytes have moved. The
 * final outcome is known after SendQueuedDockCopy, from QueuedDockCopyError, and has to be asked
 * for before EndDockCopyMerging clears it. The queue and the cancel test are globals without a
 * lock, so calls must not overlap between threads.
 */
#include "app/engine/datapath/datapath.h"

#include "app/engine/datapath/volumewriters.h"
#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/dockcommands.h"
#include "disk/fs/bootsector.h"
#include "disk/device/device.h"
#include "disk/device/enumeration.h"
#include "disk/device/storageio.h"

#include <dbt.h>

#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

CopyCancelTest cancelTest = nullptr;

constexpr uint32_t kMinBootSectorSize = 512;
constexpr uint32_t kMaxBootSectorSize = 0x10000;

bool ContextInBay(const VolumeContext &c, int bay) { return c.letter != 0 && c.bayIndex == bay; }

// A disk offset partition + volume offset + count that stays a non-negative signed value.
bool DiskRangeFits(int64_t partitionOffset, uint64_t volumeOffset, uint64_t count)
{
    // A partition offset still at -1 (unknown) ends here; the cast below would turn it into a huge
    // unsigned number.
    if (partitionOffset < 0)
        return false;
    // Subtracting from the limit, rather than adding the three values, keeps the test itself from
    // wrapping. A volumeOffset equal to room passes only with a count of 0.
    uint64_t room = uint64_t(INT64_MAX) - uint64_t(partitionOffset);
    return volumeOffset <= room && count <= room - volumeOffset;
}

// The runs that the context's writer keeps for the node; null without writer, reader or node.
const ByteRunList *NodeRuns(const VolumeContext *context, const FileNode *node)
{
    const CopyVolumeWriter *writer = ContextWriter(context);
    return writer && writer->nodeByteRuns && node ? writer->nodeByteRuns(node) : nullptr;
}

// The dock copy piece that merging holds back, and what it holds of which pair.
struct QueuedPortion {
    // Written through when the piece is sent, so the pair must stay allocated until then.
    CopyPair *pair;
    uint32_t bytes;
};
// Holds at most one piece. While queued is true the portions add up to length; while it is false
// there are none.
struct DockCopyQueue {
    bool merging = false;
    bool queued = false;
    int sourceBay = -1, targetBay = -1;
    int64_t sourceStart = 0, targetStart = 0;
    uint32_t length = 0;
    std::vector<QueuedPortion> portions;
    // Keyed by the pair's address and kept across sent pieces until EndDockCopyMerging.
    std::unordered_map<const CopyPair *, DWORD> errors;
};
DockCopyQueue dockQueue;

void AddPortion(CopyPair *pair, uint32_t bytes)
{
    // Comparing with the last portion is enough for a file's consecutive pieces: 4096 and 4096
    // bytes of one pair, then 8192 of another, give two portions of 8192. A pair that comes back
    // later gets a further portion, and its sum stays right.
    if (!dockQueue.portions.empty() && dockQueue.portions.back().pair == pair)
        dockQueue.portions.back().bytes += bytes;
    else
        dockQueue.portions.push_back({pair, bytes});
}

}  // namespace

void BeginDockCopyMerging()
{
    // Flushes and forgets what an earlier merging phase left, so its errors are not taken for
    // those of the new one.
    EndDockCopyMerging();
    dockQueue.merging = true;
}

DWORD SendQueuedDockCopy()
{
    if (!dockQueue.queued)
        return 0;
    // Cleared before the command goes out, so a piece that fails is not sent again by the next
    // flush.
    dockQueue.queued = false;
    DWORD error = DockCopySectors(dockQueue.sourceBay, dockQueue.sourceStart, dockQueue.targetBay,
                                  dockQueue.targetStart, dockQueue.length);
    // A piece counts as a whole: if 3 MiB of one pair and 5 MiB of another fail together, neither
    // is credited and both get the error. emplace leaves an existing entry alone, which keeps each
    // pair's first error.
    for (const QueuedPortion &p : dockQueue.portions) {
        if (!error)
            p.pair->bytesDone += p.bytes;
        else
            dockQueue.errors.emplace(p.pair, error);
    }
    dockQueue.portions.clear();
    return error;
}

DWORD QueuedDockCopyError(const CopyPair *pair)
{
    // Bytes still waiting in the queue are not reflected here; 0 is final only after the queue was
    // sent.
    auto it = dockQueue.errors.find(pair);
    return it == dockQueue.errors.end() ? 0 : it->second;
}

void EndDockCopyMerging()
{
    // The flush can still record errors, and the clear below drops them along with its result.
    SendQueuedDockCopy();
    dockQueue.merging = false;
    dockQueue.errors.clear();
}

void SetCopyCancelTest(CopyCancelTest test) { cancelTest = test; }

bool CopyCancelRequested() { return cancelTest && cancelTest(); }

DWORD VolumeRead(const VolumeContext *context, uint64_t offset, void *buffer, uint32_t count)
{
    // A failure of the flushed piece does not fail this read; it stays on record for the pairs it
    // held.
    SendQueuedDockCopy();  // the volume's writes stay in order
    if (!context || (!buffer && count))
        return kErrorBadParameter;
    auto *bytes = static_cast<uint8_t *>(buffer);
    for (uint32_t done = 0; done < count;) {
        // A count of 0x280000 moves as 0x100000, 0x100000 and 0x80000.
        uint32_t piece = count - done < kVolumeIoPiece ? count - done : kVolumeIoPiece;
        uint32_t moved = 0;
        DWORD error = ReadAt(context->volumeHandle, offset + done, piece, bytes + done, &moved);
        if (error)
            return error;
        // A short read that reports no error would otherwise pass as success with part of the
        // buffer unset.
        if (moved != piece)
            return kErrorInconsistent;
        done += piece;
    }
    return 0;
}

DWORD VolumeWrite(const VolumeContext *context, uint64_t offset, const void *buffer, uint32_t count)
{
    // A queued piece that covers the same sectors would, if sent later, overwrite the newer bytes
    // written here.
    SendQueuedDockCopy();  // the volume's writes stay in order
    if (!context || (!buffer && count))
        return kErrorBadParameter;
    auto *bytes = static_cast<const uint8_t *>(buffer);
    for (uint32_t done = 0; done < count;) {
        uint32_t piece = count - done < kVolumeIoPiece ? count - done : kVolumeIoPiece;
        uint32_t moved = 0;
        DWORD error = WriteAt(context->volumeHandle, offset + done, piece, bytes + done, &moved);
        if (error)
            return error;
        if (moved != piece)
            return kErrorInconsistent;
        done += piece;
    }
    return 0;
}

uint8_t *ReadVolumeBootSector(const VolumeContext *context, DWORD *error)
{
    DWORD local = 0;
    // Saves a null test at each exit. A caller's variable is also set on success, to 0.
    DWORD &result = error ? *error : local;
    const BayDisk *disk = context ? RunBayDisk(context->bayIndex) : nullptr;
    // RecognizeBootSector gets no length, so the buffer must hold at least 512 bytes. The lower
    // bound also refuses a sector size of 0, which the entry has until OpenBayDisk fills it in.
    if (!disk || disk->sectorSize < kMinBootSectorSize || disk->sectorSize > kMaxBootSectorSize) {
        result = kErrorBadParameter;
        return nullptr;
    }
    auto *sector = static_cast<uint8_t *>(malloc(disk->sectorSize));
    if (!sector) {
        result = kErrorNoMemory;
        return nullptr;
    }
    result = VolumeRead(context, 0, sector, disk->sectorSize);
    // The buffer comes from malloc with undefined content, so it is examined only after a complete
    // read.
    if (result == 0 && RecognizeBootSector(sector) != context->fsCode)
        result = kErrorInconsistent;
    if (result) {
        free(sector);
        return nullptr;
    }
    return sector;
}

bool OpenBayDisk(int bay)
{
    // The null test also bounds the BaySlots index used below.
    BayDisk *entry = RunBayDisk(bay);
    if (!entry)
        return false;
    // An open entry keeps its disk number and sector size even if the slot has changed since.
    if (entry->diskHandle != INVALID_HANDLE_VALUE)
        return true;
    const BaySlot &slot = BaySlots[bay];
    // Both values are stored before the open, so they remain in the entry when this returns false.
    // A negative slot size becomes 0 instead of a huge unsigned one.
    entry->diskNumber = slot.diskNumber;
    entry->sectorSize = slot.sectorSize > 0 ? uint32_t(slot.sectorSize) : 0;
    if (!slot.disk)
        return false;
    entry->diskHandle = OpenDeviceByName(slot.disk->GetDevicePath());
    return entry->diskHandle != INVALID_HANDLE_VALUE;
}

void BroadcastVolumeChange(WPARAM change, uint8_t letter)
{
    HWND shell = FindWindowA("Progman", nullptr);
    if (!shell)
        return;
    DEV_BROADCAST_VOLUME volume = {};
    // Four DWORDs and a WORD make 18 bytes, padded to 20.
    volume.dbcv_size = 20;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_reserved = 0;
    // In dbcv_unitmask bit 0 stands for A, so C is the value 4.
    volume.dbcv_unitmask = AddLetterToUnitMask(0, letter);
    volume.dbcv_flags = 0;
    // SendMessageA returns only after the window has handled the message, so the record may live
    // on the stack.
    SendMessageA(shell, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(&volume));
}

DWORD LockVolume(uint8_t letter, HANDLE *handle)
{
    if (!handle)
        return kErrorBadParameter;
    *handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 1; attempt <= kLockTries; ++attempt) {
        // Tested while no handle is open, so a cancel has nothing to close.
        if (CopyCancelRequested())
            return kErrorCancelled;
        HANDLE volume = OpenVolumeByLetter(letter);
        // The error must be fetched directly after the failed open, before another system call
        // replaces it.
        if (volume == INVALID_HANDLE_VALUE)
            return LastErrorOrNotFound();
        error = LockVolumeHandle(volume);
        if (!error) {
            *handle = volume;
            return 0;
        }
        CloseDeviceHandle(volume);
        // No wait follows the last try: 20 refusals cost 19 waits, 950 ms in all.
        if (attempt < kLockTries)
            Sleep(kLockRetryDelayMs);
    }
    return error;
}

DWORD LockBayVolumes(int bay)
{
    if (!RunVolumeContexts)
        return 0;
    for (int i = 0; i < kRunLetterCount; ++i) {
        VolumeContext &c = RunVolumeContexts[i];
        // Skipping contexts that already hold a handle lets a call repeated after an error go on
        // with the rest.
        if (!ContextInBay(c, bay) || c.volumeHandle != INVALID_HANDLE_VALUE)
            continue;
        // The shell hears that the drive is gone before the lock is tried, since files it holds
        // open there can make the lock fail. The arrival notice follows even a failed lock, so the
        // letter does not stay missing in the shell.
        BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, c.letter);
        DWORD error = LockVolume(c.letter, &c.volumeHandle);
        BroadcastVolumeChange(DBT_DEVICEARRIVAL, c.letter);
        // The handles locked so far stay in their contexts; CloseBayVolumes releases them.
        if (error)
            return error;
    }
    return 0;
}

void CloseBayVolumes(int bay)
{
    // Sends no queued dock piece; while merging, that has to happen first, with the locks still
    // held.
    if (!RunVolumeContexts)
        return;
    for (int i = 0; i < kRunLetterCount; ++i)
        if (ContextInBay(RunVolumeContexts[i], bay))
            CloseVolumeContext(&RunVolumeContexts[i]);
}

DWORD CopyByteRange(const VolumeContext *source, uint64_t sourceOffset, const VolumeContext *target,
                    uint64_t targetOffset, uint64_t count, CopyPair *pair)
{
    if (!source || !target || !pair)
        return kErrorBadParameter;
    // The whole range is checked once, so none of the offset additions below can overflow.
    if (!DiskRangeFits(source->partitionOffset, sourceOffset, count) ||
        !DiskRangeFits(target->partitionOffset, targetOffset, count))
        return kErrorBadParameter;
    // Dock copies address the disk, not the volume: a partition at 1048576 and a volume offset of
    // 4096 give 1052672.
    const int64_t sourceStart = source->partitionOffset + int64_t(sourceOffset);
    const int64_t targetStart = target->partitionOffset + int64_t(targetOffset);
    if (dockQueue.merging) {
        DockCopyQueue &q = dockQueue;
        for (uint64_t done = 0; done < count;) {
            const uint64_t left = count - done;
            // A piece joins only if it continues the queued one on both disks and there is room.
            // With 6 MiB queued and 5 MiB following on, 2 MiB join; the next pass finds the piece
            // full, sends it and queues the remaining 3 MiB as a new one.
            if (q.queued && q.sourceBay == source->bayIndex && q.targetBay == target->bayIndex &&
                q.sourceStart + int64_t(q.length) == sourceStart + int64_t(done) &&
                q.targetStart + int64_t(q.length) == targetStart + int64_t(done) &&
                q.length < kDockCopyPiece) {
                const uint32_t n =
                    left < kDockCopyPiece - q.length ? uint32_t(left) : kDockCopyPiece - q.length;
                q.length += n;
                AddPortion(pair, n);
                done += n;
                continue;
            }
            // Sent before the cancel test, so a cancel leaves nothing queued and what was copied
            // is counted. An error of this piece goes to the pairs it held and does not stop the
            // current copy.
            SendQueuedDockCopy();
            if (CopyCancelRequested())
                return kErrorCancelled;
            const uint32_t n = left < kDockCopyPiece ? uint32_t(left) : kDockCopyPiece;
            q.queued = true;
            q.sourceBay = source->bayIndex;
            q.targetBay = target->bayIndex;
            q.sourceStart = sourceStart + int64_t(done);
            q.targetStart = targetStart + int64_t(done);
            q.length = n;
            AddPortion(pair, n);
            done += n;
        }
        // The tail is still queued here, open for the next file's bytes to join.
        return 0;
    }
    // With merging off the queue is empty, because EndDockCopyMerging flushes before it clears the
    // flag; no older piece can be overtaken here.
    for (uint64_t done = 0; done < count;) {
        if (CopyCancelRequested())
            return kErrorCancelled;
        uint32_t piece = count - done < kDockCopyPiece ? uint32_t(count - done) : kDockCopyPiece;
        DWORD error = DockCopySectors(source->bayIndex, sourceStart + int64_t(done), target->bayIndex,
                                      targetStart + int64_t(done), piece);
        if (error)
            return error;
        // Counted per piece, so after an error or a cancel bytesDone still tells how much was
        // copied.
        pair->bytesDone += piece;
        done += piece;
    }
    return 0;
}

DWORD ZeroFillRange(const VolumeContext *target, uint64_t offset, uint64_t count, CopyPair *pair)
{
    if (!target || !pair)
        return kErrorBadParameter;
    // calloc may return null for a size of 0, which would look like a lack of memory.
    if (count == 0)
        return 0;
    // One zeroed buffer serves every piece; its size stays within kVolumeIoPiece, so each
    // VolumeWrite below is a single transfer.
    uint32_t size = count < kVolumeIoPiece ? uint32_t(count) : kVolumeIoPiece;
    void *zeros = calloc(1, size);
    if (!zeros)
        return kErrorNoMemory;
    DWORD error = 0;
    for (uint64_t done = 0; done < count;) {
        uint32_t piece = count - done < size ? uint32_t(count - done) : size;
        error = VolumeWrite(target, offset + done, zeros, piece);
        // Leaves the loop rather than the function, so the buffer is freed.
        if (error)
            break;
        pair->bytesDone += piece;
        done += piece;
    }
    free(zeros);
    return error;
}

DWORD CopyRunFromSource(const VolumeContext *source, const VolumeContext *target, const ByteRun &targetRun,
                        const ByteRunList *sourceRuns, bool zeroFillSparse, CopyPair *pair,
                        SourceRunCursor *cursor)
{
    if (!source || !target || !pair)
        return kErrorBadParameter;
    if (!sourceRuns)
        return kErrorInconsistent;
    const ByteRun *runs = sourceRuns->runs();
    const uint32_t count = sourceRuns->runCount;
    // Without a caller's cursor the search starts at run 0 on each call: the same result, but
    // slower on long lists.
    SourceRunCursor local;
    SourceRunCursor &at = cursor ? *cursor : local;
    // Target runs come in file order, so the run found for an earlier target run is never
    // behind the one wanted now; a cursor past the start (a list walked backwards) restarts.
    if (at.index >= count || runs[at.index].fileStart > targetRun.fileStart)
        at.index = 0;
    uint32_t i = at.index;
    // fileEnd is exclusive: for a target start of 8192 the source run 0 to 8192 is passed over and
    // the one from 8192 to 12288 is taken.
    while (i < count && runs[i].fileEnd <= targetRun.fileStart)
        ++i;
    if (i == count || runs[i].fileStart > targetRun.fileStart)
        return kErrorInconsistent;
    at.index = i;
    // A target start of 12288 inside a source run from 4096 to 20480 gives a skip of 8192 and
    // leaves 8192 bytes to take from that run.
    uint64_t skip = targetRun.fileStart - runs[i].fileStart;
    uint64_t done = 0;
    for (;;) {
        const ByteRun &run = runs[i];
        // Keeps run.length - skip below from wrapping. That the next run starts where this one
        // ends is the list's own rule and is not tested here.
        if (run.fileEnd < run.fileStart || run.fileEnd - run.fileStart != run.length || skip > run.length)
            return kErrorInconsistent;
        uint64_t want = targetRun.length - done;
        uint64_t have = run.length - skip;
        uint64_t n = want < have ? want : have;
        DWORD error;
        // Must be tested before the offset is used: the sparse mark is the largest 64-bit value,
        // and adding skip to it would wrap to a small, plausible offset.
        if (run.volumeOffset == kSparseByteOffset) {
            if (!zeroFillSparse)
                return kErrorInconsistent;
            error = ZeroFillRange(target, targetRun.volumeOffset + done, n, pair);
        } else {
            error = CopyByteRange(source, run.volumeOffset + skip, target, targetRun.volumeOffset + done, n,
                                  pair);
        }
        if (error)
            return error;
        done += n;
        // The cursor stays on the last run used, not the one after it, because the next target run
        // may begin inside it.
        at.index = i;
        // A target run rounded up to whole clusters can reach past the source's last run: 4096
        // source bytes for a target run of 32768 end here with 0 after 4096.
        if (done >= targetRun.length || i + 1 == count)
            return 0;
        ++i;
        skip = 0;
    }
}

DWORD CopyRunFromFatSource(const VolumeContext *source, const VolumeContext *target, const ByteRun &targetRun,
                           const ByteRunList *sourceRuns, CopyPair *pair, SourceRunCursor *cursor)
{
    return CopyRunFromSource(source, target, targetRun, sourceRuns, false, pair, cursor);
}

DWORD CopyRunFromNtfsSource(const VolumeContext *source, const VolumeContext *target,
                            const ByteRun &targetRun, const ByteRunList *sourceRuns, CopyPair *pair,
                            SourceRunCursor *cursor)
{
    return CopyRunFromSource(source, target, targetRun, sourceRuns, true, pair, cursor);
}

DWORD CopyDataRuns(const VolumeContext *source, const VolumeContext *target, CopyPair *pair,
                   const ByteRunList *sourceRuns, const ByteRunList *targetRuns, bool sourceNtfs,
                   bool targetNtfs)
{
    if (!source || !target || !pair)
        return kErrorBadParameter;
    if (!targetRuns)
        return 0;
    // One cursor for the whole file, so both lists are walked forward once instead of being
    // searched again for each target run.
    SourceRunCursor cursor;
    const ByteRun *runs = targetRuns->runs();
    for (uint32_t i = 0; i < targetRuns->runCount; ++i) {
        // A hole in the target has no clusters to write, but its length counts, so the progress
        // covers the whole file.
        if (targetNtfs && runs[i].volumeOffset == kSparseByteOffset) {
            pair->bytesDone += runs[i].length;
            continue;
        }
        DWORD error = CopyRunFromSource(source, target, runs[i], sourceRuns, sourceNtfs, pair, &cursor);
        if (error)
            return error;
    }
    return 0;
}

namespace {

DWORD CopyDataOf(const VolumeContext *source, const VolumeContext *target, CopyPair *pair, bool sourceNtfs,
                 bool targetNtfs)
{
    if (!source || !target || !pair)
        return kErrorBadParameter;
    // Both lists are borrowed from the writers; nothing here frees them.
    const ByteRunList *sourceRuns = NodeRuns(source, pair->sourceNode);
    const ByteRunList *targetRuns = NodeRuns(target, pair->targetNode);
    return CopyDataRuns(source, target, pair, sourceRuns, targetRuns, sourceNtfs, targetNtfs);
}

}  // namespace

DWORD CopyDataFatToFat(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    return CopyDataOf(source, target, pair, false, false);
}

DWORD CopyDataNtfsToFat(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    // No target run is skipped in this form; holes in the source are written out as zeros.
    return CopyDataOf(source, target, pair, true, false);
}

DWORD CopyDataFatToNtfs(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    // A sparse source run is refused with an error here, while a sparse target run is still
    // skipped.
    return CopyDataOf(source, target, pair, false, true);
}

DWORD CopyDataNtfsToNtfs(const VolumeContext *source, const VolumeContext *target, CopyPair *pair)
{
    return CopyDataOf(source, target, pair, true, true);
}
