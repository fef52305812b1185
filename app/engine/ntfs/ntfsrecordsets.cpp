// NTFS volume writer: MFT records, the record sets of files and folders (the base record and
// the extension records its attribute list names), and an attribute's runs over its extents.
#include "app/engine/ntfs/ntfsvolumeinternal.h"

#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsmappingpairs.h"
#include "disk/fs/ntfsrecord.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace ntfsvolume;

// Loads MFT records and joins what NTFS spreads over several of them. LoadRecordSetOf reads a base
// record and, through its attribute list, the extension records, each by way of this function,
// which checks a record before giving it a position. CollectAttributes then gathers pointers to
// the attributes of the whole set, and RunsFromAttributeExtents merges the extents of one
// attribute into a single run list. Those pointers lead into the set's own buffers, so they die
// with FreeRecordSet.
DWORD ReadMftRecord(const VolumeContext *context, NtfsVolumeData *volume, uint64_t number,
                    NtfsRecordHolder *holder)
{
    if (number >= volume->mftRecordCount)
        return kErrorNotFound;
    const uint32_t size = volume->mftRecordSize;
    const uint64_t offset = number * size;
    uint64_t at;
    if (!MapFileOffset(volume->mftByteRuns, offset, &at) || at == kSparseByteOffset)
        return kErrorInconsistent;
    // A holder that already has a buffer is reused, so it must have been allocated for the same
    // record size.
    if (!holder->record) {
        holder->record = static_cast<uint8_t *>(malloc(size));
        if (!holder->record)
            return kErrorNoMemory;
    }
    // The position stays kUnread until the record has passed its check, so a failed read leaves no
    // usable volume position behind.
    holder->position = kUnread;
    holder->number = number;
    auto cached = volume->recordCache ? volume->recordCache->find(number)
                                      : std::unordered_map<uint64_t, std::vector<uint8_t>>::iterator();
    if (volume->recordCache && cached != volume->recordCache->end() && cached->second.size() == size) {
        memcpy(holder->record, cached->second.data(), size);
        // A record read ahead serves one load and is then dropped; the next load of the same
        // number reads the volume and so sees what was written in between.
        volume->recordCache->erase(cached);
    } else if (DWORD e =
                   ReadByteRunsData(context, volume->mftByteRuns, offset, holder->record, size, false)) {
        return e;
    }
    if (!VerifyFileRecord(holder->record, size))
        return kErrorInconsistent;
    holder->position = at;
    return 0;
}

namespace {

constexpr uint16_t kRecordInUse = 0x01;
constexpr uint16_t kRecordDirectory = 0x02;

// A file reference holds the sequence number in its top 16 bits and the record number in the low
// 48: 0x0003000000000040 is record 64 with sequence 3.
uint64_t RefSequence(uint64_t ref) { return ref >> 48; }
uint64_t AllocatedSize(const uint8_t *a) { return NtfsGet64(a + 40); }

uint16_t RecordFlags(const uint8_t *r) { return NtfsGet16(r + 22); }
uint64_t RecordBaseRef(const uint8_t *r) { return NtfsGet64(r + 32); }
uint16_t RecordSequence(const uint8_t *r) { return NtfsGet16(r + 16); }

// The stored record number (u32 at 44, present when the update sequence array starts at 48
// or later) equals the number read.
bool StoredNumberMatches(const uint8_t *r, uint64_t number)
{
    return NtfsGet16(r + 4) < 48 || NtfsGet32(r + 44) == uint32_t(number);
}

// The whole value of an attribute: resident in place, non-resident read (lowest VCN 0).
DWORD ReadAttributeValue(const VolumeContext *context, NtfsVolumeData *volume, uint8_t *attr,
                         ValueBuffer *out)
{
    // Comes before any return, because the caller frees the buffer even when this fails.
    InitValueBuffer(out);
    if (!AttributeIsNonResident(attr)) {
        uint32_t length;
        // A resident value is not copied: it points into the record, and owned is not set for it.
        out->data = GetResidentValue(attr, &length);
        out->length = length;
        return out->data ? 0 : kErrorInconsistent;
    }
    // Only this one extent is decoded, so it has to start at VCN 0 and cover the whole value.
    if (LowestVcn(attr) != 0 || !CheckNonResidentSizes(attr))
        return kErrorInconsistent;
    const uint64_t size = DataSize(attr);
    // The file system never grows an attribute list beyond 256 KiB; a larger one is damage
    // (and its entries would cost a quadratic walk).
    if (size > 0x40000)
        return kErrorInconsistent;
    std::vector<uint8_t *> one{attr};
    ClusterRunList *runs = nullptr;
    uint32_t cap = 0;
    if (DWORD e = RunsFromAttributeExtents(one, AttributeType(attr), nullptr, 0, volume->clusterSize,
                                           volume->totalClusters, &runs, &cap))
        return e;
    // No runs means nothing is allocated, which fits only an empty value.
    if (!runs)
        return size ? kErrorInconsistent : 0;
    ByteRunList *bytes = ByteRunsFromClusterRuns(runs, volume->clusterSize);
    FreeClusterRunList(runs);
    if (!bytes)
        return kErrorNoMemory;
    DWORD e = 0;
    if (size > bytes->totalBytes)
        e = kErrorInconsistent;
    uint8_t *data = nullptr;
    if (!e && size) {
        data = static_cast<uint8_t *>(malloc(size_t(size)));
        e = data ? ReadByteRunsData(context, bytes, 0, data, size, true) : kErrorNoMemory;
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

// Frees what the set holds but not the set itself, which may be a caller's own variable.
// Afterwards it is zeroed with the base unread, so a second call finds nothing to free.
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
    memset(set, 0, sizeof *set);
    set->base.position = kUnread;
}

namespace ntfsvolume {

// Overwrites the set without freeing it, so it must come in empty or already released. The base
// record is checked first, then each extension; any failure releases everything loaded so far and
// leaves the set empty.
DWORD LoadRecordSetOf(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                      NtfsRecordSet *set, bool anySequence)
{
    memset(set, 0, sizeof *set);
    set->base.position = kUnread;
    const uint64_t number = FileRefRecordNumber(fileRef);
    DWORD e = ReadMftRecord(context, volume, number, &set->base);
    const uint8_t *r = set->base.record;
    if (!e) {
        // Of the two low bits only 1 (file in use) and 3 (folder in use) pass. A nonzero base
        // reference marks an extension record, which cannot stand for a file itself.
        const uint16_t flags = RecordFlags(r) & 3;
        // The sequence check catches a reference whose record has since been reused for another
        // file. It is skipped for kRootRef and when the caller accepts any sequence.
        const bool rootAlias = fileRef == kRootRef || anySequence;
        if (RecordBaseRef(r) != 0 || (flags != kRecordInUse && flags != (kRecordInUse | kRecordDirectory)))
            e = kErrorInconsistent;
        else if (!rootAlias && RefSequence(fileRef) != RecordSequence(r))
            e = kErrorInconsistent;
        else if (!StoredNumberMatches(r, number))
            e = kErrorInconsistent;
        else
            set->isDirectory = (flags & kRecordDirectory) != 0;
    }
    uint32_t listOffset = 0;
    if (!e && !FindAttribute(set->base.record, volume->mftRecordSize, kNtfsAttrAttributeList, &listOffset))
        e = kErrorInconsistent;
    // Offset 0 means that the record has no attribute list, so the base record is the whole set.
    if (!e && listOffset) {
        set->hasAttributeList = 1;
        ValueBuffer list;
        e = ReadAttributeValue(context, volume, set->base.record + listOffset, &list);
        const uint64_t baseRef = GetFileReference(set->base.record, number);
        std::vector<uint64_t> refs;
        try {
            // An entry takes at least 26 bytes, with its length at 4 and the reference of the
            // record holding the attribute at 16. The loop condition keeps those fields inside the
            // list, and the length check keeps the step inside it too.
            for (uint32_t at = 0; !e && at + 26 <= list.length;) {
                const uint32_t length = NtfsGet16(list.data + at + 4);
                if (length == 0)
                    break;
                if (length < 26 || length > list.length - at) {
                    e = kErrorInconsistent;
                    break;
                }
                const uint64_t ref = NtfsGet64(list.data + at + 16);
                // Several entries can name the same record, and the base record is usually among
                // them; each extension is to be loaded once.
                if (ref != baseRef && FindFileRefIndex(refs.data(), uint32_t(refs.size()), ref) < 0) {
                    if (refs.size() + 1 > list.length / 26)
                        e = kErrorInconsistent;
                    else
                        refs.push_back(ref);
                }
                at += length;
            }
        } catch (const std::bad_alloc &) {
            e = kErrorNoMemory;
        }
        FreeValueBuffer(&list);
        if (!e && !refs.empty()) {
            set->extensions = static_cast<NtfsRecordHolder *>(calloc(refs.size(), sizeof(NtfsRecordHolder)));
            if (!set->extensions)
                e = kErrorNoMemory;
        }
        for (size_t i = 0; !e && i < refs.size(); ++i) {
            NtfsRecordHolder &h = set->extensions[i];
            h.position = kUnread;
            // Counted before the read, so that FreeRecordSet also frees the buffer of a record
            // that fails.
            set->extensionCount = uint32_t(i + 1);
            const uint64_t n = FileRefRecordNumber(refs[i]);
            e = ReadMftRecord(context, volume, n, &h);
            if (!e) {
                const uint8_t *x = h.record;
                // An extension has to point back to this very base, sequence included; otherwise
                // it belongs to another file or is left over from an earlier one.
                if (!(RecordFlags(x) & kRecordInUse) || RecordBaseRef(x) != baseRef ||
                    RefSequence(refs[i]) != RecordSequence(x) || !StoredNumberMatches(x, n))
                    e = kErrorInconsistent;
            }
        }
    }
    if (e)
        FreeRecordSet(set);
    return e;
}

NtfsRecordSet *NewRecordSet()
{
    auto *set = static_cast<NtfsRecordSet *>(calloc(1, sizeof(NtfsRecordSet)));
    if (set)
        set->base.position = kUnread;
    return set;
}

// The set comes from calloc in NewRecordSet, so its contents go through FreeRecordSet and the
// block itself through free. Clearing fsData lets the node be searched again.
void ReleaseNodeSet(FileNode *node)
{
    auto *set = static_cast<NtfsRecordSet *>(node->fsData);
    if (set) {
        FreeRecordSet(set);
        free(set);
        node->fsData = nullptr;
    }
}
}  // namespace ntfsvolume

DWORD LoadRecordSet(const VolumeContext *context, NtfsVolumeData *volume, uint64_t fileRef,
                    NtfsRecordSet *set)
{
    return LoadRecordSetOf(context, volume, fileRef, set, false);
}

// Fills the list in record order, base first, then the extensions as the attribute list named
// them. False means a missing record, a broken attribute chain or no memory, and the list may then
// be partly filled.
bool CollectAttributes(const NtfsRecordSet *set, uint32_t recordSize, std::vector<uint8_t *> &out)
{
    out.clear();
    try {
        // Runs to extensionCount inclusive because index 0 stands for the base record.
        for (uint32_t i = 0; i <= set->extensionCount; ++i) {
            uint8_t *r = i == 0 ? set->base.record : set->extensions[i - 1].record;
            if (!r)
                return false;
            uint32_t offset = 0;
            for (;;) {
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

// Success with a null run list means that there is no non-resident extent starting at VCN 0 or
// that it has no clusters; a caller tells these apart through first. On success with runs, the
// caller frees the list.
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
        return kErrorNoMemory;
    }
    // The extent at VCN 0 is the one whose size fields count for the whole attribute, so the sizes
    // below are taken from it alone.
    const uint8_t *zero = nullptr;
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
        return kErrorInconsistent;
    const uint64_t allocated = AllocatedSize(zero);
    if (allocated == 0)
        return 0;
    if (allocated % clusterSize)
        return kErrorInconsistent;
    const uint64_t vcnCount = allocated / clusterSize;
    // With no highest VCN recorded there are no mapping pairs to decode, so the whole allocated
    // range becomes one hole.
    if (HighestVcn(zero) == ~0ull) {
        ClusterRunList *list = NewClusterRunList(1);
        if (!list)
            return kErrorNoMemory;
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
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t next = 0;
        size_t used = 0;
        // With 6 clusters in extents 0 to 3 and 4 to 5, next goes 0, 4, 6 and the walk ends. The
        // extents may come in any order, since each step looks up the one starting at next; a gap
        // finds none and fails.
        while (next != vcnCount) {
            // Each extent is taken once at most: a walk longer than the extents is damage.
            if (used++ >= extents.size()) {
                FreeClusterRunList(list);
                return kErrorInconsistent;
            }
            const uint8_t *x = nullptr;
            for (const uint8_t *a : extents)
                if (LowestVcn(a) == next) {
                    x = a;
                    break;
                }
            if (!x) {
                FreeClusterRunList(list);
                return kErrorInconsistent;
            }
            const uint64_t high = HighestVcn(x);
            const uint32_t pairs = NtfsGet16(x + 32);
            const uint32_t length = AttributeLength(x);
            // The extent must end within the attribute's clusters and not before its own start.
            // The pairs offset must lie inside the attribute, or length - pairs would wrap around.
            if (high == ~0ull || high < next || high >= vcnCount || pairs >= length) {
                FreeClusterRunList(list);
                return kErrorInconsistent;
            }
            // The first pass hands over a null list with capacity 0 and uses only the returned
            // count.
            const uint32_t n = DecodeMappingPairs(list, list ? total : 0, x + pairs, length - pairs, next,
                                                  high, volumeClusters);
            // An extent without runs is damage, and the sum of the counts must not overflow 32
            // bits.
            if (n == 0 || (pass == 0 && n > 0xFFFFFFFu - total)) {
                FreeClusterRunList(list);
                return kErrorInconsistent;
            }
            if (pass == 0)
                total += n;
            next = high + 1;
        }
        if (pass == 0) {
            list = NewClusterRunList(total);
            if (!list)
                return kErrorNoMemory;
        }
    }
    list->totalClusters = vcnCount;
    list->dataSize = DataSize(zero);
    *runs = list;
    *capacity = total;
    return 0;
}
