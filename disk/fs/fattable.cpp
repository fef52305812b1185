/*
 * Reads and edits the cluster chains of an in-memory FAT. Get and SetRaw handle the packing of
 * each width, and the chain operations are built on them. Walk validates a whole chain before it
 * is converted, freed or resized, so a broken chain is refused with the table unchanged. Free
 * space is found through the table's free index when it is usable and covers the same range,
 * otherwise by scanning; writes that can free or claim a cluster must therefore also update the
 * index.
 */
#include "disk/fs/fattable.h"

#include <new>
#include <vector>

namespace {

enum class Step { Cluster, End, Broken };

// The first value that is never a cluster number: the reserved value in front of the
// bad-cluster mark. Every lower value of 2 and up is a cluster on a volume that has it.
uint32_t FirstNonCluster(FatWidth w)
{
    return w == FatWidth::Fat12 ? 0xFF6u : w == FatWidth::Fat16 ? 0xFFF6u : 0x0FFFFFF6u;
}

// An index with another limit describes another range of clusters, so it is passed over and the
// table is scanned.
bool IndexFits(const FatTable &t, uint32_t limit)
{
    return t.freeIndex && t.freeIndex->usable() && t.freeIndex->limit() == limit;
}

// Whether the bytes of entry n lie inside the table.
bool EntryInside(FatWidth w, const FatTable &t, uint32_t n)
{
    switch (w) {
    // A FAT12 entry touches two bytes even though it fills only one and a half: entry 3 starts in
    // byte 4 and ends in byte 5.
    case FatWidth::Fat12: return uint64_t(n) * 3 / 2 + 1 < t.size;
    case FatWidth::Fat16: return uint64_t(n) * 2 + 1 < t.size;
    case FatWidth::Fat32: return uint64_t(n) * 4 + 3 < t.size;
    }
    return false;
}

uint32_t Get(FatWidth w, const FatTable &t, uint32_t n)
{
    // An entry outside the table reads as bad: it is not 0, so it never counts as free, and
    // Classify calls it broken, so no chain runs through it.
    if (!EntryInside(w, t, n))
        return FatEndThreshold(w);  // the bad-cluster mark
    const uint8_t *b = t.bytes;
    switch (w) {
    case FatWidth::Fat12: {
        const size_t at = size_t(n) * 3 / 2;
        const uint32_t word = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
        // Two entries share the middle byte of three. An odd entry has the upper 12 bits of its
        // word, an even one the lower 12.
        return (n & 1) ? word >> 4 : word & 0xFFF;
    }
    case FatWidth::Fat16: {
        const size_t at = size_t(n) * 2;
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
    }
    case FatWidth::Fat32: {
        const size_t at = size_t(n) * 4;
        const uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                           uint32_t(b[at + 3]) << 24;
        return v & 0x0FFFFFFF;
    }
    }
    return 0;
}

// Writes entry n without touching the free index.
bool SetRaw(FatWidth w, FatTable &t, uint32_t n, uint32_t v)
{
    if (!EntryInside(w, t, n))
        return false;
    uint8_t *b = t.bytes;
    switch (w) {
    case FatWidth::Fat12: {
        const size_t at = size_t(n) * 3 / 2;
        uint32_t word = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
        // The four bits kept here belong to the neighbouring entry, which would be corrupted if
        // the whole word were replaced.
        word = (n & 1) ? (word & 0x000F) | (v & 0xFFF) << 4 : (word & 0xF000) | (v & 0xFFF);
        b[at] = uint8_t(word);
        b[at + 1] = uint8_t(word >> 8);
        return true;
    }
    case FatWidth::Fat16: {
        const size_t at = size_t(n) * 2;
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        return true;
    }
    case FatWidth::Fat32: {
        const size_t at = size_t(n) * 4;
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
        b[at + 2] = uint8_t(v >> 16);
        // The top four bits of a FAT32 entry are not part of the cluster number; Get masks them
        // off and a write preserves them.
        b[at + 3] = uint8_t((b[at + 3] & 0xF0) | ((v >> 24) & 0x0F));
        return true;
    }
    }
    return false;
}

// The bad-cluster mark is not above the threshold, and no limit from FatLimit reaches it, so it
// comes out as Broken, as do 0 and 1. Only values above the mark end a chain.
Step Classify(FatWidth w, uint32_t v, uint32_t limit)
{
    if (v > FatEndThreshold(w))
        return Step::End;
    if (v < 2 || v >= limit)
        return Step::Broken;
    return Step::Cluster;
}

// Checks the chain from first: it ends with an end-of-chain value within limit - 2 steps
// and every link is a valid cluster. Gives its clusters and runs.
bool Walk(FatWidth w, const FatTable &t, uint32_t first, uint32_t &clusters, uint32_t &runs)
{
    const uint32_t limit = FatLimit(w, t);
    clusters = runs = 0;
    if (Classify(w, first, limit) != Step::Cluster)
        return false;
    uint32_t c = first, prev = 0;
    for (;;) {
        // There are limit - 2 valid clusters, so a longer walk must have visited one twice. This
        // is what stops a looped chain: with limit 10 the ninth step fails.
        if (++clusters > limit - 2)
            return false;
        // A new run starts wherever the chain does not go on to the next cluster number; 5, 6, 9
        // makes two runs.
        if (runs == 0 || c != prev + 1)
            ++runs;
        const uint32_t v = Get(w, t, c);
        switch (Classify(w, v, limit)) {
        case Step::End: return true;
        case Step::Broken: return false;
        case Step::Cluster: break;
        }
        prev = c;
        c = v;
    }
}

uint32_t ScanCountFree(FatWidth w, const FatTable &t, uint32_t limit, uint32_t first, uint32_t count)
{
    uint32_t k = 0;
    while (k < count && first + k < limit && Get(w, t, first + k) == 0)
        ++k;
    return k;
}

// Longest free run below limit, in one scan.
uint32_t ScanLargestFree(FatWidth w, const FatTable &t, uint32_t limit)
{
    uint32_t best = 0, run = 0;
    for (uint32_t c = 2; c < limit; ++c) {
        run = Get(w, t, c) == 0 ? run + 1 : 0;
        if (run > best)
            best = run;
    }
    return best;
}

uint32_t ScanFindFreeRun(FatWidth w, const FatTable &t, uint32_t limit, uint32_t n)
{
    uint32_t c = 2;
    while (c < limit) {
        if (Get(w, t, c) != 0) {
            ++c;
            continue;
        }
        // Too few clusters remain from here on, so no later start can fit either.
        if (uint64_t(c) + n > limit)
            return 0;
        const uint32_t k = ScanCountFree(w, t, limit, c, n);
        if (k == n)
            return c;
        // Every start inside this short run would meet the same used cluster, so the search
        // resumes on that cluster. With n = 4 and only 5 and 6 free, it goes on from 7.
        c += k;
    }
    return 0;
}

}  // namespace

// One past the highest cluster number that may be followed or allocated: the smallest of what the
// bytes hold, entryCount and the first reserved value. A FAT12 table of 6144 bytes holds 4096
// entries but is cut to 4086.
uint32_t FatLimit(FatWidth w, const FatTable &t)
{
    uint64_t limit = FatCapacity(w, t.size);
    if (t.entryCount < limit)
        limit = t.entryCount;
    if (FirstNonCluster(w) < limit)
        limit = FirstNonCluster(w);
    return uint32_t(limit);
}

uint32_t FatEndOfChain(FatWidth w)
{
    return w == FatWidth::Fat12 ? 0xFFFu : w == FatWidth::Fat16 ? 0xFFFFu : 0x0FFFFFFFu;
}

uint32_t FatEndThreshold(FatWidth w)
{
    return w == FatWidth::Fat12 ? 0xFF7u : w == FatWidth::Fat16 ? 0xFFF7u : 0x0FFFFFF7u;
}

FreeExtentIndex FatBuildFreeIndex(FatWidth w, const FatTable &t)
{
    const uint32_t limit = FatLimit(w, t);
    // The free clusters as a bitmap (clusters 0 and 1 in use), indexed in one pass; adding
    // extent by extent costs more the more extents share a bucket of the index.
    std::vector<uint8_t> used;
    try {
        used.assign(size_t((uint64_t(limit) + 7) / 8), 0xFF);
    } catch (const std::bad_alloc &) {
        used.clear();
    }
    if (!used.empty()) {
        // All bits start as set, so clusters 0 and 1 stay in use. Cluster 10, when free, clears
        // bit 2 of byte 1.
        for (uint32_t c = 2; c < limit; ++c) {
            if (Get(w, t, c) == 0)
                used[c / 8] = uint8_t(used[c / 8] & ~(1u << (c % 8)));
        }
        return FreeExtentIndex::FromBitmap(used.data(), limit);
    }
    // Without memory for the bitmap the extents are added one at a time. Should the index itself
    // become unusable, the loop stops, and IndexFits later rejects it in favour of scans.
    FreeExtentIndex index(limit);
    uint32_t c = 2;
    while (c < limit && index.usable()) {
        if (Get(w, t, c) != 0) {
            ++c;
            continue;
        }
        const uint32_t k = ScanCountFree(w, t, limit, c, limit - c);
        index.Release(c, k);
        c += k;
    }
    return index;
}

uint32_t FatGetEntry(FatWidth w, const FatTable &t, uint32_t n) { return Get(w, t, n); }

bool FatSetEntry(FatWidth w, FatTable &t, uint32_t n, uint32_t value)
{
    const uint32_t old = Get(w, t, n);
    if (!SetRaw(w, t, n, value))
        return false;
    // The entry is read back because SetRaw masks the value: 0xF0000000 on FAT32 is stored as 0
    // and so frees the cluster. The index is touched only when the entry changes between free and
    // used.
    const uint32_t now = Get(w, t, n);
    // Entries 0 and 1 are reserved, never free clusters, whatever they hold.
    if (t.freeIndex && n >= 2 && (old == 0) != (now == 0)) {
        if (now == 0)
            t.freeIndex->Release(n, 1);
        else
            t.freeIndex->Claim(n, 1);
    }
    return true;
}

// With a null list this only counts the runs, so a caller can size the list first. A result of 0
// means a broken chain or too small a capacity, and nothing has been written then. The chain 5, 6,
// 9 gives {2, 5} and {1, 9}. dataSize is left to the caller.
uint32_t FatChainToRuns(FatWidth w, const FatTable &t, uint32_t first, ClusterRunList *list,
                        uint32_t capacity)
{
    uint32_t clusters, runs;
    if (!Walk(w, t, first, clusters, runs))
        return 0;
    if (!list)
        return runs;
    if (runs > capacity)
        return 0;
    ClusterRun *out = list->runs();
    uint32_t r = 0, c = first, prev = 0;
    // Walk has already checked each link, so the second pass needs only the count and never
    // interprets the end value.
    for (uint32_t i = 0; i < clusters; ++i) {
        if (i == 0 || c != prev + 1)
            out[r++] = ClusterRun{0, c};
        ++out[r - 1].length;
        prev = c;
        c = Get(w, t, c);
    }
    list->runCount = runs;
    list->totalClusters = clusters;
    return runs;
}

bool FatFreeChain(FatWidth w, FatTable &t, uint32_t first)
{
    // Cluster 0 and end-of-chain values stand for an empty chain, so there is nothing to free and
    // that counts as success.
    if (first == 0 || first > FatEndThreshold(w))
        return true;
    uint32_t clusters, runs;
    if (!Walk(w, t, first, clusters, runs))
        return false;
    uint32_t c = first;
    for (uint32_t i = 0; i < clusters; ++i) {
        // The link must be read before the entry is zeroed, or the rest of the chain would be
        // lost.
        const uint32_t next = Get(w, t, c);
        FatSetEntry(w, t, c, 0);
        c = next;
    }
    return true;
}

bool FatLinkRange(FatWidth w, FatTable &t, uint32_t first, uint32_t count)
{
    // The last entry written points to first + count, so that number must be a valid cluster as
    // well. The caller still has to write that cluster's own entry; with count 0 no entry is
    // written.
    if (first < 2 || uint64_t(first) + count >= FatLimit(w, t))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        SetRaw(w, t, first + i, first + i + 1);
    // SetRaw bypasses the index, so the whole range is claimed here in one update instead of one
    // per entry.
    if (t.freeIndex)
        t.freeIndex->Claim(first, count);
    return true;
}

uint32_t FatCountFree(FatWidth w, const FatTable &t, uint32_t first, uint32_t count)
{
    const uint32_t limit = FatLimit(w, t);
    if (first < 2 || first >= limit)
        return 0;
    if (IndexFits(t, limit)) {
        const uint64_t run = t.freeIndex->FreeRunAt(first);
        // The free extent may be longer than asked for; capping it gives the same answer as the
        // scan, which stops at count.
        return run < count ? uint32_t(run) : count;
    }
    return ScanCountFree(w, t, limit, first, count);
}

uint32_t FatFindFreeRun(FatWidth w, const FatTable &t, uint32_t n)
{
    const uint32_t limit = FatLimit(w, t);
    if (n == 0)
        return 0;
    if (IndexFits(t, limit)) {
        const uint64_t at = t.freeIndex->FirstFit(n);
        // 0 can stand for no run because clusters start at 2.
        return at == FreeExtentIndex::kNoFreeExtent ? 0 : uint32_t(at);
    }
    return ScanFindFreeRun(w, t, limit, n);
}

// Takes the lowest run that holds all that is still wanted, or else one of the longest free runs,
// and repeats for the rest. With 7 clusters free at 50 and 4 at 20, a request for 10 takes 50 to
// 56, then 20 to 22, and links 56 to 20. Returns the first cluster, or 0 when n is 0 or space runs
// out, with the pieces already taken freed again.
uint32_t FatAllocateChain(FatWidth w, FatTable &t, uint32_t n)
{
    const uint32_t limit = FatLimit(w, t);
    uint32_t first = 0, previousLast = 0, want = n;
    while (n > 0) {
        // Lowering the piece size by one fails until it reaches the largest free run.
        const uint64_t largest = IndexFits(t, limit) ? t.freeIndex->Largest() : ScanLargestFree(w, t, limit);
        if (largest == 0) {
            FatFreeChain(w, t, first);
            return 0;
        }
        if (want > largest)
            want = uint32_t(largest);
        const uint32_t c = FatFindFreeRun(w, t, want);
        if (c == 0) {  // cannot happen while the index is in step
            FatFreeChain(w, t, first);
            return 0;
        }
        // Each piece gets its own end mark before the previous piece is linked to it. The chain
        // from first is thus complete after every round, which FatFreeChain needs to undo it.
        FatLinkRange(w, t, c, want - 1);
        FatSetEntry(w, t, c + want - 1, FatEndOfChain(w));
        if (first == 0)
            first = c;
        else
            FatSetEntry(w, t, previousLast, c);
        previousLast = c + want - 1;
        n -= want;
        want = n;
    }
    return first;
}

// Returns a separate, terminated chain of n clusters, placed at start when that range is free so
// that the file stays contiguous. Otherwise all n come from FatAllocateChain. Linking the result
// to an existing chain is the caller's job.
uint32_t FatExtendAt(FatWidth w, FatTable &t, uint32_t start, uint32_t n)
{
    if (n == 0)
        return 0;
    if (start >= 2 && uint64_t(start) + n < FatLimit(w, t) && FatCountFree(w, t, start, n) == n) {
        FatLinkRange(w, t, start, n - 1);
        FatSetEntry(w, t, start + n - 1, FatEndOfChain(w));
        return start;
    }
    return FatAllocateChain(w, t, n);
}

// Cuts or extends a chain to n clusters. For 5, 6, 7 and n = 2, cluster 6 becomes the end and 7 is
// freed; for n = 5 with 8 and 9 free, these two are chained and 7 is linked to 8. A length of 0 is
// refused, since the chain must keep its first cluster.
bool FatSetChainLength(FatWidth w, FatTable &t, uint32_t first, uint32_t n)
{
    uint32_t clusters, runs;
    if (n == 0 || !Walk(w, t, first, clusters, runs))
        return false;
    uint32_t c = first;
    for (uint32_t i = 1;; ++i) {
        // Read before the entry is overwritten, since v is the only way to the tail that has to be
        // freed.
        const uint32_t v = Get(w, t, c);
        if (i == n) {
            FatSetEntry(w, t, c, FatEndOfChain(w));
            if (i < clusters)
                FatFreeChain(w, t, v);
            return true;
        }
        if (i == clusters) {
            // The new clusters form a finished chain before the old end is changed, so when space
            // runs out the old chain is still intact. Asking for c + 1 continues the last run
            // where possible.
            const uint32_t r = FatExtendAt(w, t, c + 1, n - i);
            if (r == 0)
                return false;
            FatSetEntry(w, t, c, r);
            return true;
        }
        c = v;
    }
}
