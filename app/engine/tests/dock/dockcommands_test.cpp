/*
 * Drives the dock's command functions against FakeScsi, which records each block and answers from
 * a script, so no device takes part. The first tests pass the fake straight to the query and send
 * functions. The DockCopy tests reach it through two globals instead: BaySlots supplies bay codes
 * and sector sizes, VendorChannel the command object. The slots and the channel must be set before
 * DockCopySectors runs; the recorded blocks are then compared with the expected ones. Both globals
 * outlive a test, so the fixture resets them before and after.
 */
#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/engine.h"
#include "fakescsi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The buffer is built at full size and cut last, so both copies stay in bounds even when the
// requested length ends inside the device code: a length of 39 keeps only three of its four bytes.
std::vector<uint8_t> InquiryData(const char *code, size_t length)
{
    std::vector<uint8_t> data(kInquiryBufferLength, 0);
    // These 28 characters fill bytes 8 to 35, the vendor, product and revision fields of a
    // standard INQUIRY answer, and end right before the device code.
    std::memcpy(data.data() + 8, "VENDOR  PRODUCT         1.00", 28);
    std::memcpy(data.data() + kDeviceCodeOffset, code, 4);
    data.resize(length);
    return data;
}

// Each function has to test the pointer before using it. The results equal those of a failed
// command: false, or device code 0.
TEST(DockCommands, NullObjectSendsNothing)
{
    EXPECT_FALSE(QueryBayStatus(nullptr, nullptr, nullptr));
    EXPECT_FALSE(SendModeCommand(nullptr, 2));
    EXPECT_FALSE(SendSetSource(nullptr, 0, 1));
    EXPECT_FALSE(SendSetTarget(nullptr, 0, 1));
    EXPECT_FALSE(SendStartCopy(nullptr, 1));
    EXPECT_FALSE(CopyFromFirstBay(nullptr, 0, 1, 0, 1));
    EXPECT_FALSE(CopyToFirstBay(nullptr, 1, 0, 0, 1));
    EXPECT_EQ(QueryDeviceCode(nullptr), 0);
}

TEST(DockCommands, DeviceCodeFromInquiryAnswer)
{
    struct Case {
        const char *code;
        size_t length;
        bool ok;
        int expected;
    } cases[] = {
        {"QMHL", 64, true, 6}, {"QMH2", 64, true, 2}, {"QMH4", 64, true, 4},  {"QMH5", 64, true, 0},
        {"QMH2", 40, true, 2}, {"QMH2", 39, true, 0}, {"QMH2", 64, false, 0},
    };
    for (const auto &c : cases) {
        FakeScsi scsi;
        scsi.reply = InquiryData(c.code, c.length);
        // The fake returns false before it copies the reply, so the expected 0 comes from the
        // failed command although the scripted answer holds a valid code.
        if (!c.ok)
            scsi.failAt = 0;
        EXPECT_EQ(QueryDeviceCode(&scsi), c.expected) << c.code << " " << c.length;
        ASSERT_EQ(scsi.sent.size(), 1u);
        // Standard INQUIRY asking for 64 bytes.
        EXPECT_EQ(scsi.sent[0][0], 0x12);
        // Bytes 3 and 4 are the high and low half of the allocation length, so 0x00 and 64 ask for
        // 64 bytes.
        EXPECT_EQ(scsi.sent[0][3], 0x00);
        EXPECT_EQ(scsi.sent[0][4], 64);
    }
}

TEST(DockCommands, BayStatusQuery)
{
    struct Case {
        std::vector<uint8_t> reply;
        long long reported;  // -1: as copied
        bool fail;
        bool ok;
        int index, code;
    } cases[] = {
        {{0x4A, 0x4D, 0x05, 0x01}, -1, false, true, 1, 5},
        {{0x03, 0x01, 0x4A, 0x4D}, -1, false, true, 1, 3},
        {{0x4A, 0x58, 0x05, 0x01}, -1, false, false, 0, 0},
        {{0x4A, 0x4D, 0x05}, -1, false, false, 0, 0},       // 3 bytes back
        {{0x4A, 0x4D, 0x05, 0x01}, 2, false, false, 0, 0},  // short transfer reported
        {{0x4A, 0x4D, 0x05, 0x01}, 5, false, false, 0, 0},  // more than asked reported
        {{0x4A, 0x4D, 0x05, 0x01}, -1, true, false, 0, 0},  // command failed
    };
    for (const auto &c : cases) {
        FakeScsi scsi;
        scsi.reply = c.reply;
        // This changes only the count handed back, not the bytes copied. With 2 or 5 reported the
        // buffer still holds a readable reply, so only a check of the count can refuse it.
        scsi.reportedCount = c.reported;
        if (c.fail)
            scsi.failAt = 0;
        // No case expects 0xEE, so a query that returns true without writing its outputs fails
        // below.
        uint8_t index = 0xEE, code = 0xEE;
        EXPECT_EQ(QueryBayStatus(&scsi, &index, &code), c.ok) << int(c.reply[1]) << " " << c.reported;
        if (c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(code, c.code);
        }
        // One block even in the refused cases: a bad answer is not asked for again.
        ASSERT_EQ(scsi.sent.size(), 1u);
        uint8_t expected[kVendorCdbLength];
        BuildBayStatusCdb(expected);
        EXPECT_EQ(0, std::memcmp(scsi.sent[0].data(), expected, kVendorCdbLength));
    }
}

class DockCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartCopyEngine();
        for (BaySlot &slot : BaySlots)
            ClearBaySlot(slot);
        VendorChannel = nullptr;
    }
    // By now a test's stack fake is destroyed. CloseVendorChannel would delete through the stale
    // pointer, so the pointer is just dropped.
    void TearDown() override
    {
        VendorChannel = nullptr;  // the fakes live on the stack
        for (BaySlot &slot : BaySlots)
            ClearBaySlot(slot);
    }
    // The slots get no disk here. A copy needs only the codes and sizes once a test has put its
    // own object into VendorChannel.
    static void Slots(int size0, int code1, int size1)
    {
        BaySlots[0].bayCode = 0;
        BaySlots[0].sectorSize = size0;
        BaySlots[1].bayCode = code1;
        BaySlots[1].sectorSize = size1;
    }
};

// Expected blocks: opcode, byte 3 and the 48-bit value.
struct Sent {
    int opcode, parameter;
    // A start sector for opcodes 0x60 and 0x61, a number of sectors for 0x62.
    uint64_t value;
};

// The size assertion leaves only this helper, which keeps the loop from indexing past a short
// list; the calling test goes on with its next case.
void ExpectSent(const FakeScsi &scsi, const std::vector<Sent> &expected, const std::string &what)
{
    ASSERT_EQ(scsi.sent.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &b = scsi.sent[i];
        EXPECT_EQ(b[0], 0xFE) << what;
        EXPECT_EQ(b[1], 0x04) << what;
        EXPECT_EQ(b[2], expected[i].opcode) << what << " #" << i;
        EXPECT_EQ(b[3], expected[i].parameter) << what << " #" << i;
        uint64_t v = 0;
        // The value is rebuilt low byte first from bytes 4 to 9: 00 40 followed by zeros gives
        // 0x4000, or 16384.
        for (int k = 0; k < 6; ++k)
            v |= uint64_t(b[4 + k]) << (8 * k);
        EXPECT_EQ(v, expected[i].value) << what << " #" << i;
        EXPECT_EQ(b[10] | b[11], 0) << what;
    }
}

TEST_F(DockCopy, CommandSequences)
{
    struct Case {
        const char *what;
        int sectorSize;
        int source;
        int64_t sourceOffset;
        int target;
        int64_t targetOffset;
        uint32_t bytes;
        // Offsets and byte count are divided by the sector size: 512 * 2 + 511 bytes make 2
        // sectors, and 0xFFFFFFFF bytes make 8388607. The sector number 0x123456789 needs 33 bits,
        // so a cut to 32 bits on the way would show.
        std::vector<Sent> expected;
    } cases[] = {
        {"bay 0 to bay 1",
         512,
         0,
         512 * 10,
         1,
         512 * 20,
         512 * 3,
         {{0x60, 0, 10}, {0x61, 9, 20}, {0x62, 0x3C, 3}}},
        {"bay 1 to bay 0",
         512,
         1,
         512 * 7,
         0,
         512 * 8,
         512 * 16384,
         {{0x60, 9, 7}, {0x61, 0, 8}, {0x62, 0x3C, 16384}}},
        {"bay 1 goes to bay 0 whatever the target index",
         512,
         1,
         0,
         1,
         512,
         512,
         {{0x60, 9, 0}, {0x61, 0, 1}, {0x62, 0x3C, 1}}},
        {"remainder dropped", 512, 0, 0, 1, 0, 512 * 2 + 511, {{0x60, 0, 0}, {0x61, 9, 0}, {0x62, 0x3C, 2}}},
        {"4096-byte sectors",
         4096,
         0,
         4096LL * 0x123456789,
         1,
         4096,
         4096 * 4,
         {{0x60, 0, 0x123456789}, {0x61, 9, 1}, {0x62, 0x3C, 4}}},
        {"largest count",
         512,
         0,
         0,
         1,
         0,
         0xFFFFFFFFu,
         {{0x60, 0, 0}, {0x61, 9, 0}, {0x62, 0x3C, 0xFFFFFFFFu / 512}}},
    };
    for (const auto &c : cases) {
        // Slot 1 gets code 9, which differs from its index, so a 9 in byte 3 proves that the bay
        // code is sent and not the slot number.
        Slots(c.sectorSize, 9, c.sectorSize);
        FakeScsi scsi;
        VendorChannel = &scsi;
        EXPECT_EQ(DockCopySectors(c.source, c.sourceOffset, c.target, c.targetOffset, c.bytes), 0u) << c.what;
        ExpectSent(scsi, c.expected, c.what);
    }
}

TEST_F(DockCopy, FirstFailureStopsTheSequence)
{
    Slots(512, 9, 512);
    // Both directions fail in turn at set source, set target and start copy. The fake records the
    // failing block too, hence failAt + 1 blocks.
    for (int source : {0, 1}) {
        for (int failAt = 0; failAt < 3; ++failAt) {
            FakeScsi scsi;
            scsi.failAt = failAt;
            VendorChannel = &scsi;
            EXPECT_EQ(DockCopySectors(source, 0, 1 - source, 0, 4096), 29u) << source << failAt;
            EXPECT_EQ(int(scsi.sent.size()), failAt + 1) << source << failAt;
        }
    }
    VendorChannel = nullptr;
    EXPECT_EQ(DockCopySectors(0, 0, 1, 0, 4096), 29u);  // closed channel
}

TEST_F(DockCopy, RefusedBeforeAnyCommand)
{
    // Two equal sizes of 0 pass the comparison of sizes, so zero needs its own test before any
    // division. Likewise -512 is a whole multiple of 512, and only a test of the sign refuses it.
    struct Case {
        const char *what;
        int size0, size1;
        int source;
        int64_t sourceOffset;
        int target;
        int64_t targetOffset;
    } cases[] = {
        {"sector sizes differ", 512, 4096, 0, 0, 1, 0},
        {"sector sizes differ, other way", 4096, 512, 1, 0, 0, 0},
        {"slot 0 without a sector size", 0, 0, 0, 0, 1, 0},
        {"source offset inside a sector", 512, 512, 0, 100, 1, 0},
        {"target offset inside a sector", 512, 512, 1, 0, 0, 513},
        {"negative source offset", 512, 512, 0, -512, 1, 0},
        {"negative target offset", 512, 512, 0, 0, 1, -512},
        {"source bay out of range", 512, 512, 2, 0, 0, 0},
        {"negative source bay", 512, 512, -1, 0, 0, 0},
        {"target bay out of range", 512, 512, 0, 0, 2, 0},
    };
    for (const auto &c : cases) {
        Slots(c.size0, 9, c.size1);
        FakeScsi scsi;
        VendorChannel = &scsi;
        // 4096 bytes are whole sectors at both 512 and 4096, so the length is never the reason for
        // the refusal.
        EXPECT_EQ(DockCopySectors(c.source, c.sourceOffset, c.target, c.targetOffset, 512 * 8), 29u)
            << c.what;
        EXPECT_TRUE(scsi.sent.empty()) << c.what;
    }
}

TEST_F(DockCopy, ChannelNeedsADiskInSlotZero)
{
    EXPECT_EQ(OpenVendorChannel(), 1450u);
    EXPECT_EQ(VendorChannel, nullptr);
    int deleted = 0;
    // The channel owns its object and deletes it on closing, so this fake must come from the heap.
    // The counter lives outside it and can be read after the deletion.
    auto *scsi = new FakeScsi;
    scsi->deleted = &deleted;
    VendorChannel = scsi;
    // Slot 0 is still empty, so success here shows that an open channel does not depend on the
    // slot.
    EXPECT_EQ(OpenVendorChannel(), 0u);  // already open: kept
    EXPECT_EQ(VendorChannel, scsi);
    CloseVendorChannel();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(VendorChannel, nullptr);
    CloseVendorChannel();  // closed already: nothing
    EXPECT_EQ(deleted, 1);
}

}  // namespace
