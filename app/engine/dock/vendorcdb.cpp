/*
 * Packs the dock's commands into 12-byte blocks and unpacks its answers, working only on the
 * caller's buffers. The command builders call BuildVendorCdb first because it clears the whole
 * block; bytes from 4 on may be filled only after that.
 */
#include "app/engine/dock/vendorcdb.h"

#include <cstring>

void PutCdbValue48(uint8_t *cdb, uint64_t value)
{
    // The value 0x12345678 becomes 78 56 34 12 00 00 in bytes 4 to 9.
    for (int i = 0; i < 6; ++i)
        cdb[4 + i] = uint8_t(value >> (8 * i));
}

void BuildVendorCdb(uint8_t *cdb, uint8_t opcode, uint8_t parameter)
{
    std::memset(cdb, 0, kVendorCdbLength);
    cdb[0] = 0xFE;
    cdb[1] = 0x04;
    cdb[2] = opcode;
    cdb[3] = parameter;
}

void BuildSetSourceCdb(uint8_t *cdb, uint8_t bayCode, int64_t sector)
{
    BuildVendorCdb(cdb, kVendorSetSource, bayCode);
    PutCdbValue48(cdb, uint64_t(sector));
}

void BuildSetTargetCdb(uint8_t *cdb, uint8_t bayCode, int64_t sector)
{
    BuildVendorCdb(cdb, kVendorSetTarget, bayCode);
    PutCdbValue48(cdb, uint64_t(sector));
}

void BuildStartCopyCdb(uint8_t *cdb, int64_t sectorCount)
{
    BuildVendorCdb(cdb, kVendorStartCopy, kStartCopyParameter);
    PutCdbValue48(cdb, uint64_t(sectorCount));
}

void BuildModeCdb(uint8_t *cdb, uint8_t mode) { BuildVendorCdb(cdb, kVendorMode, mode); }

void BuildBayStatusCdb(uint8_t *cdb)
{
    BuildVendorCdb(cdb, kVendorBayStatus, 0x01);
    cdb[4] = 0x04;
}

bool DecodeBayStatusReply(const uint8_t *reply, uint32_t length, uint8_t *bayIndex, uint8_t *bayCode)
{
    if (!reply || length != kBayStatusReplyLength)
        return false;
    uint8_t code, index;
    // The two reply forms are told apart by the first byte alone, so 4A cannot be a bay code in
    // the short form. Both 4A 4D 05 01 and 05 01 00 00 decode to code 5 and index 1.
    if (reply[0] == 0x4A) {
        if (reply[1] != 0x4D)
            return false;
        code = reply[2];
        index = reply[3];
    } else {
        code = reply[0];
        index = reply[1];
    }
    if (bayIndex)
        *bayIndex = index;
    if (bayCode)
        *bayCode = code;
    return true;
}

int DeviceCodeFromInquiry(const uint8_t *data, uint32_t length)
{
    if (!data || length < kDeviceCodeOffset + 4)
        return 0;
    const uint8_t *code = data + kDeviceCodeOffset;
    // The text in the INQUIRY data has no terminating null, so exactly four bytes are compared.
    if (std::memcmp(code, "QMHL", 4) == 0)
        return 6;
    if (std::memcmp(code, "QMH2", 4) == 0)
        return 2;
    if (std::memcmp(code, "QMH4", 4) == 0)
        return 4;
    return 0;
}

int DeviceCodeGroup(int deviceCode)
{
    switch (deviceCode) {
    case 2:
    case 4: return 2;
    case 6: return 6;
    default: return 0;
    }
}
