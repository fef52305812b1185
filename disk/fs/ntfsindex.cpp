/*
 * Locates directory index entries in a root attribute or an index block and reads their file
 * names. Either entry getter yields an offset and a length; a caller walks that area entry by
 * entry, passing the bytes left to CheckIndexEntry before using the other entry functions, which
 * do not check against the area themselves. Only the name is copied; returned keys point into the
 * caller's buffer.
 */
#include "disk/fs/ntfsindex.h"

#include "disk/fs/ntfsbytes.h"

namespace {

constexpr uint32_t kRootHeader = 16;  // $INDEX_ROOT fields before its node header
constexpr uint32_t kNodeHeader = 16;  // entries offset, bytes in use, bytes allocated, flags
constexpr uint32_t kBlockNode = 24;   // offset of an "INDX" block's node header

// The resident value of attr when it lies inside the attribute; null otherwise.
const uint8_t *RootValue(const uint8_t *attr, uint32_t *valueLength)
{
    if (attr[8] != 0)
        return nullptr;
    const uint32_t attrLength = NtfsGet32(attr + 4);
    const uint32_t length = NtfsGet32(attr + 16);
    const uint32_t offset = NtfsGet16(attr + 20);
    // Comparing length with attrLength - offset, once offset is known to be no larger, avoids a
    // sum that could wrap. The 32-byte minimum lets callers read both headers and subtract
    // kRootHeader.
    if (offset > attrLength || length > attrLength - offset || length < kRootHeader + kNodeHeader)
        return nullptr;
    *valueLength = length;
    return attr + offset;
}

}  // namespace

uint32_t GetIndexRootBlockSize(const uint8_t *attr)
{
    uint32_t length;
    const uint8_t *value = RootValue(attr, &length);
    return value ? NtfsGet32(value + 8) : 0;
}

bool GetIndexRootEntries(const uint8_t *attr, uint32_t *offset, uint32_t *length)
{
    uint32_t valueLength;
    const uint8_t *value = RootValue(attr, &valueLength);
    if (!value)
        return false;
    const uint32_t entries = NtfsGet32(value + kRootHeader);
    const uint32_t inUse = NtfsGet32(value + kRootHeader + 4);
    // Both counts start at the node header, not at the value. With the value at 32 and an entries
    // offset of 16, the first entry is at 32 + 16 + 16 = 64.
    if (inUse > valueLength - kRootHeader || entries > inUse)
        return false;
    *offset = uint32_t(value - attr) + kRootHeader + entries;
    *length = inUse - entries;
    return true;
}

bool GetIndexBlockEntries(const uint8_t *block, uint32_t blockSize, uint32_t *offset, uint32_t *length)
{
    if (blockSize < kBlockNode + kNodeHeader)
        return false;
    const uint32_t entries = NtfsGet32(block + kBlockNode);
    const uint32_t inUse = NtfsGet32(block + kBlockNode + 4);
    if (inUse > blockSize - kBlockNode || entries > inUse)
        return false;
    *offset = kBlockNode + entries;
    *length = inUse - entries;
    return true;
}

bool CheckIndexEntry(const uint8_t *entry, uint32_t available)
{
    if (available < kNtfsIndexEntryHeader)
        return false;
    const uint32_t length = NtfsGet16(entry + 8);
    const uint32_t keyLength = NtfsGet16(entry + 10);
    // The minimum is tested first so that length - 16 cannot wrap in the key test.
    return length >= kNtfsIndexEntryHeader && length <= available &&
           keyLength <= length - kNtfsIndexEntryHeader;
}

bool IsLastIndexEntry(const uint8_t *entry) { return (NtfsGet16(entry + 12) & kNtfsIndexEntryLast) != 0; }

const uint8_t *IndexEntryFileName(const uint8_t *entry)
{
    const uint32_t keyLength = NtfsGet16(entry + 10);
    if (keyLength < kNtfsFileNameHeader)
        return nullptr;
    const uint8_t *key = entry + kNtfsIndexEntryHeader;
    // The name length at byte 64 counts 16-bit units: 5 units need 66 + 10 = 76 key bytes.
    if (kNtfsFileNameHeader + 2u * key[64] > keyLength)
        return nullptr;
    return key;
}

uint8_t *IndexEntryFileName(uint8_t *entry)
{
    return const_cast<uint8_t *>(IndexEntryFileName(static_cast<const uint8_t *>(entry)));
}

int GetIndexEntryName(const uint8_t *entry, wchar_t out[kNtfsMaxNameUnits + 1])
{
    const uint8_t *key = IndexEntryFileName(entry);
    if (!key) {
        out[0] = 0;
        return -1;
    }
    const uint32_t units = key[64];
    for (uint32_t i = 0; i < units; ++i)
        out[i] = wchar_t(NtfsGet16(key + kNtfsFileNameHeader + 2 * i));
    out[units] = 0;
    return int(units);
}
