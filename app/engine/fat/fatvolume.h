// FAT12/16/32 volumes in a copy run: the volume's geometry and FAT held in memory, the
// planned files found in their directories, target chains resized for their sources, the
// target entries rewritten, and the changed FAT sectors, directories and FSInfo written back.
//
// Nothing here creates or deletes directory entries: the entries of every target exist
// before the run, and only their first cluster, size, attributes and times change.
//
// Error numbers: 0 success, 1 for data on the disk that does not describe a usable volume
// (boot sector, broken or cross-linked chain, a chain that does not match its size), 2 for a
// node not found in its folder, 50 for an unsupported volume or source, 112 when there is no
// room, 1450 without memory, else the error of the volume read or write.
#pragma once
#include "foundation/errors.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"
#include "disk/fs/allocbitmap.h"
#include "disk/fs/fatgeometry.h"
#include "disk/fs/fattable.h"

#include <windows.h>

#include <cstdint>

constexpr uint64_t kFatUnsetRef = ~0ull;

// The FAT data of a VolumeContext (its volumeData).
struct FatVolumeData {
    uint8_t *bootSector;  // the first sector as read at load (owned)
    uint32_t bootSectorSize;
    FatGeometry geometry;      // checked at load
    uint32_t clusterSize;      // bytes per cluster
    uint32_t fatSize;          // bytes of one FAT: bytes per sector x sectors per FAT
    uint64_t fat1Offset;       // first FAT, from the volume start
    uint32_t fatCount;         // FAT copies, each at fat1Offset + i x fatSize
    uint64_t rootOffset;       // FAT12/16 fixed root directory
    uint32_t rootBytes;        // its entries x 32
    uint32_t rootRegionBytes;  // the whole sectors that hold it
    uint64_t cluster2Offset;   // the data area
    uint32_t entryCount;       // valid clusters are 2 .. entryCount - 1
    uint8_t *fat;              // the first FAT, fatSize bytes (owned)
    uint8_t *dirtySectors;     // bit per FAT sector: entries of a changed chain lie there
    uint8_t *predecessors;     // per cluster: FAT entries and matched directory entries
                               // pointing at it (saturating at 255)
    FreeExtentIndex *freeIndex;
    FatTable table;      // over fat, with freeIndex
    bool fatDirty;       // a chain changed
    bool fatUnwritten;   // some dirty sectors are not written yet
    DWORD failedUpdate;  // error of a failed FAT or directory write whose FAT sectors
                         // were put back; no later write of the volume is made
};

enum class FatNodeKind : uint32_t { Folder = 0x46444952, File = 0x46494C45 };

// A folder's fsData: its directory bytes and where they lie.
struct FatDirData {
    FatNodeKind kind;     // Folder
    ByteRunList *runs;    // null for the FAT12/16 fixed root
    uint32_t length;      // directory bytes (entries x 32 for the fixed root)
    uint32_t bufferSize;  // bytes held (whole sectors for the fixed root)
    uint8_t *bytes;       // owned
    bool dirty;
};

// A file's fsData: its byte runs (null without clusters).
struct FatFileData {
    FatNodeKind kind;  // File
    ByteRunList *runs;
    uint32_t clusters;  // clusters of its chain
};

// The FatVolumeData of a context; null when there is none.
FatVolumeData *GetFatVolumeData(const VolumeContext *volume);
// The byte runs a FAT node's fsData holds (a file's or a folder's); null when none.
const ByteRunList *FatNodeByteRuns(const FileNode *node);

// Reads the boot sector (the bay's sector size) and checks it: the file system must be the
// context's fsCode, the parameter block must describe a usable volume, its bytes per sector
// must equal the bay's sector size, the cluster size must match the context's (taken when 0)
// and a FAT32 volume must mirror its FATs. Then reads the first FAT and indexes its free
// clusters. 0; 1 for a boot sector that does not fit; 50 for a FAT32 volume without
// mirroring; 1450; the read error.
// A context that already has volume data gives 0 at once.
DWORD LoadFatVolume(VolumeContext *volume);
DWORD LoadFatVolume12(VolumeContext *volume);
DWORD LoadFatVolume16(VolumeContext *volume);
DWORD LoadFatVolume32(VolumeContext *volume);

// Reads a folder's directory (the fixed root region, or its chain; a FAT32 root takes the
// boot sector's root cluster) and matches its entries to the folder's children by name (a
// folder only to a directory entry, a file only to a file entry): a matched child gets its
// entryOffset, fileRef (first cluster), attributes and times. The
// scan ends at the first slot whose first byte is 0. A folder with fsData set gives 0 at
// once. 0; 2 for a folder not found in its parent or without clusters; 1 for a broken
// chain; 1450; the read error; 87 without volume data.
DWORD SearchFatFolder(VolumeContext *volume, FileNode *folder);
DWORD SearchFatFolder12(VolumeContext *volume, FileNode *folder);
DWORD SearchFatFolder16(VolumeContext *volume, FileNode *folder);
DWORD SearchFatFolder32(VolumeContext *volume, FileNode *folder);

// Attaches a file's byte runs (a FatFileData) from its first cluster. 0; 2 when the file
// was not found, or has no clusters but a size on disk; 1 for a broken chain or one whose
// length is not its size rounded up to clusters; 1450; 87 without volume data.
DWORD SearchFatFile(VolumeContext *volume, FileNode *file);
DWORD SearchFatFile12(VolumeContext *volume, FileNode *file);
DWORD SearchFatFile16(VolumeContext *volume, FileNode *file);
DWORD SearchFatFile32(VolumeContext *volume, FileNode *file);

// A data copy of one pair from its source's runs to its target's runs (datapath.h forms).
using FatDataCopy = DWORD (*)(const VolumeContext *source, const VolumeContext *target, CopyPair *pair);

// Makes the pair's target chain as long as its source needs (source size rounded up to
// target clusters), copies the data with copy and updates the target entry:
// - same count: the chain stays; copy; on success the entry is updated;
// - source empty: the chain is freed; the entry gets first cluster 0; no copy;
// - target empty: a new chain; copy; on success the entry gets it, on failure it is freed;
// - otherwise: the chain is cut or extended (first cluster kept), the entry updated, copy.
// A target chain that shares clusters with another chain, or whose first cluster is also
// another matched entry's, is refused with 1 before anything changes. 0; 1 (no volume
// data, target not searched, broken or cross-linked chain); 2 for a target not found; 112
// without room; 1450; the copy's error unchanged.
DWORD ResizeFatTarget(const VolumeContext *source, VolumeContext *target, CopyPair *pair, FatDataCopy copy);

// Rewrites the target's entry in its parent's directory bytes: the first cluster (and the
// node's fileRef) when it differs, then the source's size, attributes and times
// (CopyFileInfo, FileInfoToFatEntry); a change marks the parent dirty. 0, or 1 when the
// parent has no directory bytes holding the entry.
DWORD UpdateFatTargetEntry(FileNode *target, const FileNode *source, uint32_t firstCluster);

// Entry to info: attributes (byte 11), creation time, last access (the date at local
// midnight), and the last write time into both secondTime and thirdTime; a date word of 0
// leaves that time as it is. The size is not taken.
void FatEntryToFileInfo(const uint8_t *entry, FileInfo *info);
// Info to entry: size (low 32 bits) when it differs; attribute byte := (attributes & 0x27)
// with the entry's own directory and label bits; creation, last access and last write
// (from secondTime) times, each time that converts counting as a change. True when
// anything changed.
bool FileInfoToFatEntry(const FileInfo *info, uint8_t *entry);

// Handlers of the copy run's table by source kind and target width. The NTFS forms refuse a
// source of 4 GiB or more (112) and a compressed or encrypted one (50) first; their data
// copy writes data the source keeps in its file record into the target's clusters (zeros
// after it), and zeros over the target from the source's initialized size on.
DWORD CopyPairFromFatToFat12(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromFatToFat16(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromFatToFat32(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromNtfsToFat12(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromNtfsToFat16(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromNtfsToFat32(VolumeContext *source, VolumeContext *target, CopyPair *pair);

// Writes a dirty folder's directory bytes back (the fixed root region or its runs) and
// clears the flag. Changed FAT sectors are written first (after the FSInfo counts are
// marked unknown), so the entries never point into clusters the FAT on disk holds free.
// When this call writes FAT sectors, their bytes and the directory's are read first; if a
// FAT or directory write then fails, the directory and the FAT sectors (every copy) get
// their old bytes back (the FSInfo counts stay unknown), so the FAT on the disk again
// matches the directories there, and every later update or flush of the volume refuses
// with that error. 0; the write error (the first one, also when putting back fails); 1
// for runs beyond the directory bytes (before anything is written); 1450; the read error;
// 87 without volume data.
DWORD UpdateFatFolder(VolumeContext *volume, FileNode *folder);

// When the FAT is dirty: writes the FAT sectors that differ from the disk to every FAT
// copy the boot sector gives. On FAT32 the FSInfo counts are marked unknown (when its
// sector is valid) before the first changed FAT sector is written, here or by
// UpdateFatFolder. A failed write puts the sectors written back as UpdateFatFolder does.
// The dirty flag stays set. 0; 1 without volume data; 1450; the read or write error; the
// error of an earlier failed update.
DWORD FlushFatVolume(VolumeContext *volume);

// Frees the fsData of every node below root (root included) and the volume data; the
// context's volumeData becomes null. Null arguments are ignored.
void FreeFatVolume(VolumeContext *volume, FileNode *root);
