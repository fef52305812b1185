// Storage and disk queries against scripted driver answers.
#include "disk/device/storageio.h"
#include "fakeioctl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

// Answers per control code, taken in order; a code without answers fails with 1.
struct Answers {
    // Lists shrink as calls consume them, so a test can refill one between two steps.
    std::map<DWORD, std::vector<IoctlAnswer>> byCode;
    FakeIoctl::Script Script()
    {
        // Captures this object and not a copy, so the Answers must outlive the fake. In return,
        // lists assigned after the fake is installed take effect.
        return [this](const IoctlCall &call, uint8_t *, DWORD) {
            // operator[] creates an empty list for an unknown code, which then takes the failure
            // path.
            auto &list = byCode[call.code];
            if (list.empty()) {
                IoctlAnswer fail;
                fail.ok = false;
                fail.error = ERROR_INVALID_FUNCTION;
                return fail;
            }
            // Copied out first, because erase destroys the element.
            IoctlAnswer a = list.front();
            list.erase(list.begin());
            return a;
        };
    }
};

// The partial output still reaches the caller, since the fake copies bytes whatever the result.
// ERROR_MORE_DATA needs this: the extent count comes with the failure.
IoctlAnswer Fail(DWORD error, std::vector<uint8_t> partial = {})
{
    IoctlAnswer a;
    a.ok = false;
    a.error = error;
    a.output = std::move(partial);
    return a;
}

IoctlAnswer Ok(std::vector<uint8_t> out)
{
    IoctlAnswer a;
    a.output = std::move(out);
    return a;
}

std::vector<uint8_t> DeviceNumber(uint32_t type, uint32_t number)
{
    // The remaining four bytes stay 0.
    std::vector<uint8_t> v(12, 0);
    PutU32(v, 0, type);
    PutU32(v, 4, number);
    return v;
}

// VOLUME_DISK_EXTENTS: count, padding, then 24-byte extents (disk number, offset, length).
std::vector<uint8_t> Extents(uint32_t count, std::vector<uint32_t> disks)
{
    // The count field is independent of the extents stored, so a reply can announce 3 and carry 1,
    // as a driver does when the buffer is too small.
    std::vector<uint8_t> v(8 + 24 * disks.size(), 0);
    PutU32(v, 0, count);
    for (size_t i = 0; i < disks.size(); ++i)
        PutU32(v, 8 + 24 * i, disks[i]);
    return v;
}

const HANDLE H = FakeIoctl::kHandle;

// A device number query that succeeds settles the result, even when the answer is -1 or not a
// disk; the extents are then not asked for. They are the fallback for a failed query, and the
// first extent gives the disk.
TEST(StorageQueries, DiskNumberOfAVolume)
{
    struct {
        const char *what;
        std::vector<IoctlAnswer> number, extents;
        int disk;
        // 0 shows that the fallback stayed unused, 2 that the extents were asked for again with a
        // larger buffer.
        size_t extentCalls;
    } cases[] = {
        {"disk device number", {Ok(DeviceNumber(7, 3))}, {}, 3, 0},
        {"number -1", {Ok(DeviceNumber(7, 0xFFFFFFFF))}, {Ok(Extents(1, {4}))}, -1, 0},
        {"not a disk", {Ok(DeviceNumber(2, 1))}, {Ok(Extents(1, {4}))}, -1, 0},
        {"number fails: first extent", {}, {Ok(Extents(1, {5}))}, 5, 1},
        {"number fails: extents grow",
         {},
         {Fail(ERROR_MORE_DATA, Extents(2, {6})), Ok(Extents(2, {6, 7}))},
         6,
         2},
        {"number fails: no extent at all", {}, {Ok(Extents(0, {}))}, -1, 1},
        {"number fails: more data with no extent", {}, {Fail(ERROR_MORE_DATA, Extents(0, {}))}, -1, 1},
        {"both fail", {}, {Fail(ERROR_NOT_SUPPORTED)}, -1, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        answers.byCode[kIoctlStorageGetDeviceNumber] = c.number;
        answers.byCode[kIoctlVolumeGetDiskExtents] = c.extents;
        FakeIoctl fake(answers.Script());
        EXPECT_EQ(GetDiskNumberOfVolume(H), c.disk);
        size_t extentCalls = 0;
        for (auto &call : FakeIoctl::calls)
            extentCalls += call.code == kIoctlVolumeGetDiskExtents;
        EXPECT_EQ(extentCalls, c.extentCalls);
    }
    // The fakes of the loop are gone, so this call runs with the restored binding table.
    EXPECT_EQ(GetDiskNumberOfVolume(INVALID_HANDLE_VALUE), -1);
}

TEST(StorageQueries, VolumeDiskExtentsSizesAndErrors)
{
    Answers answers;
    answers.byCode[kIoctlVolumeGetDiskExtents] = {Fail(ERROR_MORE_DATA, Extents(3, {1})),
                                                  Ok(Extents(3, {1, 2, 3}))};
    FakeIoctl fake(answers.Script());
    // A value no step produces, so the 0 checked below must have been written by the call.
    DWORD error = 99;
    void *extents = GetVolumeDiskExtents(H, &error);
    ASSERT_NE(extents, nullptr);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(FakeIoctl::calls.size(), 2u);
    // Room for one extent: 8 + 24 bytes.
    EXPECT_EQ(FakeIoctl::calls[0].outputSize, 32u);
    // The retry takes the announced count times the first size: 3 * 32 = 96, more than the 8 + 3 *
    // 24 = 80 bytes needed.
    EXPECT_EQ(FakeIoctl::calls[1].outputSize, 3u * 32u);
    // The caller owns the returned block.
    free(extents);

    // The first two answers are used up; the installed script sees this new list.
    answers.byCode[kIoctlVolumeGetDiskExtents] = {Fail(ERROR_ACCESS_DENIED)};
    EXPECT_EQ(GetVolumeDiskExtents(H, &error), nullptr);
    EXPECT_EQ(error, 5u);
    // When the retry fails too, its error is the one reported: 31, not the ERROR_MORE_DATA of the
    // first attempt.
    answers.byCode[kIoctlVolumeGetDiskExtents] = {Fail(ERROR_MORE_DATA, Extents(2, {1})),
                                                  Fail(ERROR_GEN_FAILURE)};
    EXPECT_EQ(GetVolumeDiskExtents(H, &error), nullptr);
    EXPECT_EQ(error, 31u);
    EXPECT_EQ(GetVolumeDiskExtents(INVALID_HANDLE_VALUE, &error), nullptr);
    EXPECT_EQ(error, 2u);
}

// A descriptor of `size` bytes with its Size field, RemovableMedia and BusType when they fit.
std::vector<uint8_t> Descriptor(uint32_t sizeField, size_t bytes, uint8_t removable, uint32_t bus)
{
    // Built with at least 32 bytes so that the write at offset 28 fits, then cut to the wanted
    // size. With 12 bytes the removable flag at 10 survives and the bus type is lost; with 2 bytes
    // both are.
    std::vector<uint8_t> v(bytes > 32 ? bytes : 32, 0);
    // Independent of the bytes returned, so a reply can announce more than it holds.
    PutU32(v, 4, sizeField);
    v[10] = removable;
    PutU32(v, 28, bus);
    v.resize(bytes);
    return v;
}

// A second query follows in the rows where the size field exceeds the bytes returned. It asks for
// that size but not less than 40: 300 leads to 300, and 20 with 8 bytes returned leads to 40. With
// 2 bytes the size field itself is missing, and no second query is made.
TEST(StorageQueries, DeviceDescriptor)
{
    struct {
        const char *what;
        std::vector<IoctlAnswer> answers;
        bool found;
        uint8_t removable;
        int bus;
        std::vector<DWORD> asked;  // output sizes of the queries
    } cases[] = {
        {"whole in the first answer", {Ok(Descriptor(40, 40, 1, 7))}, true, 1, 7, {40}},
        {"larger: asked again with its size",
         {Ok(Descriptor(300, 40, 0, 7)), Ok(Descriptor(300, 300, 1, 7))},
         true,
         1,
         7,
         {40, 300}},
        {"second answer fails",
         {Ok(Descriptor(300, 40, 0, 7)), Fail(ERROR_GEN_FAILURE)},
         false,
         0,
         0,
         {40, 300}},
        {"short descriptor: unreturned fields read 0", {Ok(Descriptor(12, 12, 1, 7))}, true, 1, 0, {40}},
        {"short size asks for at least 40 bytes",
         {Ok(Descriptor(20, 8, 0, 0)), Ok(Descriptor(20, 20, 1, 7))},
         true,
         1,
         0,
         {40, 40}},
        {"fewer bytes than the size field", {Ok(Descriptor(0, 2, 0, 0))}, true, 0, 0, {40}},
        {"query fails", {Fail(ERROR_NOT_SUPPORTED)}, false, 0, 0, {40}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        answers.byCode[kIoctlStorageQueryProperty] = c.answers;
        FakeIoctl fake(answers.Script());
        void *d = GetDeviceDescriptor(H);
        EXPECT_EQ(d != nullptr, c.found);
        // In the failing rows d is null, so both accessors must accept null and give 0.
        EXPECT_EQ(DescriptorRemovable(d), c.removable);
        EXPECT_EQ(DescriptorBusType(d), c.bus);
        std::vector<DWORD> asked;
        for (auto &call : FakeIoctl::calls) {
            asked.push_back(call.outputSize);
            EXPECT_EQ(call.input, std::vector<uint8_t>(12, 0)) << "device property, standard query";
        }
        EXPECT_EQ(asked, c.asked);
        // Has no effect on null, so the failing rows need no check.
        free(d);
    }
}

TEST(StorageQueries, PartitionExtentFallsBackToTheLegacyQuery)
{
    std::vector<uint8_t> ex(144, 0), legacy(32, 0);
    // The extended reply holds start and length at 8 and 16, the legacy one at 0 and 8. Both
    // lengths have a zero low half, so reading just 32 bits would give 0.
    PutU64(ex, 8, 1048576);
    PutU64(ex, 16, 5ull << 32);
    PutU64(legacy, 0, 32256);
    PutU64(legacy, 8, 1ull << 33);
    struct {
        const char *what;
        std::vector<IoctlAnswer> ex, legacy;
        // If both queries fail, the error of the legacy one is returned: 1 here, not the 50 of the
        // first.
        DWORD result;
        uint64_t start, length;
    } cases[] = {
        {"extended", {Ok(ex)}, {Ok(legacy)}, 0, 1048576, 5ull << 32},
        {"legacy", {Fail(ERROR_NOT_SUPPORTED)}, {Ok(legacy)}, 0, 32256, 1ull << 33},
        {"both fail: outputs kept", {Fail(ERROR_NOT_SUPPORTED)}, {Fail(ERROR_INVALID_FUNCTION)}, 1, 7, 9},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        answers.byCode[kIoctlDiskGetPartitionInfoEx] = c.ex;
        answers.byCode[kIoctlDiskGetPartitionInfo] = c.legacy;
        FakeIoctl fake(answers.Script());
        // Recognisable values that must survive when both queries fail.
        uint64_t start = 7, length = 9;
        EXPECT_EQ(GetPartitionExtent(H, &start, &length), c.result);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(length, c.length);
    }
}

TEST(StorageQueries, SmallQueries)
{
    // The address reply starts with its own length, 8, in four bytes; the numbers 2, 3 and 4
    // checked below are its last three bytes.
    std::vector<uint8_t> geometry(24, 0), address = {8, 0, 0, 0, 1, 2, 3, 4}, length(8, 0);
    PutU32(geometry, 20, 4096);
    PutU64(length, 0, 3ull << 40);
    Answers answers;
    // Each list holds one answer for the good call and one for the next, so the order of the calls
    // below matters.
    answers.byCode[kIoctlDiskGetDriveGeometry] = {Ok(geometry), Fail(ERROR_NOT_READY)};
    answers.byCode[kIoctlScsiGetAddress] = {Ok(address), Fail(ERROR_NOT_SUPPORTED)};
    answers.byCode[kIoctlDiskGetLengthInfo] = {Ok(length), Fail(ERROR_NOT_SUPPORTED)};
    // The second answer succeeds but has another device type, so the -1 expected for it comes from
    // the type check and not from a failed query.
    answers.byCode[kIoctlStorageGetDeviceNumber] = {Ok(DeviceNumber(7, 2)), Ok(DeviceNumber(0x24, 2))};
    FakeIoctl fake(answers.Script());

    EXPECT_EQ(GetBytesPerSector(H), 4096u);
    // A failed query gives 0 and no error code, so callers must check for 0 before dividing by the
    // sector size.
    EXPECT_EQ(GetBytesPerSector(H), 0u);
    ScsiAddress a = {};
    EXPECT_TRUE(GetScsiAddress(H, &a));
    EXPECT_EQ(a.PathId, 2);
    EXPECT_EQ(a.TargetId, 3);
    EXPECT_EQ(a.Lun, 4);
    EXPECT_FALSE(GetScsiAddress(H, &a));
    EXPECT_FALSE(GetScsiAddress(INVALID_HANDLE_VALUE, &a));
    uint64_t size = 1;
    EXPECT_EQ(GetLengthInfo(H, &size), 0u);
    EXPECT_EQ(size, 3ull << 40);
    size = 1;
    EXPECT_EQ(GetLengthInfo(H, &size), 50u);
    EXPECT_EQ(size, 1u) << "written only on success";
    EXPECT_EQ(GetLengthInfo(INVALID_HANDLE_VALUE, &size), 2u);
    EXPECT_EQ(GetDiskNumberOfHandle(H), 2);
    EXPECT_EQ(GetDiskNumberOfHandle(H), -1) << "a device type other than disk";
    EXPECT_EQ(GetDiskNumberOfHandle(INVALID_HANDLE_VALUE), -1);
}

// Globals, because the binding holds a plain function pointer, which cannot carry test state. They
// describe the latest open.
int opens;
std::string lastName;
DWORD lastAccess, lastShare;

// Refuses read/write opens with access denied and grants read-only ones.
HANDLE WINAPI ReadOnlyOpen(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                           HANDLE)
{
    ++opens;
    lastName = name;
    lastAccess = access;
    lastShare = share;
    // Set on granted opens as well, so the handle and not the last error must decide whether an
    // open succeeded.
    SetLastError(ERROR_ACCESS_DENIED);
    return access & GENERIC_WRITE ? INVALID_HANDLE_VALUE : FakeIoctl::kHandle;
}

TEST(StorageQueries, OpeningChecksTheNameBeforeTheSystem)
{
    // Restored by hand at the end. The checks between are EXPECT, which go on after a failure, so
    // the restore is still reached.
    DeviceBindingTable saved = DeviceBinding;
    opens = 0;
    DeviceBinding.CreateFileA = ReadOnlyOpen;
    std::string longest(kMaxDeviceNameLength, 'A');
    EXPECT_EQ(OpenDeviceRaw(nullptr, false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDeviceByName(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDeviceRaw((longest + "A").c_str(), true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(OpenDeviceRaw(longest.c_str(), true), FakeIoctl::kHandle);
    EXPECT_EQ(lastName, "\\\\.\\" + longest);
    // Read/write refused: the read-only fallback.
    EXPECT_EQ(OpenDeviceByName("USBSTOR#X"), FakeIoctl::kHandle);
    // One open for the longest name and two for this device: the refused read/write attempt and
    // the read-only one after it.
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(lastName, "\\\\.\\USBSTOR#X");
    // These are the values of the second attempt, which replaced those of the first.
    EXPECT_EQ(lastAccess, static_cast<DWORD>(GENERIC_READ));
    EXPECT_EQ(lastShare, static_cast<DWORD>(FILE_SHARE_READ));
    EXPECT_EQ(OpenVolumeByLetter('E'), FakeIoctl::kHandle);
    EXPECT_EQ(lastName, "\\\\.\\E:");
    DeviceBinding = saved;
}

}  // namespace
