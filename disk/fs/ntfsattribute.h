// Attributes of an MFT record: the walk over a record's attribute list, attribute keys,
// non-resident sizes, and attribute values held in memory.
#pragma once
#include <cstdint>

constexpr uint32_t kNtfsAttrStandardInformation = 0x10;
constexpr uint32_t kNtfsAttrAttributeList = 0x20;
constexpr uint32_t kNtfsAttrFileName = 0x30;
constexpr uint32_t kNtfsAttrData = 0x80;
constexpr uint32_t kNtfsAttrIndexRoot = 0x90;
constexpr uint32_t kNtfsAttrIndexAllocation = 0xA0;
constexpr uint32_t kNtfsAttrBitmap = 0xB0;
constexpr uint32_t kNtfsAttrEnd = 0xFFFFFFFF;  // ends a record's attribute list

// Smallest attribute headers.
constexpr uint32_t kNtfsResidentHeader = 24;
constexpr uint32_t kNtfsNonResidentHeader = 64;

// An attribute's type and name (UTF-16 units, nameLength of them, no NUL needed).
struct NtfsAttributeKey {
    uint32_t type;
    uint8_t nameLength;
    const wchar_t *name;
};
static_assert(sizeof(wchar_t) == 2, "attribute names are UTF-16 units");

// The directory index's name, "$I30", and the unnamed data attribute.
extern const NtfsAttributeKey kNtfsIndexRootKey;        // 0x90 "$I30"
extern const NtfsAttributeKey kNtfsIndexAllocationKey;  // 0xA0 "$I30"
extern const NtfsAttributeKey kNtfsIndexBitmapKey;      // 0xB0 "$I30"
extern const NtfsAttributeKey kNtfsDataKey;             // 0x80, no name

// An attribute's value in memory: in place in a record (not owned) or a heap buffer from
// malloc that a loader filled (owned).
struct ValueBuffer {
    uint8_t owned;
    uint8_t *data;
    uint32_t length;
};

// Clears vb: no data, length 0, not owned.
void InitValueBuffer(ValueBuffer *vb);
// Frees the data when owned, then clears vb.
void FreeValueBuffer(ValueBuffer *vb);

// Checks the attribute header at attr, of which available bytes lie before the record's
// bytes in use: the type and length are readable, the length is a multiple of 8, at least
// 24 (resident) or 64 (non-resident) and below available (the end mark must follow); the
// name, and the resident value or the mapping pairs, lie inside the attribute. An end mark
// (type 0xFFFFFFFF) is not an attribute: false.
bool CheckAttributeHeader(const uint8_t *attr, uint32_t available);

// Steps through the attributes of a record of recordSize bytes. With *offset 0 it moves to
// the first attribute, otherwise past the attribute at *offset. Returns true with *offset
// the next attribute's offset, true with *offset 0 at the end mark, and false when the
// list is damaged: bytes in use above recordSize, a first attribute offset before the
// record header's 42 bytes, not 8-aligned or with no room for an end mark below bytes in
// use, or an attribute failing CheckAttributeHeader.
bool NextAttribute(const uint8_t *record, uint32_t recordSize, uint32_t *offset);

// The first attribute of the type in a record of recordSize bytes: true with its offset,
// true with offset 0 when there is none, false when the attribute list is damaged (see
// NextAttribute).
bool FindAttribute(const uint8_t *record, uint32_t recordSize, uint32_t type, uint32_t *offset);

// As FindAttribute, for the first attribute of the type that is non-resident and whose
// lowest VCN's low 48 bits equal lowestVcn.
bool FindNonResidentAttribute(const uint8_t *record, uint32_t recordSize, uint32_t type, uint64_t lowestVcn,
                              uint32_t *offset);

// True when the attribute (checked by CheckAttributeHeader) has the key's type, name
// length and name units.
bool MatchAttribute(const uint8_t *attr, const NtfsAttributeKey &key);

// Sizes of a non-resident attribute header: an allocated size of 0 requires highest VCN
// -1; any other requires a highest VCN other than -1 and an allocated size not below the
// data size.
bool CheckNonResidentSizes(const uint8_t *attr);

// The value of a resident attribute (checked by CheckAttributeHeader) and its length;
// null for a non-resident one.
const uint8_t *GetResidentValue(const uint8_t *attr, uint32_t *length);
uint8_t *GetResidentValue(uint8_t *attr, uint32_t *length);

// Fields of attribute headers.
inline uint32_t AttributeType(const uint8_t *attr)
{
    return uint32_t(attr[0]) | (uint32_t(attr[1]) << 8) | (uint32_t(attr[2]) << 16) |
           (uint32_t(attr[3]) << 24);
}
inline uint32_t AttributeLength(const uint8_t *attr) { return AttributeType(attr + 4); }
inline bool AttributeIsNonResident(const uint8_t *attr) { return attr[8] != 0; }
