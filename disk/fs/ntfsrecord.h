// MFT records and index blocks: update-sequence protection, header checks, record sizes
// and file references. Everything works on caller-owned buffers; nothing does I/O.
#pragma once
#include <cstdint>

// Every 512-byte stride of a protected record ends in the update sequence number.
constexpr uint32_t kNtfsFixupStride = 512;

// Checks and removes the update-sequence protection of a record of size bytes, in place.
// The header must place the array at an even offset of at least 42 ("FILE") or 40 (other
// signatures), wholly before the last word of the first stride; size must be a non-zero
// multiple of 512 and the array count size / 512 + 1; every stride's last word must equal
// the update sequence number. Returns false, with the record unchanged, when any check
// fails.
bool ApplyFixups(uint8_t *record, uint32_t size);

// Puts the update-sequence protection back before a record of size bytes is written: the
// update sequence number is incremented (0 and 0xFFFF are skipped), each stride's last
// word is saved in the array and replaced by the new number. Returns false, with the
// record unchanged, when the header fails the checks of ApplyFixups.
bool RevertFixups(uint8_t *record, uint32_t size);

// RevertFixups for a record that must carry the signature "FILE" or "INDX" respectively;
// false when the signature differs.
bool RevertFileRecordFixups(uint8_t *record, uint32_t size);
bool RevertIndexBlockFixups(uint8_t *block, uint32_t size);

// Validates a just-read MFT record of expectedSize bytes and removes its protection:
// signature "FILE", bytes allocated equal to expectedSize, bytes in use not above it, the
// update sequence array ending at or before the first attribute, then ApplyFixups.
// Returns false on any failed check.
bool VerifyFileRecord(uint8_t *record, uint32_t expectedSize);

// Validates a just-read index block of size bytes and removes its protection: signature
// "INDX", the node's bytes allocated equal to size - 24, its bytes in use not above that,
// then ApplyFixups (which requires the array count size / 512 + 1). False on any failure.
bool VerifyIndexBlock(uint8_t *block, uint32_t size);

// Size in bytes of an MFT record or index block from its signed boot-sector byte v: v
// clusters of clusterSize bytes when v > 0, else 2^-v bytes. Returns 0 when the size does
// not fit 32 bits.
uint32_t DecodeNtfsRecordSize(int8_t v, uint32_t clusterSize);

// The file reference of a record: its sequence number (u16 at 16) in the top 16 bits and
// its record number in the low 48. The number is the u32 at 44 when the update sequence
// array starts at 48 or later, else recordNumber (the number the caller read it as).
uint64_t GetFileReference(const uint8_t *record, uint64_t recordNumber);

// Index of ref in refs[0 .. count - 1] (all 64 bits compared); -1 when absent. At most
// the first INT32_MAX entries are searched.
int32_t FindFileRefIndex(const uint64_t *refs, uint32_t count, uint64_t ref);

// The record number of a file reference.
inline uint64_t FileRefRecordNumber(uint64_t ref) { return ref & 0xFFFFFFFFFFFFull; }
