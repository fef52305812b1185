// SCSI pass-through of the simulated disks: the request checks, the standard commands and
// the dock's vendor commands with the bay-to-bay sector copy.
#include "sim/siminternal.h"

#include <algorithm>

namespace simdock {

namespace {

// SCSI_PASS_THROUGH of a 32-bit process (44 bytes).
constexpr DWORD kSptLength = 44;
constexpr DWORD kMaxTransfer = 0x10000;
constexpr DWORD kMaxTimeout = 108000;
constexpr uint32_t kCopyBuffer = 8u << 20;

struct Outcome {
    uint8_t status = 0;  // 0 good, 2 check condition
    uint8_t key = 0, asc = 0, ascq = 0;
    uint32_t transferred = 0;
};

// A CHECK CONDITION with this sense key and additional sense code.
Outcome Check(uint8_t key, uint8_t asc, uint8_t ascq = 0)
{
    Outcome o;
    o.status = 2;
    o.key = key;
    o.asc = asc;
    o.ascq = ascq;
    return o;
}

constexpr uint8_t kNotReady = 2, kIllegalRequest = 5, kDataProtect = 7, kHardwareError = 4;
constexpr uint8_t kAscInvalidOpcode = 0x20, kAscLbaRange = 0x21, kAscInvalidField = 0x24,
                  kAscWriteProtected = 0x27, kAscSequence = 0x2C, kAscNoMedium = 0x3A;

// The 48-bit little-endian value of bytes 4-9 of a vendor block (p points at byte 4).
uint64_t Le48(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Stores v big-endian.
void PutBe32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (24 - 8 * i));
}

// Standard INQUIRY data with the device code at 36; the reply is cut to the allocation
// length, the data length and the described reply length. EVPD is refused.
Outcome Inquiry(const Disk &d, const uint8_t *cdb, uint8_t dataIn, uint8_t *data, uint32_t len)
{
    if (dataIn != 1)
        return Check(kIllegalRequest, kAscInvalidField);
    if (cdb[1] & 1)
        return Check(kIllegalRequest, kAscInvalidField);  // no vital product pages
    uint8_t reply[96] = {};
    reply[0] = 0;  // direct-access block device
    reply[1] = d.removable ? 0x80 : 0;
    reply[2] = 4;
    reply[3] = 2;
    reply[4] = (uint8_t)(d.inquiryLength - 5);
    auto put = [&](size_t at, const std::string &s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            reply[at + i] = i < s.size() ? (uint8_t)s[i] : ' ';
    };
    put(8, d.vendor, 8);
    put(16, d.product, 16);
    put(32, d.revision, 4);
    if (!d.deviceCode.empty())
        put(36, d.deviceCode, 4);
    uint32_t alloc = (uint32_t)cdb[3] << 8 | cdb[4];
    Outcome o;
    o.transferred = std::min({alloc, len, (uint32_t)d.inquiryLength});
    memcpy(data, reply, o.transferred);
    return o;
}

// READ CAPACITY (10): last LBA (all ones above 32 bits) and block length, big-endian.
Outcome Capacity10(const Disk &d, uint8_t dataIn, uint8_t *data, uint32_t len)
{
    if (dataIn != 1)
        return Check(kIllegalRequest, kAscInvalidField);
    uint8_t reply[8];
    uint64_t last = d.sectors ? d.sectors - 1 : 0;
    PutBe32(reply, last > 0xFFFFFFFEull ? 0xFFFFFFFFu : (uint32_t)last);
    PutBe32(reply + 4, d.sectorSize);
    Outcome o;
    o.transferred = std::min(len, 8u);
    memcpy(data, reply, o.transferred);
    return o;
}

// READ CAPACITY (16): 64-bit last LBA and block length; refused (invalid opcode) when the
// description says so.
Outcome Capacity16(const Disk &d, const uint8_t *cdb, uint8_t dataIn, uint8_t *data, uint32_t len)
{
    if (!d.readCapacity16 || (cdb[1] & 0x1F) != 0x10)
        return Check(kIllegalRequest, kAscInvalidOpcode);
    if (dataIn != 1)
        return Check(kIllegalRequest, kAscInvalidField);
    uint8_t reply[32] = {};
    uint64_t last = d.sectors ? d.sectors - 1 : 0;
    PutBe32(reply, (uint32_t)(last >> 32));
    PutBe32(reply + 4, (uint32_t)last);
    PutBe32(reply + 8, d.sectorSize);
    uint32_t alloc = (uint32_t)cdb[10] << 24 | (uint32_t)cdb[11] << 16 | (uint32_t)cdb[12] << 8 | cdb[13];
    Outcome o;
    o.transferred = std::min({alloc, len, 32u});
    memcpy(data, reply, o.transferred);
    return o;
}

// The bay disk that a bay code names.
Disk *BayOfCode(uint8_t code)
{
    for (Disk &d : P().bays)
        if (d.configured && d.bayCode == code)
            return &d;
    return nullptr;
}

// Whether [lba, lba+count) of a disk touches a volume that no handle holds locked.
bool TouchesUnlockedVolume(const Disk &d, uint64_t lba, uint64_t count)
{
    uint64_t start = lba * d.sectorSize, end = (lba + count) * d.sectorSize;
    for (const Volume &v : d.volumes)
        if (start < v.offset + v.length && v.offset < end && !v.lockOwner)
            return true;
    return false;
}

// Start copy (0x62): copies between the images through a buffer of at most 8 MiB after the
// checks; every refusal is a CHECK CONDITION and copies nothing.
Outcome StartCopy(const uint8_t *cdb, SimCommand &entry)
{
    Dock &k = P().dock;
    if (cdb[3] != 0x3C)
        return Check(kIllegalRequest, kAscInvalidField);
    if (!k.sourceSet || !k.targetSet)
        return Check(kIllegalRequest, kAscSequence);
    Disk *src = BayDisk(k.sourceBay), *dst = BayDisk(k.targetBay);
    if (!src || !dst || !DiskReachable(*src) || !DiskReachable(*dst))
        return Check(kNotReady, kAscNoMedium);
    uint64_t count = Le48(cdb + 4);
    if (count == 0 || count > k.maxCopySectors)
        return Check(kIllegalRequest, kAscInvalidField);
    if (src->sectorSize != dst->sectorSize)
        return Check(kIllegalRequest, kAscInvalidField);
    if (k.sourceLba + count > src->sectors || k.targetLba + count > dst->sectors)
        return Check(kIllegalRequest, kAscLbaRange);
    if (k.strict && TouchesUnlockedVolume(*dst, k.targetLba, count))
        return Check(kDataProtect, kAscWriteProtected);
    SimFaults &f = P().faults;
    if (f.failStartCopyAt > 0 && --f.failStartCopyAt == 0)
        return Check(kHardwareError, 0x44);
    uint32_t ss = src->sectorSize;
    uint64_t total = count * ss;
    std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(total, kCopyBuffer));
    for (uint64_t done = 0; done < total;) {
        uint32_t piece = (uint32_t)std::min<uint64_t>(total - done, buffer.size());
        if (ImageRead(*src, k.sourceLba * ss + done, buffer.data(), piece) != 0 ||
            ImageWrite(*dst, k.targetLba * ss + done, buffer.data(), piece) != 0)
            return Check(kHardwareError, 0x44);
        done += piece;
    }
    if (k.copyDelayMs)
        Sleep(k.copyDelayMs);
    entry.copied = true;
    entry.sourceBay = k.sourceBay;
    entry.targetBay = k.targetBay;
    entry.sourceLba = k.sourceLba;
    entry.targetLba = k.targetLba;
    entry.count = count;
    return Outcome();
}

// Bay status (0x67): the 4-byte reply of the bay in its configured form.
Outcome BayStatus(const Disk &d, const uint8_t *cdb, uint8_t dataIn, uint8_t *data, uint32_t len)
{
    if (cdb[3] != 0x01 || dataIn != 1)
        return Check(kIllegalRequest, kAscInvalidField);
    std::vector<uint8_t> reply;
    if (!d.statusReply.empty())
        reply = d.statusReply;
    else if (d.shortStatus)
        reply = {d.bayCode, d.bayIndex, 0, 0};
    else
        reply = {0x4A, 0x4D, d.bayCode, d.bayIndex};
    Outcome o;
    o.transferred = std::min<uint32_t>(len, (uint32_t)reply.size());
    memcpy(data, reply.data(), o.transferred);
    return o;
}

// The dock's FE 04 commands; other blocks on the FE opcode are invalid.
Outcome Vendor(Disk &d, const uint8_t *cdb, uint8_t cdbLength, uint8_t dataIn, uint8_t *data, uint32_t len,
               SimCommand &entry)
{
    if (d.bay == 0 || cdbLength != 12 || cdb[1] != 0x04)
        return Check(kIllegalRequest, kAscInvalidOpcode);
    Dock &k = P().dock;
    switch (cdb[2]) {
    case 0x60:
    case 0x61: {
        Disk *bay = BayOfCode(cdb[3]);
        if (!bay)
            return Check(kIllegalRequest, kAscInvalidField);
        if (!DiskReachable(*bay))
            return Check(kNotReady, kAscNoMedium);
        uint64_t lba = Le48(cdb + 4);
        if (cdb[2] == 0x60)
            k.sourceSet = true, k.sourceBay = bay->bay, k.sourceLba = lba;
        else
            k.targetSet = true, k.targetBay = bay->bay, k.targetLba = lba;
        return Outcome();
    }
    case 0x62: return StartCopy(cdb, entry);
    case 0x64: k.mode = cdb[3]; return Outcome();
    case 0x67: return BayStatus(d, cdb, dataIn, data, len);
    default: return Check(kIllegalRequest, kAscInvalidField);
    }
}

// Runs one command block on a disk.
Outcome Execute(Disk &d, const uint8_t *cdb, uint8_t cdbLength, uint8_t dataIn, uint8_t *data, uint32_t len,
                SimCommand &entry)
{
    switch (cdb[0]) {
    case 0x00: return Outcome();  // TEST UNIT READY
    case 0x12: return Inquiry(d, cdb, dataIn, data, len);
    case 0x25: return Capacity10(d, dataIn, data, len);
    case 0x9E: return Capacity16(d, cdb, dataIn, data, len);
    case 0xFE: return Vendor(d, cdb, cdbLength, dataIn, data, len, entry);
    default: return Check(kIllegalRequest, kAscInvalidOpcode);
    }
}

}  // namespace

DWORD ScsiPassThrough(Handle &h, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned)
{
    *returned = 0;
    if (h.kind != Handle::KindDisk)
        return ERROR_INVALID_FUNCTION;
    if (!in || !out || inSize < kSptLength || outSize < kSptLength)
        return ERROR_INVALID_PARAMETER;
    const uint8_t *req = (const uint8_t *)in;
    if (Get16(req, 0) != kSptLength)
        return ERROR_INVALID_PARAMETER;
    uint8_t cdbLength = req[6], senseLength = req[7], dataIn = req[8];
    uint32_t length = Get32(req, 12), timeout = Get32(req, 16), dataOffset = Get32(req, 20),
             senseOffset = Get32(req, 24);
    if (cdbLength < 1 || cdbLength > 16 || dataIn > 2)
        return ERROR_INVALID_PARAMETER;
    if (timeout == 0 || timeout > kMaxTimeout || length > kMaxTransfer)
        return ERROR_INVALID_PARAMETER;
    DWORD dataLimit = dataIn == 1 ? outSize : inSize;
    if (length && (dataOffset < kSptLength || (uint64_t)dataOffset + length > dataLimit))
        return ERROR_INVALID_PARAMETER;
    if (senseLength && (senseOffset < kSptLength || (uint64_t)senseOffset + senseLength > outSize))
        return ERROR_INVALID_PARAMETER;
    if (h.disk->bay != 0 && P().faults.dockTimeout)
        return ERROR_SEM_TIMEOUT;

    SimCommand entry;
    entry.diskNumber = h.disk->diskNumber;
    memcpy(entry.cdb, req + 28, cdbLength);
    entry.cdbLength = cdbLength;
    entry.dataIn = dataIn;
    entry.requested = length;
    // The request is read whole before the answer is written (in and out may be one buffer).
    std::vector<uint8_t> request(req, req + inSize);
    std::vector<uint8_t> data(length);
    if (dataIn != 1 && length)
        memcpy(data.data(), request.data() + dataOffset, length);
    Outcome o = Execute(*h.disk, request.data() + 28, cdbLength, dataIn, data.data(), length, entry);
    if (o.status != 0)
        o.transferred = 0;

    uint8_t *rep = (uint8_t *)out;
    if (out != in)
        memcpy(rep, request.data(), kSptLength);
    rep[2] = o.status;
    Put32(rep, 12, dataIn == 1 ? o.transferred : (o.status ? 0 : length));
    DWORD end = kSptLength;
    if (o.status == 2 && senseLength) {
        uint8_t sense[18] = {};
        sense[0] = 0x70;
        sense[2] = o.key;
        sense[7] = 10;
        sense[12] = o.asc;
        sense[13] = o.ascq;
        DWORD n = std::min<DWORD>(senseLength, sizeof sense);
        memset(rep + senseOffset, 0, senseLength);
        memcpy(rep + senseOffset, sense, n);
        rep[7] = (uint8_t)n;
        end = std::max<DWORD>(end, senseOffset + n);
    } else {
        rep[7] = 0;
    }
    if (dataIn == 1 && o.transferred) {
        memcpy(rep + dataOffset, data.data(), o.transferred);
        end = std::max<DWORD>(end, dataOffset + o.transferred);
    }
    *returned = end;
    entry.transferred = o.status ? 0 : (dataIn == 1 ? o.transferred : length);
    entry.scsiStatus = o.status;
    entry.senseKey = o.key;
    entry.asc = o.asc;
    P().log.push_back(entry);
    return 0;
}

}  // namespace simdock
