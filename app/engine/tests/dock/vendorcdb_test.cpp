/*
 * Checks byte for byte how the dock's command blocks are packed and how its answers are read, on
 * plain arrays without a command object. Built blocks are compared whole with literal ones, so a
 * field in the wrong place shows at once. Answers go through two decoders, one for the bay status
 * reply and one for the device code of an inquiry answer; the device code is then mapped to a
 * group. Buffers and outputs mostly start with filler values, which reveal a byte left unwritten
 * or written by mistake.
 */
#include "app/engine/dock/vendorcdb.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using Block = std::array<uint8_t, kVendorCdbLength>;

// Values left out at the end stay 0. The list must not be longer than kVendorCdbLength, because
// the index is not checked.
Block Bytes(std::initializer_list<int> values)
{
    Block b{};
    size_t i = 0;
    for (int v : values)
        b[i++] = uint8_t(v);
    return b;
}

TEST(VendorCdb, CommandBlocks)
{
    struct Case {
        const char *name;
        // A lambda without captures converts to this plain pointer, so every case carries its own
        // arguments in its body.
        void (*build)(uint8_t *);
        // The 48-bit value lies low byte first in bytes 4 to 9: for 2^40 + 5 the 5 goes to byte 4
        // and the 1 to byte 9.
        Block expected;
    } cases[] = {
        {"set source 2^40+5", [](uint8_t *c) { BuildSetSourceCdb(c, 0, (int64_t(1) << 40) + 5); },
         Bytes({0xFE, 0x04, 0x60, 0x00, 0x05, 0, 0, 0, 0, 0x01, 0, 0})},
        {"set target code 7", [](uint8_t *c) { BuildSetTargetCdb(c, 7, (int64_t(1) << 40) + 5); },
         Bytes({0xFE, 0x04, 0x61, 0x07, 0x05, 0, 0, 0, 0, 0x01, 0, 0})},
        {"start copy 16384", [](uint8_t *c) { BuildStartCopyCdb(c, 16384); },
         Bytes({0xFE, 0x04, 0x62, 0x3C, 0x00, 0x40, 0, 0, 0, 0, 0, 0})},
        {"start copy 2^40+5", [](uint8_t *c) { BuildStartCopyCdb(c, (int64_t(1) << 40) + 5); },
         Bytes({0xFE, 0x04, 0x62, 0x3C, 0x05, 0, 0, 0, 0, 0x01, 0, 0})},
        // 2^48 and above: the high bits are dropped, bytes 10 and 11 stay 0.
        {"set source 2^48+0x0102", [](uint8_t *c) { BuildSetSourceCdb(c, 1, (int64_t(1) << 48) + 0x0102); },
         Bytes({0xFE, 0x04, 0x60, 0x01, 0x02, 0x01, 0, 0, 0, 0, 0, 0})},
        {"set target all bits", [](uint8_t *c) { BuildSetTargetCdb(c, 0xFF, -1); },
         Bytes({0xFE, 0x04, 0x61, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"mode 2", [](uint8_t *c) { BuildModeCdb(c, 2); },
         Bytes({0xFE, 0x04, 0x64, 0x02, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"bay status", [](uint8_t *c) { BuildBayStatusCdb(c); },
         Bytes({0xFE, 0x04, 0x67, 0x01, 0x04, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto &c : cases) {
        Block b;
        b.fill(0xCC);  // every byte must be written
        c.build(b.data());
        EXPECT_EQ(b, c.expected) << c.name;
    }
}

TEST(VendorCdb, PutValueTouchesOnlyBytesFourToNine)
{
    Block b;
    b.fill(0xAA);
    // The low six bytes go out as F0 DE BC 9A 78 56; the top two, 0x34 and 0x12, do not fit and
    // are dropped.
    PutCdbValue48(b.data(), 0x123456789ABCDEF0ull);
    EXPECT_EQ(b, Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0xAA, 0xAA}));
}

TEST(VendorCdb, BayStatusReplies)
{
    // A reply that starts with 0x4A must continue with 0x4D, then code and index. With another
    // first byte, code and index are bytes 0 and 1 and the last two are not checked, so 03 01 4A
    // 4D means code 3, index 1. Replies of 0, 3 or 5 bytes are refused.
    struct Case {
        std::vector<uint8_t> reply;
        bool ok;
        uint8_t index, code;
    } cases[] = {
        {{0x4A, 0x4D, 0x05, 0x01}, true, 1, 5},
        {{0x4A, 0x4D, 0x00, 0x00}, true, 0, 0},
        {{0x4A, 0x58, 0x05, 0x01}, false, 0, 0},
        {{0x4A, 0x00, 0x00, 0x00}, false, 0, 0},
        {{0x03, 0x01, 0x4A, 0x4D}, true, 1, 3},
        {{0x00, 0x00, 0x12, 0x34}, true, 0, 0},
        {{0x4A, 0x4D, 0x05}, false, 0, 0},
        {{0x03, 0x01, 0x00, 0x00, 0x00}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const auto &c : cases) {
        uint8_t index = 0xEE, code = 0xEE;
        bool ok = DecodeBayStatusReply(c.reply.data(), uint32_t(c.reply.size()), &index, &code);
        EXPECT_EQ(ok, c.ok) << c.reply.size() << " bytes, first " << int(c.reply.empty() ? -1 : c.reply[0]);
        if (c.ok) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(code, c.code);
        } else {
            EXPECT_EQ(index, 0xEE);  // a refused reply leaves the outputs alone
            EXPECT_EQ(code, 0xEE);
        }
    }
    // Both outputs are optional, so a caller can just test whether the reply is valid. A null
    // reply is refused whatever length is given.
    const uint8_t reply[] = {0x4A, 0x4D, 0x05, 0x01};
    EXPECT_TRUE(DecodeBayStatusReply(reply, 4, nullptr, nullptr));
    EXPECT_FALSE(DecodeBayStatusReply(nullptr, 4, nullptr, nullptr));
}

TEST(VendorCdb, DeviceCodes)
{
    // The code ends at byte 40, so 40 is the shortest length that counts. The match is exact,
    // including case. Codes 2 and 4 share group 2, while 6 has a group of its own.
    struct Case {
        const char *tag;  // 4 bytes at offset 36, or null for none written
        uint32_t length;
        int code, group;
    } cases[] = {
        {"QMHL", 64, 6, 6}, {"QMH2", 64, 2, 2}, {"QMH4", 64, 4, 2}, {"QMH3", 64, 0, 0}, {"qmh2", 64, 0, 0},
        {"QMH2", 40, 2, 2}, {"QMH2", 39, 0, 0}, {"QMH2", 0, 0, 0},  {"    ", 64, 0, 0},
    };
    for (const auto &c : cases) {
        uint8_t data[kInquiryBufferLength] = {};
        std::memcpy(data + 8, "VENDOR  PRODUCT         1.00", 28);
        std::memcpy(data + kDeviceCodeOffset, c.tag, 4);
        // The tag is in the buffer whatever the length says, so at 39 or 0 the length alone must
        // make the result 0.
        int code = DeviceCodeFromInquiry(data, c.length);
        EXPECT_EQ(code, c.code) << c.tag << " " << c.length;
        EXPECT_EQ(DeviceCodeGroup(code), c.group) << c.tag;
    }
    EXPECT_EQ(DeviceCodeFromInquiry(nullptr, 64), 0);
    // The values between and around the known codes catch a mapping written as a range.
    for (int other : {0, 1, 3, 5, 7, 255, -1})
        EXPECT_EQ(DeviceCodeGroup(other), 0) << other;
}

}  // namespace
