/*
 * Converts between packed mapping pairs and a ClusterRunList. Each pair is a header byte whose low
 * nibble sizes the run length and whose high nibble sizes the cluster offset, followed by those
 * two fields; a 0 header ends the list. Offsets are signed differences from the previous real run,
 * so both directions carry a running cluster number that sparse runs leave alone. The decoder
 * appends runs to the list but commits its counters last.
 */
#include "disk/fs/ntfsmappingpairs.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxPairField = 8;

}  // namespace

int64_t ReadSignedLE(const uint8_t *bytes, uint32_t size)
{
    if (size == 0)
        return -1;
    if (size > kMaxPairField)
        size = kMaxPairField;
    // Starting from all ones when the top byte is negative leaves the unread high bytes
    // sign-extended: 00 FF becomes 0xFF...FF00, which is -256.
    uint64_t value = (bytes[size - 1] & 0x80) ? ~0ull : 0;
    for (uint32_t i = 0; i < size; ++i) {
        value &= ~(0xFFull << (8 * i));
        value |= uint64_t(bytes[i]) << (8 * i);
    }
    return int64_t(value);
}

uint32_t DecodeMappingPairs(ClusterRunList *list, uint32_t capacity, const uint8_t *bytes, uint32_t length,
                            uint64_t lowestVcn, uint64_t highestVcn, uint64_t volumeClusters)
{
    const int64_t lowest = int64_t(lowestVcn);
    const int64_t highest = int64_t(highestVcn);
    // INT64_MAX is refused because end is highest + 1. As end is above lowest, success needs at
    // least one run, so a result of 0 can only mean failure.
    if (lowest < 0 || highest < lowest || highest == INT64_MAX)
        return 0;
    const int64_t end = highest + 1;
    int64_t vcn = lowest;
    int64_t lcn = 0;
    uint32_t runs = 0;
    uint64_t sum = 0;
    uint32_t pos = 0;
    for (;;) {
        if (pos >= length)
            return 0;
        const uint8_t header = bytes[pos];
        if (header == 0)
            break;
        const uint32_t lengthSize = header & 0x0F;
        const uint32_t offsetSize = header >> 4;
        if (lengthSize == 0 || lengthSize > kMaxPairField || offsetSize > kMaxPairField)
            return 0;
        if (1 + lengthSize + offsetSize > length - pos)
            return 0;
        const int64_t runLength = ReadSignedLE(bytes + pos + 1, lengthSize);
        // Keeps vcn from passing end, so the addition below cannot overflow.
        if (runLength <= 0 || runLength > end - vcn)
            return 0;
        uint64_t first = kSparseCluster;
        if (offsetSize != 0) {
            const int64_t delta = ReadSignedLE(bytes + pos + 1 + lengthSize, offsetSize);
            if (__builtin_add_overflow(lcn, delta, &lcn) || lcn < 0)
                return 0;
            if (uint64_t(lcn) > volumeClusters || uint64_t(runLength) > volumeClusters - lcn)
                return 0;
            first = uint64_t(lcn);
        }
        if (list) {
            if (uint64_t(list->runCount) + runs >= capacity)
                return 0;
            // Written past the current runCount, so entries of a failed decode stay outside the
            // list.
            list->runs()[list->runCount + runs] = ClusterRun{uint64_t(runLength), first};
        }
        if (runs == UINT32_MAX)
            return 0;
        ++runs;
        sum += uint64_t(runLength);
        vcn += runLength;
        pos += 1 + lengthSize + offsetSize;
    }
    if (vcn != end)
        return 0;
    if (list) {
        if (sum > ~0ull - list->totalClusters)
            return 0;
        list->runCount += runs;
        list->totalClusters += sum;
    }
    return runs;
}

uint32_t EncodeSignedLE(int64_t value, uint8_t out[8])
{
    uint32_t n = 0;
    uint64_t v = uint64_t(value);
    for (;;) {
        const uint8_t byte = uint8_t(v);
        out[n++] = byte;
        // Arithmetic shift: what is left is all zeros or all ones once done.
        const int64_t rest = int64_t(v) >> 8;
        v = uint64_t(rest);
        if (n == kMaxPairField)
            break;
        // The last byte's top bit must match the sign: 128 takes 80 00, while -128 is 80 alone.
        if (rest == 0 && !(byte & 0x80))
            break;
        if (rest == -1 && (byte & 0x80))
            break;
    }
    return n;
}

uint32_t EncodeMappingPairs(const ClusterRunList *list, uint8_t *out, uint32_t capacity)
{
    if (!list)
        return 0;
    uint64_t written = 0;
    int64_t previous = 0;
    for (uint32_t i = 0; i < list->runCount; ++i) {
        const ClusterRun &run = list->runs()[i];
        if (run.length == 0 || run.length > uint64_t(INT64_MAX))
            return 0;
        uint8_t field[2][kMaxPairField];
        const uint32_t lengthSize = EncodeSignedLE(int64_t(run.length), field[0]);
        uint32_t offsetSize = 0;
        if (run.firstCluster != kSparseCluster) {
            if (run.firstCluster > uint64_t(INT64_MAX))
                return 0;
            const int64_t lcn = int64_t(run.firstCluster);
            // A difference of zero still takes one byte, which keeps it distinct from a sparse
            // run's offset size of 0. A first run of 5 clusters at cluster 256 packs as 21 05 00
            // 01.
            offsetSize = EncodeSignedLE(lcn - previous, field[1]);
            previous = lcn;
        }
        const uint32_t pairSize = 1 + lengthSize + offsetSize;
        if (out) {
            if (pairSize > capacity - written)
                return 0;
            out[written] = uint8_t((offsetSize << 4) | lengthSize);
            memcpy(out + written + 1, field[0], lengthSize);
            memcpy(out + written + 1 + lengthSize, field[1], offsetSize);
        }
        written += pairSize;
        // Leaves room for the end byte in the 32-bit result.
        if (written >= UINT32_MAX)
            return 0;
    }
    if (out) {
        if (written >= capacity)
            return 0;
        out[written] = 0;
    }
    return uint32_t(written + 1);
}
