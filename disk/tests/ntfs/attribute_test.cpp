/*
 * Checks the walking, searching, matching and size rules for NTFS attributes on file records built
 * in memory. A builder appends attributes and returns the offset of each, and those offsets serve
 * both as expected results and as places to damage. The searches have two separate outcomes: false
 * means that the list is damaged, while true with offset 0 means that the list is sound but holds
 * no such attribute. Damage is done to copies, so each fault is tested alone.
 */
#include "disk/fs/ntfsattribute.h"
#include "disk/fs/ntfsbytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "recordbuilder.h"

namespace {

using ntfstest::Bytes;

// A finished record with the byte offsets of its attributes inside rec, in the order in which they
// were added.
struct Sample {
    Bytes rec;
    uint32_t si, fn, data0, data1, root;
};

// Standard information, a file name, two DATA extents (VCN 0 and 0x1000000000005 stored
// with bits above 48 set), and a named index root.
Sample MakeSample()
{
    ntfstest::RecordBuilder b;
    Sample s{};
    s.si = b.Resident(0x10, u"", Bytes(72, 0));
    s.fn = b.Resident(0x30, u"", ntfstest::FileNameValue(u"file.txt"));
    // The pairs 11 05 20 00 read as: one length byte and one offset byte, 5 clusters at cluster
    // 0x20, then the end. That fits VCN 0 to 4 and the allocated size of 5 * 4096 = 20480, which
    // holds the 20000 bytes of data.
    s.data0 = b.NonResident(0x80, u"", 0, 4, {0x11, 0x05, 0x20, 0x00}, 5 * 4096, 20000);
    s.data1 = b.NonResident(0x80, u"", 0xFFFF000000000005ull, 9, {0x11, 0x05, 0x30, 0x00}, 0, 0);
    s.root = b.Resident(0x90, u"$I30", ntfstest::IndexRootValue(ntfstest::EndEntry()));
    s.rec = b.Record();
    return s;
}

TEST(NtfsAttributes, WalkFindsEachAttributeInOrder)
{
    Sample s = MakeSample();
    const uint8_t *r = s.rec.data();
    std::vector<uint32_t> seen;
    // Offset 0 both starts the walk and marks its end, since no attribute can lie at the start of
    // the record header.
    uint32_t at = 0;
    while (true) {
        ASSERT_TRUE(NextAttribute(r, 1024, &at));
        if (at == 0)
            break;
        seen.push_back(at);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{s.si, s.fn, s.data0, s.data1, s.root}));

    struct Case {
        uint32_t type, expected;
    } cases[] = {{0x10, s.si}, {0x30, s.fn}, {0x80, s.data0}, {0x90, s.root}, {0xA0, 0}};
    for (const Case &c : cases) {
        // Starts at 1 so that a 0 afterwards must have been written by the search.
        uint32_t offset = 1;
        EXPECT_TRUE(FindAttribute(r, 1024, c.type, &offset));
        EXPECT_EQ(offset, c.expected) << std::hex << c.type;
    }
    // The search compares the lowest VCN of an extent and does not look for the extent that
    // contains a VCN: 4 lies in data0 (0 to 4) but finds nothing. VCN 5 finds data1 although its
    // stored value has the top bits set. The file name attribute is resident, so it never matches.
    struct NrCase {
        uint32_t type;
        uint64_t vcn;
        uint32_t expected;
    } nrCases[] = {{0x80, 0, s.data0}, {0x80, 5, s.data1}, {0x80, 4, 0}, {0x30, 0, 0}};
    for (const NrCase &c : nrCases) {
        uint32_t offset = 1;
        EXPECT_TRUE(FindNonResidentAttribute(r, 1024, c.type, c.vcn, &offset));
        EXPECT_EQ(offset, c.expected) << std::hex << c.type << " vcn " << c.vcn;
    }
}

TEST(NtfsAttributes, EndMarkFirstGivesNoAttribute)
{
    ntfstest::RecordBuilder b;
    uint32_t offset = 1;
    EXPECT_TRUE(FindAttribute(b.Record().data(), 1024, 0x10, &offset));
    EXPECT_EQ(offset, 0u);
}

// Each fault makes the list damaged: the walk and both searches report false.
TEST(NtfsAttributes, DamagedListsAreRefused)
{
    const Sample base = MakeSample();
    const uint32_t fn = base.fn, d0 = base.data0, root = base.root;
    // Header fields hit below: 20 is the first attribute's offset and 24 the bytes in use. Within
    // an attribute, 4 is the length, 9 the name length, 10 the name offset, 16 the value length,
    // 20 the value offset and 32 the mapping pairs offset. Two faults concern the end mark: one
    // attribute ends exactly at the bytes in use, leaving no room for it, and one leaves just 2 of
    // its 4 bytes.
    struct Case {
        const char *what;
        std::function<void(Bytes &)> damage;
    } cases[] = {
        {"bytes in use beyond the record", [](Bytes &r) { NtfsPut32(&r[24], 1032); }},
        {"first attribute offset odd", [](Bytes &r) { NtfsPut16(&r[20], 57); }},
        {"first attribute inside the header", [](Bytes &r) { NtfsPut16(&r[20], 40); }},
        {"first attribute past bytes in use", [](Bytes &r) { NtfsPut16(&r[20], 1016); }},
        {"attribute length 0", [fn](Bytes &r) { NtfsPut32(&r[fn + 4], 0); }},
        {"length not a multiple of 8", [fn](Bytes &r) { NtfsPut32(&r[fn + 4], 100); }},
        {"resident length below 24", [fn](Bytes &r) { NtfsPut32(&r[fn + 4], 16); }},
        {"non-resident length below 64", [d0](Bytes &r) { NtfsPut32(&r[d0 + 4], 56); }},
        {"attribute reaching bytes in use",
         [root](Bytes &r) { NtfsPut32(&r[root + 4], NtfsGet32(&r[24]) - root); }},
        {"attribute far past the record", [fn](Bytes &r) { NtfsPut32(&r[fn + 4], 0x7FFFFFF8); }},
        {"name outside the attribute", [root](Bytes &r) { NtfsPut16(&r[root + 10], 0xFFF0); }},
        {"name running past the attribute", [root](Bytes &r) { r[root + 9] = 200; }},
        {"value outside the attribute", [fn](Bytes &r) { NtfsPut16(&r[fn + 20], 200); }},
        {"value length too long", [fn](Bytes &r) { NtfsPut32(&r[fn + 16], 0xFFFFFFFF); }},
        {"mapping pairs at the end", [d0](Bytes &r) { NtfsPut16(&r[d0 + 32], 72); }},
        {"mapping pairs inside the header", [d0](Bytes &r) { NtfsPut16(&r[d0 + 32], 40); }},
        {"end mark missing (in use cut)",
         [root](Bytes &r) { NtfsPut32(&r[24], NtfsGet32(&r[root + 4]) + root + 2); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes r = base.rec;
        c.damage(r);
        uint32_t offset = 0;
        bool walked = true;
        // The limit of 10 steps is above the five attributes of the sample, and it stops the test
        // if a damaged length keeps the walk from moving on.
        for (int i = 0; i < 10 && walked; ++i) {
            walked = NextAttribute(r.data(), 1024, &offset);
            if (offset == 0)
                break;
        }
        EXPECT_FALSE(walked);
        // Type 0xA0 is not in the sample and is higher than the types that are, so the search has
        // to pass over the whole list and cannot succeed before it meets the damage.
        EXPECT_FALSE(FindAttribute(r.data(), 1024, 0xA0, &offset));
        EXPECT_FALSE(FindNonResidentAttribute(r.data(), 1024, 0xA0, 0, &offset));
    }
    // The record size bounds the walk even when bytes in use fit a larger one.
    uint32_t offset;
    EXPECT_FALSE(FindAttribute(base.rec.data(), 256, 0xA0, &offset));
}

TEST(NtfsAttributes, MatchComparesTypeAndNameUnits)
{
    ntfstest::RecordBuilder b;
    const uint32_t i30 = b.Resident(0x90, u"$I30", ntfstest::IndexRootValue({}));
    const uint32_t lower = b.Resident(0x90, u"$i30", ntfstest::IndexRootValue({}));
    const uint32_t bitmap = b.Resident(0xB0, u"$I30", Bytes(8, 0));
    const uint32_t data = b.Resident(0x80, u"", Bytes(3, 1));
    const uint32_t stream = b.Resident(0x80, u"s", Bytes(3, 1));
    const uint8_t *r = b.Record().data();
    // One unit shorter than "$I30", to show that a matching beginning is not enough.
    const wchar_t shortName[] = L"$I3";
    const NtfsAttributeKey i3 = {0x90, 3, shortName};
    // The cases cover a name that differs only in case, a prefix, an equal name with another type,
    // and an unnamed key against a named stream. Only the same type with exactly the same name
    // units matches.
    struct Case {
        uint32_t at;
        const NtfsAttributeKey &key;
        bool match;
    } cases[] = {
        {i30, kNtfsIndexRootKey, true},
        {lower, kNtfsIndexRootKey, false},
        {i30, i3, false},
        {bitmap, kNtfsIndexBitmapKey, true},
        {bitmap, kNtfsIndexRootKey, false},
        {data, kNtfsDataKey, true},
        {stream, kNtfsDataKey, false},
        {i30, kNtfsIndexAllocationKey, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchAttribute(r + c.at, c.key), c.match) << c.at;
}

TEST(NtfsAttributes, NonResidentSizes)
{
    // A highest VCN of all ones means no clusters, so the allocated size must be 0. A highest VCN
    // of 3 means four clusters, here 16384 bytes; the data may be shorter than that but not one
    // byte longer.
    struct Case {
        uint64_t highestVcn, allocated, dataSize;
        bool ok;
    } cases[] = {
        {~0ull, 0, 0, true},   {0, 0, 0, false},         {3, 16384, 16384, true},
        {3, 16384, 100, true}, {3, 16384, 16385, false}, {~0ull, 4096, 0, false},
    };
    for (const Case &c : cases) {
        Bytes a(72, 0);
        // Byte 8 marks the attribute as non-resident; the three sizes below sit at their places in
        // that form of the header.
        a[8] = 1;
        NtfsPut64(&a[24], c.highestVcn);
        NtfsPut64(&a[40], c.allocated);
        NtfsPut64(&a[48], c.dataSize);
        EXPECT_EQ(CheckNonResidentSizes(a.data()), c.ok)
            << c.highestVcn << " " << c.allocated << " " << c.dataSize;
    }
}

TEST(NtfsAttributes, ResidentValueAndValueBuffer)
{
    Sample s = MakeSample();
    uint32_t length = 0;
    const uint8_t *v = GetResidentValue(s.rec.data() + s.fn, &length);
    ASSERT_NE(v, nullptr);
    // A file name value has 66 fixed bytes, then the name: "file.txt" is 8 units of 2 bytes, so 82
    // in total. Byte 64 holds the length in units.
    EXPECT_EQ(length, 66u + 16);
    EXPECT_EQ(v[64], 8);
    // The value of a non-resident attribute lies in clusters outside the record, so there is no
    // pointer to give.
    EXPECT_EQ(GetResidentValue(s.rec.data() + s.data0, &length), nullptr);

    ValueBuffer vb;
    InitValueBuffer(&vb);
    EXPECT_EQ(vb.data, nullptr);
    EXPECT_EQ(vb.length, 0u);
    EXPECT_EQ(vb.owned, 0);
    vb.data = s.rec.data();  // in place: not freed
    vb.length = 8;
    FreeValueBuffer(&vb);
    EXPECT_EQ(vb.data, nullptr);
    // With owned set, the buffer belongs to vb and the test does not free it itself. Pointer and
    // flag must both be cleared, so that nothing later uses or frees the memory again.
    vb.data = static_cast<uint8_t *>(malloc(16));
    vb.owned = 1;
    vb.length = 16;
    FreeValueBuffer(&vb);
    EXPECT_EQ(vb.data, nullptr);
    EXPECT_EQ(vb.owned, 0);
}

}  // namespace
