// Records of a copy run: the pairs of files whose content is copied, the per-drive-letter
// volume contexts, the bays' disks opened for the run, and the byte runs of a file's data.
#pragma once
#include "foundation/errors.h"
#include <windows.h>

#include <cstdint>

struct FileNode;

// Error numbers used with these records.
constexpr DWORD kRunPending = kErrorCancelled;  // a pair not finished yet; also the cancel result

// One file whose content the run copies.
struct CopyPair {
    CopyPair *next;        // next pair of the same list
    FileNode *sourceNode;  // the node whose content is copied
    FileNode *targetNode;  // the planned file, or the existing file the plan replaces
    uint64_t bytesToCopy;  // source size rounded up to whole target clusters, in bytes
    uint64_t bytesDone;    // bytes copied so far
    int32_t status;        // 1223 pending, 0 finished, else the error of its failure
    int32_t state;         // the step that last worked on it (4 or 7); 0 before
};

constexpr int kRunLetterCount = 26;

// The run's state of one drive letter.
struct VolumeContext {
    uint8_t letter;                        // 'A' + index; 0 while not in use
    int32_t bayIndex;                      // bay slot of the volume's disk; -1 while not in use
    int64_t partitionOffset;               // byte offset of the volume on its disk; -1 unknown
    HANDLE volumeHandle;                   // opened and locked for the run; INVALID_HANDLE_VALUE closed
    uint8_t fsCode;                        // file-system code of the root (1, 6, 7, 0x0C)
    void *volumeData;                      // the writer's volume data; null
    uint32_t clusterSize;                  // bytes per cluster
    uint64_t clustersReleased;             // clusters of replaced target files
    uint64_t clustersNeeded;               // clusters the planned files need here
    CopyPair *pairLists[kRunLetterCount];  // pairs targeting this volume, by source letter
};

// Not in use: letter 0, bay -1, offset -1, invalid handle, no file system, no volume data,
// cluster size 0, counts 0, every list empty. A null context is ignored.
void InitVolumeContext(VolumeContext *context);
// Dismounts the volume on the context's locked handle, so the system reads the volume
// afresh from the disk at its next access, then closes the handle, which releases the
// lock. A closed handle or a null context is ignored.
void CloseVolumeContext(VolumeContext *context);

// A bay's disk opened for the run.
struct BayDisk {
    int32_t diskNumber;   // -1 while not in use
    HANDLE diskHandle;    // INVALID_HANDLE_VALUE while not in use
    uint32_t sectorSize;  // 0 until set
};

// Not in use: disk -1, invalid handle, sector size 0. A null entry is ignored.
void InitBayDisk(BayDisk *disk);

constexpr int kRunBayCount = 2;

// The run's tables: two bay disks and the 26 contexts, made together when a run is
// prepared. Null while there is no run.
extern BayDisk *RunBayDisks;
extern VolumeContext *RunVolumeContexts;

// Makes both tables (every entry initialised) when there are none; true when they exist
// afterwards, false when memory runs out (nothing is made then).
bool AllocRunTables();
// Closes every open volume handle and disk handle and frees both tables; nothing without
// tables. The pairs and the writers' volume data are not touched.
void FreeRunTables();
// The bay disk of a bay (0 or 1); null for another index or without tables.
BayDisk *RunBayDisk(int bay);

// Volume offset of a sparse run: it has no storage and reads as zeros.
constexpr uint64_t kSparseByteOffset = ~0ull;

// One run of a file's data, in bytes.
struct ByteRun {
    uint64_t length;        // bytes
    uint64_t volumeOffset;  // from the start of the volume; kSparseByteOffset for a sparse run
    uint64_t fileStart;     // file offset of the first byte
    uint64_t fileEnd;       // file offset behind the last byte
};

// One heap block: this header, then runCount runs, in file order and contiguous in file
// offsets. Free with FreeByteRunList.
struct ByteRunList {
    uint32_t runCount;
    uint32_t reserved;
    uint64_t totalBytes;  // sum of the run lengths
    uint64_t dataSize;    // bytes of data the runs hold

    ByteRun *runs() { return reinterpret_cast<ByteRun *>(this + 1); }
    const ByteRun *runs() const { return reinterpret_cast<const ByteRun *>(this + 1); }
};
static_assert(sizeof(ByteRunList) == 24, "runs follow a 24-byte header");
static_assert(sizeof(ByteRun) == 32, "a run is four 64-bit values");

// A zeroed list with room for runCount runs and runCount set; null when memory runs out or
// the size does not fit the address space.
ByteRunList *NewByteRunList(uint32_t runCount);
// Frees a list made by NewByteRunList; null is ignored.
void FreeByteRunList(ByteRunList *list);
