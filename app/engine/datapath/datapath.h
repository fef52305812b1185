// The data path of a copy run: metadata reads and writes on a locked volume, the boot
// sector, the bays' disks, the locking and release of the bays' volumes, and the data
// copies that move a file's content from the source volume to the target volume by the
// dock's sector copy, or by writing zeros for the holes of a sparse source.
//
// Error numbers are Windows errors: 0 success, 1 when data on the disk or the runs do not
// describe what is expected (other file system, short read, runs that do not cover a
// target run), 29 when a dock command fails, 87 for a context or offset that cannot be
// used, 1223 when the run was cancelled, 1450 without memory, else the error of the system
// call.
#pragma once
#include "foundation/errors.h"
#include "app/engine/datapath/runrecords.h"

#include <windows.h>

#include <cstdint>

constexpr uint32_t kVolumeIoPiece = 0x100000;  // metadata transfers and zero fill
constexpr uint32_t kDockCopyPiece = 0x800000;  // one dock copy command sequence
constexpr int kLockTries = 20;
constexpr DWORD kLockRetryDelayMs = 50;

// --- Cancel test ---

// Asked between lock tries and between dock copy pieces; true ends the work with 1223. It
// may run the message loop. Without one installed nothing is ever cancelled.
using CopyCancelTest = bool (*)();
// Installs the test (null removes it).
void SetCopyCancelTest(CopyCancelTest test);
// Runs the installed test; false without one.
bool CopyCancelRequested();

// --- Metadata I/O on the context's volumeHandle ---

// Reads count bytes at a volume byte offset in pieces of at most 1 MiB. 0, the first
// failing piece's read error, or 1 when a piece comes back short (the buffer then holds
// only what arrived). A null context or buffer with a count: 87.
DWORD VolumeRead(const VolumeContext *context, uint64_t offset, void *buffer, uint32_t count);
// Writes count bytes at a volume byte offset in pieces of at most 1 MiB. 0, the first
// failing piece's write error, or 1 when a piece is written short. Null arguments: 87.
DWORD VolumeWrite(const VolumeContext *context, uint64_t offset, const void *buffer, uint32_t count);

// The volume's first sector (the bay disk's sector size) in a heap buffer (caller frees
// with free()) when its file system is the context's fsCode. Else null with *error: 1 for
// another file system, 1450 without memory, the read error, or 87 for a context without a
// bay disk or with a bay sector size below 512 bytes or above 64 KiB. error may be null.
uint8_t *ReadVolumeBootSector(const VolumeContext *context, DWORD *error);

// --- Bay disks and volume locks ---

// The bay's run disk is open: an open entry at once; else the entry takes the bay slot's
// disk number and sector size and opens the slot disk's device path. False for a bay other
// than 0 or 1, without run tables, for an empty slot, or when the open fails.
bool OpenBayDisk(int bay);

// Sends WM_DEVICECHANGE (wParam: 0x8000 arrival or 0x8004 removal complete) with a volume
// record for the letter to the window of class "Progman" when there is one; nothing else.
void BroadcastVolumeChange(WPARAM change, uint8_t letter);

// Opens the letter's volume and locks it: up to 20 tries 50 ms apart. Each try runs the
// cancel test (1223), opens the volume (its open error ends it) and asks for the lock; a
// refusal closes the handle. On success *handle holds the open, locked volume and the
// result is 0; else *handle is INVALID_HANDLE_VALUE and the result is the error, after 20
// refusals the last refusal's error. A null handle: 87.
DWORD LockVolume(uint8_t letter, HANDLE *handle);

// For every context of the bay in letter order: removal broadcast, LockVolume (the handle
// becomes the context's volumeHandle), arrival broadcast (also after a failed lock); the
// first error ends it. Volumes locked before an error stay locked. A context that holds
// its lock already keeps it. 0 without run tables.
DWORD LockBayVolumes(int bay);

// CloseVolumeContext (run records) for every context of the bay.
void CloseBayVolumes(int bay);

// --- Data copies ---

// Copies count bytes from the source volume offset to the target volume offset through
// DockCopySectors in pieces of at most 8 MiB; before each piece the cancel test (1223).
// Each piece copied is added to pair->bytesDone. While merging, the pieces are queued (see
// BeginDockCopyMerging). 0, 29 when a dock command fails, 87 for
// null arguments or offsets beyond what a signed 64-bit disk offset can hold.
DWORD CopyByteRange(const VolumeContext *source, uint64_t sourceOffset, const VolumeContext *target,
                    uint64_t targetOffset, uint64_t count, CopyPair *pair);

// --- Merged dock copies ---

// While merging is on, CopyByteRange queues its pieces instead of sending them: a piece that
// continues the queued one on both sides (the same bays, the source and the target offsets
// following on) joins it, up to 8 MiB in all; any other piece first sends the queued one
// and runs the cancel test, and so does every VolumeRead and VolumeWrite (so the order of
// the writes on a volume stays). The bytes of a pair count in its bytesDone once the piece
// holding them was copied; when a sent piece fails, each pair it held gets its error.
void BeginDockCopyMerging();
// Sends the queued piece, if any. 0 or its dock error.
DWORD SendQueuedDockCopy();
// The first error of a sent piece that held bytes of the pair; 0 none.
DWORD QueuedDockCopyError(const CopyPair *pair);
// Sends the queued piece and ends merging; the errors are forgotten.
void EndDockCopyMerging();

// Writes count zero bytes at the target volume offset through the target's volumeHandle, in
// pieces of one zeroed buffer of at most 1 MiB; each piece written is added to
// pair->bytesDone. 0, the write error (1 for a short write), 1450 without memory, 87 for
// null arguments.
DWORD ZeroFillRange(const VolumeContext *target, uint64_t offset, uint64_t count, CopyPair *pair);

// Where the source-run lookup of one file stopped: the next lookup starts there. Start a
// file's copy with a zeroed cursor.
struct SourceRunCursor {
    uint32_t index = 0;
};

// Copies one target run from the source's byte runs: the first source run ending beyond
// the target run's file start, from the matching byte on, then the following runs, until
// the target run is complete or the source runs end (the rest is left as it is). With
// zeroFillSparse a sparse source run is written as zeros (ZeroFillRange); without it a
// sparse source run gives 1. 0, 1 when no source run covers the target run's start or a
// run is inconsistent (length not its file span), or the copy's error.
DWORD CopyRunFromSource(const VolumeContext *source, const VolumeContext *target, const ByteRun &targetRun,
                        const ByteRunList *sourceRuns, bool zeroFillSparse, CopyPair *pair,
                        SourceRunCursor *cursor);
// The FAT source form (no sparse runs) and the NTFS source form (sparse runs zero-filled).
DWORD CopyRunFromFatSource(const VolumeContext *source, const VolumeContext *target, const ByteRun &targetRun,
                           const ByteRunList *sourceRuns, CopyPair *pair, SourceRunCursor *cursor);
DWORD CopyRunFromNtfsSource(const VolumeContext *source, const VolumeContext *target,
                            const ByteRun &targetRun, const ByteRunList *sourceRuns, CopyPair *pair,
                            SourceRunCursor *cursor);

// Copies a file's data run by run over the target's byte runs in order; the first error is
// the result. sourceNtfs picks the NTFS source form; with targetNtfs a sparse target run is
// not copied, only its length is added to pair->bytesDone. A null target list copies
// nothing (0); a null source list with target runs gives 1. Null contexts or pair: 87.
DWORD CopyDataRuns(const VolumeContext *source, const VolumeContext *target, CopyPair *pair,
                   const ByteRunList *sourceRuns, const ByteRunList *targetRuns, bool sourceNtfs,
                   bool targetNtfs);

// The data copies of the four handler kinds: the source runs from the pair's source node by
// the byte-run reader of the source context's writer (volumewriters.h), the target runs from
// its target node by the target context's; then CopyDataRuns. A context without a writer or
// reader gives its node no runs.
DWORD CopyDataFatToFat(const VolumeContext *source, const VolumeContext *target, CopyPair *pair);
DWORD CopyDataNtfsToFat(const VolumeContext *source, const VolumeContext *target, CopyPair *pair);
DWORD CopyDataFatToNtfs(const VolumeContext *source, const VolumeContext *target, CopyPair *pair);
DWORD CopyDataNtfsToNtfs(const VolumeContext *source, const VolumeContext *target, CopyPair *pair);
