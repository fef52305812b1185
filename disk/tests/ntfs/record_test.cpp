/*
 * Exercises the update sequence protection of NTFS records, the header checks for file records and
 * index blocks, the record size decoding and the file reference helpers. The fixup tests start
 * from a record in memory form, let RevertFixups turn it into disk form and then expect
 * ApplyFixups to undo that or to refuse a damaged header. The verify tests take a disk-form
 * record, change at most one header field per case and compare the verdict. Each test builds its
 * own data, so their order does not matter.
 */
#include "disk/fs/ntfsbytes.h"
#include "disk/fs/ntfsrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recordbuilder.h"

namespace {

using ntfstest::Bytes;

// A record in memory form with a byte pattern that differs in every stride's last word.
Bytes PatternRecord(const char *sig, uint32_t size, uint16_t usaOffset)
{
    Bytes r(size);
    // 512 * 7 is a multiple of 256, so i * 7 alone would repeat in every stride. Adding i / 512
    // makes the last two bytes 0xF2 0xF9 in stride 0 and 0xF3 0xFA in stride 1, so a word restored
    // to the wrong stride shows up.
    for (uint32_t i = 0; i < size; ++i)
        r[i] = uint8_t(i * 7 + i / 512);
    memcpy(r.data(), sig, 4);
    NtfsPut16(&r[4], usaOffset);
    // One word for the sequence number and one saved word per stride: 1024 bytes give 3, 65536
    // give 129.
    NtfsPut16(&r[6], uint16_t(size / 512 + 1));
    NtfsPut16(&r[usaOffset], 0x1234);
    // In memory the array holds the words the strides end in.
    for (uint32_t i = 0; i < size / 512; ++i)
        memcpy(&r[usaOffset + 2 + 2 * i], &r[i * 512 + 510], 2);
    return r;
}

// Follows the array offset at byte 4, so it finds the number wherever a case placed the array.
uint16_t Usn(const Bytes &r) { return NtfsGet16(&r[NtfsGet16(&r[4])]); }

TEST(NtfsFixups, RevertThenApplyRestoresEveryByte)
{
    struct Case {
        const char *sig;
        uint32_t size;
        uint16_t usaOffset;
    } cases[] = {
        {"FILE", 1024, 48},  {"FILE", 1024, 42}, {"FILE", 4096, 48},
        {"FILE", 1024, 504},  // the array ends right before the first stride's last word
        {"INDX", 4096, 40},  {"INDX", 512, 40},  {"INDX", 65536, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sig << " " << c.size << " @" << c.usaOffset);
        Bytes r = PatternRecord(c.sig, c.size, c.usaOffset);
        const Bytes original = r;
        ASSERT_TRUE(RevertFixups(r.data(), c.size));
        const uint16_t usn = Usn(r);
        EXPECT_EQ(usn, 0x1235);
        for (uint32_t s = 0; s < c.size / 512; ++s)
            EXPECT_EQ(NtfsGet16(&r[s * 512 + 510]), usn) << "stride " << s;
        ASSERT_TRUE(ApplyFixups(r.data(), c.size));
        // Revert advanced the number in the array. That is the one difference the round trip may
        // leave, so it is reset before the whole record is compared.
        NtfsPut16(&r[c.usaOffset], 0x1234);
        EXPECT_EQ(r, original);
    }
}

TEST(NtfsFixups, RevertSkipsZeroAndAllOnesSequenceNumbers)
{
    // Each pair is the number before and after. 0xFFFE would step to 0xFFFF and then to 0, both
    // skipped, so it lands on 1.
    const uint16_t cases[][2] = {{1, 2}, {0xFFFD, 0xFFFE}, {0xFFFE, 1}, {0xFFFF, 1}, {0, 1}};
    for (const auto &c : cases) {
        Bytes r = PatternRecord("FILE", 1024, 48);
        NtfsPut16(&r[48], c[0]);
        ASSERT_TRUE(RevertFixups(r.data(), 1024));
        EXPECT_EQ(Usn(r), c[1]) << "from " << c[0];
    }
}

// A protected 1024-byte "FILE" record (array at 48, count 3) and header faults that must
// be refused without touching the record.
TEST(NtfsFixups, BadUpdateSequenceHeadersAreRefusedUnchanged)
{
    struct Case {
        const char *what;
        const char *sig;
        uint32_t size;
        int usaOffset;  // -1 keeps 48
        int count;      // -1 keeps 3
        int breakStride;
    } cases[] = {
        {"count 2", "FILE", 1024, -1, 2, -1},
        {"count 4", "FILE", 1024, -1, 4, -1},
        {"offset 0", "FILE", 1024, 0, -1, -1},
        {"odd offset", "FILE", 1024, 49, -1, -1},
        {"FILE array below 42", "FILE", 1024, 40, -1, -1},
        {"array reaching the first stride's last word", "FILE", 1024, 506, -1, -1},
        {"array far outside", "FILE", 1024, 0xFFFE, -1, -1},
        {"first stride torn", "FILE", 1024, -1, -1, 0},
        {"second stride torn", "FILE", 1024, -1, -1, 1},
        {"size not a multiple of 512", "FILE", 1000, -1, -1, -1},
        {"size 0", "FILE", 0, -1, -1, -1},
        {"INDX array below 40", "INDX", 1024, 38, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = PatternRecord(c.sig, 1024, 48);
        // The record is protected with a sound header first, so each refusal below comes from what
        // is changed afterwards.
        ASSERT_TRUE(RevertFixups(r.data(), 1024));
        if (c.usaOffset >= 0)
            NtfsPut16(&r[4], uint16_t(c.usaOffset));
        if (c.count >= 0)
            NtfsPut16(&r[6], uint16_t(c.count));
        // Flips a bit in the stride's last byte, so 0x1235 there becomes 0x5235 and no longer
        // matches the number.
        if (c.breakStride >= 0)
            r[c.breakStride * 512 + 511] ^= 0x40;
        const Bytes before = r;
        EXPECT_FALSE(ApplyFixups(r.data(), c.size));
        EXPECT_EQ(r, before);
        // Torn strides are left out because Revert overwrites the stride ends without comparing
        // them with the number.
        if (c.breakStride < 0) {
            EXPECT_FALSE(RevertFixups(r.data(), c.size));
            EXPECT_EQ(r, before);
        }
    }
}

TEST(NtfsFixups, IndexBlockCountFollowsTheBlockSize)
{
    // 4096 / 512 is 8 strides, so 9 is the one count that fits. The count is changed after the
    // revert, which leaves it to ApplyFixups to notice 8 and 10.
    for (int count : {8, 9, 10}) {
        Bytes b = PatternRecord("INDX", 4096, 40);
        NtfsPut16(&b[6], 9);
        ASSERT_TRUE(RevertFixups(b.data(), 4096));
        NtfsPut16(&b[6], uint16_t(count));
        EXPECT_EQ(ApplyFixups(b.data(), 4096), count == 9) << count;
    }
}

TEST(NtfsFixups, RevertBySignature)
{
    Bytes file = PatternRecord("FILE", 1024, 48);
    Bytes indx = PatternRecord("INDX", 1024, 40);
    const Bytes file0 = file, indx0 = indx;
    // The wrong function runs first on each buffer. The same buffers are accepted by the matching
    // one afterwards, so the refusals come from the signature.
    EXPECT_FALSE(RevertIndexBlockFixups(file.data(), 1024));
    EXPECT_FALSE(RevertFileRecordFixups(indx.data(), 1024));
    EXPECT_EQ(file, file0);
    EXPECT_EQ(indx, indx0);
    EXPECT_TRUE(RevertFileRecordFixups(file.data(), 1024));
    EXPECT_TRUE(RevertIndexBlockFixups(indx.data(), 1024));
}

// A protected record as read from disk.
Bytes DiskRecord()
{
    ntfstest::RecordBuilder b(1024, 48);
    b.Resident(0x10, u"", Bytes(72, 0));
    Bytes r = b.Record();
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns Bytes.
    EXPECT_TRUE(RevertFixups(r.data(), 1024));
    return r;
}

TEST(NtfsVerify, FileRecordHeaderChecks)
{
    // The array takes bytes 48 to 53, so an attribute offset of 52 falls inside it. The built
    // record has its first attribute at 56.
    struct Case {
        const char *what;
        uint32_t field, width;
        uint32_t value;
        uint32_t expectedSize;
        bool ok;
    } cases[] = {
        {"valid", 0, 0, 0, 1024, true},
        {"signature", 0, 4, 0x44414142 /* "BAAD" */, 1024, false},
        {"allocated differs", 28, 4, 2048, 1024, false},
        {"expected size differs", 0, 0, 0, 2048, false},
        {"in use above allocated", 24, 4, 1025, 1024, false},
        {"in use equal to allocated", 24, 4, 1024, 1024, true},
        {"array beyond first attribute", 20, 2, 52, 1024, false},
        {"array count 2", 6, 2, 2, 1024, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = DiskRecord();
        if (c.width == 2)
            NtfsPut16(&r[c.field], uint16_t(c.value));
        else if (c.width == 4)
            NtfsPut32(&r[c.field], c.value);
        EXPECT_EQ(VerifyFileRecord(r.data(), c.expectedSize), c.ok);
        if (c.ok) {
            // The revert had stamped the sequence number 8 here, so reading 0 shows that a
            // successful verify also applies the fixups in place.
            EXPECT_EQ(NtfsGet16(&r[510]), 0);  // the saved word is back
        }
    }
}

TEST(NtfsVerify, IndexBlockHeaderChecks)
{
    struct Case {
        const char *what;
        uint32_t field;
        uint32_t value;
        uint32_t size;
        bool ok;
    } cases[] = {
        {"valid", 0, 0, 4096, true},
        {"signature", 0, 0x454C4946 /* "FILE" */, 4096, false},
        {"allocated not size - 24", 32, 4096, 4096, false},
        {"in use above allocated", 28, 4073, 4096, false},
        {"in use equal to allocated", 28, 4072, 4096, true},
        {"size differs", 0, 0, 8192, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b(4096, 0);
        memcpy(b.data(), "INDX", 4);
        NtfsPut16(&b[4], 40);
        NtfsPut16(&b[6], 9);
        // These sizes count from byte 24: entries start at 24 + 40 = 64, past the array that ends
        // at 58, and 56 in use leaves 16 bytes for them. The allocated size is 4096 - 24 = 4072.
        NtfsPut32(&b[24], 40);
        NtfsPut32(&b[28], 56);
        NtfsPut32(&b[32], 4072);
        ASSERT_TRUE(RevertFixups(b.data(), 4096));
        // A value of 0 means the block stays as built, so this table cannot express setting a
        // field to zero.
        if (c.value)
            NtfsPut32(&b[c.field], c.value);
        Bytes big = b;
        big.resize(c.size);
        EXPECT_EQ(VerifyIndexBlock(big.data(), c.size), c.ok);
    }
}

TEST(NtfsRecordSize, DecodesClustersAndPowers)
{
    // Positive values count clusters, so 2 x 2048 gives 4096. Zero and negative values are powers
    // of two, so -10 gives 1 << 10 = 1024 and 0 gives 1. A result that needs more than 32 bits,
    // such as 2 x 0x80000000, comes back as 0.
    struct Case {
        int8_t v;
        uint32_t clusterSize, expected;
    } cases[] = {
        {-10, 4096, 1024},     {-12, 512, 4096},
        {-9, 65536, 512},      {1, 4096, 4096},
        {2, 2048, 4096},       {0, 4096, 1},
        {-31, 1, 0x80000000u}, {-32, 4096, 0},
        {-128, 4096, 0},       {127, 2u << 20, 127u * (2u << 20)},
        {2, 0x80000000u, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeNtfsRecordSize(c.v, c.clusterSize), c.expected) << int(c.v) << " x " << c.clusterSize;
}

TEST(NtfsFileReference, RecordNumberFromHeaderOrCaller)
{
    ntfstest::RecordBuilder newer(1024, 48);  // number 77 at 44, sequence 3
    ntfstest::RecordBuilder older(1024, 42);
    NtfsPut32(&older.Record()[44], 77);  // not a number field in this layout
    EXPECT_EQ(GetFileReference(newer.Record().data(), 12), (3ull << 48) | 77);
    EXPECT_EQ(GetFileReference(older.Record().data(), 12), (3ull << 48) | 12);
    // The sequence comes from the header even if the caller supplies one: 9 in the top 16 bits is
    // replaced by 3.
    EXPECT_EQ(GetFileReference(older.Record().data(), (9ull << 48) | 12), (3ull << 48) | 12);
}

TEST(NtfsFileReference, FindIndexComparesAll64Bits)
{
    // Entries 1, 2 and 3 share record number 7 and differ in the top 16 bits, so comparing only
    // the low 48 bits would stop at index 1 in the first search.
    const uint64_t refs[] = {5, (1ull << 48) | 7, 7, (2ull << 48) | 7};
    EXPECT_EQ(FindFileRefIndex(refs, 4, 7), 2);
    EXPECT_EQ(FindFileRefIndex(refs, 4, (2ull << 48) | 7), 3);
    EXPECT_EQ(FindFileRefIndex(refs, 4, (3ull << 48) | 7), -1);
    EXPECT_EQ(FindFileRefIndex(refs, 2, 7), -1);
    EXPECT_EQ(FindFileRefIndex(refs, 0, 5), -1);
}

}  // namespace
