// NTFS volume writer: loading the volume, its record sets and directory indexes, and
// matching index entries to the file tree.
#include "app/engine/ntfs/ntfsvolume.h"

#include "app/engine/datapath/datapath.h"
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsindex.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {

// Marks a holder whose buffer does not contain a checked record or index block. Zero would not do,
// because it is a possible volume offset.
constexpr uint64_t kUnread = ~0ull;
// Record 5 with no sequence bits set. LoadRecordSetOf recognises exactly this value and then skips
// the sequence comparison, because the root is addressed by its fixed record number.
constexpr uint64_t kRootRef = 5;
constexpr uint64_t kMftMirrRecord = 1;
constexpr uint64_t kBitmapRecord = 6;
constexpr uint16_t kRecordInUse = 0x01;
constexpr uint16_t kRecordDirectory = 0x02;
constexpr uint32_t kAttrEfs = 0x100;
// A power of two that fits in 32 bits, so the casts to uint32_t lose nothing and cutting a
// sector-aligned range at this size leaves the next piece aligned too.
constexpr uint32_t kMaxIoPiece = 0x40000000;  // bytes per VolumeRead / VolumeWrite call

// A 64-bit file reference has the record number in its low 48 bits and the sequence number in its
// top 16: 0x0003000000000005 is record 5 with sequence 3.
uint64_t RefSequence(uint64_t ref) { return ref >> 48; }

// Attribute fields of non-resident headers.
uint64_t LowestVcn(const uint8_t *a) { return NtfsGet64(a + 16); }
uint64_t HighestVcn(const uint8_t *a) { return NtfsGet64(a + 24); }
uint64_t AllocatedSize(const uint8_t *a) { return NtfsGet64(a + 40); }
uint64_t DataSize(const uint8_t *a) { return NtfsGet64(a + 48); }
uint64_t InitializedSize(const uint8_t *a) { return NtfsGet64(a + 56); }
uint16_t AttributeFlags(const uint8_t *a) { return NtfsGet16(a + 12); }

// An unnamed attribute is asked for with a null name and length 0; otherwise nameLength counts
// wide characters without a terminator.
bool MatchKey(const uint8_t *attr, uint32_t type, const wchar_t *name, uint8_t nameLength)
{
    NtfsAttributeKey key{type, nameLength, name};
    return MatchAttribute(attr, key);
}

// Leaves the holder empty but reusable: ReadMftRecord allocates again when record is null. The
// number is kept, so position is the field that tells whether a record is loaded.
void FreeHolder(NtfsRecordHolder *h)
{
    free(h->record);
    h->record = nullptr;
    h->position = kUnread;
}

}  // namespace

// --- Byte runs ---

ByteRunList *ByteRunsFromClusterRuns(const ClusterRunList *list, uint32_t clusterSize)
{
    if (!list)
        return nullptr;
    ByteRunList *out = NewByteRunList(list->runCount);
    if (!out)
        return nullptr;
    // File offsets are a running sum, so the runs come out contiguous. With 4096-byte clusters, 2
    // clusters at cluster 100 followed by 3 sparse ones become file bytes 0-8192 at volume offset
    // 409600 and 8192-20480 sparse.
    uint64_t file = 0;
    for (uint32_t i = 0; i < list->runCount; ++i) {
        const ClusterRun &c = list->runs()[i];
        ByteRun &b = out->runs()[i];
        b.length = c.length * clusterSize;
        // The sparse marker is not a cluster number, so it has to be translated before the
        // multiplication, not scaled with it.
        b.volumeOffset = c.firstCluster == kSparseCluster ? kSparseByteOffset : c.firstCluster * clusterSize;
        b.fileStart = file;
        file += b.length;
        b.fileEnd = file;
    }
    out->totalBytes = file;
    // The data size is copied without being compared to the mapped bytes. Callers that depend on
    // data lying inside the runs compare it with totalBytes themselves.
    out->dataSize = list->dataSize;
    return out;
}

// Succeeds for a hole too, returning kSparseByteOffset, so a caller must test for that value
// before using the result as a disk position. False means the offset lies outside the runs. The
// run end returned is a file offset, not a volume offset.
bool MapFileOffset(const ByteRunList *runs, uint64_t fileOffset, uint64_t *volumeOffset, uint64_t *runEnd)
{
    if (!runs || runs->runCount == 0)
        return false;
    // Runs are in file order and contiguous: binary search for the run holding the offset.
    uint32_t lo = 0, hi = runs->runCount;
    // Finds the first run whose exclusive end lies beyond the offset. With ends 8192 and 20480 and
    // offset 8192, mid 1 sets hi to 1, then mid 0 sets lo to 1: the boundary byte belongs to the
    // second run.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (runs->runs()[mid].fileEnd <= fileOffset)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == runs->runCount)
        return false;
    const ByteRun &r = runs->runs()[lo];
    if (fileOffset < r.fileStart)
        return false;
    *volumeOffset =
        r.volumeOffset == kSparseByteOffset ? kSparseByteOffset : r.volumeOffset + (fileOffset - r.fileStart);
    if (runEnd)
        *runEnd = r.fileEnd;
    return true;
}

namespace {

// Reads count bytes at a volume offset; a range that does not lie on whole sectors of the
// bay disk is read through the sectors holding it.
DWORD ReadVolumeSectors(const VolumeContext *context, uint64_t offset, uint8_t *out, uint32_t count)
{
    const BayDisk *disk = RunBayDisk(context->bayIndex);
    // An unknown disk, or one reporting less than 512 bytes, is treated as having 512-byte
    // sectors, which also keeps the remainders below from dividing by zero.
    const uint32_t sector = disk && disk->sectorSize >= 512 ? disk->sectorSize : 512;
    if (offset % sector == 0 && count % sector == 0)
        return VolumeRead(context, offset, out, count);
    // Widens the range outwards to sector bounds. With 512-byte sectors, offset 1000 and count 100
    // give start 512 and end 1536, so 1024 bytes are read and the wanted ones begin 488 bytes into
    // the bounce buffer.
    const uint64_t start = offset - offset % sector;
    const uint64_t end = (offset + count + sector - 1) / sector * sector;
    // The widened length can exceed the 32-bit count of VolumeRead even though count itself fits.
    if (end - start > 0xFFFFFFFFull)
        return kNtfsDamaged;
    uint8_t *bounce = static_cast<uint8_t *>(malloc(size_t(end - start)));
    if (!bounce)
        return kNtfsNoMemory;
    DWORD e = VolumeRead(context, start, bounce, uint32_t(end - start));
    if (!e)
        memcpy(out, bounce + (offset - start), count);
    free(bounce);
    return e;
}

}  // namespace

// Works run by run, so a range may cross fragments that lie far apart on the volume. It is limited
// by the mapped runs, not by dataSize, and after an error the start of the buffer may already be
// filled. A zero length succeeds without looking at the runs.
DWORD ReadByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                       void *buffer, uint64_t length, bool zeroSparse)
{
    auto *out = static_cast<uint8_t *>(buffer);
    while (length) {
        uint64_t at, end;
        if (!MapFileOffset(runs, fileOffset, &at, &end))
            return kNtfsDamaged;
        uint64_t piece = end - fileOffset;
        if (piece > length)
            piece = length;
        // The piece now ends at the nearest of three bounds: the end of the run, the end of the
        // request and the size of one call.
        if (piece > kMaxIoPiece)
            piece = kMaxIoPiece;
        if (at == kSparseByteOffset) {
            // Callers reading structures that must have storage, such as MFT records and the
            // volume bitmap, pass false, so a hole counts as damage instead of turning into
            // plausible zeros.
            if (!zeroSparse)
                return kNtfsDamaged;
            memset(out, 0, size_t(piece));
        } else if (DWORD e = ReadVolumeSectors(context, at, out, uint32_t(piece))) {
            return e;
        }
        out += piece;
        fileOffset += piece;
        length -= piece;
    }
    return 0;
}

// A range that is partly sparse or runs past the last run fails before the first byte is written.
// A device error can still stop the second loop with earlier pieces already on disk. Pieces go to
// VolumeWrite as they are, without the sector rounding that reads get.
DWORD WriteByteRunsData(const VolumeContext *context, const ByteRunList *runs, uint64_t fileOffset,
                        const void *buffer, uint64_t length)
{
    // The whole range must have storage before anything is written.
    for (uint64_t at = fileOffset, left = length; left;) {
        uint64_t volumeOffset, end;
        if (!MapFileOffset(runs, at, &volumeOffset, &end) || volumeOffset == kSparseByteOffset)
            return kNtfsDamaged;
        const uint64_t piece = end - at < left ? end - at : left;
        at += piece;
        left -= piece;
    }
    auto *in = static_cast<const uint8_t *>(buffer);
    while (length) {
        uint64_t at, end;
        if (!MapFileOffset(runs, fileOffset, &at, &end) || at == kSparseByteOffset)
            return kNtfsDamaged;
        uint64_t piece = end - fileOffset;
        if (piece > length)
            piece = length;
        if (piece > kMaxIoPiece)
            piece = kMaxIoPiece;
        if (DWORD e = VolumeWrite(context, at, in, uint32_t(piece)))
            return e;
        in += piece;
        fileOffset += piece;
        length -= piece;
    }
    return 0;
}

// --- Records and record sets ---

DWORD ReadMftRecord(const VolumeContext *context, NtfsVolumeData *volume, uint64_t number,
                    NtfsRecordHolder *holder)
{
    // The count comes from LoadMft, so LoadMft must have succeeded before a record can be read by
    // number. The bound also keeps the offset product within the MFT's data.
    if (number >= volume->mftRecordCount)
        return kNtfsNotFound;
    const uint32_t size = volume->mftRecordSize;
    const uint64_t offset = number * size;
    uint64_t at;
    if (!MapFileOffset(volume->mftByteRuns, offset, &at) || at == kSparseByteOffset)
        return kNtfsDamaged;
    // A holder is either empty, with a null record, or already has a buffer of mftRecordSize
    // bytes, which is reused. It must therefore be initialised before the first call.
    if (!holder->record) {
        holder->record = static_cast<uint8_t *>(malloc(size));
        if (!holder->record)
            return kNtfsNoMemory;
    }
    // Cleared before the read, because the buffer is about to be overwritten. If the read or the
    // check fails, the holder keeps its buffer but stays marked as unread, and the owner still has
    // to free it.
    holder->position = kUnread;
    holder->number = number;
    if (DWORD e = ReadByteRunsData(context, volume->mftByteRuns, offset, holder->record, size, false))
        return e;
    if (!VerifyFileRecord(holder->record, size))
        return kNtfsDamaged;
    // The volume offset of the record's first byte, set as the last step so that a valid position
    // implies a verified record.
    holder->position = at;
    return 0;
}

namespace {

uint16_t RecordFlags(const uint8_t *r) { return NtfsGet16(r + 22); }
// Zero in a base record. In an extension record it is the reference of the base record it belongs
// to.
uint64_t RecordBaseRef(const uint8_t *r) { return NtfsGet64(r + 32); }
uint16_t RecordSequence(const uint8_t *r) { return NtfsGet16(r + 16); }

// The stored record number (u32 at 44, present when the update sequence array starts at 48
// or later) equals the number read.
bool StoredNumberMatches(const uint8_t *r, uint64_t number)
{
    // With an update sequence array starting below 48, the bytes at 44 are not a record number, so
    // the check passes. Otherwise the low 32 bits are compared, which is all the field can hold.
    return NtfsGet16(r + 4) < 48 || NtfsGet32(r + 44) == uint32_t(number);
}

// The whole value of an attribute: resident in place, non-resident read (lowest VCN 0).
DWORD ReadAttributeValue(const VolumeContext *context, NtfsVolumeData *volume, uint8_t *attr,
                         ValueBuffer *out)
{
    InitValueBuffer(out);
    // A resident value is not copied: out->data points into the record and out->owned stays clear,
    // so the record buffer must outlive the value.
    if (!AttributeIsNonResident(attr)) {
        uint32_t length;
        out->data = GetResidentValue(attr, &length);
        out->length = length;
        return out->data ? 0 : kNtfsDamaged;
    }
    // The size fields are meaningful in the extent that starts at VCN 0, so another extent cannot
    // be read as a whole value.
    if (LowestVcn(attr) != 0 || !CheckNonResidentSizes(attr))
        return kNtfsDamaged;
    const uint64_t size = DataSize(attr);
    // The file system never grows an attribute list beyond 256 KiB; a larger one is damage
    // (and its entries would cost a quadratic walk).
    if (size > 0x40000)
        return kNtfsDamaged;
    // The one attribute is passed as the complete set of extents. A value continued in further
    // extents therefore leaves a gap in the VCN walk and is reported as damage.
    std::vector<uint8_t *> one{attr};
    ClusterRunList *runs = nullptr;
    uint32_t cap = 0;
    if (DWORD e = RunsFromAttributeExtents(one, AttributeType(attr), nullptr, 0, volume->clusterSize,
                                           volume->totalClusters, &runs, &cap))
        return e;
    // No runs means that nothing is allocated, which agrees with a data size of zero and no other.
    if (!runs)
        return size ? kNtfsDamaged : 0;
    ByteRunList *bytes = ByteRunsFromClusterRuns(runs, volume->clusterSize);
    FreeClusterRunList(runs);
    if (!bytes)
        return kNtfsNoMemory;
    DWORD e = 0;
    if (size > bytes->totalBytes)
        e = kNtfsDamaged;
    uint8_t *data = nullptr;
    // An empty value allocates nothing and is returned as null data with length 0. The cast of the
    // length below is lossless because size was capped at 0x40000.
    if (!e && size) {
        data = static_cast<uint8_t *>(malloc(size_t(size)));
        e = data ? ReadByteRunsData(context, bytes, 0, data, size, true) : kNtfsNoMemory;
    }
    FreeByteRunList(bytes);
    if (e) {
        free(data);
        return e;
    }
    out->owned = 1;
    out->data = data;
    out->length = uint32_t(size);
    return 0;
}

}  // namespace

// Frees what the set owns but not the structure itself, which may be on the stack or may be freed
// by ReleaseNodeSet. Pointers into the records, such as indexRoot and the lists from
// CollectAttributes, become invalid. A second call on the same set does no harm.
void FreeRecordSet(NtfsRecordSet *set)
{
    if (!set)
        return;
    FreeHolder(&set->base);
    for (uint32_t i = 0; i < set->extensionCount; ++i)
        FreeHolder(&set->extensions[i]);
    free(set->extensions);
    FreeClusterRunList(set->dataRuns);
    FreeByteRunList(set->dataByteRuns);
    free(set->residentValue);
    for (uint32_t i = 0; i < set->indexBlockCount; ++i)
        free(set->indexBlocks[i].block);
    free(set->indexBlocks);
    FreeByteRunList(set->indexByteRuns);
    delete set->entryIndex;
    // Plain zeroing works as long as the structure has no members with constructors; the entry
    // index is held by pointer and deleted above for that reason.
    memset(set, 0, sizeof *set);
    set->base.position = kUnread;
}

namespace {

// Reads the base record, then the extension records its attribute list names, and fails as a whole
// if one of them does not fit. With anySequence set, the caller's reference is trusted by number
// alone. On error the set comes back freed and empty.
DWORD LoadRecordSetOf(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                      NtfsRecordSet *set, bool anySequence)
{
    // Overwrites the set without freeing it, so a set that already holds buffers must go through
    // FreeRecordSet first.
    memset(set, 0, sizeof *set);
    set->base.position = kUnread;
    const uint64_t number = FileRefRecordNumber(fileRef);
    DWORD e = ReadMftRecord(context, volume, number, &set->base);
    const uint8_t *r = set->base.record;
    if (!e) {
        // Only the two low flag bits decide: 1 is a file and 3 a directory, while 0 and 2 are
        // records not in use. Higher bits are ignored.
        const uint16_t flags = RecordFlags(r) & 3;
        const bool rootAlias = fileRef == kRootRef || anySequence;
        // A nonzero base reference means this is an extension record, which cannot be opened as a
        // file in its own right.
        if (RecordBaseRef(r) != 0 || (flags != kRecordInUse && flags != (kRecordInUse | kRecordDirectory)))
            e = kNtfsDamaged;
        else if (!rootAlias && RefSequence(fileRef) != RecordSequence(r))
            e = kNtfsDamaged;
        else if (!StoredNumberMatches(r, number))
            e = kNtfsDamaged;
        else
            set->isDirectory = (flags & kRecordDirectory) != 0;
    }
    uint32_t listOffset = 0;
    if (!e && !FindAttribute(set->base.record, volume->mftRecordSize, kNtfsAttrAttributeList, &listOffset))
        e = kNtfsDamaged;
    // Offset 0 means that there is no attribute list, since the record header is there. All
    // attributes then lie in the base record and no extensions are loaded.
    if (!e && listOffset) {
        set->hasAttributeList = 1;
        ValueBuffer list;
        e = ReadAttributeValue(context, volume, set->base.record + listOffset, &list);
        // Taken from the record rather than from fileRef, because fileRef may carry no sequence
        // number when the record was opened by its fixed number. The comparisons with list entries
        // and with the extensions' base references need the full value.
        const uint64_t baseRef = GetFileReference(set->base.record, number);
        std::vector<uint64_t> refs;
        try {
            // 26 bytes is the fixed part of a list entry: its length is at 4 and the reference of
            // the record holding the attribute at 16. A zero length or a remainder shorter than 26
            // bytes ends the list.
            for (uint32_t at = 0; !e && at + 26 <= list.length;) {
                const uint32_t length = NtfsGet16(list.data + at + 4);
                if (length == 0)
                    break;
                if (length < 26 || length > list.length - at) {
                    e = kNtfsDamaged;
                    break;
                }
                const uint64_t ref = NtfsGet64(list.data + at + 16);
                // One extension record often holds several attributes and is then named by several
                // entries. Keeping it once avoids reading it twice and having its attributes
                // collected twice.
                if (ref != baseRef && FindFileRefIndex(refs.data(), uint32_t(refs.size()), ref) < 0) {
                    if (refs.size() + 1 > list.length / 26)
                        e = kNtfsDamaged;
                    else
                        refs.push_back(ref);
                }
                at += length;
            }
        } catch (const std::bad_alloc &) {
            e = kNtfsNoMemory;
        }
        // The list may point into the base record or own its buffer; from here on the references
        // are used instead.
        FreeValueBuffer(&list);
        if (!e && !refs.empty()) {
            set->extensions = static_cast<NtfsRecordHolder *>(calloc(refs.size(), sizeof(NtfsRecordHolder)));
            if (!set->extensions)
                e = kNtfsNoMemory;
        }
        for (size_t i = 0; !e && i < refs.size(); ++i) {
            NtfsRecordHolder &h = set->extensions[i];
            h.position = kUnread;
            // Raised before the read, so that FreeRecordSet also reaches a holder whose buffer was
            // allocated but whose read or check failed.
            set->extensionCount = uint32_t(i + 1);
            const uint64_t n = FileRefRecordNumber(refs[i]);
            e = ReadMftRecord(context, volume, n, &h);
            if (!e) {
                const uint8_t *x = h.record;
                // The link must hold in both directions: the list names this record with its
                // current sequence number, and the record names this base. A record since reused
                // for another file fails one of these tests.
                if (!(RecordFlags(x) & kRecordInUse) || RecordBaseRef(x) != baseRef ||
                    RefSequence(refs[i]) != RecordSequence(x) || !StoredNumberMatches(x, n))
                    e = kNtfsDamaged;
            }
        }
    }
    if (e)
        FreeRecordSet(set);
    return e;
}

}  // namespace

// The sequence number must match, so a reference kept from before the record was reused fails
// instead of opening another file. The plain root reference is exempt.
DWORD LoadRecordSet(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                    NtfsRecordSet *set)
{
    return LoadRecordSetOf(context, volume, fileRef, set, false);
}

// The pointers refer to the set's record buffers and are valid until the set is freed. The order
// is base record first, then extensions as listed, which need not be VCN order. When it returns
// false, out may be partly filled.
bool CollectAttributes(const NtfsRecordSet *set, uint32_t recordSize, std::vector<uint8_t *> &out)
{
    out.clear();
    try {
        for (uint32_t i = 0; i <= set->extensionCount; ++i) {
            uint8_t *r = i == 0 ? set->base.record : set->extensions[i - 1].record;
            if (!r)
                return false;
            uint32_t offset = 0;
            for (;;) {
                // Offset 0 goes in to start the walk and comes back when the record has no more
                // attributes; false means that the record is malformed.
                if (!NextAttribute(r, recordSize, &offset))
                    return false;
                if (offset == 0)
                    break;
                out.push_back(r + offset);
            }
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Joins the extents of one non-resident attribute, possibly spread over several records, into a
// single run list that the caller frees. Success with a null list means that the attribute was not
// found in non-resident form or has no clusters; *first, when asked for, tells the two apart.
DWORD RunsFromAttributeExtents(const std::vector<uint8_t *> &attrs, uint32_t type, const wchar_t *name,
                               uint8_t nameLength, uint32_t clusterSize, uint64_t volumeClusters,
                               ClusterRunList **runs, uint32_t *capacity, const uint8_t **first)
{
    *runs = nullptr;
    *capacity = 0;
    std::vector<const uint8_t *> extents;
    try {
        for (const uint8_t *a : attrs)
            if (AttributeIsNonResident(a) && MatchKey(a, type, name, nameLength))
                extents.push_back(a);
    } catch (const std::bad_alloc &) {
        return kNtfsNoMemory;
    }
    const uint8_t *zero = nullptr;
    // The extent starting at VCN 0 carries the sizes for the whole attribute, so everything below
    // is measured against it.
    for (const uint8_t *a : extents)
        if (LowestVcn(a) == 0) {
            zero = a;
            break;
        }
    if (first)
        *first = zero;
    if (!zero)
        return 0;
    if (!CheckNonResidentSizes(zero))
        return kNtfsDamaged;
    const uint64_t allocated = AllocatedSize(zero);
    if (allocated == 0)
        return 0;
    if (allocated % clusterSize)
        return kNtfsDamaged;
    const uint64_t vcnCount = allocated / clusterSize;
    // All ones is VCN -1: space is declared but no mapping exists. It becomes one hole of the full
    // size, so 65536 bytes with 4096-byte clusters give a sparse run of 16 clusters.
    if (HighestVcn(zero) == ~0ull) {
        ClusterRunList *list = NewClusterRunList(1);
        if (!list)
            return kNtfsNoMemory;
        list->runs()[0] = ClusterRun{vcnCount, kSparseCluster};
        list->runCount = 1;
        list->totalClusters = vcnCount;
        list->dataSize = DataSize(zero);
        *runs = list;
        *capacity = 1;
        return 0;
    }
    // Two passes over the extents in VCN order: count, then decode into a list of that size.
    uint32_t total = 0;
    ClusterRunList *list = nullptr;
    // Extents arrive in record order, so each step looks up the one that starts where the last
    // ended. For 10 clusters in extents 0-5 and 6-9, next goes 0, 6, 10. In the first pass list is
    // null and the decoder just counts.
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t next = 0;
        size_t used = 0;
        while (next != vcnCount) {
            // Each extent is taken once at most: a walk longer than the extents is damage.
            if (used++ >= extents.size()) {
                FreeClusterRunList(list);
                return kNtfsDamaged;
            }
            const uint8_t *x = nullptr;
            for (const uint8_t *a : extents)
                if (LowestVcn(a) == next) {
                    x = a;
                    break;
                }
            if (!x) {
                FreeClusterRunList(list);
                return kNtfsDamaged;
            }
            const uint64_t high = HighestVcn(x);
            const uint32_t pairs = NtfsGet16(x + 32);
            const uint32_t length = AttributeLength(x);
            // Each test guards the walk: an all-ones end would wrap next to 0, an end below the
            // start would go backwards, and an end past vcnCount would step over the exit
            // condition. An offset at or beyond the attribute's length would make length - pairs
            // underflow.
            if (high == ~0ull || high < next || high >= vcnCount || pairs >= length) {
                FreeClusterRunList(list);
                return kNtfsDamaged;
            }
            const uint32_t n = DecodeMappingPairs(list, list ? total : 0, x + pairs, length - pairs, next,
                                                  high, volumeClusters);
            // Caps the sum at 0xFFFFFFF runs. Since total stays at or below that limit, the
            // subtraction cannot wrap and neither can the addition.
            if (n == 0 || (pass == 0 && n > 0xFFFFFFFu - total)) {
                FreeClusterRunList(list);
                return kNtfsDamaged;
            }
            if (pass == 0)
                total += n;
            next = high + 1;
        }
        if (pass == 0) {
            // The size is final here: total does not change in the second pass, where it serves as
            // the capacity given to the decoder.
            list = NewClusterRunList(total);
            if (!list)
                return kNtfsNoMemory;
        }
    }
    list->totalClusters = vcnCount;
    list->dataSize = DataSize(zero);
    *runs = list;
    *capacity = total;
    return 0;
}

// --- Volume ---

namespace {

// Accepts a half-loaded volume, because the structure is zeroed at allocation and members not yet
// set are null. Members created with new need delete before the plain free of the structure, which
// runs no destructors.
void FreeVolumeData(NtfsVolumeData *v)
{
    if (!v)
        return;
    free(v->bootSector);
    FreeByteRunList(v->mftByteRuns);
    FreeByteRunList(v->mirrorByteRuns);
    FreeByteRunList(v->bitmapByteRuns);
    free(v->bitmap);
    delete v->bitmapChunkDirty;
    delete v->freeIndex;
    delete v->targetRecords;
    free(v);
}

// Runs of the unnamed DATA of one record (first extent only) as byte runs.
DWORD RecordDataByteRuns(NtfsVolumeData *v, uint8_t *record, ByteRunList **out, uint64_t *dataSize)
{
    // Attributes in extension records are not looked for. For $MFT they could not be, because
    // locating another record by number already needs the runs produced here.
    uint32_t offset = 0;
    const uint8_t *found = nullptr;
    for (;;) {
        if (!NextAttribute(record, v->mftRecordSize, &offset))
            return kNtfsDamaged;
        if (!offset)
            break;
        const uint8_t *a = record + offset;
        if (AttributeIsNonResident(a) && MatchAttribute(a, kNtfsDataKey) && LowestVcn(a) == 0) {
            found = a;
            break;
        }
    }
    if (!found || !CheckNonResidentSizes(found) || HighestVcn(found) == ~0ull ||
        HighestVcn(found) < LowestVcn(found))
        return kNtfsDamaged;
    const uint32_t pairs = NtfsGet16(found + 32);
    const uint32_t length = AttributeLength(found);
    if (pairs >= length)
        return kNtfsDamaged;
    const uint64_t high = HighestVcn(found);
    // The first call has no list and returns the number of runs, which sizes the list; the second
    // must decode exactly as many.
    const uint32_t n =
        DecodeMappingPairs(nullptr, 0, found + pairs, length - pairs, 0, high, v->totalClusters);
    if (n == 0)
        return kNtfsDamaged;
    ClusterRunList *list = NewClusterRunList(n);
    if (!list)
        return kNtfsNoMemory;
    if (DecodeMappingPairs(list, n, found + pairs, length - pairs, 0, high, v->totalClusters) != n) {
        FreeClusterRunList(list);
        return kNtfsDamaged;
    }
    // $MFT and its mirror are read and addressed in place, so a hole in them has no position to
    // use and is damage.
    for (uint32_t i = 0; i < n; ++i)
        if (list->runs()[i].firstCluster == kSparseCluster) {
            FreeClusterRunList(list);
            return kNtfsDamaged;
        }
    list->dataSize = DataSize(found);
    *dataSize = DataSize(found);
    *out = ByteRunsFromClusterRuns(list, v->clusterSize);
    FreeClusterRunList(list);
    // The conversion has a non-null input here, so a null result can only mean that memory ran
    // out.
    return *out ? 0 : kNtfsNoMemory;
}

DWORD LoadMft(const VolumeContext *context, NtfsVolumeData *v)
{
    const uint32_t size = v->mftRecordSize;
    uint8_t *record = static_cast<uint8_t *>(malloc(size));
    if (!record)
        return kNtfsNoMemory;
    // The first MFT record is found from the boot sector's cluster number: cluster 786432 with
    // 4096-byte clusters is byte 3221225472. ReadMftRecord cannot be used yet, since it needs the
    // runs and the record count that this function sets.
    const uint64_t at = v->geometry.mftCluster * v->clusterSize;
    DWORD e = v->geometry.mftCluster >= v->totalClusters ? kNtfsDamaged : 0;
    if (!e)
        e = VolumeRead(context, at, record, size);
    if (!e && !VerifyFileRecord(record, size))
        e = kNtfsDamaged;
    uint64_t dataSize = 0;
    if (!e)
        e = RecordDataByteRuns(v, record, &v->mftByteRuns, &dataSize);
    free(record);
    if (e)
        return e;
    // The runs decoded from the record must begin where the record itself was read; otherwise the
    // boot sector and $MFT disagree about where the table is.
    if (v->mftByteRuns->runs()[0].volumeOffset != at || dataSize < size)
        return kNtfsDamaged;
    // A partial record at the end is not counted: 262144 bytes of data with 1024-byte records give
    // 256.
    v->mftRecordCount = dataSize / size;
    // The runs cover the extent held in the first record, which may be less than the data size.
    // Lowering the count keeps ReadMftRecord within what can be mapped.
    if (v->mftRecordCount * size > v->mftByteRuns->totalBytes)
        v->mftRecordCount = v->mftByteRuns->totalBytes / size;
    return 0;
}

// $MFTMirr's runs and how many records it copies: 4 when a cluster holds at most 4
// records, else a cluster's worth, capped by its data.
DWORD LoadMirror(const VolumeContext *context, NtfsVolumeData *v)
{
    // Starts with a null record so that ReadMftRecord allocates the buffer. The holder is released
    // below whether or not the load worked, as the byte runs do not refer to it.
    NtfsRecordHolder h{nullptr, 0, kUnread};
    DWORD e = ReadMftRecord(context, v, kMftMirrRecord, &h);
    uint64_t dataSize = 0;
    if (!e)
        e = RecordDataByteRuns(v, h.record, &v->mirrorByteRuns, &dataSize);
    FreeHolder(&h);
    if (e)
        return e;
    // With 1024-byte records, a 4096-byte cluster gives 4 and a 65536-byte cluster gives 64.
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

// Needs the MFT runs from LoadMft. On failure, whatever has been stored in the volume data stays
// there, and LoadNtfsVolume frees it with the rest.
DWORD LoadVolumeBitmap(VolumeContext *context, NtfsVolumeData *v)
{
    NtfsRecordSet set;
    DWORD e = LoadRecordSetOf(context, v, kBitmapRecord, &set, true);
    // No cleanup is needed here, because a failed load has already emptied the set.
    if (e)
        return e;
    std::vector<uint8_t *> attrs;
    ClusterRunList *runs = nullptr;
    uint32_t cap = 0;
    const uint8_t *first = nullptr;
    if (!CollectAttributes(&set, v->mftRecordSize, attrs))
        e = kNtfsDamaged;
    if (!e)
        e = RunsFromAttributeExtents(attrs, kNtfsAttrData, nullptr, 0, v->clusterSize, v->totalClusters,
                                     &runs, &cap, &first);
    // A missing run list covers a bitmap that is resident or has no clusters. The mask selects the
    // compression, encryption and sparse flags: with one of those set, the clusters on disk would
    // not be the plain bitmap bytes read below.
    if (!e && (!runs || (AttributeFlags(first) & 0xC0FF) != 0))
        e = kNtfsDamaged;
    // One bit for each cluster, rounded up to whole bytes: 1000001 clusters need 125001 bytes.
    const uint64_t needed = (v->totalClusters + 7) / 8;
    // The initialized size matters as well as the data size. Bytes beyond it count as zero in NTFS
    // whatever the disk holds, so reading them raw could give wrong cluster states.
    if (!e && (runs->dataSize < needed || InitializedSize(first) < needed))
        e = kNtfsDamaged;
    if (!e) {
        for (uint32_t i = 0; i < runs->runCount; ++i)
            if (runs->runs()[i].firstCluster == kSparseCluster)
                e = kNtfsDamaged;
    }
    if (!e) {
        v->bitmapByteRuns = ByteRunsFromClusterRuns(runs, v->clusterSize);
        if (!v->bitmapByteRuns)
            e = kNtfsNoMemory;
    }
    FreeClusterRunList(runs);
    FreeRecordSet(&set);
    if (e)
        return e;
    const uint64_t total = v->bitmapByteRuns->totalBytes;
    if (total > 0x40000000ull)  // a bitmap for 8 Ti clusters is beyond what is held here
        return kNtfsDamaged;
    // Two lengths are kept: the bitmap's own data size, and the buffer size, which covers the
    // allocated clusters in full.
    v->bitmapLength = v->bitmapByteRuns->dataSize;
    v->bitmapBufferLength = total;
    v->bitmap = static_cast<uint8_t *>(malloc(size_t(total)));
    if (!v->bitmap)
        return kNtfsNoMemory;
    e = ReadByteRunsData(context, v->bitmapByteRuns, 0, v->bitmap, total, false);
    if (e)
        return e;
    // The vector has one byte for each kNtfsBitmapChunk bytes of the buffer, the last chunk
    // possibly partial, and starts out all zero, meaning no chunk is dirty. Each object is stored
    // in v at once, so it is not lost if the next allocation throws.
    try {
        v->bitmapChunkDirty =
            new std::vector<uint8_t>(size_t((total + kNtfsBitmapChunk - 1) / kNtfsBitmapChunk));
        v->freeIndex = new FreeExtentIndex(FreeExtentIndex::FromBitmap(v->bitmap, v->totalClusters));
    } catch (const std::bad_alloc &) {
        return kNtfsNoMemory;
    }
    return 0;
}

// Builds the volume data in a private structure and attaches it to the context at the end, so a
// failed load leaves the context's cluster size and volume data as they were.
DWORD LoadNtfsVolume(VolumeContext *context)
{
    if (!context)
        return kDataBadParameter;
    auto *v = static_cast<NtfsVolumeData *>(calloc(1, sizeof(NtfsVolumeData)));
    if (!v)
        return kNtfsNoMemory;
    DWORD e = 0;
    v->bootSector = ReadVolumeBootSector(context, &e);
    if (!v->bootSector) {
        FreeVolumeData(v);
        return e ? e : kNtfsDamaged;
    }
    const BayDisk *disk = RunBayDisk(context->bayIndex);
    v->sectorSize = disk ? disk->sectorSize : 512;
    // A cluster size of 0 in the context means that none is set yet; a nonzero one must agree with
    // the boot sector. Clusters and MFT records must be whole sectors, so 1024-byte records on a
    // disk with 4096-byte sectors are refused.
    if (ReadNtfsGeometry(v->bootSector, v->geometry) != 0 ||
        (context->clusterSize && context->clusterSize != v->geometry.clusterSize) ||
        v->geometry.totalClusters == 0 || v->geometry.clusterSize % v->sectorSize ||
        v->geometry.mftRecordSize % v->sectorSize) {
        FreeVolumeData(v);
        return kNtfsDamaged;
    }
    v->clusterSize = v->geometry.clusterSize;
    v->mftRecordSize = v->geometry.mftRecordSize;
    v->indexBlockSize = v->geometry.indexBlockSize;
    v->totalClusters = v->geometry.totalClusters;
    try {
        v->targetRecords = new std::set<uint64_t>();
    } catch (const std::bad_alloc &) {
        FreeVolumeData(v);
        return kNtfsNoMemory;
    }
    // The order is fixed: the mirror and the bitmap are themselves files, reached through the MFT
    // runs that the first step loads.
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
    // Registered after a successful load, so that byte runs can be obtained from a file node
    // without knowing the NTFS record set behind it.
    SetNtfsByteRunsReader(NtfsNodeByteRuns);
    return 0;
}

// Returns a borrowed pointer that is valid until the node is searched again or the volume is
// freed. It is null for a null node, for one that has not been searched, for a folder, and for a
// file whose data is resident or has no clusters.
const ByteRunList *NtfsNodeByteRuns(const FileNode *node)
{
    const auto *set = node ? static_cast<const NtfsRecordSet *>(node->fsData) : nullptr;
    return set ? set->dataByteRuns : nullptr;
}

// --- Search ---

void NtfsFileNameToFileInfo(const uint8_t *fn, FileInfo *info)
{
    // The offsets are those of a FILE_NAME value, whose first 60 bytes must be readable. The size
    // is not taken from here: SearchNtfsFile sets it from the data attribute itself.
    info->attributes = NtfsGet32(fn + 56);
    info->creationTime = NtfsGet64(fn + 8);
    info->secondTime = NtfsGet64(fn + 16);
    info->thirdTime = NtfsGet64(fn + 24);
    info->lastAccessTime = NtfsGet64(fn + 32);
}

namespace {

// Folds one wide character at a time, so the length is unchanged. Map keys and lookups both pass
// through here, which is what makes names differing in case meet. The input need not be
// terminated.
std::wstring FoldName(const wchar_t *name, size_t length)
{
    std::wstring s(name, length);
    for (wchar_t &c : s)
        c = FoldCaseW(c);
    return s;
}

// Matches of one child while a folder's entries are walked.
struct ChildMatch {
    FileNode *node;
    // All ones means that no entry has matched yet.
    uint64_t exactRef = ~0ull;
    uint64_t foldRef = ~0ull;
    // Set when two entries with different file references match in the same way. Repeated matches
    // with the same reference are not a conflict.
    bool exactConflict = false;
    bool foldConflict = false;
    // The key pointers refer to the index buffers of the folder's record set, so Assign must run
    // while that set is still loaded.
    const uint8_t *exactKey = nullptr;
    const uint8_t *foldKey = nullptr;
};

// Used in three steps: Build once, Walk for each entries area, then Assign. Matches are only
// gathered during the walks, because a better match or a conflict may turn up in a later block.
struct FolderMatcher {
    std::unordered_map<std::wstring, std::vector<size_t>> byName;
    std::vector<ChildMatch> children;

    void Build(FileNode *folder)
    {
        for (FileNode *c = folder->firstChild; c; c = c->next) {
            if (!c->name)
                continue;
            children.push_back(ChildMatch{c});
            // Indexes are stored instead of pointers, because children may move in memory as it
            // grows. Siblings whose names differ only in case share one bucket.
            byName[FoldName(c->name, wcslen(c->name))].push_back(children.size() - 1);
        }
    }

    // One entries area (of block `block`, 0 for the root, at `base` in its buffer); each
    // entry's place is noted in `places`. 0 or 1.
    DWORD Walk(const uint8_t *area, uint32_t length, uint64_t block, uint32_t base,
               std::unordered_multimap<uint64_t, uint64_t> &places)
    {
        uint32_t at = 0;
        wchar_t name[kNtfsMaxNameUnits + 1];
        while (at < length) {
            const uint8_t *entry = area + at;
            // The header size is tested first, so that the entry check has a full header to look
            // at. length - at cannot underflow while the loop condition holds.
            if (length - at < kNtfsIndexEntryHeader || !CheckIndexEntry(entry, length - at))
                return kNtfsDamaged;
            const uint32_t entryLength = IndexEntryLength(entry);
            if (IsLastIndexEntry(entry) || at + entryLength == length)
                break;
            // Advanced before the skips below, so that each continue moves on to the next entry.
            // The start of the current entry is from here on at - entryLength.
            at += entryLength;
            const uint64_t ref = IndexEntryFileRef(entry);
            if (ref == 0)
                continue;
            // The block goes in the upper 32 bits and the byte offset within its buffer in the
            // lower 32. An entry 96 bytes into the area of block 2, with base 64, is stored as
            // 0x00000002000000A0. A file may have several names in one folder, so a reference can
            // occur more than once.
            places.emplace(ref, (block << 32) | (base + at - entryLength));
            const int n = GetIndexEntryName(entry, name);
            if (n < 0)
                return kNtfsDamaged;
            if (n == 0)
                continue;
            auto it = byName.find(FoldName(name, size_t(n)));
            if (it == byName.end())
                continue;
            const uint8_t *key = IndexEntryFileName(entry);
            // Every child in the bucket is updated. For an entry README, a child named README gets
            // an exact match and a sibling named Readme gets a folded one.
            for (size_t i : it->second) {
                ChildMatch &m = children[i];
                const bool exact =
                    wcslen(m.node->name) == size_t(n) && wmemcmp(m.node->name, name, size_t(n)) == 0;
                if (exact) {
                    if (m.exactRef != ~0ull && m.exactRef != ref)
                        m.exactConflict = true;
                    m.exactRef = ref;
                    m.exactKey = key;
                } else {
                    if (m.foldRef != ~0ull && m.foldRef != ref)
                        m.foldConflict = true;
                    m.foldRef = ref;
                    m.foldKey = key;
                }
            }
        }
        return 0;
    }

    // An exact match wins over a folded one. With entries readme and README for different files,
    // child README takes its exact entry, while child ReadMe has two folded candidates and becomes
    // ambiguous instead of being given either file.
    void Assign()
    {
        for (ChildMatch &m : children) {
            uint64_t ref = ~0ull;
            const uint8_t *key = nullptr;
            if (m.exactConflict || (m.exactRef == ~0ull && m.foldConflict)) {
                m.node->fileRef = kNtfsAmbiguousRef;
                continue;
            }
            if (m.exactRef != ~0ull) {
                ref = m.exactRef;
                key = m.exactKey;
            } else if (m.foldRef != ~0ull) {
                ref = m.foldRef;
                key = m.foldKey;
            } else {
                // A child without a matching entry keeps the reference it had, which stays all
                // ones if none was ever assigned.
                continue;
            }
            m.node->fileRef = ref;
            m.node->entryOffset = 0;
            NtfsFileNameToFileInfo(key, &m.node->info);
        }
    }
};

// Allocated with calloc, so it has to be released with free, as ReleaseNodeSet does after emptying
// it.
NtfsRecordSet *NewRecordSet()
{
    auto *set = static_cast<NtfsRecordSet *>(calloc(1, sizeof(NtfsRecordSet)));
    if (set)
        set->base.position = kUnread;
    return set;
}

// The node owns its set through fsData. Clearing the pointer makes repeated calls harmless and
// lets NtfsNodeByteRuns report null instead of freed memory.
void ReleaseNodeSet(FileNode *node)
{
    auto *set = static_cast<NtfsRecordSet *>(node->fsData);
    if (set) {
        FreeRecordSet(set);
        free(set);
        node->fsData = nullptr;
    }
}

// Rounds down: 4096 gives 12, and both 0 and 1 give 0.
uint32_t Log2(uint64_t v)
{
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Loads the index of a folder's record set; 0, 1, 1450 or the read error.
DWORD LoadFolderIndex(const VolumeContext *context, NtfsVolumeData *v, NtfsRecordSet *set,
                      const std::vector<uint8_t *> &attrs)
{
    // The index root is always resident in NTFS. The set keeps the pointer, so attrs must come
    // from this same set's records.
    for (uint8_t *a : attrs)
        if (!AttributeIsNonResident(a) && MatchAttribute(a, kNtfsIndexRootKey)) {
            set->indexRoot = a;
            break;
        }
    // Blocks are sized and addressed by the volume's index block size below, so a root declaring
    // another size could not be followed.
    if (!set->indexRoot || GetIndexRootBlockSize(set->indexRoot) != v->indexBlockSize)
        return kNtfsDamaged;
    // The index bitmap, resident or over all its extents.
    ValueBuffer bitmap;
    InitValueBuffer(&bitmap);
    bool haveBitmap = false;
    for (uint8_t *a : attrs)
        if (!AttributeIsNonResident(a) && MatchAttribute(a, kNtfsIndexBitmapKey)) {
            uint32_t length;
            // Points into the record without owning it, so the FreeValueBuffer at the end leaves
            // the record alone.
            bitmap.data = GetResidentValue(a, &length);
            bitmap.length = length;
            if (!bitmap.data)
                return kNtfsDamaged;
            haveBitmap = true;
            break;
        }
    if (!haveBitmap) {
        ClusterRunList *runs = nullptr;
        uint32_t cap = 0;
        const uint8_t *first = nullptr;
        DWORD e = RunsFromAttributeExtents(attrs, kNtfsAttrBitmap, L"$I30", 4, v->clusterSize,
                                           v->totalClusters, &runs, &cap, &first);
        if (e)
            return e;
        // Without a bitmap in either form, haveBitmap stays false and no blocks are loaded. This
        // is the normal state of a small folder whose entries all fit in the index root.
        if (runs) {
            ByteRunList *bytes = ByteRunsFromClusterRuns(runs, v->clusterSize);
            const uint64_t size = runs->dataSize;
            FreeClusterRunList(runs);
            if (!bytes)
                return kNtfsNoMemory;
            if (size > bytes->totalBytes || size > 0x1000000) {
                FreeByteRunList(bytes);
                return kNtfsDamaged;
            }
            // At least one byte is requested, so that a null pointer always means that memory ran
            // out, even for an empty bitmap.
            bitmap.data = static_cast<uint8_t *>(malloc(size_t(size ? size : 1)));
            bitmap.owned = 1;
            bitmap.length = uint32_t(size);
            e = bitmap.data ? ReadByteRunsData(context, bytes, 0, bitmap.data, size, true) : kNtfsNoMemory;
            FreeByteRunList(bytes);
            if (e) {
                FreeValueBuffer(&bitmap);
                return e;
            }
            haveBitmap = true;
        }
    }
    DWORD e = 0;
    if (haveBitmap) {
        ClusterRunList *runs = nullptr;
        uint32_t cap = 0;
        const uint8_t *first = nullptr;
        e = RunsFromAttributeExtents(attrs, kNtfsAttrIndexAllocation, L"$I30", 4, v->clusterSize,
                                     v->totalClusters, &runs, &cap, &first);
        if (!e && runs) {
            set->indexByteRuns = ByteRunsFromClusterRuns(runs, v->clusterSize);
            const uint64_t dataSize = runs->dataSize;
            FreeClusterRunList(runs);
            if (!set->indexByteRuns)
                e = kNtfsNoMemory;
            else if (dataSize > set->indexByteRuns->totalBytes)
                e = kNtfsDamaged;
            const uint64_t count = dataSize / v->indexBlockSize;
            // Every block needs its bit in the bitmap, so 9 blocks need 2 bytes; this keeps the
            // lookup in the loop below within the buffer. The cap keeps the count well inside 32
            // bits.
            if (!e && (count > 0xFFFFFFu || count > uint64_t(bitmap.length) * 8))
                e = kNtfsDamaged;
            if (!e && count) {
                set->indexBlocks =
                    static_cast<NtfsIndexBlockHolder *>(calloc(size_t(count), sizeof(NtfsIndexBlockHolder)));
                if (!set->indexBlocks)
                    e = kNtfsNoMemory;
                else
                    set->indexBlockCount = uint32_t(count);
            }
            // Index VCNs count clusters, or 512-byte units when a block is below a cluster.
            const uint32_t vcnShift = v->indexBlockSize >= v->clusterSize ? Log2(v->clusterSize) : 9;
            for (uint32_t i = 0; !e && i < set->indexBlockCount; ++i) {
                NtfsIndexBlockHolder &b = set->indexBlocks[i];
                b.position = kUnread;
                // A clear bit means that the block is not in use. What it contains may be stale,
                // so it is neither read nor checked, and its null buffer tells SearchNtfsFolder to
                // skip it.
                if (!(bitmap.data[i / 8] & (1u << (i % 8))))
                    continue;
                const uint64_t offset = uint64_t(i) * v->indexBlockSize;
                uint64_t at;
                if (!MapFileOffset(set->indexByteRuns, offset, &at) || at == kSparseByteOffset) {
                    e = kNtfsDamaged;
                    break;
                }
                b.block = static_cast<uint8_t *>(malloc(v->indexBlockSize));
                if (!b.block) {
                    e = kNtfsNoMemory;
                    break;
                }
                e = ReadByteRunsData(context, set->indexByteRuns, offset, b.block, v->indexBlockSize, false);
                // Each block stores its own VCN at 16. Comparing it with the place it was read
                // from catches a well-formed block that belongs elsewhere.
                if (!e && (!VerifyIndexBlock(b.block, v->indexBlockSize) ||
                           NtfsGet64(b.block + 16) != (offset >> vcnShift)))
                    e = kNtfsDamaged;
                if (!e)
                    b.position = at;
            }
        }
    }
    // Reached after errors in the block loop too. Blocks loaded so far stay in the set and are
    // freed with it by the caller.
    FreeValueBuffer(&bitmap);
    return e;
}

}  // namespace

// Gives the folder's children their file references, so a folder has to be searched before
// anything inside it. The loaded index stays attached to the folder afterwards, including the
// place of each entry.
DWORD SearchNtfsFolder(VolumeContext *context, FileNode *folder)
{
    auto *v = context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
    if (!v || !folder)
        return kDataBadParameter;
    if (folder->fileRef == ~0ull) {
        // Other folders get their reference when their parent is searched, so all ones here means
        // that no entry was matched. The root has no parent to supply one and starts from its
        // fixed record.
        if (!folder->isRoot)
            return kNtfsNotFound;
        folder->fileRef = kRootRef;
        folder->entryOffset = 0;
    }
    if (folder->fileRef == kNtfsAmbiguousRef)
        return kNtfsDamaged;
    // The old set goes first, so pointers taken from an earlier search of this folder are invalid
    // even if this search fails.
    ReleaseNodeSet(folder);
    NtfsRecordSet *set = NewRecordSet();
    if (!set)
        return kNtfsNoMemory;
    // Attached before loading, so that the single release at the end covers every failure.
    folder->fsData = set;
    DWORD e = LoadRecordSet(context, v, folder->fileRef, set);
    if (!e && !set->isDirectory)
        e = kNtfsDamaged;
    try {
        std::vector<uint8_t *> attrs;
        if (!e && (!CollectAttributes(set, v->mftRecordSize, attrs) || attrs.empty()))
            e = kNtfsDamaged;
        if (!e)
            e = LoadFolderIndex(context, v, set, attrs);
        if (!e) {
            FolderMatcher matcher;
            matcher.Build(folder);
            // Owned by the set from the start, so an exception while it is being filled does not
            // leak it.
            set->entryIndex = new std::unordered_multimap<uint64_t, uint64_t>();
            uint32_t offset, length;
            if (!GetIndexRootEntries(set->indexRoot, &offset, &length))
                e = kNtfsDamaged;
            // The root is recorded as block 0 and index block i as i + 1, which keeps root entries
            // distinct from those of the first block.
            if (!e)
                e = matcher.Walk(set->indexRoot + offset, length, 0, offset, *set->entryIndex);
            for (uint32_t i = 0; !e && i < set->indexBlockCount; ++i) {
                const uint8_t *b = set->indexBlocks[i].block;
                if (!b)
                    continue;
                if (!GetIndexBlockEntries(b, v->indexBlockSize, &offset, &length))
                    e = kNtfsDamaged;
                else
                    e = matcher.Walk(b + offset, length, uint64_t(i) + 1, offset, *set->entryIndex);
            }
            // Runs after all areas were walked without error, so damage in a late block leaves the
            // children's references untouched.
            if (!e)
                matcher.Assign();
        }
    } catch (const std::bad_alloc &) {
        e = kNtfsNoMemory;
    }
    if (e)
        ReleaseNodeSet(folder);
    return e;
}

// Needs the reference assigned by searching the parent folder. Loads the records, maps or copies
// the unnamed data, and replaces the size in the tree with the one found on disk.
DWORD SearchNtfsFile(VolumeContext *context, FileNode *file)
{
    auto *v = context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
    if (!v || !file)
        return kDataBadParameter;
    if (file->fileRef == ~0ull)
        return kNtfsNotFound;
    if (file->fileRef == kNtfsAmbiguousRef)
        return kNtfsDamaged;
    ReleaseNodeSet(file);
    NtfsRecordSet *set = NewRecordSet();
    if (!set)
        return kNtfsNoMemory;
    file->fsData = set;
    DWORD e = LoadRecordSet(context, v, file->fileRef, set);
    if (!e && set->isDirectory)
        e = kNtfsDamaged;
    try {
        std::vector<uint8_t *> attrs;
        if (!e && (!CollectAttributes(set, v->mftRecordSize, attrs) || attrs.empty()))
            e = kNtfsDamaged;
        const uint8_t *first = nullptr;
        // A non-null first means that the unnamed data is non-resident, even when it has no
        // clusters and dataRuns is null. The loop below then ignores resident data.
        if (!e)
            e = RunsFromAttributeExtents(attrs, kNtfsAttrData, nullptr, 0, v->clusterSize, v->totalClusters,
                                         &set->dataRuns, &set->dataRunsCapacity, &first);
        for (size_t i = 0; !e && i < attrs.size(); ++i) {
            const uint8_t *a = attrs[i];
            const uint32_t type = AttributeType(a);
            if (type == kAttrEfs && MatchKey(a, kAttrEfs, L"$EFS", 4))
                set->hasEfs = 1;
            if (type == kNtfsAttrStandardInformation && !AttributeIsNonResident(a)) {
                uint32_t length;
                const uint8_t *si = GetResidentValue(a, &length);
                // 48 bytes is the shortest form of this value; the flags read below are at 32.
                if (!si || length < 48)
                    e = kNtfsDamaged;
                else
                    set->siFlags = NtfsGet32(si + 32);
            }
            if (!first && MatchAttribute(a, kNtfsDataKey) && !AttributeIsNonResident(a)) {
                uint32_t length;
                const uint8_t *value = GetResidentValue(a, &length);
                set->dataPresent = 1;
                set->dataResident = 1;
                set->dataFlags = AttributeFlags(a);
                set->initializedSize = length;
                set->residentLength = length;
                if (length) {
                    // Copied out of the record, so that the set owns the value separately and it
                    // does not change with the record buffer. Empty data is marked present and
                    // resident but has no buffer.
                    set->residentValue = static_cast<uint8_t *>(malloc(length));
                    if (!set->residentValue)
                        e = kNtfsNoMemory;
                    else
                        memcpy(set->residentValue, value, length);
                }
            }
        }
        if (!e && first) {
            set->dataPresent = 1;
            set->dataFlags = AttributeFlags(first);
            set->initializedSize = InitializedSize(first);
        }
        // Four cases follow in order: data with runs, resident data, non-resident data without
        // clusters, and no unnamed data at all.
        if (!e && set->dataRuns) {
            set->dataByteRuns = ByteRunsFromClusterRuns(set->dataRuns, v->clusterSize);
            if (!set->dataByteRuns)
                e = kNtfsNoMemory;
            else if (set->dataRuns->dataSize > set->dataByteRuns->totalBytes)
                e = kNtfsDamaged;
            else if (file->info.size != set->dataRuns->dataSize)
                file->info.size = set->dataRuns->dataSize;
        } else if (!e && set->dataResident) {
            file->info.size = set->residentLength;
        } else if (!e && first) {
            file->info.size = DataSize(first);  // non-resident without clusters
            // Nothing is allocated, so there is nowhere for a nonzero size to be stored.
            if (file->info.size)
                e = kNtfsDamaged;
        } else if (!e && file->existsOnDisk && file->info.size != 0) {
            e = kNtfsNotFound;
        }
    } catch (const std::bad_alloc &) {
        e = kNtfsNoMemory;
    }
    if (e)
        ReleaseNodeSet(file);
    return e;
}

// Releases the record sets of all nodes and then the volume data. The nodes themselves are not
// freed, and either argument may be null. Byte runs obtained through NtfsNodeByteRuns are invalid
// afterwards.
void FreeNtfsVolume(VolumeContext *context, FileNode *root)
{
    // A plain recursive walk bounded by folder depth (paths are at most 32767 units).
    struct Walker {
        static void Free(FileNode *n)
        {
            for (FileNode *c = n->firstChild; c; c = c->next)
                Free(c);
            ReleaseNodeSet(n);
        }
    };
    if (root)
        Walker::Free(root);
    if (context) {
        FreeVolumeData(static_cast<NtfsVolumeData *>(context->volumeData));
        // Cleared so that later searches reject the context as a bad parameter and a second call
        // finds nothing to free.
        context->volumeData = nullptr;
    }
}
