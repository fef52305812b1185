// The copy run: carries out the copy plan of the file trees in fixed steps. The system
// creates the planned folders, copies small, compressed and encrypted files and creates
// every other planned file as an empty placeholder; then the run checks the free space,
// locks both bays' volumes, loads their metadata through the volume writers, finds every
// source and target, lets each pair's writer allocate and the dock copy the data, writes
// the metadata back and unlocks. Also the end of a run (unfinished placeholders deleted,
// their pairs planned again) and the totals the progress and result pages read.
//
// Error numbers are Windows errors: 2 a root missing, 50 an unsupported volume or pair,
// 80 a placeholder whose name appeared on the disk, 112 too little free space, 1223
// cancelled, 1450 no memory or no path, else the error of the system call or the writer.
#pragma once
#include "app/engine/datapath/runrecords.h"
#include "app/engine/datapath/volumewriters.h"

#include <windows.h>

#include <cstdint>

struct FileNode;

// --- Handlers and volume writers ---

// Copies one pair's data and metadata from the source volume to the target volume. 0 or an
// error number.
using CopyHandler = DWORD (*)(VolumeContext *source, VolumeContext *target, CopyPair *pair);

// The handler for a pair of file-system codes (source, target): FAT (1, 6, 0x0C) or NTFS
// (7) on each side; null for any other pair or when that writer has no handler.
CopyHandler FindCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode);
// The same in steps, for a batch of pairs onto one volume: prepare each pair (nothing
// written; *work set on success), commit the prepared ones together (their metadata written
// in the safe order; on failure all of them are as before and the error is the result),
// copy each committed pair's data, undo a committed pair whose data was never started, and
// finish each (the data copy's result given; frees the work).
struct BatchCopyHandler {
    DWORD (*prepare)(VolumeContext *source, VolumeContext *target, CopyPair *pair, void **work);
    DWORD (*commit)(VolumeContext *target, void *const *works, size_t count);
    DWORD (*copyData)(void *work);
    DWORD (*undo)(void *work);
    void (*finish)(void *work, DWORD result);
};
// The batch handler for a pair of file-system codes: an NTFS target; null for any other
// pair, and while a test handler is installed.
const BatchCopyHandler *FindBatchCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode);
// A batch holds at most this many pairs and starts no new pair beyond this many bytes.
constexpr size_t kCopyBatchPairs = 64;
constexpr uint64_t kCopyBatchBytes = 64ull << 20;

// FindCopyHandler as a yes/no answer (the file tree's drop test).
bool HasCopyHandler(uint8_t sourceFsCode, uint8_t targetFsCode);

// The writers' per-volume operations (CopyVolumeWriter, FindVolumeWriter) are in
// volumewriters.h.

// For tests: every file-system code 1, 6, 7 and 0x0C uses this writer and handler (null
// restores the real ones).
void SetCopyRunWritersForTest(const CopyVolumeWriter *writer, CopyHandler handler);

// --- Seams ---

// How free space is asked (GetDiskFreeSpaceExA's signature); null restores the device table's.
using FreeSpaceQuery = BOOL(WINAPI *)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
void SetFreeSpaceQuery(FreeSpaceQuery query);

// Builds new roots for the drives of both bays after a run (the device watch installs its
// drive assignment). Without one the end of a run builds none.
using DriveAssigner = void (*)();
void SetDriveAssigner(DriveAssigner assigner);

// --- The run ---

// Keeps the system and display awake during a run (continuous, away mode, display and
// system required) / lets them sleep again (continuous only).
void BeginKeepAwake();
void EndKeepAwake();

// Runs every step in order; the first step that returns false ends the run. True when every
// step ran; false when a step failed (the error is in the copy status), was cancelled, or
// nothing was left for the dock. While it runs, the data path's cancel test is
// IsCopyCancelled, so the lock tries and every dock copy piece let the message loop run and
// stop with 1223 once Cancel was requested; afterwards no cancel test is installed.
bool RunFastCopy();

// Run counters (reset by Prepare).
uint64_t PairsCreated();
uint64_t PairsCopiedBySystem();
uint64_t PairsCopiedByDock();
// Pairs created minus pairs copied by the system or the dock.
uint64_t PairsLeft();
// Folders on the list of folders to create.
uint64_t FoldersToCreate();

// The steps, for the run and its tests. Each returns false when the run must stop (with
// the copy status's error set when it failed).
bool PrepareCopyPlan();
bool CreateTargetFolders();
bool CreateTargetFiles(uint64_t threshold);
bool CheckFreeSpace();
bool EnterDockCopyMode();
bool LoadFileSystems();
bool SearchFiles();
bool CopyFiles();
void UpdateFileSystems();
void LeaveDockCopyMode();

// Makes a pair for a planned (or replaced) target file and enters it in the target
// volume's context. 0; 2 without a source or a root; 50 for a volume that cannot be used
// (unknown partition offset, no cluster size); 1450 without memory or when the bay disk
// cannot be opened.
DWORD AddCopyPair(FileNode *target);
// Makes the context of a drive letter (0..25) ready from its current root: 0 at once when in
// use; 50 for a root whose partition offset is unknown (-1) or whose bay is not 0 or 1;
// 1450 without run tables, without a current root, or when the bay's disk cannot be opened.
DWORD PrepareVolumeContext(int letterIndex);

// Creates one target file: the system copy for a compressed or encrypted source or one of
// at most threshold bytes, else an empty placeholder unless the target is on disk. 0 or the
// error (80 when the placeholder's name exists already; 1450 without a path).
DWORD CreateTargetFile(CopyPair *pair, uint64_t threshold);
// The system copy of a pair's source onto the target path (replacing it); when it fails, a
// second copy that reads the source with backup semantics. 0 or the error.
DWORD CopyWithSystem(CopyPair *pair, const wchar_t *targetPath);
// Copies source to target reading the source with backup semantics (the backup privilege,
// when the process holds it enabled, passes the source's access list), then the times and
// attributes. 0, 38 for a short read, 112 for a short write, 1450 without memory, else the
// open, read or write error. A partly written target is left in place.
DWORD CopyFileWithBackupW(const wchar_t *source, const wchar_t *target);
// The free space of one context's volume against its need: 0 when it needs no byte or more
// bytes are free than it needs; 112 when the free bytes are not above the need; the
// query's error when it fails. A failure is recorded as a free-space event.
DWORD CheckVolumeSpace(VolumeContext *context);

// --- Totals for the pages ---

struct CopyByteTotals {
    uint64_t bytesToCopy;
    uint64_t bytesDone;
    uint64_t bytesDoneForChart;  // always equal to bytesDone
};
// Over every context in use and every pair: bytesToCopy of each; a finished pair adds its
// bytesToCopy to the done bytes, an unfinished one its bytesDone when its state is `state`.
void GetCopyByteTotals(CopyByteTotals *totals, int32_t state);

struct CopyPairTotals {
    uint64_t pairCount;
    uint64_t bytesToCopy;
    uint64_t finishedPairs;
    uint64_t finishedBytes;
};
// Over every context in use and every pair; finished means status 0.
void GetCopyPairTotals(CopyPairTotals *totals);

// --- End of a run ---

// After the progress page showed the end: the current trees move to the old root table;
// tracking goes on and new roots are built; when pairs are left unfinished, the placeholders
// this run made for them are deleted on the volume found again by bay and partition offset,
// and the pairs are planned again in the new trees. Nothing without run tables.
void CloseCopyRun();
// Deletes the placeholders that this run created for unfinished pairs, on the current root
// with the context's bay and partition offset (letters may have changed); errors ignored.
void DeleteIncompleteTargets();
// Plans every unfinished pair again in the current trees, by bay and partition offset;
// a pair whose source is gone or whose roots cannot be found is dropped.
void ReplanFailedPairs();
// Frees the folders list, every pair, the contexts (closing their volume handles) and the
// bay disks (closing their handles).
void ReleaseCopyRun();
