/*
 * Walks the attributes of an MFT record in memory and checks each header before its offset is
 * handed out. The two searches loop over that walk, while key matching and value access read
 * fields without bounds checks and so need an attribute that has passed it. Offset 0 means both
 * "start" and "end mark reached", so a loop must stop when it gets 0 back.
 */
#include "disk/fs/ntfsattribute.h"

#include <cstdlib>

#include "disk/fs/ntfsbytes.h"

namespace {

constexpr uint32_t kRecordHeader = 42;  // fields of a FILE record before its attributes
constexpr uint64_t kVcnMask = 0xFFFFFFFFFFFFull;
const wchar_t kI30[] = L"$I30";

}  // namespace

const NtfsAttributeKey kNtfsIndexRootKey = {kNtfsAttrIndexRoot, 4, kI30};
const NtfsAttributeKey kNtfsIndexAllocationKey = {kNtfsAttrIndexAllocation, 4, kI30};
const NtfsAttributeKey kNtfsIndexBitmapKey = {kNtfsAttrBitmap, 4, kI30};
const NtfsAttributeKey kNtfsDataKey = {kNtfsAttrData, 0, nullptr};

void InitValueBuffer(ValueBuffer *vb)
{
    vb->owned = 0;
    vb->data = nullptr;
    vb->length = 0;
}

void FreeValueBuffer(ValueBuffer *vb)
{
    if (vb->owned)
        free(vb->data);
    InitValueBuffer(vb);
}

bool CheckAttributeHeader(const uint8_t *attr, uint32_t available)
{
    // The first 16 bytes hold the fields read before the length is known; later fixed offsets are
    // covered by the minimum header size.
    if (available < 16 || NtfsGet32(attr) == kNtfsAttrEnd)
        return false;
    const uint32_t length = NtfsGet32(attr + 4);
    const bool nonResident = attr[8] != 0;
    const uint32_t minimum = nonResident ? kNtfsNonResidentHeader : kNtfsResidentHeader;
    // The minimum also rules out length 0, so the walk moves forward on each step.
    if (length % 8 != 0 || length < minimum || length >= available)
        return false;
    const uint32_t nameLength = attr[9];
    if (nameLength != 0) {
        const uint32_t nameOffset = NtfsGet16(attr + 10);
        if (nameOffset > length || 2 * nameLength > length - nameOffset)
            return false;
    }
    if (nonResident) {
        const uint32_t pairs = NtfsGet16(attr + 32);
        if (pairs < kNtfsNonResidentHeader || pairs >= length)
            return false;
    } else {
        const uint32_t valueLength = NtfsGet32(attr + 16);
        const uint32_t valueOffset = NtfsGet16(attr + 20);
        // Subtracting after the offset test avoids a wrapped sum: with length 96 and offset 24, at
        // most 72 value bytes pass.
        if (valueOffset > length || valueLength > length - valueOffset)
            return false;
    }
    return true;
}

bool NextAttribute(const uint8_t *record, uint32_t recordSize, uint32_t *offset)
{
    const uint32_t inUse = NtfsGet32(record + 24);
    if (inUse > recordSize)
        return false;
    uint32_t next;
    if (*offset == 0) {
        next = NtfsGet16(record + 20);
        // Together with the 8-byte alignment this makes 48 the lowest accepted offset, and
        // attribute lengths keep later offsets aligned.
        if (next < kRecordHeader || next % 8 != 0)
            return false;
    } else {
        const uint32_t at = *offset;
        // The current attribute is checked again because its offset comes from the caller; testing
        // it against inUse first keeps the subtraction from wrapping.
        if (at >= inUse || !CheckAttributeHeader(record + at, inUse - at))
            return false;
        next = at + NtfsGet32(record + at + 4);
    }
    // The end mark's type must be readable below bytes in use.
    if (next > inUse || inUse - next < 4)
        return false;
    if (NtfsGet32(record + next) == kNtfsAttrEnd) {
        *offset = 0;
        return true;
    }
    if (!CheckAttributeHeader(record + next, inUse - next))
        return false;
    *offset = next;
    return true;
}

bool FindAttribute(const uint8_t *record, uint32_t recordSize, uint32_t type, uint32_t *offset)
{
    uint32_t at = 0;
    while (NextAttribute(record, recordSize, &at)) {
        // Offset 0 must be tested first, as the record's own header lies there, not an attribute.
        if (at == 0 || NtfsGet32(record + at) == type) {
            *offset = at;
            return true;
        }
    }
    return false;
}

bool FindNonResidentAttribute(const uint8_t *record, uint32_t recordSize, uint32_t type, uint64_t lowestVcn,
                              uint32_t *offset)
{
    uint32_t at = 0;
    while (NextAttribute(record, recordSize, &at)) {
        const uint8_t *attr = record + at;
        // Several attributes can share a type, each mapping a different VCN range, so the starting
        // VCN picks one. Only the stored value is masked; a lowestVcn above 48 bits matches
        // nothing.
        if (at == 0 ||
            (NtfsGet32(attr) == type && attr[8] != 0 && (NtfsGet64(attr + 16) & kVcnMask) == lowestVcn)) {
            *offset = at;
            return true;
        }
    }
    return false;
}

bool MatchAttribute(const uint8_t *attr, const NtfsAttributeKey &key)
{
    // Equal lengths let the loop use one bound for both names, and length 0 skips it, so the null
    // name of kNtfsDataKey is not read.
    if (NtfsGet32(attr) != key.type || attr[9] != key.nameLength)
        return false;
    const uint8_t *name = attr + NtfsGet16(attr + 10);
    for (uint32_t i = 0; i < key.nameLength; ++i) {
        if (NtfsGet16(name + 2 * i) != uint16_t(key.name[i]))
            return false;
    }
    return true;
}

bool CheckNonResidentSizes(const uint8_t *attr)
{
    const uint64_t highestVcn = NtfsGet64(attr + 24);
    const uint64_t allocated = NtfsGet64(attr + 40);
    const uint64_t dataSize = NtfsGet64(attr + 48);
    if (allocated == 0)
        return highestVcn == ~0ull;
    // Allocated 8192 with data size 5000 passes; allocated 4096 with the same data size fails.
    return highestVcn != ~0ull && allocated >= dataSize;
}

const uint8_t *GetResidentValue(const uint8_t *attr, uint32_t *length)
{
    // A null return leaves *length untouched.
    if (attr[8] != 0)
        return nullptr;
    *length = NtfsGet32(attr + 16);
    return attr + NtfsGet16(attr + 20);
}

uint8_t *GetResidentValue(uint8_t *attr, uint32_t *length)
{
    // The cast to const selects the other overload; without it this function would call itself
    // forever.
    return const_cast<uint8_t *>(GetResidentValue(static_cast<const uint8_t *>(attr), length));
}
