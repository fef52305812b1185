/*
 * Decodes 32-byte directory entries at fixed little-endian offsets and writes back the first
 * cluster. GetShortNameW converts the bytes that GetShortNameA assembles from two NamePart calls.
 * GetLongNameW walks back from a short entry and uses ShortNameChecksum to prove that the entries
 * in front belong to it. No entry length is passed, so the caller must supply whole entries.
 */
#include "disk/fs/fatdirentry.h"

#include <windows.h>

#include "foundation/textutil.h"

namespace {

uint32_t U16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Base name (8 bytes) or extension (3 bytes) with trailing blanks dropped and the case flag
// applied; returns the bytes written.
size_t NamePart(const uint8_t *field, size_t width, bool lower, bool firstIsName, char *out)
{
    // The NUL cut comes first, then the blanks before it are dropped; blanks inside a name stay,
    // so "AB C" padded to 8 bytes gives 4 bytes.
    size_t n = 0;
    while (n < width && field[n] != 0)
        ++n;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = field[i];
        // 0xE5 in byte 0 would mark the entry deleted, so a name that really starts with it is
        // stored with 0x05. Extensions have no such substitute.
        if (i == 0 && firstIsName && c == 0x05)
            c = 0xE5;
        out[i] = char(lower ? AsciiLower(c) : c);
    }
    return n;
}

}  // namespace

bool IsFreeDirEntry(const uint8_t *e) { return e[0] == 0x00 || e[0] == 0xE5; }

bool IsUsedDirEntry(const uint8_t *e) { return !IsFreeDirEntry(e) && e[11] != kFatAttrVolumeLabel; }

unsigned GetLongNameOrder(const uint8_t *e) { return e[11] == kFatAttrLongName ? e[0] & 0x3F : 0; }

uint8_t ShortNameChecksum(const uint8_t *e)
{
    uint8_t sum = 0;
    // The sum is rotated right by one bit before each byte is added, modulo 256. For "AB" it goes
    // from 0x41 to 0xA0 + 0x42 = 0xE2.
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + e[i]);
    return sum;
}

size_t GetShortNameA(const uint8_t *e, char *out)
{
    size_t n = NamePart(e, 8, (e[12] & 0x08) != 0, true, out);
    char ext[3];
    const size_t x = NamePart(e + 8, 3, (e[12] & 0x10) != 0, false, ext);
    if (x > 0) {
        out[n++] = '.';
        for (size_t i = 0; i < x; ++i)
            out[n++] = ext[i];
    }
    out[n] = 0;
    return n;
}

size_t GetShortNameW(const uint8_t *e, wchar_t *out)
{
    char bytes[13];
    const size_t n = GetShortNameA(e, bytes);
    if (n == 0) {
        out[0] = 0;
        return 0;
    }
    // At most 8 + 1 + 3 = 12 bytes go in and 12 units come out, which leaves the 13th unit of out
    // for the NUL. With an explicit length the call adds no NUL itself.
    int units = MultiByteToWideChar(CP_OEMCP, 0, bytes, int(n), out, 12);
    if (units <= 0) {  // not convertible: one unit per byte
        for (size_t i = 0; i < n; ++i)
            out[i] = wchar_t(static_cast<unsigned char>(bytes[i]));
        units = int(n);
    }
    out[units] = 0;
    return size_t(units);
}

size_t GetLongNameW(const uint8_t *directory, size_t shortIndex, wchar_t *out, size_t capacity)
{
    static const unsigned kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    const uint8_t *shortEntry = directory + shortIndex * kFatDirEntryBytes;
    const uint8_t sum = ShortNameChecksum(shortEntry);
    wchar_t units[kFatMaxLongNameEntries * 13 + 1];
    size_t count = 0;
    // Order 1 lies directly in front of the short entry and higher orders lie further back. The
    // bound on shortIndex keeps the walk from reading before the directory's start.
    for (unsigned order = 1; order <= kFatMaxLongNameEntries && order <= shortIndex; ++order) {
        const uint8_t *e = directory + (shortIndex - order) * kFatDirEntryBytes;
        if (e[11] != kFatAttrLongName || (e[0] & 0x3F) != order || e[13] != sum || U16(e + 26) != 0)
            return 0;
        for (unsigned off : kUnitOffsets)
            units[count++] = wchar_t(U16(e + off));
        // 0x40 marks the entry that holds the name's tail. A name that fills its entries exactly
        // has no NUL, so count ends the search too; 20 entries hold 260 units, hence the separate
        // test against 255.
        if (e[0] & 0x40) {
            size_t length = 0;
            while (length < count && units[length] != 0)
                ++length;
            if (length == 0 || length > kFatMaxLongName || length + 1 > capacity)
                return 0;
            for (size_t i = 0; i < length; ++i)
                out[i] = units[i];
            out[length] = 0;
            return length;
        }
    }
    return 0;
}

uint32_t GetEntryFirstCluster(const uint8_t *e, FatWidth width)
{
    const uint32_t low = U16(e + 26);
    return width == FatWidth::Fat32 ? (U16(e + 20) << 16) | low : low;
}

void SetEntryFirstCluster(uint8_t *e, uint32_t cluster)
{
    // The high word is written whatever the FAT width; GetEntryFirstCluster ignores it except on
    // FAT32.
    e[20] = uint8_t(cluster >> 16);
    e[21] = uint8_t(cluster >> 24);
    e[26] = uint8_t(cluster);
    e[27] = uint8_t(cluster >> 8);
}

uint32_t GetEntryFileSize(const uint8_t *e) { return U16(e + 28) | U16(e + 30) << 16; }
