/*
 * Tests the readers that walk NTFS index roots, index blocks and their entries, using records and
 * blocks built in memory. The intact samples are first read back by offset, length and name;
 * copies are then damaged one field at a time and must be refused. Entries are walked in a fixed
 * order: the area getter bounds the area, CheckIndexEntry bounds one entry, and after that the
 * name, flag and length of the entry are read. Sizes follow from a 16-byte entry header, a 66-byte
 * fixed part of the file name key, two bytes per name unit, and padding to 8.
 */
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsindex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "recordbuilder.h"

namespace {

using namespace ntfstest;

// A record whose index root holds two names and the end entry.
struct RootSample {
    Bytes rec;
    // Offset of the attribute in rec, kept as a number rather than a pointer so that it also fits
    // copies of rec.
    uint32_t at;
    // Counted from the start of the attribute, not of the record.
    uint32_t valueOffset;
};

// Builds the sample with a 4096-byte index block size. The entries take 104 bytes (16 + 66 + 18,
// padded), 88 bytes (16 + 66 + 2, padded) and 16 bytes for the end entry.
RootSample MakeRoot()
{
    RecordBuilder b;
    const Bytes entries = Concat({IndexEntry(64, FileNameValue(u"alpha.txt")),
                                  IndexEntry((2ull << 48) | 65, FileNameValue(u"b")), EndEntry()});
    RootSample s;
    s.at = b.Resident(0x90, u"$I30", IndexRootValue(entries, 4096));
    s.rec = b.Record();
    s.valueOffset = NtfsGet16(&s.rec[s.at + 20]);
    return s;
}

// Names of the entries of an area, walked with the checks; "!" marks damage.
std::vector<std::u16string> Names(const uint8_t *area, uint32_t length)
{
    std::vector<std::u16string> names;
    uint32_t pos = 0;
    while (true) {
        // This check must come before any other read of the entry. It also keeps the loop finite
        // and length - pos from wrapping: an accepted entry is at least 16 bytes long and fits in
        // what is left. An area that runs out without an end entry gives "!".
        if (!CheckIndexEntry(area + pos, length - pos)) {
            names.push_back(u"!");
            break;
        }
        if (IsLastIndexEntry(area + pos))
            break;
        // Room for 255 units, the most a one-byte name length can state, plus the terminator.
        wchar_t name[256];
        const int n = GetIndexEntryName(area + pos, name);
        names.push_back(n < 0 ? u"!" : std::u16string(name, name + n));
        pos += IndexEntryLength(area + pos);
    }
    return names;
}

TEST(NtfsIndex, RootEntriesAndNames)
{
    RootSample s = MakeRoot();
    const uint8_t *attr = s.rec.data() + s.at;
    EXPECT_EQ(GetIndexRootBlockSize(attr), 4096u);
    uint32_t offset = 0, length = 0;
    ASSERT_TRUE(GetIndexRootEntries(attr, &offset, &length));
    // The entries follow two 16-byte headers at the start of the value.
    EXPECT_EQ(offset, s.valueOffset + 32);
    EXPECT_EQ(length, 104u + 88u + 16u);
    EXPECT_EQ(Names(attr + offset, length), (std::vector<std::u16string>{u"alpha.txt", u"b"}));
    // The second entry starts 104 bytes in. Its reference comes back whole, with sequence number 2
    // in the top 16 bits and record number 65 below.
    EXPECT_EQ(IndexEntryFileRef(attr + offset + 104), (2ull << 48) | 65);
}

// Each case damages a fresh copy of the record. Attribute offsets 8, 16 and 20 hold the
// non-resident flag, value length and value offset; value offsets 16 and 20 hold the entries
// offset and the bytes in use, both counted from value offset 16.
TEST(NtfsIndex, DamagedRootsAreRefused)
{
    const RootSample base = MakeRoot();
    const uint32_t at = base.at, v = base.valueOffset;
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
        // True where only the inner header is damaged: the value itself still lies within the
        // attribute, so the block size stays readable. Otherwise the size reads as 0.
        bool blockSizeKnown;
    } cases[] = {
        // 16 + bytes in use must fit the value: in use equal to the value length is not enough.
        {"in use reaching past the value",
         [at, v](Bytes &r) { NtfsPut32(&r[at + v + 20], NtfsGet32(&r[at + 16])); }, true},
        {"entries offset past in use",
         [at, v](Bytes &r) { NtfsPut32(&r[at + v + 16], NtfsGet32(&r[at + v + 20]) + 8); }, true},
        {"value past the attribute", [at](Bytes &r) { NtfsPut32(&r[at + 16], 0x10000); }, false},
        {"value offset past the attribute", [at](Bytes &r) { NtfsPut16(&r[at + 20], 0xFFF8); }, false},
        {"value shorter than the headers", [at](Bytes &r) { NtfsPut32(&r[at + 16], 31); }, false},
        {"non-resident", [at](Bytes &r) { r[at + 8] = 1; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = base.rec;
        c.damage(r);
        uint32_t offset, length;
        EXPECT_FALSE(GetIndexRootEntries(r.data() + at, &offset, &length));
        EXPECT_EQ(GetIndexRootBlockSize(r.data() + at), c.blockSizeKnown ? 4096u : 0u);
    }
}

// Builds an index block with one name and the end entry. The header at 24 counts from itself, so
// an entries offset of 40 means byte 64. That leaves room for the update sequence array at 40,
// which for 4096 bytes has 9 two-byte items and ends at 58.
Bytes MakeBlock(uint32_t size)
{
    Bytes b(size, 0);
    memcpy(b.data(), "INDX", 4);
    NtfsPut16(&b[4], 40);
    NtfsPut16(&b[6], uint16_t(size / 512 + 1));
    const Bytes entries = Concat({IndexEntry(70, FileNameValue(u"zeta")), EndEntry()});
    NtfsPut32(&b[24], 40);
    NtfsPut32(&b[28], uint32_t(40 + entries.size()));
    NtfsPut32(&b[32], size - 24);
    memcpy(&b[64], entries.data(), entries.size());
    return b;
}

TEST(NtfsIndex, BlockEntries)
{
    Bytes b = MakeBlock(4096);
    uint32_t offset = 0, length = 0;
    ASSERT_TRUE(GetIndexBlockEntries(b.data(), 4096, &offset, &length));
    EXPECT_EQ(offset, 64u);
    EXPECT_EQ(length, 96u + 16u);
    EXPECT_EQ(Names(b.data() + offset, length), (std::vector<std::u16string>{u"zeta"}));

    // In use is 40 + 112 = 152 here, so an entries offset of 160 is past it. The limit for in use
    // is 4096 - 24 = 4072, and 4073 is one too many. 0xFFFFFFF0 + 24 would wrap to 8 in 32 bits
    // and seem to fit.
    struct Case {
        const char *what;
        uint32_t field, value;
    } cases[] = {
        {"entries offset past in use", 24, 40 + 112 + 8},
        {"in use past the block", 28, 4096 - 24 + 1},
        {"in use far past the block", 28, 0xFFFFFFF0},
    };
    for (const Case &c : cases) {
        Bytes d = b;
        NtfsPut32(&d[c.field], c.value);
        EXPECT_FALSE(GetIndexBlockEntries(d.data(), 4096, &offset, &length)) << c.what;
    }
    // 32 bytes end inside the index header that starts at 24.
    EXPECT_FALSE(GetIndexBlockEntries(b.data(), 32, &offset, &length));
}

// Separates two levels of refusal: a bad entry length or key extent fails the entry check, while a
// key that holds no complete file name passes it and fails only when the name is read. With 12
// units the name needs 66 + 24 = 90 key bytes; a length byte of 13 would need 92.
TEST(NtfsIndex, EntryChecks)
{
    const Bytes good = IndexEntry(64, FileNameValue(u"hello world!"));  // 12 units
    ASSERT_EQ(good.size(), 16u + 66u + 24u + 6u);
    struct Case {
        const char *what;
        uint16_t entryLength, keyLength;
        uint32_t available;
        int nameLengthByte;  // -1 keeps 12
        bool entryOk;
        int name;  // GetIndexEntryName result when the entry is accepted
    } cases[] = {
        {"valid", 112, 90, 112, -1, true, 12},
        {"more room than the entry", 112, 90, 4096, -1, true, 12},
        {"name exactly filling the key", 112, 66 + 24, 112, -1, true, 12},
        {"entry below 16", 8, 0, 112, -1, false, 0},
        {"entry past the area", 112, 90, 104, -1, false, 0},
        {"less than a header left", 112, 90, 12, -1, false, 0},
        {"key past the entry", 112, 97, 112, -1, false, 0},
        {"key too short for the name", 112, 66 + 22, 112, -1, true, -1},
        {"key shorter than a file name", 112, 65, 112, -1, true, -1},
        {"name length beyond the key", 112, 90, 112, 13, true, -1},
        {"empty name", 112, 66, 112, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes e = good;
        NtfsPut16(&e[8], c.entryLength);
        // A key of 97 bytes is one too many, since 16 + 97 = 113 exceeds the entry's 112.
        NtfsPut16(&e[10], c.keyLength);
        if (c.nameLengthByte >= 0)
            e[16 + 64] = uint8_t(c.nameLengthByte);
        // Grows the buffer when the case claims more room, so the claimed bytes exist. It never
        // shrinks, so a smaller claim is told to the check by the argument alone.
        e.resize(std::max<size_t>(e.size(), c.available));
        EXPECT_EQ(CheckIndexEntry(e.data(), c.available), c.entryOk);
        if (!c.entryOk)
            continue;
        wchar_t name[256];
        // A marker that shows whether the call wrote to the buffer: a refused name must still
        // leave an empty string.
        name[0] = L'?';
        EXPECT_EQ(GetIndexEntryName(e.data(), name), c.name);
        EXPECT_EQ(IndexEntryFileName(e.data()) != nullptr, c.name >= 0);
        if (c.name > 0) {
            EXPECT_EQ(std::wstring(name), L"hello world!");
        } else {
            EXPECT_EQ(name[0], 0);
        }
    }
}

TEST(NtfsIndex, LongestNameAndEndFlag)
{
    const std::u16string longest(255, u'x');
    Bytes e = IndexEntry(64, FileNameValue(longest));
    ASSERT_TRUE(CheckIndexEntry(e.data(), uint32_t(e.size())));
    wchar_t name[256];
    EXPECT_EQ(GetIndexEntryName(e.data(), name), 255);
    EXPECT_EQ(name[255], 0);
    EXPECT_FALSE(IsLastIndexEntry(e.data()));
    // The end entry is told by its flag, also with a subnode pointer and not at the end.
    Bytes end = IndexEntry(0, {}, 0x03);
    EXPECT_TRUE(IsLastIndexEntry(end.data()));
    Bytes sub = IndexEntry(64, FileNameValue(u"a"), 0x01);
    EXPECT_FALSE(IsLastIndexEntry(sub.data()));
}

}  // namespace
