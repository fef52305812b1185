// SCSI pass-through: request checks, standard commands, the dock's vendor commands and the
// bay-to-bay copy with its refusals and the command log.
#include "sim/tests/simfixture.h"

namespace {

// A request in the 44-byte 32-bit layout, sense at 48 (24 bytes), data at 80.
struct Request {
    // Header, sense and data share one buffer that is sent and received in place. The offsets the
    // header carries count from its start: sense fills 48 to 71, data begins at 80.
    std::vector<uint8_t> buf;
    Request() : Request({0}, 0, 0) {}
    // The block is copied to byte 28, so 16 bytes at most fit before the header ends at 44; a
    // longer one would run on towards the sense area. Its length goes to byte 6.
    explicit Request(std::initializer_list<uint8_t> cdb, uint32_t dataLength = 0, uint8_t dataIn = 1)
        : buf(80 + dataLength, 0)
    {
        uint16_t length = 44;
        memcpy(&buf[0], &length, 2);
        buf[6] = (uint8_t)cdb.size();
        buf[7] = 24;
        buf[8] = dataIn;
        Set32(12, dataLength);
        Set32(16, 10);
        Set32(20, 80);
        Set32(24, 48);
        size_t i = 0;
        for (uint8_t b : cdb)
            buf[28 + i++] = b;
    }
    void Set32(size_t at, uint32_t v) { memcpy(&buf[at], &v, 4); }
    uint32_t Get32(size_t at) const
    {
        uint32_t v;
        memcpy(&v, &buf[at], 4);
        return v;
    }
    // Means something only after Send returned 0; before that it is the zero from the constructor.
    uint8_t Status() const { return buf[2]; }
    uint8_t SenseKey() const { return buf[48 + 2] & 0x0F; }
    uint8_t Asc() const { return buf[48 + 12]; }
    // The field at 12 goes out as the size of the data area and comes back as the number of bytes
    // moved, so after Send the requested size is gone.
    uint32_t Transferred() const { return Get32(12); }
    const uint8_t *Data() const { return &buf[80]; }
};

// A 12-byte vendor block with a 48-bit little-endian value.
std::vector<uint8_t> VendorCdb(uint8_t opcode, uint8_t param, uint64_t value)
{
    // Bytes 4 to 9 take the value lowest byte first, unlike the big-endian fields of the standard
    // commands: 3000 (0x0BB8) becomes B8 0B 00 00 00 00. Bits above 48 are dropped.
    std::vector<uint8_t> cdb(12, 0);
    cdb[0] = 0xFE;
    cdb[1] = 0x04;
    cdb[2] = opcode;
    cdb[3] = param;
    for (int i = 0; i < 6; ++i)
        cdb[4 + i] = (uint8_t)(value >> (8 * i));
    return cdb;
}

// Sends blocks through raw-disk handles: d1 is the first bay's disk, d2 the second's. A test calls
// Load first, then OpenBays, since the disks come from the description.
class Scsi : public SimDockTest {
protected:
    // Returns the error of the call, not of the command: a command the device refuses still gives
    // 0 here, with the reason in Status and the sense bytes.
    DWORD Send(HANDLE h, Request &r)
    {
        return Ioctl(h, 0x4D004, r.buf.data(), (DWORD)r.buf.size(), r.buf.data(), (DWORD)r.buf.size());
    }
    // Sends a vendor block without data; returns ScsiStatus (or 0xFF when the call fails).
    uint8_t Vendor(HANDLE h, uint8_t opcode, uint8_t param, uint64_t value, Request *out = nullptr)
    {
        // This request has no data area, so commands that reply with data, such as the bay status,
        // must build their own.
        Request r;
        std::vector<uint8_t> cdb = VendorCdb(opcode, param, value);
        r.buf[6] = 12;
        memcpy(&r.buf[28], cdb.data(), 12);
        // A failed call leaves *out as it was, so its sense bytes are worth reading only when the
        // result is not 0xFF.
        if (Send(h, r) != 0)
            return 0xFF;
        if (out)
            *out = r;
        return r.Status();
    }
    void OpenBays()
    {
        d1 = Open("\\\\.\\PhysicalDrive1");
        d2 = Open("\\\\.\\PhysicalDrive2");
        ASSERT_NE(d1, INVALID_HANDLE_VALUE);
        ASSERT_NE(d2, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // The handles are closed while the platform is still installed; the base class then
        // uninstalls it and deletes the images.
        if (d1 != INVALID_HANDLE_VALUE)
            DeviceBinding.CloseHandle(d1);
        if (d2 != INVALID_HANDLE_VALUE)
            DeviceBinding.CloseHandle(d2);
        SimDockTest::TearDown();
    }
    HANDLE d1 = INVALID_HANDLE_VALUE, d2 = INVALID_HANDLE_VALUE;
};

TEST_F(Scsi, InquiryCarriesTheDeviceCodeAndHonoursTheReplyLength)
{
    // The first bay keeps the default device code and length, the second overrides both, so one
    // description shows the two behaviours.
    Load("", "vendor=ACME\nproduct=Dock Bay\n", "device_code=QMHL\ninquiry_length=39\n");
    OpenBays();
    Request r({0x12, 0, 0, 0, 64, 0}, 64);
    ASSERT_EQ(Send(d1, r), 0u);
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.Transferred(), 44u);
    EXPECT_EQ(std::string((const char *)r.Data() + 8, 8), "ACME    ");
    EXPECT_EQ(std::string((const char *)r.Data() + 16, 16), "Dock Bay        ");
    EXPECT_EQ(std::string((const char *)r.Data() + 36, 4), "QMH2");
    Request r2({0x12, 0, 0, 0, 64, 0}, 64);
    ASSERT_EQ(Send(d2, r2), 0u);
    // 39 bytes end at offset 38, which cuts the four-character code at 36 to 39 after its third
    // character. Byte 39 keeps the zero it was built with.
    EXPECT_EQ(r2.Transferred(), 39u);
    EXPECT_EQ(std::string((const char *)r2.Data() + 36, 3), "QMH");
    EXPECT_EQ(r2.Data()[39], 0);
    // The allocation length of the block limits the reply too.
    Request r3({0x12, 0, 0, 0, 10, 0}, 64);
    ASSERT_EQ(Send(d1, r3), 0u);
    EXPECT_EQ(r3.Transferred(), 10u);
}

TEST_F(Scsi, ReadCapacityTenSixteenAndTheRefusal)
{
    Load("", "", "read_capacity16=0\n");
    OpenBays();
    // The reply is big-endian and gives the last sector's address, not the count: 16384 sectors
    // give 16383, or 0x3FFF.
    Request c10({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    ASSERT_EQ(Send(d1, c10), 0u);
    EXPECT_EQ(c10.Transferred(), 8u);
    const uint8_t *p = c10.Data();
    EXPECT_EQ((uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3], kSectors - 1);
    EXPECT_EQ((uint32_t)p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7], 512u);
    // Byte 1 selects the capacity command within opcode 0x9E, byte 13 is the low byte of the
    // allocation length. The reply has an 8-byte address, then the 4-byte sector size at 8 to 11.
    Request c16({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0}, 12);
    ASSERT_EQ(Send(d1, c16), 0u);
    EXPECT_EQ(c16.Status(), 0);
    EXPECT_EQ(c16.Transferred(), 12u);
    EXPECT_EQ(c16.Data()[7], (uint8_t)((kSectors - 1) & 0xFF));
    EXPECT_EQ(c16.Data()[6], (uint8_t)((kSectors - 1) >> 8));
    EXPECT_EQ(c16.Data()[10], 2);  // 512 = 0x200
    Request refused({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0}, 12);
    ASSERT_EQ(Send(d2, refused), 0u);
    // Status 2 is CHECK CONDITION; key 5 with code 0x20 says that the opcode is not supported.
    EXPECT_EQ(refused.Status(), 2);
    EXPECT_EQ(refused.buf[48], 0x70);  // fixed-format sense
    EXPECT_EQ(refused.SenseKey(), 5);
    EXPECT_EQ(refused.Asc(), 0x20);
    // TEST UNIT READY is six zero bytes; its good status shows that the refusal does not carry
    // over to the next command.
    Request tur({0, 0, 0, 0, 0, 0}, 0, 0);
    ASSERT_EQ(Send(d2, tur), 0u);
    EXPECT_EQ(tur.Status(), 0);
}

TEST_F(Scsi, RequestsAreCheckedAsTheSystemChecksThem)
{
    Load();
    OpenBays();
    struct Case {
        const char *what;
        void (*spoil)(Request &);
        DWORD inSize;  // 0: the whole buffer
        DWORD error;
    } cases[] = {
        {"Length", [](Request &r) { r.buf[0] = 40; }, 0, ERROR_INVALID_PARAMETER},
        {"CdbLength 0", [](Request &r) { r.buf[6] = 0; }, 0, ERROR_INVALID_PARAMETER},
        {"CdbLength 17", [](Request &r) { r.buf[6] = 17; }, 0, ERROR_INVALID_PARAMETER},
        {"DataIn 3", [](Request &r) { r.buf[8] = 3; }, 0, ERROR_INVALID_PARAMETER},
        {"data past buffer", [](Request &r) { r.Set32(12, 65); }, 0, ERROR_INVALID_PARAMETER},
        {"data inside header", [](Request &r) { r.Set32(20, 8); }, 0, ERROR_INVALID_PARAMETER},
        {"sense past buffer", [](Request &r) { r.Set32(24, 140); }, 0, ERROR_INVALID_PARAMETER},
        {"timeout 0", [](Request &r) { r.Set32(16, 0); }, 0, ERROR_INVALID_PARAMETER},
        {"short input", [](Request &) {}, 40, ERROR_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        // A new valid request for each case, so only one thing is wrong at a time. The buffer has
        // 80 + 64 = 144 bytes: 65 data bytes would end at 145, and 24 sense bytes from 140 at 164.
        Request r({0x12, 0, 0, 0, 64, 0}, 64);
        c.spoil(r);
        DWORD in = c.inSize ? c.inSize : (DWORD)r.buf.size();
        EXPECT_EQ(Ioctl(d1, 0x4D004, r.buf.data(), in, r.buf.data(), (DWORD)r.buf.size()), c.error) << c.what;
    }
    // The checks come before the command runs, so none of these requests may show up in the log.
    EXPECT_TRUE(SimCommandLog().empty());
    // Volume handles and read-only handles carry no pass-through.
    Request r({0x12, 0, 0, 0, 64, 0}, 64);
    HANDLE v = Open("\\\\.\\E:");
    EXPECT_EQ(Ioctl(v, 0x4D004, r.buf.data(), (DWORD)r.buf.size(), r.buf.data(), (DWORD)r.buf.size()),
              (DWORD)ERROR_INVALID_FUNCTION);
    Close(v);
    HANDLE ro = Open("\\\\.\\PhysicalDrive1", false, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_EQ(Ioctl(ro, 0x4D004, r.buf.data(), (DWORD)r.buf.size(), r.buf.data(), (DWORD)r.buf.size()),
              (DWORD)ERROR_ACCESS_DENIED);
    Close(ro);
}

TEST_F(Scsi, BayStatusInBothFormatsAndAsOverridden)
{
    struct Case {
        const char *bay2;
        uint8_t reply[4];
    } cases[] = {
        {"", {0x4A, 0x4D, 1, 1}},
        {"status_format=short\nbay_code=3\n", {3, 1, 0, 0}},
        {"status_reply=4A580000\n", {0x4A, 0x58, 0, 0}},
    };
    for (const Case &c : cases) {
        Load("", "", c.bay2);
        OpenBays();
        // Room for the 4 reply bytes; the one-byte block is a placeholder that the vendor block
        // and its length of 12 replace.
        Request r({0}, 4, 1);
        std::vector<uint8_t> cdb = VendorCdb(0x67, 0x01, 0x04);
        r.buf[6] = 12;
        memcpy(&r.buf[28], cdb.data(), 12);
        ASSERT_EQ(Send(d2, r), 0u);
        EXPECT_EQ(r.Status(), 0);
        EXPECT_EQ(r.Transferred(), 4u);
        EXPECT_EQ(memcmp(r.Data(), c.reply, 4), 0) << c.bay2;
        Request first({0}, 4, 1);
        first.buf[6] = 12;
        memcpy(&first.buf[28], cdb.data(), 12);
        ASSERT_EQ(Send(d1, first), 0u);
        EXPECT_EQ(first.Data()[2], 0);  // bay code 0
        EXPECT_EQ(first.Data()[3], 0);  // bay index 0
        DeviceBinding.CloseHandle(d1);
        DeviceBinding.CloseHandle(d2);
        // Marked as closed, so that TearDown does not close them a second time after the last
        // round.
        d1 = d2 = INVALID_HANDLE_VALUE;
    }
}

TEST_F(Scsi, StartCopyMovesSectorsBetweenTheImagesAndIsLogged)
{
    Load();
    std::vector<uint8_t> pattern(64 * 512);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (uint8_t)(i * 7 + 3);
    WriteImageBytes(image1, 3000 * 512, pattern.data(), (uint32_t)pattern.size());
    OpenBays();
    // Cleared after the opening, so the log holds just the four commands below, oldest first.
    SimClearCommandLog();
    EXPECT_EQ(Vendor(d1, 0x64, 2, 0), 0);
    // A copy takes three commands, and the dock keeps the state between them: 0x60 sets the source
    // and 0x61 the target, each with a bay code and a first sector; 0x62 starts it with the sector
    // count.
    EXPECT_EQ(Vendor(d1, 0x60, 0, 3000), 0);
    EXPECT_EQ(Vendor(d1, 0x61, 1, 5000), 0);
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 64), 0);
    EXPECT_EQ(ReadImageBytes(image2, 5000 * 512, (uint32_t)pattern.size()), pattern);
    const auto &log = SimCommandLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].cdb[2], 0x64);
    EXPECT_EQ(log[3].diskNumber, 1);
    EXPECT_TRUE(log[3].copied);
    // The log counts bays from 1, while the commands name them by code: code 0 is bay 1, code 1 is
    // bay 2.
    EXPECT_EQ(log[3].sourceBay, 1);
    EXPECT_EQ(log[3].targetBay, 2);
    EXPECT_EQ(log[3].sourceLba, 3000u);
    EXPECT_EQ(log[3].targetLba, 5000u);
    EXPECT_EQ(log[3].count, 64u);
    // Back the other way, commands sent to the first bay's disk with the partner's code.
    std::vector<uint8_t> zero(512, 0);
    // Sector 100 of the second image was never written, so the copy must turn the first pattern
    // sector at 3000 into zeros.
    EXPECT_EQ(Vendor(d1, 0x60, 1, 100), 0);
    EXPECT_EQ(Vendor(d1, 0x61, 0, 3000), 0);
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 1), 0);
    EXPECT_EQ(ReadImageBytes(image1, 3000 * 512, 512), zero);
}

TEST_F(Scsi, CopiesLargerThanTheBridgeBufferArriveWhole)
{
    // Replaces the fixture's 8 MiB images with 32 MiB ones, before Load describes them; the copy
    // would not fit otherwise.
    WriteTestImage(image1, 512, 65536, {{2048, 60000, 0x07}});
    WriteTestImage(image2, 512, 65536, {{2048, 60000, 0x07}});
    Load();
    const uint32_t count = 20000;  // about 10 MiB: more than one 8 MiB pass
    std::vector<uint8_t> pattern(count * 512);
    for (size_t i = 0; i < pattern.size(); i += 4) {
        // Multiplying by an odd number modulo 2^32 gives each word a different value, so a
        // repeated, swapped or shifted pass cannot go unnoticed.
        uint32_t v = (uint32_t)(i * 2654435761u);
        memcpy(&pattern[i], &v, 4);
    }
    WriteImageBytes(image1, 4096ull * 512, pattern.data(), (uint32_t)pattern.size());
    OpenBays();
    ASSERT_EQ(Vendor(d1, 0x60, 0, 4096), 0);
    ASSERT_EQ(Vendor(d1, 0x61, 1, 30000), 0);
    ASSERT_EQ(Vendor(d1, 0x62, 0x3C, count), 0);
    // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of vector content.
    EXPECT_TRUE(ReadImageBytes(image2, 30000ull * 512, (uint32_t)pattern.size()) == pattern);
    // The sectors just before and just after the target, 29999 and 50000, must still be zero.
    EXPECT_EQ(ReadImageBytes(image2, 29999ull * 512, 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(ReadImageBytes(image2, (30000ull + count) * 512, 512), std::vector<uint8_t>(512, 0));
}

// The slowed dock: each copy that copied takes at least the delay; a refused one takes none.
TEST_F(Scsi, SlowedDockDelaysEachCopy)
{
    Load("copy_delay_ms=300\n");
    OpenBays();
    ASSERT_EQ(Vendor(d1, 0x60, 0, 3000), 0);
    ASSERT_EQ(Vendor(d1, 0x61, 1, 5000), 0);
    DWORD start = GetTickCount();
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 8), 0);
    // The bound is below 300 because GetTickCount advances in steps of some 10 to 16 ms and can
    // make the wait look shorter.
    EXPECT_GE(GetTickCount() - start, 280u);
    start = GetTickCount();
    EXPECT_NE(Vendor(d1, 0x62, 0x3C, 0), 0);  // no sectors: refused at once
    EXPECT_LT(GetTickCount() - start, 280u);
}

TEST_F(Scsi, StartCopyRefusals)
{
    Load("max_copy_sectors=1000\nstrict=1\n");
    OpenBays();
    // Before any set source / set target.
    Request r;
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 1, &r), 2);
    EXPECT_EQ(r.SenseKey(), 5);
    HANDLE lock = Open("\\\\.\\F:");
    // Locks the target volume, without which strict mode would refuse the first case too. The
    // handle stays open for the whole table.
    ASSERT_EQ(Ioctl(lock, 0x90018, nullptr, 0, nullptr, 0), 0u);
    struct Case {
        uint64_t source, target;
        uint8_t param;
        uint64_t count;
        uint8_t status;
    } cases[] = {
        {2048, 4096, 0x3C, 16, 0},           // inside the locked volume F:
        {2048, 4096, 0x3D, 16, 2},           // byte 3 must be 0x3C
        {2048, 4096, 0x3C, 0, 2},            // no sectors
        {2048, 4096, 0x3C, 1001, 2},         // above the maximum
        {kSectors - 8, 4096, 0x3C, 16, 2},   // source past the end
        {2048, kSectors - 8, 0x3C, 16, 2},   // target past the end
        {2048, kSectors - 16, 0x3C, 16, 0},  // ends exactly at the end
    };
    // Both ends are set again for each case. Ranges are checked against 16384 sectors: 16376 + 16
    // = 16392 is past the end, 16368 + 16 = 16384 just fits.
    for (const Case &c : cases) {
        ASSERT_EQ(Vendor(d1, 0x60, 0, c.source), 0);
        ASSERT_EQ(Vendor(d1, 0x61, 1, c.target), 0);
        EXPECT_EQ(Vendor(d1, 0x62, c.param, c.count), c.status)
            << c.source << " " << c.target << " " << c.count;
    }
    // Unknown bay code.
    EXPECT_EQ(Vendor(d1, 0x61, 9, 0), 2);
    // Strict mode: target sectors in a volume that nobody locked.
    Close(lock);
    ASSERT_EQ(Vendor(d1, 0x60, 0, 2048), 0);
    ASSERT_EQ(Vendor(d1, 0x61, 1, 4096), 0);
    Request strict;
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 16, &strict), 2);
    // Key 7 is DATA PROTECT, which tells this refusal from the key 5 of a copy without source and
    // target.
    EXPECT_EQ(strict.SenseKey(), 7);
    // Outside any volume the copy goes ahead.
    ASSERT_EQ(Vendor(d1, 0x61, 1, 100), 0);
    // Only the target was set anew: the source from before the refused copy still holds. Sectors
    // 100 to 115 lie before the volume's start at 2048.
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 16), 0);
}

TEST_F(Scsi, SectorSizesMustMatch)
{
    // 2048 sectors of 4096 bytes make the same 8 MiB as the other image, so only the sector size
    // differs. It must agree with sector_size below.
    WriteTestImage(image2, 4096, 2048, {{256, 1024, 0x07}});
    Load("", "", "sector_size=4096\n");
    OpenBays();
    ASSERT_EQ(Vendor(d1, 0x60, 0, 10), 0);
    ASSERT_EQ(Vendor(d1, 0x61, 1, 10), 0);
    // Setting source and target succeeds; the mismatch is found only when the copy starts.
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 1), 2);
}

TEST_F(Scsi, InjectedCopyFailureAndTimeout)
{
    Load();
    OpenBays();
    // Counts start-copy commands, not all commands: the second one fails and the third works
    // again.
    SimFaultSwitches().failStartCopyAt = 2;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(Vendor(d1, 0x60, 0, 10), 0);
        ASSERT_EQ(Vendor(d1, 0x61, 1, 10), 0);
        EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 1), i == 2 ? 2 : 0) << i;
    }
    SimFaultSwitches().dockTimeout = true;
    Request r({0x12, 0, 0, 0, 64, 0}, 64);
    // Here the call itself fails, so there is no SCSI status or sense to read.
    EXPECT_EQ(Send(d1, r), (DWORD)ERROR_SEM_TIMEOUT);
    // Removing the target bay's disk makes the copy fail as not ready.
    SimFaultSwitches().dockTimeout = false;
    ASSERT_EQ(Vendor(d1, 0x60, 0, 10), 0);
    ASSERT_EQ(Vendor(d1, 0x61, 1, 10), 0);
    // Removed after the target was accepted, so it is the start of the copy that has to notice the
    // missing disk.
    ASSERT_TRUE(SimRemoveDisk(2));
    Request nr;
    EXPECT_EQ(Vendor(d1, 0x62, 0x3C, 1, &nr), 2);
    EXPECT_EQ(nr.SenseKey(), 2);
}

}  // namespace
