// NTFS volume writer: the volume's data for a run (boot geometry, the $MFT's and $MFTMirr's
// runs, the whole volume bitmap) and its release after the run.
#include "app/engine/ntfs/ntfsvolumeinternal.h"

#include "app/engine/datapath/datapath.h"
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"

#include <cstdlib>
#include <new>
#include <vector>

using namespace ntfsvolume;

namespace {

// Loads what the NTFS writer needs to know about a volume before a run, and frees it afterwards.
// LoadNtfsVolume reads the boot sector for the geometry, then the $MFT's runs, then the mirror's,
// then the cluster bitmap. The order matters: records can be looked up by number only once the
// $MFT's runs are known. The loaders fill one shared NtfsVolumeData and leave partial results in
// it on failure; LoadNtfsVolume then frees the whole. The context receives the data only when
// every step has succeeded, and FreeNtfsVolume takes it away again.
constexpr uint64_t kMftMirrRecord = 1;
constexpr uint64_t kBitmapRecord = 6;

// Also used on a half-loaded volume: the struct comes from calloc, so members not reached yet are
// null. Members made with new go through delete, the malloc'd buffers and the struct itself
// through free.
void FreeVolumeData(NtfsVolumeData *v)
{
    if (!v)
        return;
    free(v->bootSector);
    FreeByteRunList(v->mftByteRuns);
    FreeByteRunList(v->mirrorByteRuns);
    FreeByteRunList(v->bitmapByteRuns);
    free(v->bitmap);
    delete v->bitmapDirtySectors;
    delete v->recordCache;
    delete v->plannedByFolder;
    delete v->freeIndex;
    delete v->targetRecords;
    free(v);
}

// Runs of the unnamed DATA of one record (first extent only) as byte runs.
DWORD RecordDataByteRuns(NtfsVolumeData *v, uint8_t *record, ByteRunList **out, uint64_t *dataSize)
{
    uint32_t offset = 0;
    const uint8_t *found = nullptr;
    for (;;) {
        // A false return means a damaged attribute chain; true with offset 0 means the end of the
        // record.
        if (!NextAttribute(record, v->mftRecordSize, &offset))
            return kErrorInconsistent;
        if (!offset)
            break;
        const uint8_t *a = record + offset;
        // A resident DATA does not match, so a record with only that ends as inconsistent below.
        if (AttributeIsNonResident(a) && MatchAttribute(a, kNtfsDataKey) && LowestVcn(a) == 0) {
            found = a;
            break;
        }
    }
    // A highest VCN of all ones marks an attribute without clusters (BuildDataAttribute writes
    // clusters - 1, which wraps for 0), so there would be no runs to decode.
    if (!found || !CheckNonResidentSizes(found) || HighestVcn(found) == ~0ull ||
        HighestVcn(found) < LowestVcn(found))
        return kErrorInconsistent;
    const uint32_t pairs = NtfsGet16(found + 32);
    const uint32_t length = AttributeLength(found);
    if (pairs >= length)
        return kErrorInconsistent;
    const uint64_t high = HighestVcn(found);
    // Decoded twice: the first call, without a list, only counts the runs so that the list can be
    // allocated to fit; the second fills it and must give the same count.
    const uint32_t n =
        DecodeMappingPairs(nullptr, 0, found + pairs, length - pairs, 0, high, v->totalClusters);
    if (n == 0)
        return kErrorInconsistent;
    ClusterRunList *list = NewClusterRunList(n);
    if (!list)
        return kErrorNoMemory;
    if (DecodeMappingPairs(list, n, found + pairs, length - pairs, 0, high, v->totalClusters) != n) {
        FreeClusterRunList(list);
        return kErrorInconsistent;
    }
    // A hole has no place on the volume, so these metadata files must be backed by real clusters
    // throughout.
    for (uint32_t i = 0; i < n; ++i)
        if (list->runs()[i].firstCluster == kSparseCluster) {
            FreeClusterRunList(list);
            return kErrorInconsistent;
        }
    list->dataSize = DataSize(found);
    *dataSize = DataSize(found);
    *out = ByteRunsFromClusterRuns(list, v->clusterSize);
    FreeClusterRunList(list);
    return *out ? 0 : kErrorNoMemory;
}

// Record 0 describes the $MFT itself, so it is read straight from the cluster the boot sector
// names, as no run list exists yet to find it by.
DWORD LoadMft(const VolumeContext *context, NtfsVolumeData *v)
{
    const uint32_t size = v->mftRecordSize;
    uint8_t *record = static_cast<uint8_t *>(malloc(size));
    if (!record)
        return kErrorNoMemory;
    const uint64_t at = v->geometry.mftCluster * v->clusterSize;
    DWORD e = v->geometry.mftCluster >= v->totalClusters ? kErrorInconsistent : 0;
    if (!e)
        e = VolumeRead(context, at, record, size);
    if (!e && !VerifyFileRecord(record, size))
        e = kErrorInconsistent;
    uint64_t dataSize = 0;
    if (!e)
        e = RecordDataByteRuns(v, record, &v->mftByteRuns, &dataSize);
    free(record);
    if (e)
        return e;
    // The decoded runs must start at the very place the record was read from; otherwise the boot
    // sector and the $MFT disagree. The data must also hold at least one record.
    if (v->mftByteRuns->runs()[0].volumeOffset != at || dataSize < size)
        return kErrorInconsistent;
    v->mftRecordCount = dataSize / size;
    // Only the first extent was decoded, so the data size can exceed the mapped bytes. With
    // 1024-byte records, 1 MiB of data but 512 KiB of runs gives 512 records, not 1024.
    if (v->mftRecordCount * size > v->mftByteRuns->totalBytes)
        v->mftRecordCount = v->mftByteRuns->totalBytes / size;
    return 0;
}

// $MFTMirr's runs and how many records it copies: 4 when a cluster holds at most 4
// records, else a cluster's worth, capped by its data.
DWORD LoadMirror(const VolumeContext *context, NtfsVolumeData *v)
{
    NtfsRecordHolder h{nullptr, 0, kUnread};
    DWORD e = ReadMftRecord(context, v, kMftMirrRecord, &h);
    uint64_t dataSize = 0;
    if (!e)
        e = RecordDataByteRuns(v, h.record, &v->mirrorByteRuns, &dataSize);
    FreeHolder(&h);
    if (e)
        return e;
    // With 1024-byte records, 4096-byte clusters give 4 and 65536-byte clusters give 64; if the
    // mirror then holds only 4096 bytes, the cap below brings 64 down to 4. WriteMftRecordRuns
    // copies records numbered below this count to the mirror.
    uint64_t count = v->clusterSize <= 4ull * v->mftRecordSize ? 4 : v->clusterSize / v->mftRecordSize;
    const uint64_t held =
        (dataSize < v->mirrorByteRuns->totalBytes ? dataSize : v->mirrorByteRuns->totalBytes) /
        v->mftRecordSize;
    if (count > held)
        count = held;
    v->mirrorRecordCount = count;
    return 0;
}

}  // namespace

// Needs the $MFT's runs loaded first. Unlike RecordDataByteRuns, it gathers DATA extents from the
// whole record set, so a bitmap split over several records works. On failure the caller frees
// whatever was stored in v.
DWORD LoadVolumeBitmap(VolumeContext *context, NtfsVolumeData *v)
{
    NtfsRecordSet set;
    DWORD e = LoadRecordSetOf(context, v, kBitmapRecord, &set, true);
    if (e)
        return e;
    std::vector<uint8_t *> attrs;
    ClusterRunList *runs = nullptr;
    uint32_t cap = 0;
    const uint8_t *first = nullptr;
    if (!CollectAttributes(&set, v->mftRecordSize, attrs))
        e = kErrorInconsistent;
    if (!e)
        e = RunsFromAttributeExtents(attrs, kNtfsAttrData, nullptr, 0, v->clusterSize, v->totalClusters,
                                     &runs, &cap, &first);
    // The mask covers the compression bits, encrypted (0x4000) and sparse (0x8000): the bitmap is
    // read and written as raw clusters, so it must be stored plainly.
    if (!e && (!runs || (AttributeFlags(first) & 0xC0FF) != 0))
        e = kErrorInconsistent;
    // One bit per cluster, rounded up: 1000001 clusters need 125001 bytes. The initialized size
    // must reach as far, since bytes beyond it on disk are not valid data.
    const uint64_t needed = (v->totalClusters + 7) / 8;
    if (!e && (runs->dataSize < needed || InitializedSize(first) < needed))
        e = kErrorInconsistent;
    if (!e) {
        for (uint32_t i = 0; i < runs->runCount; ++i)
            if (runs->runs()[i].firstCluster == kSparseCluster)
                e = kErrorInconsistent;
    }
    if (!e) {
        v->bitmapByteRuns = ByteRunsFromClusterRuns(runs, v->clusterSize);
        if (!v->bitmapByteRuns)
            e = kErrorNoMemory;
    }
    FreeClusterRunList(runs);
    FreeRecordSet(&set);
    if (e)
        return e;
    const uint64_t total = v->bitmapByteRuns->totalBytes;
    if (total > 0x40000000ull)  // a bitmap for 8 Ti clusters is beyond what is held here
        return kErrorInconsistent;
    v->bitmapLength = v->bitmapByteRuns->dataSize;
    // The buffer spans the whole runs, not just the data size, so that WriteDirtyBitmapRanges can
    // write full sectors at the end of the bitmap.
    v->bitmapBufferLength = total;
    v->bitmap = static_cast<uint8_t *>(malloc(size_t(total)));
    if (!v->bitmap)
        return kErrorNoMemory;
    e = ReadByteRunsData(context, v->bitmapByteRuns, 0, v->bitmap, total, false);
    if (e)
        return e;
    try {
        // Built after the read, because the free index is derived from the bitmap's bits. If the
        // second allocation throws, the first is already in v and is freed with it.
        v->bitmapDirtySectors = new std::map<uint64_t, uint8_t>();
        v->freeIndex = new FreeExtentIndex(FreeExtentIndex::FromBitmap(v->bitmap, v->totalClusters));
    } catch (const std::bad_alloc &) {
        return kErrorNoMemory;
    }
    return 0;
}

DWORD LoadNtfsVolume(VolumeContext *context)
{
    if (!context)
        return kErrorBadParameter;
    auto *v = static_cast<NtfsVolumeData *>(calloc(1, sizeof(NtfsVolumeData)));
    if (!v)
        return kErrorNoMemory;
    DWORD e = 0;
    v->bootSector = ReadVolumeBootSector(context, &e);
    if (!v->bootSector) {
        FreeVolumeData(v);
        return e ? e : kErrorInconsistent;
    }
    const BayDisk *disk = RunBayDisk(context->bayIndex);
    v->sectorSize = disk ? disk->sectorSize : 512;
    // ReadNtfsGeometry must come first, as the later conditions use what it fills in. A zero
    // cluster size in the context means nothing to compare with. Clusters and records must be
    // whole sectors, the unit of disk writes.
    if (ReadNtfsGeometry(v->bootSector, v->geometry) != 0 ||
        (context->clusterSize && context->clusterSize != v->geometry.clusterSize) ||
        v->geometry.totalClusters == 0 || v->geometry.clusterSize % v->sectorSize ||
        v->geometry.mftRecordSize % v->sectorSize) {
        FreeVolumeData(v);
        return kErrorInconsistent;
    }
    v->clusterSize = v->geometry.clusterSize;
    v->mftRecordSize = v->geometry.mftRecordSize;
    v->indexBlockSize = v->geometry.indexBlockSize;
    v->totalClusters = v->geometry.totalClusters;
    try {
        // PrepareNtfsPair enters each target's record number here and refuses one that is already
        // present, as with two hard links to the same file.
        v->targetRecords = new std::set<uint64_t>();
    } catch (const std::bad_alloc &) {
        FreeVolumeData(v);
        return kErrorNoMemory;
    }
    e = LoadMft(context, v);
    if (!e)
        e = LoadMirror(context, v);
    if (!e)
        e = LoadVolumeBitmap(context, v);
    if (e) {
        FreeVolumeData(v);
        return e;
    }
    context->clusterSize = v->clusterSize;
    context->volumeData = v;
    return 0;
}

// The list still belongs to the node's record set, so the caller must not free it. Null for a null
// node or one without a set.
const ByteRunList *NtfsNodeByteRuns(const FileNode *node)
{
    const auto *set = node ? static_cast<const NtfsRecordSet *>(node->fsData) : nullptr;
    return set ? set->dataByteRuns : nullptr;
}

void FreeNtfsVolume(VolumeContext *context, FileNode *root)
{
    // A plain recursive walk bounded by folder depth (paths are at most 32767 units).
    struct Walker {
        static void Free(FileNode *n)
        {
            // Reading c->next after Free(c) works because only the record set is released; the
            // nodes themselves stay.
            for (FileNode *c = n->firstChild; c; c = c->next)
                Free(c);
            ReleaseNodeSet(n);
        }
    };
    if (root)
        Walker::Free(root);
    if (context) {
        FreeVolumeData(static_cast<NtfsVolumeData *>(context->volumeData));
        // Cleared so that a second call finds null and does nothing.
        context->volumeData = nullptr;
    }
}
