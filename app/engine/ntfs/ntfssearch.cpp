// NTFS volume writer: the searches of planned folders and files: a folder's "$I30" index
// (root, bitmap and in-use blocks) matched to its children, and a file's DATA runs.
#include "app/engine/ntfs/ntfsvolumeinternal.h"

#include "app/engine/datapath/datapath.h"
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsindex.h"
#include "disk/fs/ntfsrecord.h"
#include "foundation/textutil.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

using namespace ntfsvolume;

// Matches planned folders and files to what is on the volume. SearchNtfsFolder loads a folder's
// index, and FolderMatcher compares its entries with the node's children, giving each match its
// file reference and, through this function, the times and attributes of the entry. SearchNtfsFile
// needs that reference to load the file's own record, from which it takes newer times, the size
// and the data runs. A folder is therefore searched before its children. Both keep their record
// set in the node's fsData and drop it on failure.
void NtfsFileNameToFileInfo(const uint8_t *fn, FileInfo *info)
{
    info->attributes = NtfsGet32(fn + 56);
    info->creationTime = NtfsGet64(fn + 8);
    info->secondTime = NtfsGet64(fn + 16);
    info->thirdTime = NtfsGet64(fn + 24);
    info->lastAccessTime = NtfsGet64(fn + 32);
}

namespace {

constexpr uint32_t kAttrEfs = 0x100;

// Folds unit by unit, so the length does not change. Children and index entries go through the
// same folding, which makes their keys comparable.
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
    uint64_t exactRef = ~0ull;
    uint64_t foldRef = ~0ull;
    bool exactConflict = false;
    bool foldConflict = false;
    const uint8_t *exactKey = nullptr;
    const uint8_t *foldKey = nullptr;
};

struct FolderMatcher {
    // Holds positions in children instead of pointers, which would go stale as that vector grows.
    // A folded name can have several children, such as "a.txt" and "A.txt".
    std::unordered_map<std::wstring, std::vector<size_t>> byName;
    std::vector<ChildMatch> children;

    void Build(FileNode *folder)
    {
        for (FileNode *c = folder->firstChild; c; c = c->next) {
            if (!c->name)
                continue;
            children.push_back(ChildMatch{c});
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
            // The header has to fit before the entry can be examined at all; the check then gets
            // the bytes left, so that the step below stays inside the area.
            if (length - at < kNtfsIndexEntryHeader || !CheckIndexEntry(entry, length - at))
                return kErrorInconsistent;
            const uint32_t entryLength = IndexEntryLength(entry);
            if (IsLastIndexEntry(entry) || at + entryLength == length)
                break;
            // Advanced here so that each continue below moves on to the next entry; the entry's
            // own start is from now on at - entryLength.
            at += entryLength;
            const uint64_t ref = IndexEntryFileRef(entry);
            if (ref == 0)
                continue;
            // Block in the high half, byte offset in its buffer in the low half: an entry at 0x50
            // in an area starting at 0x40 of block 3 gives 0x300000090. Noted before the name is
            // looked up, so entries that match no child are found by reference too.
            places.emplace(ref, (block << 32) | (base + at - entryLength));
            const int n = GetIndexEntryName(entry, name);
            if (n < 0)
                return kErrorInconsistent;
            if (n == 0)
                continue;
            auto it = byName.find(FoldName(name, size_t(n)));
            if (it == byName.end())
                continue;
            const uint8_t *key = IndexEntryFileName(entry);
            for (size_t i : it->second) {
                ChildMatch &m = children[i];
                // An exact match is kept apart from one that differs only by folding, because a
                // folder can hold both "a.txt" and "A.txt".
                const bool exact =
                    wcslen(m.node->name) == size_t(n) && wmemcmp(m.node->name, name, size_t(n)) == 0;
                if (exact) {
                    // Only a different reference is a conflict; meeting the same file twice is
                    // not.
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

    // An exact match wins over a folded one. For the child "a.txt", entries "A.txt" and "A.TXT" of
    // two different files make it ambiguous, but an entry "a.txt" beside them settles it.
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
                // Without a match the node is left as it was.
                continue;
            }
            m.node->fileRef = ref;
            m.node->entryOffset = 0;
            NtfsFileNameToFileInfo(key, &m.node->info);
        }
    }
};

// Rounds down, and gives 0 for both 0 and 1; 4096 gives 12.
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
    for (uint8_t *a : attrs)
        if (!AttributeIsNonResident(a) && MatchAttribute(a, kNtfsIndexRootKey)) {
            set->indexRoot = a;
            break;
        }
    // The block count, offsets and buffers below all use the volume's block size, so a root that
    // states another one cannot be followed.
    if (!set->indexRoot || GetIndexRootBlockSize(set->indexRoot) != v->indexBlockSize)
        return kErrorInconsistent;
    // The index bitmap, resident or over all its extents.
    ValueBuffer bitmap;
    InitValueBuffer(&bitmap);
    bool haveBitmap = false;
    for (uint8_t *a : attrs)
        if (!AttributeIsNonResident(a) && MatchAttribute(a, kNtfsIndexBitmapKey)) {
            uint32_t length;
            bitmap.data = GetResidentValue(a, &length);
            bitmap.length = length;
            // Nothing is allocated yet at this point, so a plain return leaks nothing.
            if (!bitmap.data)
                return kErrorInconsistent;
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
        if (runs) {
            ByteRunList *bytes = ByteRunsFromClusterRuns(runs, v->clusterSize);
            // Taken before the run list is freed in the next step.
            const uint64_t size = runs->dataSize;
            FreeClusterRunList(runs);
            if (!bytes)
                return kErrorNoMemory;
            if (size > bytes->totalBytes || size > 0x1000000) {
                FreeByteRunList(bytes);
                return kErrorInconsistent;
            }
            // At least one byte is asked for, so that a null pointer can only mean no memory.
            bitmap.data = static_cast<uint8_t *>(malloc(size_t(size ? size : 1)));
            bitmap.owned = 1;
            bitmap.length = uint32_t(size);
            e = bitmap.data ? ReadByteRunsData(context, bytes, 0, bitmap.data, size, true) : kErrorNoMemory;
            FreeByteRunList(bytes);
            if (e) {
                FreeValueBuffer(&bitmap);
                return e;
            }
            haveBitmap = true;
        }
    }
    DWORD e = 0;
    // Without a bitmap no block counts as in use, and the folder consists of its root entries
    // alone.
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
                e = kErrorNoMemory;
            else if (dataSize > set->indexByteRuns->totalBytes)
                e = kErrorInconsistent;
            const uint64_t count = dataSize / v->indexBlockSize;
            // Each block needs its bit, or inUse would read past the bitmap: 80 blocks need at
            // least 10 bytes.
            if (!e && (count > 0xFFFFFFu || count > uint64_t(bitmap.length) * 8))
                e = kErrorInconsistent;
            if (!e && count) {
                set->indexBlocks =
                    static_cast<NtfsIndexBlockHolder *>(calloc(size_t(count), sizeof(NtfsIndexBlockHolder)));
                if (!set->indexBlocks)
                    e = kErrorNoMemory;
                else
                    set->indexBlockCount = uint32_t(count);
            }
            // Index VCNs count clusters, or 512-byte units when a block is below a cluster.
            const uint32_t vcnShift = v->indexBlockSize >= v->clusterSize ? Log2(v->clusterSize) : 9;
            // Blocks in use next to each other are read in one go.
            auto inUse = [&](uint32_t i) { return (bitmap.data[i / 8] & (1u << (i % 8))) != 0; };
            std::vector<uint8_t> range;
            for (uint32_t i = 0; !e && i < set->indexBlockCount;) {
                // The holders come zeroed from calloc, and 0 would look like a real volume
                // position.
                set->indexBlocks[i].position = kUnread;
                if (!inUse(i)) {
                    ++i;
                    continue;
                }
                // Extends the group while the next block is in use and the whole stays within
                // kVolumeIoPiece. The first block is taken regardless, so the loop moves on even
                // when one block is larger than that.
                uint32_t end = i + 1;
                while (end < set->indexBlockCount && inUse(end) &&
                       uint64_t(end - i + 1) * v->indexBlockSize <= kVolumeIoPiece)
                    ++end;
                const uint64_t offset = uint64_t(i) * v->indexBlockSize;
                try {
                    range.resize(size_t(end - i) * v->indexBlockSize);
                } catch (const std::bad_alloc &) {
                    e = kErrorNoMemory;
                    break;
                }
                // The start of each block must have storage before the group is read, since a used
                // block in a hole is damage. The later mapping of the same offsets can therefore
                // ignore its result.
                for (uint32_t k = i; !e && k < end; ++k) {
                    uint64_t at;
                    if (!MapFileOffset(set->indexByteRuns, uint64_t(k) * v->indexBlockSize, &at) ||
                        at == kSparseByteOffset)
                        e = kErrorInconsistent;
                }
                if (!e)
                    e = ReadByteRunsData(context, set->indexByteRuns, offset, range.data(), range.size(),
                                         false);
                for (uint32_t k = i; !e && k < end; ++k) {
                    NtfsIndexBlockHolder &b = set->indexBlocks[k];
                    b.position = kUnread;
                    // Each block gets its own buffer, because the shared range is overwritten by
                    // the next group and FreeRecordSet frees the blocks one by one.
                    b.block = static_cast<uint8_t *>(malloc(v->indexBlockSize));
                    if (!b.block) {
                        e = kErrorNoMemory;
                        break;
                    }
                    const uint64_t blockOffset = uint64_t(k) * v->indexBlockSize;
                    memcpy(b.block, range.data() + size_t(k - i) * v->indexBlockSize, v->indexBlockSize);
                    uint64_t at = 0;
                    MapFileOffset(set->indexByteRuns, blockOffset, &at);
                    // The block stores its own VCN at 16. Block 3 of 4096 bytes starts at 12288:
                    // that is VCN 3 with 4096-byte clusters, but 24 when the shift is 9. A block
                    // that belongs elsewhere fails here.
                    if (!VerifyIndexBlock(b.block, v->indexBlockSize) ||
                        NtfsGet64(b.block + 16) != (blockOffset >> vcnShift))
                        e = kErrorInconsistent;
                    else
                        b.position = at;
                }
                i = end;
            }
        }
    }
    FreeValueBuffer(&bitmap);
    return e;
}

}  // namespace

// Replaces any set the folder had, so pointers into the old one are invalid after the call. On
// success the new set stays in fsData with its blocks and entryIndex.
DWORD SearchNtfsFolder(VolumeContext *context, FileNode *folder)
{
    auto *v = context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
    if (!v || !folder)
        return kErrorBadParameter;
    // A reference of ~0 means that the folder was not found in its parent. The root has no parent
    // entry to get one from, so it is given the fixed reference.
    if (folder->fileRef == ~0ull) {
        if (!folder->isRoot)
            return kErrorNotFound;
        folder->fileRef = kRootRef;
        folder->entryOffset = 0;
    }
    if (folder->fileRef == kNtfsAmbiguousRef)
        return kErrorInconsistent;
    ReleaseNodeSet(folder);
    NtfsRecordSet *set = NewRecordSet();
    if (!set)
        return kErrorNoMemory;
    // Attached before loading, so that the single release at the end covers each failure.
    folder->fsData = set;
    DWORD e = LoadRecordSet(context, v, folder->fileRef, set);
    if (!e && !set->isDirectory)
        e = kErrorInconsistent;
    try {
        std::vector<uint8_t *> attrs;
        if (!e && (!CollectAttributes(set, v->mftRecordSize, attrs) || attrs.empty()))
            e = kErrorInconsistent;
        if (!e)
            e = LoadFolderIndex(context, v, set, attrs);
        if (!e) {
            FolderMatcher matcher;
            matcher.Build(folder);
            set->entryIndex = new std::unordered_multimap<uint64_t, uint64_t>();
            uint32_t offset, length;
            if (!GetIndexRootEntries(set->indexRoot, &offset, &length))
                e = kErrorInconsistent;
            // The root's entries are noted as block 0, and index block i as i + 1 further down, so
            // the two cannot be confused in entryIndex.
            if (!e)
                e = matcher.Walk(set->indexRoot + offset, length, 0, offset, *set->entryIndex);
            for (uint32_t i = 0; !e && i < set->indexBlockCount; ++i) {
                const uint8_t *b = set->indexBlocks[i].block;
                // Blocks not in use were never read and have no buffer.
                if (!b)
                    continue;
                if (!GetIndexBlockEntries(b, v->indexBlockSize, &offset, &length))
                    e = kErrorInconsistent;
                else
                    e = matcher.Walk(b + offset, length, uint64_t(i) + 1, offset, *set->entryIndex);
            }
            // Only after all areas: a later block may hold the exact name or a conflict, and a
            // damaged index must leave the children untouched.
            if (!e)
                matcher.Assign();
        }
    } catch (const std::bad_alloc &) {
        e = kErrorNoMemory;
    }
    if (e)
        ReleaseNodeSet(folder);
    return e;
}

// Needs a reference, normally set by the search of the parent folder; ~0 is reported as not found
// and an ambiguous one as inconsistent. It frees the previous set first, like the folder search.
DWORD SearchNtfsFile(VolumeContext *context, FileNode *file)
{
    auto *v = context ? static_cast<NtfsVolumeData *>(context->volumeData) : nullptr;
    if (!v || !file)
        return kErrorBadParameter;
    if (file->fileRef == ~0ull)
        return kErrorNotFound;
    if (file->fileRef == kNtfsAmbiguousRef)
        return kErrorInconsistent;
    ReleaseNodeSet(file);
    NtfsRecordSet *set = NewRecordSet();
    if (!set)
        return kErrorNoMemory;
    file->fsData = set;
    DWORD e = LoadRecordSet(context, v, file->fileRef, set);
    if (!e && set->isDirectory)
        e = kErrorInconsistent;
    try {
        std::vector<uint8_t *> attrs;
        if (!e && (!CollectAttributes(set, v->mftRecordSize, attrs) || attrs.empty()))
            e = kErrorInconsistent;
        // Stays null unless a non-resident unnamed DATA attribute starts at VCN 0. It can be set
        // while dataRuns is null, which is the case of an attribute without clusters.
        const uint8_t *first = nullptr;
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
                // The four times and the flags end at byte 36, so the 48 bytes demanded here cover
                // what is read below.
                if (!si || length < 48) {
                    e = kErrorInconsistent;
                } else {
                    set->siFlags = NtfsGet32(si + 32);
                    // The record's times and attributes: the parent's index entry (matched
                    // before) can lag behind them.
                    file->info.creationTime = NtfsGet64(si);
                    file->info.secondTime = NtfsGet64(si + 8);
                    file->info.thirdTime = NtfsGet64(si + 16);
                    file->info.lastAccessTime = NtfsGet64(si + 24);
                    file->info.attributes = set->siFlags;
                }
            }
            // Resident data counts only when no non-resident DATA was found, so the two forms are
            // not mixed in one set.
            if (!first && MatchAttribute(a, kNtfsDataKey) && !AttributeIsNonResident(a)) {
                uint32_t length;
                const uint8_t *value = GetResidentValue(a, &length);
                set->dataPresent = 1;
                set->dataResident = 1;
                set->dataFlags = AttributeFlags(a);
                set->initializedSize = length;
                set->residentLength = length;
                // An empty value leaves residentValue null; dataPresent and dataResident still
                // tell it from a file without DATA. Otherwise the bytes are copied, so they do not
                // depend on the record buffer.
                if (length) {
                    set->residentValue = static_cast<uint8_t *>(malloc(length));
                    if (!set->residentValue)
                        e = kErrorNoMemory;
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
        // The size is settled in order: from the runs, from the resident value, from an attribute
        // without clusters, and last the case of no DATA at all. The runs must hold at least
        // dataSize bytes: 10000 bytes fit into 3 clusters of 4096, but not into 2.
        if (!e && set->dataRuns) {
            set->dataByteRuns = ByteRunsFromClusterRuns(set->dataRuns, v->clusterSize);
            if (!set->dataByteRuns)
                e = kErrorNoMemory;
            else if (set->dataRuns->dataSize > set->dataByteRuns->totalBytes)
                e = kErrorInconsistent;
            else if (file->info.size != set->dataRuns->dataSize)
                file->info.size = set->dataRuns->dataSize;
        } else if (!e && set->dataResident) {
            file->info.size = set->residentLength;
        } else if (!e && first) {
            file->info.size = DataSize(first);  // non-resident without clusters
            // Bytes without any cluster to hold them are damage; only an empty file may look like
            // this.
            if (file->info.size)
                e = kErrorInconsistent;
        } else if (!e && file->existsOnDisk && file->info.size != 0) {
            // Reached when the record has no unnamed DATA, although the node is marked as on disk
            // with a nonzero size.
            e = kErrorNotFound;
        }
    } catch (const std::bad_alloc &) {
        e = kErrorNoMemory;
    }
    // Releases the set with all runs and values taken so far. Times, attributes or a size already
    // copied to file->info stay as they are.
    if (e)
        ReleaseNodeSet(file);
    return e;
}
