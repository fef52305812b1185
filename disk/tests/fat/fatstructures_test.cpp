/*
 * Checks the decoding and encoding of FAT on-disk structures: boot sectors, directory entries with
 * short and long names, the FSInfo sector and packed timestamps. Helpers build valid byte images
 * from a few parameters, and the tests then damage single bytes to see that the damaged image is
 * refused. Expected values are worked out from the on-disk layout rather than read back from the
 * code under test. Several tests also check that a refused call leaves the caller's data as it
 * was. Some name and time results depend on the machine's OEM code page and time zone, so those
 * tests go through the Windows conversion or a round trip.
 */
#include "disk/fs/bootsector.h"
#include "disk/fs/fatdirentry.h"
#include "disk/fs/fatfsinfo.h"
#include "disk/fs/fatgeometry.h"
#include "disk/fs/fattime.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stores the low 16 bits in little-endian order whatever the host's byte order; higher bits are
// dropped, which Put32 relies on for its first half.
void Put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// The boot sector values that decide the layout. A rootEntries of 0 selects the FAT32 form, whose
// root directory is a cluster chain starting at rootCluster.
struct Bpb {
    uint32_t bps, spc, reserved, fats, rootEntries, total, fatSectors, rootCluster;
};
// Clusters are what remains after the reserved sectors, the FATs and the root directory (32 bytes
// an entry), divided by spc: 2880 - 1 - 2 * 9 - 14 = 2847.
const Bpb kFloppy12 = {512, 1, 1, 2, 224, 2880, 9, 0};     // 2847 clusters
const Bpb kDisk16 = {512, 4, 4, 2, 512, 200000, 200, 0};   // 49891 clusters
const Bpb kDisk32 = {512, 8, 32, 2, 0, 1000000, 1000, 2};  // 124746 clusters

std::vector<uint8_t> BootSector(const Bpb &b, const char *label, const char *oem = "MSWIN4.1")
{
    std::vector<uint8_t> s(512, 0);
    // Exactly 8 bytes are copied here and for the label, so shorter names must be padded with
    // spaces.
    memcpy(&s[3], oem, 8);
    Put16(&s[11], b.bps);
    s[13] = uint8_t(b.spc);
    Put16(&s[14], b.reserved);
    s[16] = uint8_t(b.fats);
    Put16(&s[17], b.rootEntries);
    // The 16-bit total is used only if it fits and the volume is not FAT32; otherwise it stays 0
    // and the 32-bit field holds the count, as for the 200000 sectors of kDisk16.
    if (b.total < 65536 && b.rootEntries != 0)
        Put16(&s[19], b.total);
    else
        Put32(&s[32], b.total);
    // The two layouts part from offset 36 on: FAT32 puts a 32-bit FAT size there, which moves the
    // type text from offset 54 to 82.
    if (b.rootEntries != 0) {
        Put16(&s[22], b.fatSectors);
        if (label)
            memcpy(&s[54], label, 8);
    } else {
        Put32(&s[36], b.fatSectors);
        Put32(&s[44], b.rootCluster);
        // Number of the FSInfo sector, read back below as fsInfoSector.
        Put16(&s[48], 1);
        if (label)
            memcpy(&s[82], label, 8);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(BootSector, RecognitionByClusterCount)
{
    // The OEM name alone would give kFsNtfs; the broken signature has to win and give kFsNone.
    auto noSig = BootSector(kFloppy12, nullptr, "NTFS    ");
    noSig[511] = 0;
    auto zeroSpc = BootSector(kDisk16, "FAT16   ");
    zeroSpc[13] = 0;
    auto zeroBps = BootSector(kDisk32, "FAT32   ");
    Put16(&zeroBps[11], 0);
    auto zeroFats = BootSector(kFloppy12, "FAT12   ");
    zeroFats[16] = 0;
    auto oddSpc = BootSector(kDisk16, "FAT16   ");
    oddSpc[13] = 3;
    auto bigMeta = BootSector(kFloppy12, "FAT12   ");
    // Two FATs of 2000 sectors need 4000 sectors, but the volume has 2880.
    Put16(&bigMeta[22], 2000);  // the FATs would not fit the volume
    auto badRoot = BootSector(kDisk32, "FAT32   ");
    // Cluster numbers start at 2, so 124746 clusters end at number 124747.
    Put32(&badRoot[44], 124748);  // root cluster past the last cluster
    // One 512-byte sector holds 341 entries of 12 bits; less the two reserved ones, that leaves
    // 339 clusters for a volume of 2863. It is still recognized as FAT12.
    auto smallFat = BootSector({512, 1, 1, 2, 224, 2880, 1, 0}, "FAT12   ");  // holds 339 entries

    // The cluster count decides the FAT width, and the type text must agree with it. A signed
    // sector that fails any of these checks is kFsOther, while kFsNone is kept for a missing
    // signature.
    struct Case {
        const char *what;
        std::vector<uint8_t> sector;
        uint8_t code;
    } cases[] = {
        {"floppy", BootSector(kFloppy12, "FAT12   "), kFsFat12},
        {"fat16", BootSector(kDisk16, "FAT16   "), kFsFat16},
        {"fat32", BootSector(kDisk32, "FAT32   "), kFsFat32},
        {"fat12 count labelled FAT16", BootSector(kFloppy12, "FAT16   "), kFsOther},
        {"fat16 count labelled FAT12", BootSector(kDisk16, "FAT12   "), kFsOther},
        {"encrypted", BootSector(kDisk32, "FAT32   ", "-FVE-FS-"), kFsOther},
        {"no signature", noSig, kFsNone},
        {"ntfs", BootSector(kFloppy12, nullptr, "NTFS    "), kFsNtfs},
        {"exfat", BootSector(kFloppy12, nullptr, "EXFAT   "), kFsExFat},
        {"unknown", BootSector(kFloppy12, nullptr, "ABCDEFGH"), kFsOther},
        {"zero sectors per cluster", zeroSpc, kFsOther},
        {"zero bytes per sector", zeroBps, kFsOther},
        {"zero FAT count", zeroFats, kFsOther},
        {"three sectors per cluster", oddSpc, kFsOther},
        {"metadata past the end", bigMeta, kFsOther},
        {"root cluster outside", badRoot, kFsOther},
        {"FAT shorter than the volume", smallFat, kFsFat12},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecognizeBootSector(c.sector.data()), c.code) << c.what;

    FatGeometry g;
    ASSERT_TRUE(ReadFatGeometry(smallFat.data(), g));
    // 14 sectors of root directory: 224 entries * 32 bytes / 512.
    EXPECT_EQ(g.dataClusters, 2880u - 1 - 2 - 14);
    EXPECT_EQ(g.entryCount, 341u);  // 512 * 2 / 3 entries, not data clusters + 2
    ASSERT_TRUE(ReadFatGeometry(BootSector(kDisk32, "FAT32   ").data(), g));
    EXPECT_EQ(g.width, FatWidth::Fat32);
    // Here the clusters are the limit: 1000 FAT sectors have room for 128000 entries of 4 bytes,
    // more than the volume needs.
    EXPECT_EQ(g.entryCount, 124746u + 2);
    // 32 reserved sectors + 2 FATs * 1000 sectors; FAT32 has no fixed root directory in between.
    EXPECT_EQ(g.firstDataSector, 2032u);
    EXPECT_EQ(g.fsInfoSector, 1u);
}

// A short entry: 11 name bytes, attributes, case flags.
std::vector<uint8_t> ShortEntry(const char *name11, uint8_t attr = 0x20, uint8_t caseFlags = 0)
{
    std::vector<uint8_t> e(32, 0);
    // Copies by count, not as a string, so the name must fill all 11 bytes and may begin with a
    // zero byte.
    memcpy(e.data(), name11, 11);
    e[11] = attr;
    e[12] = caseFlags;
    return e;
}

TEST(FatDirEntry, ShortNames)
{
    // Flag 0x08 lowers the base name and 0x10 the extension. Padding is cut only at the end of
    // each part, so inner spaces stay, and an empty extension drops the dot. A leading 0x05 reads
    // as 0xE5, because 0xE5 itself marks a deleted entry.
    struct Case {
        const char *name11;
        uint8_t flags;
        const char *shown;
    } cases[] = {
        {"README  TXT", 0x18, "readme.txt"},
        {"README  TXT", 0x08, "readme.TXT"},
        {"README  TXT", 0x10, "README.txt"},
        {"MAKEFILE   ", 0x00, "MAKEFILE"},
        {"A B     C D", 0x00, "A B.C D"},
        {"\x05"
         "ABC    TXT",
         0x00,
         "\xE5"
         "ABC.TXT"},
        {"X1_$    ~ ", 0x18, "x1_$.~"},
    };
    for (const auto &c : cases) {
        auto e = ShortEntry(c.name11, 0x20, c.flags);
        // Longest result: 8 characters, a dot, 3 characters and the NUL.
        char a[13];
        EXPECT_EQ(GetShortNameA(e.data(), a), strlen(c.shown));
        EXPECT_STREQ(a, c.shown);
    }
    wchar_t w[13];
    auto e = ShortEntry("README  TXT", 0x20, 0x18);
    EXPECT_EQ(GetShortNameW(e.data(), w), 10u);
    EXPECT_EQ(std::wstring(w), L"readme.txt");

    // Bytes from 0x80 go through the OEM code page (0x81 is u-umlaut in the usual ones),
    // and 0x05 in front stands for 0xE5.
    auto oem = ShortEntry("\x81"
                          "BER    TXT",
                          0x20, 0x18);
    ASSERT_EQ(GetShortNameW(oem.data(), w), 8u);
    EXPECT_EQ(std::wstring(w), L"\u00FCber.txt");
    // The expected character is converted at run time because it depends on the machine's OEM code
    // page.
    wchar_t e5[2] = {};
    MultiByteToWideChar(CP_OEMCP, 0, "\xE5", 1, e5, 1);
    auto kanji = ShortEntry("\x05"
                            "X      TXT");
    ASSERT_EQ(GetShortNameW(kanji.data(), w), 6u);
    EXPECT_EQ(w[0], e5[0]);

    // Attribute 0x08 marks a volume label, which is not a used file entry. Free covers both a
    // deleted entry (0xE5) and the end of the directory (0).
    auto label = ShortEntry("VOLUME     ", 0x08);
    auto deleted = ShortEntry("\xE5OLD    TXT");
    auto end = ShortEntry("\0          ");
    EXPECT_TRUE(IsUsedDirEntry(e.data()));
    EXPECT_FALSE(IsUsedDirEntry(label.data()));
    EXPECT_TRUE(IsFreeDirEntry(deleted.data()));
    EXPECT_TRUE(IsFreeDirEntry(end.data()));
    EXPECT_FALSE(IsUsedDirEntry(deleted.data()));

    // The number is split into a high word at offset 20 (0x1234) and a low word at 26 (0x5678).
    // FAT16 reads only the low word.
    SetEntryFirstCluster(e.data(), 0x12345678);
    EXPECT_EQ(e[20], 0x78 - 0x78 + 0x34);
    EXPECT_EQ(e[26], 0x78);
    EXPECT_EQ(GetEntryFirstCluster(e.data(), FatWidth::Fat32), 0x12345678u);
    EXPECT_EQ(GetEntryFirstCluster(e.data(), FatWidth::Fat16), 0x5678u);
}

// A directory holding the long-name entries of name in front of the short entry.
std::vector<uint8_t> WithLongName(const std::u16string &name, const std::vector<uint8_t> &shortEntry)
{
    // The 13 UTF-16 units sit in three groups of 5, 6 and 2, around the attribute, checksum and
    // first-cluster fields.
    static const unsigned offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up: 13 units need one entry and 14 need two.
    const size_t n = (name.size() + 12) / 13;
    std::vector<uint8_t> dir;
    // Entries are stored last part first, so entry 1 stands directly before the short entry.
    for (size_t k = n; k >= 1; --k) {
        std::vector<uint8_t> e(32, 0);
        // The outermost entry carries 0x40 besides its order: a name of 14 units starts with 0x42,
        // followed by 0x01.
        e[0] = uint8_t(k | (k == n ? 0x40 : 0));
        e[11] = 0x0F;
        // Each part holds the checksum of the short name, which ties the run to that one entry.
        e[13] = ShortNameChecksum(shortEntry.data());
        for (unsigned i = 0; i < 13; ++i) {
            const size_t at = (k - 1) * 13 + i;
            // One zero ends the name and 0xFFFF fills the rest. A name that fills its last entry
            // exactly has no terminator.
            const uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
            Put16(&e[offsets[i]], unit);
        }
        dir.insert(dir.end(), e.begin(), e.end());
    }
    dir.insert(dir.end(), shortEntry.begin(), shortEntry.end());
    return dir;
}

TEST(FatDirEntry, LongNamesAreCheckedBeforeUse)
{
    const auto shortEntry = ShortEntry("LONGNA~1TXT");
    const std::u16string n13 = u"ABCDEFGHIJKLM", n14 = u"ABCDEFGHIJKLMN";
    const std::u16string n255(255, u'x'), n256(256, u'y');

    auto d14 = WithLongName(n14, shortEntry);
    EXPECT_EQ(d14[0], 0x42);
    EXPECT_EQ(d14[1], 'N');  // the 14th unit opens entry 2, the first in the buffer
    EXPECT_EQ(d14[3] | d14[4] << 8, 0);
    EXPECT_EQ(d14[5] | d14[6] << 8, 0xFFFF);

    struct Case {
        const char *what;
        std::vector<uint8_t> dir;
        size_t length;
    };
    // Length 0 means the long name was refused. Names of 255 and 256 units both take 20 entries,
    // so the last must fail on its length, not on the entry count.
    std::vector<Case> cases = {
        {"13 units, no terminator", WithLongName(n13, shortEntry), 13},
        {"14 units", d14, 14},
        {"255 units", WithLongName(n255, shortEntry), 255},
        {"256 units", WithLongName(n256, shortEntry), 0},
        {"no long name", shortEntry, 0},
    };
    auto orphan = WithLongName(n14, ShortEntry("OTHER   TXT"));
    memcpy(&orphan[64], shortEntry.data(), 32);  // names an unrelated short entry
    cases.push_back({"checksum of another entry", orphan, 0});
    auto noStart = WithLongName(n14, shortEntry);
    noStart[0] &= 0x3F;  // outermost entry without 0x40
    cases.push_back({"no 0x40 entry", noStart, 0});
    auto gap = WithLongName(n14, shortEntry);
    // Claims to be part 3 although the next entry is part 1.
    gap[0] = 0x43;
    cases.push_back({"order gap", gap, 0});
    auto cluster = WithLongName(n14, shortEntry);
    cluster[32 + 26] = 1;
    cases.push_back({"first-cluster word set", cluster, 0});
    auto truncated = WithLongName(n14, shortEntry);
    // The short entry moves to index 1, so a backward search reaches the buffer's start without
    // meeting the 0x40 mark and must stop there.
    truncated.erase(truncated.begin(), truncated.begin() + 32);  // 0x40 entry missing
    cases.push_back({"run cut at the start of the buffer", truncated, 0});
    auto deleted = WithLongName(n14, shortEntry);
    deleted[0] = 0xE5;
    cases.push_back({"deleted outer entry", deleted, 0});

    for (const auto &c : cases) {
        wchar_t out[300];
        // The short entry is always the last one: 96 bytes give index 2.
        const size_t shortIndex = c.dir.size() / 32 - 1;
        EXPECT_EQ(GetLongNameW(c.dir.data(), shortIndex, out, 300), c.length) << c.what;
        if (c.length) {
            EXPECT_EQ(out[c.length], 0) << c.what;
        }
    }
    wchar_t out[300];
    ASSERT_EQ(GetLongNameW(d14.data(), 2, out, 300), 14u);
    EXPECT_EQ(std::wstring(out), L"ABCDEFGHIJKLMN");
    EXPECT_EQ(GetLongNameW(d14.data(), 2, out, 14), 0u);  // no room for the NUL
    // The 0x40 bit is stripped from 0x42. The short entry's attribute is not 0x0F, so its order is
    // 0.
    EXPECT_EQ(GetLongNameOrder(d14.data()), 2u);
    EXPECT_EQ(GetLongNameOrder(shortEntry.data()), 0u);
}

TEST(FatFsInfo, ResetOnlyARealFsInfoSector)
{
    // The filler differs from every byte a reset writes, so a stray write or a missing one shows
    // up.
    std::vector<uint8_t> fsinfo(512, 0x11);
    const uint8_t lead[4] = {0x52, 0x52, 0x61, 0x41}, mid[4] = {0x72, 0x72, 0x41, 0x61};
    memcpy(&fsinfo[0], lead, 4);
    memcpy(&fsinfo[484], mid, 4);
    std::vector<uint8_t> boot(512, 0x22);

    // The sector number must lie from 1 to reserved - 1, so 31 passes and 32 fails with 32
    // reserved sectors. The boot image has a good number but lacks the FSInfo signatures.
    struct Case {
        std::vector<uint8_t> sector;
        uint32_t number, reserved;
        bool applied;
    } cases[] = {
        {fsinfo, 1, 32, true},   {fsinfo, 31, 32, true},      {fsinfo, 0, 32, false},
        {fsinfo, 32, 32, false}, {fsinfo, 0xFFFF, 32, false}, {boot, 1, 32, false},
    };
    for (auto &c : cases) {
        const std::vector<uint8_t> before = c.sector;
        EXPECT_EQ(ResetFsInfo(c.sector.data(), 512, c.number, c.reserved), c.applied) << c.number;
        if (!c.applied) {
            EXPECT_EQ(c.sector, before);
            continue;
        }
        for (size_t i = 0; i < 512; ++i) {
            // Bytes 488-495 are the free cluster count and the next-free hint; all ones means
            // unknown for both. The ending signature is written too, although the filler had none.
            if (i >= 488 && i < 496)
                EXPECT_EQ(c.sector[i], 0xFF);
            else if (i == 510 || i == 511)
                EXPECT_EQ(c.sector[i], i == 510 ? 0x55 : 0xAA);
            else
                EXPECT_EQ(c.sector[i], before[i]) << i;
        }
    }
}

TEST(FatTime, DecodeAndEncode)
{
    // A date packs years since 1980, month and day; a time packs hours, minutes and 2-second
    // units. The extra byte adds 10 ms steps up to 199: 10 units are 20 s, and 150 steps add 1.5
    // s, giving second 21 and 50 hundredths.
    struct Case {
        uint16_t date, time;
        uint8_t tenMs;
        DateTimeFields f;
    } cases[] = {
        {uint16_t((26 << 9) | (7 << 5) | 14),
         uint16_t((13 << 11) | (45 << 5) | 10),
         150,
         {2006, 7, 14, 13, 45, 21, 50}},
        {uint16_t((0 << 9) | (1 << 5) | 1), 0, 0, {1980, 1, 1, 0, 0, 0, 0}},
        {uint16_t((127 << 9) | (12 << 5) | 31),
         uint16_t((23 << 11) | (59 << 5) | 29),
         199,
         {2107, 12, 31, 23, 59, 59, 99}},
        {uint16_t((44 << 9) | (2 << 5) | 29),
         uint16_t((8 << 11) | (5 << 5) | 3),
         42,
         {2024, 2, 29, 8, 5, 6, 42}},
    };
    for (const auto &c : cases) {
        DateTimeFields f{};
        ASSERT_TRUE(DecodeFatDateTime(c.date, c.time, c.tenMs, f));
        EXPECT_EQ(memcmp(&f, &c.f, sizeof f), 0) << c.date;
        uint16_t date = 0, time = 0;
        uint8_t tenMs = 0;
        ASSERT_TRUE(EncodeFatDateTime(&date, &time, &tenMs, &c.f));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(tenMs, c.tenMs);
    }
    DateTimeFields untouched{1, 2, 3, 4, 5, 6, 7};
    // Date 0 has month 0 and day 0, so it is refused and the output keeps its values.
    EXPECT_FALSE(DecodeFatDateTime(0, 0x1234, 5, untouched));
    EXPECT_EQ(untouched.year, 1);
    DateTimeFields f{};
    ASSERT_TRUE(DecodeFatDateTime(0x21, 0, 250, f));
    // 250 is above the limit of 199 and is ignored; splitting it anyway would leave 50 hundredths.
    EXPECT_EQ(f.hundredths, 0);

    uint16_t date = 0, time = 0;
    uint8_t tenMs = 0;
    DateTimeFields y1979{1979, 12, 31, 23, 59, 58, 0}, y2200{2200, 6, 1, 12, 0, 0, 0};
    EXPECT_FALSE(EncodeFatDateTime(&date, &time, &tenMs, &y1979));
    // The date pointer is required, whereas the time and 10 ms pointers may be null, as the call
    // for y2200 below shows.
    EXPECT_FALSE(EncodeFatDateTime(nullptr, &time, &tenMs, &y2200));
    EXPECT_FALSE(EncodeFatDateTime(&date, &time, &tenMs, nullptr));
    ASSERT_TRUE(EncodeFatDateTime(&date, nullptr, nullptr, &y2200));
    // Years past 2107 do not fit in 7 bits and are clamped to the last day, 2107-12-31; years
    // before 1980 are refused.
    EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
}

TEST(FatTime, FileTimeRoundTripAndRefusals)
{
    // 2015-03-29 01:30:00 UTC and 2020-10-25 00:30:00 UTC lie next to daylight-saving
    // changes in many zones: a FAT-to-FAT round trip must not move them.
    const uint64_t kTimes[] = {130721346000000000ull, 132480846000000000ull, 125911584000000000ull};
    // These times are whole seconds, so the 10 ms resolution of FAT loses nothing and the result
    // must be equal to the tick.
    for (uint64_t t : kTimes) {
        DateTimeFields f{};
        ASSERT_TRUE(FileTimeToLocalDateTime(t, f));
        uint16_t date, time;
        uint8_t tenMs;
        ASSERT_TRUE(EncodeFatDateTime(&date, &time, &tenMs, &f));
        uint64_t back = 0;
        ASSERT_TRUE(FatDateTimeToFileTime(date, time, tenMs, back));
        EXPECT_EQ(back, t);
    }
    // A date alone (time 0xFFFF, byte 0xFF) reads as midnight.
    DateTimeFields day{}, midnight{2010, 5, 6, 0, 0, 0, 0};
    // Taken literally, 0xFFFF would be hour 31, minute 63.
    ASSERT_TRUE(DecodeFatDateTime(uint16_t((30 << 9) | (5 << 5) | 6), 0xFFFF, 0xFF, day));
    EXPECT_EQ(LocalDateTimeToFileTime(day), LocalDateTimeToFileTime(midnight));
    // Invalid dates leave the caller's time alone.
    uint64_t kept = 42;
    // Month 13, then month 0, then an all-zero date: each must fail without writing to kept.
    EXPECT_FALSE(FatDateTimeToFileTime(uint16_t((30 << 9) | (13 << 5) | 6), 0, 0, kept));
    EXPECT_FALSE(FatDateTimeToFileTime(uint16_t((30 << 9) | (0 << 5) | 6), 0, 0, kept));
    EXPECT_FALSE(FatDateTimeToFileTime(0, 0, 0, kept));
    EXPECT_EQ(kept, 42u);
}

}  // namespace
