/*
 * Checks and converts MFT records and index blocks in place, and decodes record sizes and file
 * references. A buffer just read goes through one of the Verify functions, which check header
 * fields before ApplyFixups restores the real stride ends; after editing, the matching Revert
 * function protects it again for writing. Both directions share ReadUpdateSequence, so they accept
 * the same headers. They must alternate: reverting twice would save the sequence number over the
 * real data words.
 */
#include "disk/fs/ntfsrecord.h"

#include <cstring>

#include "disk/fs/ntfsbytes.h"

namespace {

constexpr uint32_t kUsaOffsetField = 4;
constexpr uint32_t kUsaCountField = 6;
constexpr uint32_t kMinUsaOffsetFile = 42;
constexpr uint32_t kMinUsaOffsetOther = 40;
// The array must end before the protected last word of the first stride.
constexpr uint32_t kUsaLimit = kNtfsFixupStride - 2;
constexpr uint32_t kNodeHeader = 24;  // index node header of an "INDX" block

bool HasSignature(const uint8_t *p, const char *sig) { return memcmp(p, sig, 4) == 0; }

// Reads and checks the update-sequence header of a record of size bytes; true with the
// array's offset and the number of strides.
bool ReadUpdateSequence(const uint8_t *record, uint32_t size, uint32_t &offset, uint32_t &strides)
{
    if (size < kNtfsFixupStride || size % kNtfsFixupStride != 0)
        return false;
    offset = NtfsGet16(record + kUsaOffsetField);
    const uint32_t count = NtfsGet16(record + kUsaCountField);
    const uint32_t minOffset = HasSignature(record, "FILE") ? kMinUsaOffsetFile : kMinUsaOffsetOther;
    strides = size / kNtfsFixupStride;
    if (offset % 2 != 0 || offset < minOffset)
        return false;
    // A 4096-byte record has 8 strides and a count of 9: one sequence number and 8 saved words. At
    // offset 48 the array then ends at 66.
    if (count != strides + 1 || offset + 2 * count > kUsaLimit)
        return false;
    return true;
}

}  // namespace

bool ApplyFixups(uint8_t *record, uint32_t size)
{
    uint32_t offset, strides;
    if (!ReadUpdateSequence(record, size, offset, strides))
        return false;
    const uint8_t *usa = record + offset;
    // All strides are compared before any is changed, so a record that fails on its last stride is
    // still untouched.
    for (uint32_t i = 0; i < strides; ++i) {
        if (memcmp(record + i * kNtfsFixupStride + kUsaLimit, usa, 2) != 0)
            return false;
    }
    for (uint32_t i = 0; i < strides; ++i)
        memcpy(record + i * kNtfsFixupStride + kUsaLimit, usa + 2 * (i + 1), 2);
    return true;
}

bool RevertFixups(uint8_t *record, uint32_t size)
{
    uint32_t offset, strides;
    if (!ReadUpdateSequence(record, size, offset, strides))
        return false;
    uint8_t *usa = record + offset;
    // 0xFFFE steps to 0xFFFF, which becomes 0 and then 1; 0xFFFF wraps to 0 and also ends at 1.
    uint16_t usn = uint16_t(NtfsGet16(usa) + 1);
    if (usn == 0xFFFF)
        usn = 0;
    if (usn == 0)
        usn = 1;
    NtfsPut16(usa, usn);
    for (uint32_t i = 0; i < strides; ++i) {
        uint8_t *last = record + i * kNtfsFixupStride + kUsaLimit;
        // Save first: the next copy overwrites the stride's own word.
        memcpy(usa + 2 * (i + 1), last, 2);
        memcpy(last, usa, 2);
    }
    return true;
}

bool RevertFileRecordFixups(uint8_t *record, uint32_t size)
{
    return size >= 4 && HasSignature(record, "FILE") && RevertFixups(record, size);
}

bool RevertIndexBlockFixups(uint8_t *block, uint32_t size)
{
    return size >= 4 && HasSignature(block, "INDX") && RevertFixups(block, size);
}

bool VerifyFileRecord(uint8_t *record, uint32_t expectedSize)
{
    if (expectedSize < kNtfsFixupStride || !HasSignature(record, "FILE"))
        return false;
    // The header fields used here lie well before the first stride's last word, so they can be
    // read while the protection is still in place.
    const uint32_t inUse = NtfsGet32(record + 24);
    const uint32_t allocated = NtfsGet32(record + 28);
    if (allocated != expectedSize || inUse > allocated)
        return false;
    const uint32_t usaEnd = NtfsGet16(record + kUsaOffsetField) + 2u * NtfsGet16(record + kUsaCountField);
    if (usaEnd > NtfsGet16(record + 20))
        return false;
    return ApplyFixups(record, allocated);
}

bool VerifyIndexBlock(uint8_t *block, uint32_t size)
{
    if (size < kNtfsFixupStride || !HasSignature(block, "INDX"))
        return false;
    const uint32_t inUse = NtfsGet32(block + kNodeHeader + 4);
    const uint32_t allocated = NtfsGet32(block + kNodeHeader + 8);
    if (allocated != size - kNodeHeader || inUse > allocated)
        return false;
    return ApplyFixups(block, size);
}

uint32_t DecodeNtfsRecordSize(int8_t v, uint32_t clusterSize)
{
    if (v > 0) {
        const uint64_t bytes = uint64_t(uint8_t(v)) * clusterSize;
        return bytes > UINT32_MAX ? 0 : uint32_t(bytes);
    }
    // Widened to int, so -128 negates without overflow. A byte of -10 gives 1024; 0 gives 1, which
    // ReadNtfsGeometry rejects as below 512.
    const int shift = -int(v);
    return shift >= 32 ? 0 : uint32_t(1) << shift;
}

uint64_t GetFileReference(const uint8_t *record, uint64_t recordNumber)
{
    const uint64_t sequence = NtfsGet16(record + 16);
    uint64_t number = FileRefRecordNumber(recordNumber);
    if (NtfsGet16(record + kUsaOffsetField) >= 48)
        number = NtfsGet32(record + 44);
    return (sequence << 48) | number;
}

int32_t FindFileRefIndex(const uint64_t *refs, uint32_t count, uint64_t ref)
{
    // Keeps every index representable in the signed result.
    if (count > uint32_t(INT32_MAX))
        count = uint32_t(INT32_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        if (refs[i] == ref)
            return int32_t(i);
    }
    return -1;
}
