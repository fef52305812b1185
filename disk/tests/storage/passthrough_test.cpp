// The pass-through request as it reaches the driver, its answers, and the commands on top.
#include "disk/device/scsi.h"
#include "disk/device/storageio.h"
#include "fakeioctl.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A driver that answers with a status, a transfer count and data bytes.
struct Driver {
    // Goes to byte 2 of the reply. A nonzero value becomes the result of the pass-through call, as
    // the rows with 2 and 8 show.
    uint8_t status = 0;
    // Independent of the size of data, so a row can claim 5000 bytes while supplying eight.
    uint32_t transferred = 0;
    std::vector<uint8_t> data;
    // When set, the reply carries just the error: no echoed header, status or data.
    bool fail = false;
    DWORD error = 0;

    FakeIoctl::Script Script() const
    {
        // The lambda keeps its own copy, because the tests call Script() on a temporary Driver
        // that is gone before the first request arrives.
        Driver d = *this;
        return [d](const IoctlCall &call, uint8_t *, DWORD) {
            IoctlAnswer a;
            if (d.fail) {
                a.ok = false;
                a.error = d.error;
                return a;
            }
            // The reply starts as an echo of the request, so it has the same size and the fields
            // not set below keep the caller's values.
            a.output = call.input;
            a.output[2] = d.status;
            PutU32(a.output, 12, d.transferred);
            // Data begins at offset 80, and the bound cuts it at the request's end: a 6-byte
            // request echoes 86 bytes, so six of eight letters fit. An 80-byte request takes none.
            for (size_t i = 0; i < d.data.size() && 80 + i < a.output.size(); ++i)
                a.output[80 + i] = d.data[i];
            return a;
        };
    }
};

// Takes the characters without the terminating zero.
std::vector<uint8_t> Bytes(const char *text) { return std::vector<uint8_t>(text, text + strlen(text)); }

// Pins the request byte by byte, since the driver reads it by offset. A moved or resized field in
// the request structure shows up here first.
TEST(PassThrough, RequestLayoutOfADataInCommand)
{
    FakeIoctl fake(Driver{0, 36, Bytes("answer")}.Script());
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t buffer[36] = {};
    uint32_t count = 36;
    ASSERT_EQ(PassThroughIn(FakeIoctl::kHandle, 1, 2, 3, cdb, 6, buffer, count), 0u);
    ASSERT_EQ(FakeIoctl::calls.size(), 1u);
    const IoctlCall &c = FakeIoctl::calls[0];
    EXPECT_EQ(c.code, 0x4D004u);
    // Header and data travel in one block, used for both input and output: 80 bytes of header and
    // sense area, then the 36 data bytes.
    ASSERT_EQ(c.input.size(), 80u + 36u);
    EXPECT_EQ(c.outputSize, 80u + 36u);
    // The length field covers the fixed part up to the end of the command block: it starts at 28
    // and has room for 16 bytes, which gives 44. Sense and data areas are not counted.
    EXPECT_EQ(c.input[0] | c.input[1] << 8, 44);
    EXPECT_EQ(c.input[3], 1);   // path id
    EXPECT_EQ(c.input[4], 2);   // target id
    EXPECT_EQ(c.input[5], 3);   // logical unit
    EXPECT_EQ(c.input[6], 6);   // command block length
    EXPECT_EQ(c.input[7], 24);  // sense length
    EXPECT_EQ(c.input[8], 1);   // data in
    EXPECT_EQ(GetU32(c.input, 12), 36u);
    EXPECT_EQ(GetU32(c.input, 16), 10u);
    // The two offsets must not overlap: 24 sense bytes from 48 end at 72, below the data at 80.
    EXPECT_EQ(GetU32(c.input, 20), 80u);
    EXPECT_EQ(GetU32(c.input, 24), 48u);
    EXPECT_EQ(0, memcmp(&c.input[28], cdb, 6));
    EXPECT_EQ(count, 36u);
    EXPECT_EQ(0, memcmp(buffer, "answer", 6));
}

TEST(PassThrough, DataOutCarriesTheCallersBytesAndNoDataIsAnEmptyRequest)
{
    FakeIoctl fake(Driver{0, 4, {}}.Script());
    const uint8_t cdb[12] = {0xFE, 0x04, 0x60};
    const uint8_t payload[4] = {9, 8, 7, 6};
    uint32_t count = 4;
    ASSERT_EQ(PassThroughOut(FakeIoctl::kHandle, 0, 0, 0, cdb, 12, payload, count), 0u);
    const IoctlCall &out = FakeIoctl::calls.back();
    ASSERT_EQ(out.input.size(), 84u);
    // Byte 8 is the direction: 0 here, 1 for the data-in request above.
    EXPECT_EQ(out.input[8], 0);
    EXPECT_EQ(0, memcmp(&out.input[80], payload, 4));
    EXPECT_EQ(count, 4u);

    // The second fake clears the shared call list, so the reference `out` must not be read after
    // this line. It also saves a table that already holds the fake; the reverse order of
    // destruction still brings the first saved table back last.
    FakeIoctl none(Driver{0, 0, {}}.Script());
    count = 0;
    ASSERT_EQ(PassThroughOut(FakeIoctl::kHandle, 0, 0, 0, cdb, 12, nullptr, count), 0u);
    const IoctlCall &empty = FakeIoctl::calls.back();
    EXPECT_EQ(empty.input.size(), 80u);
    EXPECT_EQ(empty.input[8], 0);
    EXPECT_EQ(GetU32(empty.input, 12), 0u);
}

struct AnswerCase {
    const char *what;
    Driver driver;
    uint32_t asked;
    // 0, a nonzero SCSI status, or the driver's error.
    DWORD result;
    // Rewritten on success, to the smaller of the asked and the reported count; in the failing
    // rows it stays as asked.
    uint32_t countAfter;
    std::string bufferAfter;  // caller's 8-byte buffer, initially "........"
};

// Runs one data-in request per row. Asking for 8 with 3 reported copies "ABC" and sets the count
// to 3, while 5000 reported for 6 asked is cut to 6. A driver failure whose last error is 0 must
// still give a nonzero result, here 2, or it would pass for success.
TEST(PassThrough, AnswersOfTheDriver)
{
    AnswerCase cases[] = {
        {"full transfer", {0, 8, Bytes("ABCDEFGH")}, 8, 0, 8, "ABCDEFGH"},
        {"short data-in copies only what came", {0, 3, Bytes("ABCDEFGH")}, 8, 0, 3, "ABC....."},
        {"nothing transferred", {0, 0, Bytes("ABCDEFGH")}, 8, 0, 0, "........"},
        {"a count above the request is cut to it", {0, 5000, Bytes("ABCDEFGH")}, 6, 0, 6, "ABCDEF.."},
        {"check condition leaves count and buffer", {2, 8, Bytes("ABCDEFGH")}, 8, 2, 8, "........"},
        {"busy status is the result", {8, 8, {}}, 8, 8, 8, "........"},
        {"driver error", {0, 0, {}, true, ERROR_IO_DEVICE}, 8, ERROR_IO_DEVICE, 8, "........"},
        {"driver error without last error", {0, 0, {}, true, 0}, 8, 2, 8, "........"},
    };
    const uint8_t cdb[10] = {0x28};
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.what);
        FakeIoctl fake(c.driver.Script());
        // Eight data bytes and a terminator. No row asks for more than 8, so the terminator
        // survives and the buffer can be compared as a string.
        char buffer[9] = "........";
        uint32_t count = c.asked;
        EXPECT_EQ(PassThroughIn(FakeIoctl::kHandle, 0, 0, 0, cdb, 10, buffer, count), c.result);
        EXPECT_EQ(count, c.countAfter);
        EXPECT_EQ(std::string(buffer), c.bufferAfter);
    }
}

TEST(PassThrough, RefusedRequestsReachNoDriver)
{
    // One fake spans all rows, so its call list at the end covers both directions of every case.
    FakeIoctl fake(Driver{0, 0, {}}.Script());
    const uint8_t cdb[16] = {0x00};
    // Far smaller than the two huge counts below, so those must be refused before any payload is
    // copied.
    uint8_t buffer[4];
    struct {
        const char *what;
        HANDLE handle;
        const uint8_t *cdb;
        uint8_t cdbLength;
        // The 80-byte header is added to this in 32 bits. 0xFFFFFFFF - 79 plus 80 is 2^32 and
        // wraps to 0; one less gives 0xFFFFFFFF, which fits and is turned down with 1450 instead
        // of 87.
        uint32_t count;
        DWORD result;
    } cases[] = {
        {"invalid handle", INVALID_HANDLE_VALUE, cdb, 6, 4, 2},
        {"no command block", FakeIoctl::kHandle, nullptr, 6, 4, 22},
        {"command block over 16 bytes", FakeIoctl::kHandle, cdb, 17, 4, 87},
        {"request size would wrap", FakeIoctl::kHandle, cdb, 6, 0xFFFFFFFFu - 79, 87},
        {"largest count that does not wrap", FakeIoctl::kHandle, cdb, 6, 0xFFFFFFFFu - 80, 1450},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t count = c.count;
        EXPECT_EQ(PassThroughIn(c.handle, 0, 0, 0, c.cdb, c.cdbLength, buffer, count), c.result);
        EXPECT_EQ(PassThroughOut(c.handle, 0, 0, 0, c.cdb, c.cdbLength, buffer, count), c.result);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_TRUE(FakeIoctl::calls.empty());
}

// A command object that records the command blocks and answers from a script.
class ScriptedScsi : public clScsi {
public:
    struct Reply {
        bool ok;
        std::vector<uint8_t> data;
    };
    std::vector<std::vector<uint8_t>> cdbs;
    std::vector<uint32_t> counts;
    // Taken from the front, one per command. Once the list is empty, commands fail.
    std::vector<Reply> replies;

    bool ExecDataIn(const uint8_t *cdb, uint8_t length, void *buffer, uint32_t &count) override
    {
        // Recorded before the reply is chosen, so refused commands are counted too.
        cdbs.emplace_back(cdb, cdb + length);
        counts.push_back(count);
        Reply r = replies.empty() ? Reply{false, {}} : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        if (!r.ok)
            return false;
        // Copies no more than was asked, since callers may pass a buffer of just that size.
        memcpy(buffer, r.data.data(), r.data.size() < count ? r.data.size() : count);
        count = static_cast<uint32_t>(r.data.size());
        return true;
    }
};

// Last block address, then block length, both big-endian: 512 becomes 0, 0, 2, 0.
std::vector<uint8_t> Capacity10(uint32_t last, uint32_t block)
{
    return {uint8_t(last >> 24),  uint8_t(last >> 16),  uint8_t(last >> 8),  uint8_t(last),
            uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block)};
}

// Same order as Capacity10 but with a 64-bit address, 12 bytes in all, which is what
// SendReadCapacity16 asks for.
std::vector<uint8_t> Capacity16(uint64_t last, uint32_t block)
{
    std::vector<uint8_t> v;
    for (int i = 7; i >= 0; --i)
        v.push_back(uint8_t(last >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(block >> (8 * i)));
    return v;
}

TEST(ScsiCommands, CommandBlocks)
{
    ScriptedScsi scsi;
    // Consumed in the order of the three calls below.
    scsi.replies = {{true, {}}, {true, Capacity10(0, 512)}, {true, Capacity16(0, 512)}};
    uint8_t inquiry[300];
    uint32_t count = 300;
    EXPECT_TRUE(ScsiInquiry(&scsi, inquiry, count));
    uint8_t buffer[12];
    EXPECT_TRUE(SendReadCapacity10(&scsi, buffer));
    EXPECT_TRUE(SendReadCapacity16(&scsi, buffer));
    ASSERT_EQ(scsi.cdbs.size(), 3u);
    // The length 300 is 0x12C, split over bytes 3 and 4 as 0x01 and 0x2C. A one-byte length would
    // lose the upper part.
    EXPECT_EQ(scsi.cdbs[0], (std::vector<uint8_t>{0x12, 0, 0, 0x01, 0x2C, 0}));
    EXPECT_EQ(scsi.counts[0], 300u);
    EXPECT_EQ(scsi.cdbs[1], std::vector<uint8_t>({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(scsi.counts[1], 8u);
    // The 12 in byte 13 must agree with the transfer count checked next.
    EXPECT_EQ(scsi.cdbs[2], std::vector<uint8_t>({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0}));
    EXPECT_EQ(scsi.counts[2], 12u);

    count = 36;
    EXPECT_FALSE(ScsiInquiry(nullptr, inquiry, count));
    EXPECT_FALSE(SendReadCapacity10(nullptr, buffer));
    EXPECT_FALSE(SendReadCapacity16(nullptr, buffer));
    EXPECT_EQ(ScsiCapacity(nullptr), 0u);
}

TEST(ScsiCommands, CapacityAndItsFallbacks)
{
    using Reply = ScriptedScsi::Reply;
    struct {
        const char *what;
        std::vector<Reply> replies;
        bool ok;
        uint32_t block;
        uint64_t last;
        // (last + 1) * block. The sum needs 64 bits: a last address of 0xFFFFFFFF gives 2^32
        // blocks, where a 32-bit sum would give 0.
        uint64_t capacity;
        // 1 when the 16-byte command answers, 2 when the 10-byte one had to follow.
        size_t commands;
    } cases[] = {
        {"READ CAPACITY (16)",
         {{true, Capacity16(0x1D1C0BEAFull, 512)}},
         true,
         512,
         0x1D1C0BEAFull,
         0x1D1C0BEB0ull * 512,
         1},
        {"above 2 TiB through (16)",
         {{true, Capacity16(0x15D50A3AFull, 4096)}},
         true,
         4096,
         0x15D50A3AFull,
         0x15D50A3B0ull * 4096,
         1},
        {"(16) refused: (10)",
         {{false, {}}, {true, Capacity10(0x773593FF, 512)}},
         true,
         512,
         0x773593FF,
         0x77359400ull * 512,
         2},
        {"above 2 TiB with (16) refused keeps the (10) value",
         {{false, {}}, {true, Capacity10(0xFFFFFFFF, 512)}},
         true,
         512,
         0xFFFFFFFFull,
         (1ull << 32) * 512,
         2},
        {"both refused", {{false, {}}, {false, {}}}, false, 0, 0, 0, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedScsi scsi;
        scsi.replies = c.replies;
        uint32_t block = 0;
        uint64_t last = 0;
        EXPECT_EQ(ReadCapacity(&scsi, &block, &last), c.ok);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(last, c.last);
        // Must be checked before ScsiCapacity, which appends its own commands to the same list.
        EXPECT_EQ(scsi.cdbs.size(), c.commands);
        // The first call used up the replies, so the same script is loaded again.
        scsi.replies = c.replies;
        EXPECT_EQ(ScsiCapacity(&scsi), c.capacity);
    }
}

TEST(ScsiCommands, KindNamesAndTheInertBase)
{
    clScsi base;
    clNtScsi nt;
    EXPECT_TRUE(base.IsKindOf("clScsi"));
    // The name comparison is case-sensitive.
    EXPECT_FALSE(base.IsKindOf("clscsi"));
    EXPECT_FALSE(base.IsKindOf("clNtScsi"));
    EXPECT_TRUE(nt.IsKindOf("clNtScsi"));
    // A derived object answers to its base's name as well as its own.
    EXPECT_TRUE(nt.IsKindOf("clScsi"));
    EXPECT_FALSE(nt.IsKindOf(nullptr));
    const uint8_t cdb[6] = {0};
    uint32_t count = 0;
    EXPECT_FALSE(base.ExecNoData(cdb, 6));
    EXPECT_FALSE(base.ExecDataIn(cdb, 6, nullptr, count));
    EXPECT_FALSE(base.ExecDataOut(cdb, 6, nullptr, count));
    // Without a path the NT object opens nothing and sends nothing.
    EXPECT_FALSE(nt.ExecDataIn(cdb, 6, nullptr, count));
    EXPECT_EQ(nt.handle, INVALID_HANDLE_VALUE);
}

}  // namespace
