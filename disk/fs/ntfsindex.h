// Directory index structures: the $INDEX_ROOT value, "INDX" blocks and their entries,
// whose keys are $FILE_NAME values.
#pragma once
#include <cstdint>

constexpr uint32_t kNtfsIndexEntryHeader = 16;     // the key starts here
constexpr uint32_t kNtfsFileNameHeader = 66;       // $FILE_NAME fields before the name
constexpr uint16_t kNtfsIndexEntrySubnode = 0x01;  // the entry ends in a child block's VCN
constexpr uint16_t kNtfsIndexEntryLast = 0x02;     // the end entry of a node
constexpr uint32_t kNtfsMaxNameUnits = 255;

// The index block size stored in a resident $INDEX_ROOT attribute's value; 0 when the
// attribute is non-resident or its value (or the attribute) is too short for a root.
uint32_t GetIndexRootBlockSize(const uint8_t *attr);

// The entries of a resident $INDEX_ROOT attribute: true with the first entry's offset
// relative to the attribute header and the length of the entries (bytes in use - entries
// offset). False when the value does not lie inside the attribute, is shorter than its
// two headers, holds fewer than 16 + bytes in use bytes, or the entries offset passes
// the bytes in use.
bool GetIndexRootEntries(const uint8_t *attr, uint32_t *offset, uint32_t *length);

// The entries of a verified index block of blockSize bytes: true with the first entry's
// offset in the block (24 + entries offset) and the length (bytes in use - entries
// offset). False when the node's bytes in use do not fit the block or the entries offset
// passes them.
bool GetIndexBlockEntries(const uint8_t *block, uint32_t blockSize, uint32_t *offset, uint32_t *length);

// Checks the index entry at entry, of which available bytes are left in its entries area:
// its length (u16 at 8) is at least 16 and at most available, and its key (length u16 at
// 10, from offset 16) lies inside it.
bool CheckIndexEntry(const uint8_t *entry, uint32_t available);

// True for a node's end entry (flag 0x02); it carries no key.
bool IsLastIndexEntry(const uint8_t *entry);

// The $FILE_NAME key of an entry that passed CheckIndexEntry, when the key holds the 66
// fixed bytes and the whole name; null otherwise. Sizes, times and the name may then be
// read and written through it.
const uint8_t *IndexEntryFileName(const uint8_t *entry);
uint8_t *IndexEntryFileName(uint8_t *entry);

// Copies the file name of an entry that passed CheckIndexEntry and a NUL into out (room
// for 256 units); returns the name's length in units, or -1 (out[0] = NUL) when the key is
// not a whole $FILE_NAME.
int GetIndexEntryName(const uint8_t *entry, wchar_t out[kNtfsMaxNameUnits + 1]);

// Fields of an index entry.
inline uint64_t IndexEntryFileRef(const uint8_t *entry)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | entry[i];
    return v;
}
inline uint32_t IndexEntryLength(const uint8_t *entry) { return uint32_t(entry[8] | (entry[9] << 8)); }
