// NTFS volume writer of a copy run: loads what the run needs from an NTFS volume (boot
// geometry, the MFT's runs, the volume bitmap, the record sets of the planned folders and
// files), finds the planned nodes in their folders' indexes, gives targets clusters,
// rebuilds their DATA attribute and metadata, and writes records, index blocks and the
// bitmap back.
//
// Error numbers are Windows errors: 0 success, 1 for data on the disk that is not what is
// expected (damaged records, indexes or runs, no room in a record, an ambiguous name), 2 for
// a node without its record or a record number beyond the MFT, 50 for a pair that cannot be
// copied (compressed or encrypted data, a target with an attribute list), 112 when the
// bitmap has too few free clusters, 1450 without memory, else the volume I/O error.
#pragma once
#include "foundation/errors.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"
#include "disk/fs/allocbitmap.h"
#include "disk/fs/clusterruns.h"
#include "disk/fs/ntfsgeometry.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

// fileRef of a node that two different records of its folder match (names differing only
// in case); its searches fail with 1.
constexpr uint64_t kNtfsAmbiguousRef = ~0ull - 1;
// Records below this number belong to the file system itself and are never targets.
constexpr uint64_t kNtfsFirstUserRecord = 24;

// An MFT record in memory, its protection removed.
struct NtfsRecordHolder {
    uint8_t *record;    // MFT record size bytes (owned); null while not read
    uint64_t number;    // record number
    uint64_t position;  // volume offset of its first byte; ~0 while not read
};

// An index block of a folder's directory index, its protection removed when loaded.
struct NtfsIndexBlockHolder {
    uint8_t *block;     // index block size bytes (owned); null while not loaded
    uint64_t position;  // volume offset of its first byte; ~0 while not loaded
    uint8_t dirty;
};

// A node's records and what the run needs of them (a FileNode's fsData).
struct NtfsRecordSet {
    NtfsRecordHolder base;
    uint32_t extensionCount;
    NtfsRecordHolder *extensions;  // extensionCount holders (owned)
    uint8_t dirty;                 // the records differ from the disk
    uint8_t hasAttributeList;
    uint8_t isDirectory;

    // File: the unnamed DATA attribute.
    ClusterRunList *dataRuns;  // none when resident or without clusters (owned)
    uint32_t dataRunsCapacity;
    ByteRunList *dataByteRuns;  // the same in bytes (owned)
    uint8_t dataPresent;        // an unnamed DATA attribute exists
    uint8_t dataResident;
    uint16_t dataFlags;        // flags of its first extent (0x0001, 0x4000, 0x8000)
    uint64_t initializedSize;  // of the data; the resident length when resident
    uint8_t *residentValue;    // copy of a resident value (owned), may be null
    uint32_t residentLength;
    uint8_t hasEfs;    // a $LOGGED_UTILITY_STREAM (0x100) named "$EFS"
    uint32_t siFlags;  // file attributes of $STANDARD_INFORMATION

    // Folder: the "$I30" directory index.
    uint8_t *indexRoot;  // the resident $INDEX_ROOT attribute, in a record
    uint32_t indexBlockCount;
    NtfsIndexBlockHolder *indexBlocks;  // indexBlockCount holders (owned)
    ByteRunList *indexByteRuns;         // of $INDEX_ALLOCATION (owned)
    // Where each file reference has entries: reference -> (block + 1) << 32 | offset in the
    // block (block 0: the root's attribute). Built by the folder search (owned).
    std::unordered_multimap<uint64_t, uint64_t> *entryIndex;
};

// A volume's data for the run (the VolumeContext's volumeData).
struct NtfsVolumeData {
    uint8_t *bootSector;  // first sector (owned)
    NtfsGeometry geometry;
    uint32_t clusterSize;
    uint32_t mftRecordSize;
    uint32_t indexBlockSize;
    uint32_t sectorSize;  // the bay disk's; the unit of writes
    uint64_t mftRecordCount;
    uint64_t totalClusters;
    ByteRunList *mftByteRuns;     // the $MFT data (owned)
    ByteRunList *mirrorByteRuns;  // the $MFTMirr data (owned)
    uint64_t mirrorRecordCount;   // records copied in $MFTMirr

    ByteRunList *bitmapByteRuns;  // the $Bitmap data (owned)
    uint8_t *bitmap;              // the whole bitmap, padded to its allocated bytes
    uint64_t bitmapLength;        // bytes of bitmap data
    uint64_t bitmapBufferLength;  // bytes of the buffer (its runs' total bytes)
    uint8_t bitmapDirty;
    // The changed sectors of the bitmap data (by sector number from its start), each with
    // kNtfsChunkClaimed (new bits, written before the records that use them) or
    // kNtfsChunkReleased (cleared bits only, written at the flush) (owned).
    std::map<uint64_t, uint8_t> *bitmapDirtySectors;
    FreeExtentIndex *freeIndex;  // free clusters of the bitmap (owned)
    // Records read ahead for the file searches, by number; each is taken once (owned).
    std::unordered_map<uint64_t, std::vector<uint8_t>> *recordCache;
    // The run's planned files on this volume (targets and sources) by folder (owned).
    std::unordered_map<const FileNode *, std::vector<FileNode *>> *plannedByFolder;
    std::set<uint64_t> *targetRecords;  // record numbers written as targets in this run
};

constexpr uint8_t kNtfsChunkClaimed = 1;
constexpr uint8_t kNtfsChunkReleased = 2;

// --- Load and search ---

// Creates the volume's NtfsVolumeData (context->volumeData) from its boot sector, reads
// the $MFT's runs (first extent of record 0), the $MFTMirr's runs and the whole bitmap.
// 0; 1 when the volume is not NTFS or its MFT, mirror or bitmap is inconsistent; 1450; or
// the read error. On failure nothing stays attached.
DWORD LoadNtfsVolume(VolumeContext *context);

// Loads the record set of record 6 and the whole $Bitmap data into the volume data (which
// must hold the geometry and the MFT runs). Data shorter than the clusters need, stored
// with another flag than plain runs, or missing: 1.
DWORD LoadVolumeBitmap(VolumeContext *context, NtfsVolumeData *volume);

// Reads record number into holder (its buffer is allocated when null) through the MFT's
// byte runs, piece by piece across runs, and removes its protection. 2 for a number at or
// beyond the MFT's records, 1 for a sparse or unmapped position or a failed record check,
// 1450, or the read error.
DWORD ReadMftRecord(const VolumeContext *context, NtfsVolumeData *volume, uint64_t number,
                    NtfsRecordHolder *holder);

// Loads the record set of a file reference into set (zeroed by the caller): the base
// record must be in use, a base record, carry the reference's sequence number (the root's
// reference 5 with sequence 0 excepted) and, when stored, its number; its attribute list
// names the extension records, each of which must be in use and name this base record.
// 0, 1, 2, 1450 or the read error; on failure set holds nothing.
DWORD LoadRecordSet(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                    NtfsRecordSet *set);

// Frees everything a record set holds and zeroes it; null is ignored.
void FreeRecordSet(NtfsRecordSet *set);

// Addresses of every attribute of a record set, base record first. false when a record's
// attribute walk is damaged; out may then hold some.
bool CollectAttributes(const NtfsRecordSet *set, uint32_t recordSize, std::vector<uint8_t *> &out);

// Runs of the non-resident attribute {type, name} over all its extents among attrs, in VCN
// order, into *runs (null when there is no such attribute or it has no clusters). The
// list's totalClusters is allocated size / cluster size, its dataSize the data size; the
// extent-0 header is stored in *first when first is given. 0, 1 for damaged extents (sizes,
// missing, overlapping or decreasing extents, mapping pairs), 1450.
DWORD RunsFromAttributeExtents(const std::vector<uint8_t *> &attrs, uint32_t type, const wchar_t *name,
                               uint8_t nameLength, uint32_t clusterSize, uint64_t volumeClusters,
                               ClusterRunList **runs, uint32_t *capacity, const uint8_t **first = nullptr);

// Byte runs of a cluster run list (volume offset LCN x cluster size, sparse runs
// kSparseByteOffset), dataSize the list's. Null without memory or for a null list.
ByteRunList *ByteRunsFromClusterRuns(const ClusterRunList *list, uint32_t clusterSize);

// Volume offset of a file offset through byte runs: ~0 for a sparse run; false when the
// offset lies beyond all runs. *runEnd (optional) gets the file offset where that run ends.
bool MapFileOffset(const ByteRunList *runs, uint64_t fileOffset, uint64_t *volumeOffset,
                   uint64_t *runEnd = nullptr);

// Reads (writes) length bytes at a file offset through byte runs, piece by piece across
// runs. Reading a sparse piece gives zeros when zeroSparse, else 1; a write over a sparse
// piece gives 1 before anything is written. An offset beyond the runs gives 1.
DWORD ReadByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                       void *buffer, uint64_t length, bool zeroSparse);
DWORD WriteByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                        const void *buffer, uint64_t length);

// Loads a folder's record set (a root without a reference takes record 5) with its "$I30"
// index root, index bitmap and in-use index blocks, and matches the index entries to its
// children: exact-case names first; a child that two different references match gets
// kNtfsAmbiguousRef. 0, 1, 2 (no reference), 1450 or the read error; on failure nothing
// stays attached.
DWORD SearchNtfsFolder(VolumeContext *context, FileNode *folder);

// Loads a file's record set and the runs of its unnamed DATA attribute; with runs the
// node's size becomes the data size, with resident data the value's length; its times and
// attributes become those of its $STANDARD_INFORMATION. 0, 1 (damaged,
// ambiguous, not a file record), 2 (no reference; or no data where an existing node has a
// size), 1450 or the read error.
DWORD SearchNtfsFile(VolumeContext *context, FileNode *file);

// The file search of a run: before a file's record is read, the records of the run's other
// planned files in its folder whose references are known are read with it, sorted by number,
// one read per range of records with gaps of at most 16 records (and at most 1 MiB); then
// SearchNtfsFile. A read-ahead that fails is left to the file's own read.
DWORD SearchNtfsFileInRanges(VolumeContext *context, FileNode *file);

// Attributes (flags at 56) and the four times of a $FILE_NAME value into info; size and
// allocatedSize stay.
void NtfsFileNameToFileInfo(const uint8_t *fileName, FileInfo *info);

// Frees every record set below root (root included) and the volume data of context.
void FreeNtfsVolume(VolumeContext *context, FileNode *root);

// The data byte runs of a node's record set; null without any.
const ByteRunList *NtfsNodeByteRuns(const FileNode *node);

// --- Allocate and update ---

// Handlers of pairs targeting an NTFS volume (source context, target context, pair).
DWORD CopyPairFromFatToNtfs(VolumeContext *source, VolumeContext *target, CopyPair *pair);
DWORD CopyPairFromNtfsToNtfs(VolumeContext *source, VolumeContext *target, CopyPair *pair);

// A batch of pairs onto one NTFS volume, in four steps: each pair is prepared (clusters
// claimed in the bitmap, records rebuilt in memory; nothing written), the batch is committed
// (the bitmap sectors it changed in one go, then its records, one write per run of
// consecutive records), then each pair's data is copied (its parent's index entries first),
// and each pair is finished. A pair whose data was never started can be undone after the
// commit (its old records written back, its new clusters released).
struct NtfsBatchPair;
// 0 with *out set, or the pair's error (nothing changed then). ntfsSource: the source
// volume is NTFS (its runs, holes and resident data), else FAT.
DWORD PrepareNtfsPair(VolumeContext *source, VolumeContext *target, CopyPair *pair, bool ntfsSource,
                      NtfsBatchPair **out);
// Writes the batch. On failure every pair of it is as before its preparation (the old
// records written back where a record write may have reached the disk; when that fails too
// the new bits stay set) and the error is the result; the pairs still need finishing.
DWORD CommitNtfsBatch(VolumeContext *target, NtfsBatchPair *const *pairs, size_t count);
// The committed pair's parent entries and data copy. 0 or the error.
DWORD CopyNtfsPairData(NtfsBatchPair *pair);
// Writes a committed pair's old records back and releases its new clusters (kept set when
// the write fails, with the old ones). 0 or the write error.
DWORD UndoNtfsPair(NtfsBatchPair *pair);
// Ends a pair: a committed pair whose data copy gave result 0 is on the disk; frees it.
void FinishNtfsPair(NtfsBatchPair *pair, DWORD result);

// Gives the target node clusters for dataSize bytes (keeping its runs when their count
// already fits and they are plain) and rebuilds its DATA attribute in memory; the set's
// byte runs are replaced (the old byte runs are the caller's to free). New clusters come
// from the free ones; only when those are too few are the target's own clusters reused as
// well. The old clusters stay set in the bitmap; when new ones were taken *oldRuns gets the
// old run list, which the caller releases after the records are written, setting the new
// runs' bits again (they may share clusters), or on a rollback keeps, setting its bits
// again after clearing the new ones; then frees. On failure nothing changes. 0, 1, 50,
// 112, 1450.
DWORD AllocateNtfsTarget(NtfsVolumeData *volume, FileNode *target, uint64_t dataSize,
                         ClusterRunList **oldRuns);
// The same keeping the holes of an NTFS source's byte runs at their file positions.
DWORD AllocateNtfsTargetLikeSource(NtfsVolumeData *volume, FileNode *target, const ByteRunList *sourceRuns,
                                   ClusterRunList **oldRuns);

// Appends runs of `clusters` newly claimed clusters (first fit, halving) to *list. 0, 112
// (bits claimed before stay claimed and in the list), 1450.
DWORD AllocateClusters(uint8_t *bitmap, uint64_t bitCount, FreeExtentIndex *index, uint64_t clusters,
                       ClusterRunList *&list, uint32_t &capacity);
// A run list of ceil(dataSize / clusterSize) clusters whose holes lie where the source's
// sparse runs cover whole target clusters; the rest claimed. 0, 112, 1450; on failure
// *list holds what was claimed (for the rollback).
DWORD AllocateClustersLikeSource(uint8_t *bitmap, uint64_t bitCount, FreeExtentIndex *index,
                                 const ByteRunList *sourceRuns, uint32_t clusterSize, ClusterRunList *&list,
                                 uint32_t &capacity);

// Builds an unnamed non-resident DATA attribute for the runs into out (capacity bytes,
// zeroed here): the 64-byte header, or with any sparse run the 72-byte sparse form (flag
// 0x8000, compressed size). Data and initialized size dataSize, allocated size the runs'
// clusters. Returns its length (a multiple of 8), 0 when it does not fit or cannot be
// encoded.
uint32_t BuildDataAttribute(uint8_t *out, uint32_t capacity, const ClusterRunList *list, uint32_t clusterSize,
                            uint64_t dataSize, uint16_t id);

// Replaces the unnamed DATA attribute of the base record with one for the runs, at its
// sorted position, other attributes and their ids kept, the new one taking the next id.
// 1 when it does not fit or the record is damaged, 50 with an attribute list, 1450.
DWORD RebuildDataAttribute(NtfsRecordSet *set, uint32_t clusterSize, uint32_t recordSize,
                           const ClusterRunList *list, uint64_t dataSize);

// Brings the target's $STANDARD_INFORMATION, $FILE_NAME attributes and its entries in the
// parent's index up to the source's size, attributes and times. 0 or 1 (a value too short).
DWORD UpdateNtfsTargetMetadata(NtfsVolumeData *volume, FileNode *target, const FileNode *source);

// $FILE_NAME value (length bytes) from info: sizes, flags and times where they differ.
// Returns true when anything changed; a value too short for its name changes nothing.
bool FileInfoToFileName(const FileInfo *info, uint8_t *fileName, uint32_t length);
// $STANDARD_INFORMATION value from info: times and flags. False (nothing written) when the
// value is shorter than 48 bytes.
bool FileInfoToStandardInfo(const FileInfo *info, uint8_t *standardInfo, uint32_t length);

// Writes the set's records (protection put on a scratch copy; records below the mirror's
// count also to $MFTMirr) and its dirty index blocks; the dirty flags are cleared after
// the writes. 0, 1 (no signature), 1450 or the write error.
DWORD WriteRecordSet(const VolumeContext *context, NtfsVolumeData *volume, NtfsRecordSet *set);

// Writes a folder's record set when dirty and then its dirty index blocks.
DWORD UpdateNtfsFolder(VolumeContext *context, FileNode *folder);

// Writes every changed range of the bitmap; 1 without volume data or for a sparse bitmap
// run. The dirty flag stays set.
DWORD FlushNtfsVolume(VolumeContext *context);
// Writes the bitmap sectors marked changed (only those with claimed bits when claimedOnly),
// one write per run of consecutive sectors, and clears their marks. 0, 1 for a sparse bitmap
// run, or the write error.
DWORD WriteDirtyBitmapRanges(const VolumeContext *context, NtfsVolumeData *volume, bool claimedOnly);
