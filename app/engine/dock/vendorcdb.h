// The dock bridge's vendor command blocks (12 bytes, FE 04 opcode ...) and the decoding of
// its answers: bay status replies and the device code in the INQUIRY data.
#pragma once
#include <cstdint>

constexpr uint8_t kVendorCdbLength = 12;

// Opcodes in byte 2 of a vendor command block.
constexpr uint8_t kVendorSetSource = 0x60;
constexpr uint8_t kVendorSetTarget = 0x61;
constexpr uint8_t kVendorStartCopy = 0x62;
constexpr uint8_t kVendorMode = 0x64;
constexpr uint8_t kVendorBayStatus = 0x67;

// Fixed parameter byte of start copy, and the mode that opening a dock sends.
constexpr uint8_t kStartCopyParameter = 0x3C;
constexpr uint8_t kDockModeValue = 2;

constexpr uint32_t kBayStatusReplyLength = 4;
// Standard INQUIRY data is asked for into this many bytes; the device code lies at 36-39.
constexpr uint32_t kInquiryBufferLength = 64;
constexpr uint32_t kDeviceCodeOffset = 36;

// Writes the low 48 bits of value into bytes 4-9 of cdb, least significant byte first;
// higher bits are dropped. cdb must hold 12 bytes.
void PutCdbValue48(uint8_t *cdb, uint64_t value);

// Fills the 12-byte cdb: FE 04 opcode parameter, every other byte 0.
void BuildVendorCdb(uint8_t *cdb, uint8_t opcode, uint8_t parameter);

// Set source (0x60) / set target (0x61): byte 3 the bay code, bytes 4-9 the first sector.
void BuildSetSourceCdb(uint8_t *cdb, uint8_t bayCode, int64_t sector);
void BuildSetTargetCdb(uint8_t *cdb, uint8_t bayCode, int64_t sector);
// Start copy (0x62): byte 3 = 0x3C, bytes 4-9 the sector count.
void BuildStartCopyCdb(uint8_t *cdb, int64_t sectorCount);
// Mode (0x64): byte 3 the mode value.
void BuildModeCdb(uint8_t *cdb, uint8_t mode);
// Bay status (0x67): byte 3 = 0x01, byte 4 = 0x04; answered with 4 bytes of data.
void BuildBayStatusCdb(uint8_t *cdb);

// Decodes a bay status reply of `length` bytes. Only a reply of exactly 4 bytes counts.
// 4A 4D code index: code and index from bytes 2 and 3; 4A with any other second byte is
// refused; otherwise code = byte 0 and index = byte 1. Returns false for a refused or
// wrongly sized reply (outputs untouched); either output may be null.
bool DecodeBayStatusReply(const uint8_t *reply, uint32_t length, uint8_t *bayIndex, uint8_t *bayCode);

// Device code from `length` bytes of standard INQUIRY data: "QMHL" at offset 36 gives 6,
// "QMH2" gives 2, "QMH4" gives 4; anything else, a null buffer or fewer than 40 bytes, 0.
int DeviceCodeFromInquiry(const uint8_t *data, uint32_t length);

// Group of a device code: 2 and 4 (two-bay docks) give 2, 6 gives 6, anything else 0.
int DeviceCodeGroup(int deviceCode);
