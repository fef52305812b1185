// Builds MFT records, index roots and index entries in memory for the tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/fs/ntfsbytes.h"

namespace ntfstest {

using Bytes = std::vector<uint8_t>;

// Rounds up to a multiple of 8: 54 becomes 56, and 56 stays 56.
inline uint32_t Align8(uint32_t n) { return (n + 7) & ~7u; }

// A "FILE" record without protection (as after ApplyFixups): header, attributes appended
// one after another, then the end mark.
class RecordBuilder {
public:
    explicit RecordBuilder(uint32_t size = 1024, uint16_t usaOffset = 48) : rec_(size, 0)
    {
        memcpy(rec_.data(), "FILE", 4);
        const uint16_t count = uint16_t(size / 512 + 1);
        NtfsPut16(&rec_[4], usaOffset);
        NtfsPut16(&rec_[6], count);
        NtfsPut16(&rec_[usaOffset], 7);  // update sequence number
        NtfsPut16(&rec_[16], 3);         // sequence number
        NtfsPut16(&rec_[18], 1);         // link count
        // The first attribute follows the array at the next multiple of 8: an array of three words
        // at 48 ends at 54, so the attribute starts at 56.
        pos_ = Align8(usaOffset + 2u * count);
        NtfsPut16(&rec_[20], uint16_t(pos_));
        NtfsPut16(&rec_[22], 1);
        NtfsPut32(&rec_[28], size);
        // Bytes 44 to 47 are free for a record number only if the array starts at 48 or later.
        // With the array at 42 they hold saved words, which this write would spoil.
        if (usaOffset >= 48)
            NtfsPut32(&rec_[44], 77);
        Finish();
    }

    // A resident attribute; returns its offset.
    uint32_t Resident(uint32_t type, const std::u16string &name, const Bytes &value)
    {
        const uint32_t nameOffset = 24;
        // Without a name, a 72-byte value sits at offset 24 and the attribute is 96 bytes long.
        const uint32_t valueOffset = Align8(nameOffset + 2 * uint32_t(name.size()));
        const uint32_t length = Align8(valueOffset + uint32_t(value.size()));
        uint8_t *a = Header(type, length, 0, name, nameOffset);
        NtfsPut32(a + 16, uint32_t(value.size()));
        NtfsPut16(a + 20, uint16_t(valueOffset));
        // An empty vector may have a null data pointer, which memcpy does not accept even for zero
        // bytes.
        if (!value.empty())
            memcpy(a + valueOffset, value.data(), value.size());
        return Commit(length);
    }

    // A non-resident attribute with its mapping pairs; returns its offset.
    uint32_t NonResident(uint32_t type, const std::u16string &name, uint64_t lowestVcn, uint64_t highestVcn,
                         const Bytes &pairs, uint64_t allocated, uint64_t dataSize)
    {
        const uint32_t nameOffset = 64;
        // The pairs follow the name at a multiple of 8: a name of four units fills bytes 64 to 71,
        // so they start at 72.
        const uint32_t pairsOffset = Align8(nameOffset + 2 * uint32_t(name.size()));
        const uint32_t length = Align8(pairsOffset + uint32_t(pairs.size()));
        uint8_t *a = Header(type, length, 1, name, nameOffset);
        NtfsPut64(a + 16, lowestVcn);
        NtfsPut64(a + 24, highestVcn);
        NtfsPut16(a + 32, uint16_t(pairsOffset));
        NtfsPut64(a + 40, allocated);
        NtfsPut64(a + 48, dataSize);
        NtfsPut64(a + 56, dataSize);
        memcpy(a + pairsOffset, pairs.data(), pairs.size());
        return Commit(length);
    }

    // Hands out the live buffer, so tests can overwrite fields in place. A later append rewrites
    // the used size and the next instance number, so changes to those belong after the last
    // attribute.
    Bytes &Record() { return rec_; }

private:
    uint8_t *Header(uint32_t type, uint32_t length, uint8_t nonResident, const std::u16string &name,
                    uint32_t nameOffset)
    {
        uint8_t *a = &rec_[pos_];
        // The attribute starts on the old end mark, and the extra 8 bytes are where Commit puts
        // the new one. The buffer is not grown, so the record size has to leave room for both.
        memset(a, 0, length + 8);
        NtfsPut32(a, type);
        NtfsPut32(a + 4, length);
        a[8] = nonResident;
        a[9] = uint8_t(name.size());
        NtfsPut16(a + 10, uint16_t(name.empty() ? 0 : nameOffset));
        // Instance numbers run from 0 in the order of the calls, and Finish stores the next unused
        // one in the header.
        NtfsPut16(a + 14, id_++);
        for (size_t i = 0; i < name.size(); ++i)
            NtfsPut16(a + nameOffset + 2 * i, uint16_t(name[i]));
        return a;
    }
    uint32_t Commit(uint32_t length)
    {
        const uint32_t at = pos_;
        pos_ += length;
        Finish();
        return at;
    }
    // Puts the end mark at pos_ and counts its 8 bytes as used: a new record with pos_ 56 has 64
    // bytes in use. Running it after each append keeps the record complete at every step.
    void Finish()
    {
        NtfsPut32(&rec_[pos_], 0xFFFFFFFF);
        NtfsPut32(&rec_[pos_ + 4], 0);
        NtfsPut32(&rec_[24], pos_ + 8);
        NtfsPut16(&rec_[40], id_);
    }

    Bytes rec_;
    // Offset of the end mark, which is also where the next attribute goes. It stays a multiple of
    // 8.
    uint32_t pos_;
    uint16_t id_ = 0;
};

// A $FILE_NAME value with the name and the given data size.
inline Bytes FileNameValue(const std::u16string &name, uint64_t parent = 5, uint64_t dataSize = 0)
{
    // 66 fixed bytes and two for each unit of the name, so a three-unit name gives 72.
    Bytes v(66 + 2 * name.size(), 0);
    NtfsPut64(&v[0], parent);
    NtfsPut64(&v[48], dataSize);
    v[64] = uint8_t(name.size());
    v[65] = 1;
    for (size_t i = 0; i < name.size(); ++i)
        NtfsPut16(&v[66 + 2 * i], uint16_t(name[i]));
    return v;
}

// An index entry holding key (a $FILE_NAME value) for the file reference.
inline Bytes IndexEntry(uint64_t fileRef, const Bytes &key, uint16_t flags = 0)
{
    // The entry length includes the padding and the key length does not: a 68-byte key gives an
    // entry length of 88 and a key length of 68.
    Bytes e(Align8(16 + uint32_t(key.size())), 0);
    NtfsPut64(&e[0], fileRef);
    NtfsPut16(&e[8], uint16_t(e.size()));
    NtfsPut16(&e[10], uint16_t(key.size()));
    NtfsPut16(&e[12], flags);
    if (!key.empty())
        memcpy(&e[16], key.data(), key.size());
    return e;
}

// Just the 16-byte header without a key. Flag 0x02 marks the last entry, so this has to close each
// list of entries.
inline Bytes EndEntry() { return IndexEntry(0, {}, 0x02); }

// A $INDEX_ROOT value over the entries (concatenated).
inline Bytes IndexRootValue(const Bytes &entries, uint32_t blockSize = 4096)
{
    Bytes v(32 + entries.size(), 0);
    NtfsPut32(&v[0], 0x30);
    NtfsPut32(&v[4], 1);
    NtfsPut32(&v[8], blockSize);
    v[12] = 1;
    NtfsPut32(&v[16], 16);
    // Offsets and sizes here count from byte 16, where the index header starts, so the entries at
    // 16 + 16 = 32 and a lone end entry give 32 bytes in use.
    NtfsPut32(&v[20], uint32_t(16 + entries.size()));
    NtfsPut32(&v[24], uint32_t(16 + entries.size()));
    memcpy(&v[32], entries.data(), entries.size());
    return v;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace ntfstest
