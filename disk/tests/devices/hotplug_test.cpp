// Registry, hot-plug states and device-change records, on lists filled by the test itself.
#include "../simbays.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only CountedDevice destructions land here. Drives and plain clDevice objects vanish uncounted,
// so expected totals cover the disks alone. SetUp zeroes it, which also drops what the TearDown
// before it added.
int destroyedDevices = 0;

// A device that counts its destruction.
class CountedDevice : public clDevice {
public:
    explicit CountedDevice(uint16_t kind) : clDevice(kind) {}
    ~CountedDevice() override { ++destroyedDevices; }
};

// A list whose rescans are counted and which enumerates nothing by itself.
class FakeList : public clDeviceList {
public:
    explicit FakeList(uint16_t kind) : clDeviceList(kind) {}
    bool RescanList() override
    {
        // Nothing is added or removed here, so the devices a test placed by hand outlive a rescan
        // and only the counter shows that it ran.
        ++rescans;
        return true;
    }
    bool StopList() override
    {
        ++stops;
        return true;
    }
    int rescans = 0;
    int stops = 0;
};

// Raw pointers in the order of the visits. After a callback that deletes devices some of them
// dangle, so such a test may look at the size but not follow the entries.
std::vector<clDevice *> seen;
void Record(clDevice *d) { seen.push_back(d); }

std::vector<uint8_t> Header(uint32_t size, uint32_t type)
{
    // At least 12 bytes are allocated so that both header writes fit, while the stored size stays
    // the one asked for. The rest is zero, which later serves as reserved fields, padding and name
    // terminator.
    std::vector<uint8_t> r(size < 12 ? 12 : size, 0);
    memcpy(&r[0], &size, 4);
    memcpy(&r[4], &type, 4);
    return r;
}

std::vector<uint8_t> DevnodeRecord(uint32_t devnode)
{
    // 12 header bytes and the four-byte devnode at offset 12 make 16.
    auto r = Header(16, DBT_DEVTYP_DEVNODE);
    memcpy(&r[12], &devnode, 4);
    return r;
}

std::vector<uint8_t> VolumeRecord(uint32_t mask, uint16_t flags)
{
    auto r = Header(20, DBT_DEVTYP_VOLUME);  // 18 bytes used, padded as the system sends it
    memcpy(&r[12], &mask, 4);
    memcpy(&r[16], &flags, 2);
    return r;
}

// An interface record whose dbch_size is `size` (0: exactly the name with its terminator);
// the bytes after the size stay in memory so that a read past it would see them.
std::vector<uint8_t> InterfaceRecordA(const std::string &name, uint32_t size = 0)
{
    // The name starts at offset 28, after the 12-byte header and a 16-byte class GUID that stays
    // zero. The added 1 is the terminator.
    uint32_t full = 28 + static_cast<uint32_t>(name.size()) + 1;
    auto r = Header(full, DBT_DEVTYP_DEVICEINTERFACE);
    memcpy(&r[28], name.c_str(), name.size() + 1);
    // Only the stored size changes; the buffer keeps its full length. A handler that trusts the
    // terminator instead of the size would therefore find the whole name and fail the test.
    uint32_t told = size ? size : full;
    memcpy(&r[0], &told, 4);
    return r;
}

std::vector<uint8_t> InterfaceRecordW(const std::wstring &name)
{
    uint32_t full = 28 + static_cast<uint32_t>((name.size() + 1) * 2);
    auto r = Header(full, DBT_DEVTYP_DEVICEINTERFACE);
    // Units are written as 16 bits one by one, so the record has the same layout whatever the
    // width of wchar_t. The terminator is not written, as Header has already zeroed those two
    // bytes.
    for (size_t i = 0; i < name.size(); ++i) {
        uint16_t unit = static_cast<uint16_t>(name[i]);
        memcpy(&r[28 + 2 * i], &unit, 2);
    }
    return r;
}

void Send(WPARAM event, std::vector<uint8_t> &record, UINT message = WM_DEVICECHANGE)
{
    // The handler gets a bare pointer into the vector, so the record must outlive the call. The
    // same record may be sent repeatedly, as several tests do.
    HandleDeviceMessage(message, event, reinterpret_cast<LPARAM>(record.data()));
}

char *Heap(const char *text)
{
    // The copy comes from malloc because it is handed over to a device through SetPath or
    // displayName. The tests do not free it themselves, and a string literal could not be given
    // away like this.
    char *p = static_cast<char *>(malloc(strlen(text) + 1));
    strcpy(p, text);
    return p;
}

// Fixture around the one global registry: a disk list with one disk, then a drive list with drive
// D. The registration order matters, because the poll hands out devices list by list and tests
// compare that order.
class HotPlug : public ::testing::Test {
protected:
    void SetUp() override
    {
        destroyedDevices = 0;
        seen.clear();
        disks = new FakeList(kDeviceKindDisk);
        drives = new FakeList(kDeviceKindDrive);
        ASSERT_TRUE(RegisterDeviceList(disks));
        ASSERT_TRUE(RegisterDeviceList(drives));
        // Starting leaves no rescan pending, so a tick directly after SetUp polls the devices
        // instead of counting down.
        StartDeviceLists(nullptr);

        disk = new CountedDevice(kDeviceKindDisk);
        // The disk's state is not set after this, and the tests rely on it being HotPlugNew, while
        // drive D below is set to acknowledged.
        AppendDevice(disks, disk);
        // The key that DevnodeRecord(0x1234) has to match in the removal tests.
        disk->deviceKey = 0x1234;
        // Stored in upper case and without the four-character prefix that interface names carry. A
        // lookup must strip the prefix and ignore case to reach this disk.
        disk->SetPath(Heap("USBSTOR#DISK&VEN_X#0001#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"));

        clDrive *d = new clWinDrive;
        AppendDevice(drives, d);
        d->letter = 'D';
        // Starting from acknowledged makes both a media change and an unwanted fall back to new
        // visible. The display name below serves likewise: a media change must drop it, a plain
        // removal must keep it.
        d->hotPlugState = HotPlugAcknowledged;
        d->displayName = Heap("Data (D:)");
        driveD = d;
    }
    // This also runs between the rows of the record table, and after tests that emptied and
    // refilled the registry themselves. The fixture's pointers are not reset and dangle until the
    // next SetUp.
    void TearDown() override { ReleaseDeviceLists(); }

    FakeList *disks = nullptr;
    FakeList *drives = nullptr;
    clDevice *disk = nullptr;
    clDevice *driveD = nullptr;
};

TEST_F(HotPlug, RescanRunsOnTheEleventhTickAfterTheLastRequest)
{
    auto arrival = InterfaceRecordA("\\\\?\\USBSTOR#NEW");
    Send(DBT_DEVICEARRIVAL, arrival);
    for (int tick = 1; tick <= 5; ++tick)
        DeviceTick(Record);
    // Without the restart the rescan would come on the sixth tick of the next loop, since 5 + 6 =
    // 11, and the check for zero rescans would fail there.
    Send(DBT_DEVICEARRIVAL, arrival);  // a second arrival restarts the countdown
    for (int tick = 1; tick <= 10; ++tick) {
        DeviceTick(Record);
        EXPECT_EQ(disks->rescans, 0) << "tick " << tick;
    }
    EXPECT_TRUE(seen.empty()) << "no device is handed out while a rescan is pending";
    // The eleventh tick is spent on the rescan of both lists and hands out no device. Polling
    // resumes with the twelfth, which must not rescan again.
    DeviceTick(Record);
    EXPECT_EQ(disks->rescans, 1);
    EXPECT_EQ(drives->rescans, 1);
    EXPECT_TRUE(seen.empty());
    DeviceTick(Record);
    EXPECT_EQ(disks->rescans, 1);
    ASSERT_EQ(seen.size(), 2u);
    // The disk comes first because its list was registered first.
    EXPECT_EQ(seen[0], disk);
    EXPECT_EQ(seen[1], driveD);
}

TEST_F(HotPlug, StartClearsAPendingRescan)
{
    ScheduleRescan();
    EXPECT_EQ(GetDeviceRegistry().countdown, kRescanReload);
    // A second start on a running registry drops the request, so the next tick goes straight to
    // polling and both devices are seen.
    StartDeviceLists(nullptr);
    EXPECT_EQ(GetDeviceRegistry().rescanPending, 0);
    EXPECT_EQ(GetDeviceRegistry().countdown, 0);
    DeviceTick(Record);
    EXPECT_EQ(disks->rescans, 0);
    EXPECT_EQ(seen.size(), 2u);
    DeviceTick(nullptr);  // no callback: nothing happens
    EXPECT_EQ(disks->rescans, 0);
}

// One message with the complete state expected afterwards, so that each row also proves what the
// message must leave alone. An empty record stands for an lParam of zero.
struct RecordCase {
    const char *what;
    UINT message;
    WPARAM event;
    std::vector<uint8_t> record;
    bool rescan;          // a rescan is scheduled
    uint8_t diskState;    // state of the listed disk afterwards
    uint8_t driveDState;  // state of drive D afterwards
    bool driveDNameKept;
    const char *addedLetters;  // letters of drives added (in list order, after D)
};

TEST_F(HotPlug, DeviceChangeRecords)
{
    const uint8_t N = HotPlugNew, A = HotPlugAcknowledged, M = HotPlugMediaChanged, R = HotPlugRemoved;
    // Bit 0 of a volume mask is drive A, so D is bit 3, E is bit 4 and Z is bit 25.
    const uint32_t maskD = 1u << 3, maskE = 1u << 4, maskZ = 1u << 25;
    const std::string diskName = "USBSTOR#DISK&VEN_X#0001#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
    std::string lower = diskName;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char &c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::wstring wide(lower.begin(), lower.end());

    // Changed nodes and arriving devnodes or interfaces only schedule a rescan. Volume events and
    // removals act at once and schedule none. A volume arrival adds the letters not yet listed,
    // but with the media flag it only touches listed drives: the row with D and E changes D and
    // adds no E.
    RecordCase cases[] = {
        {"nodes changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, {}, true, N, A, true, ""},
        {"devnode arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, DevnodeRecord(0x1234), true, N, A, true, ""},
        {"interface arrival", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, InterfaceRecordA("\\\\?\\" + diskName),
         true, N, A, true, ""},
        {"volume arrival, new letters", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, VolumeRecord(maskE | maskZ, 0),
         false, N, A, true, "EZ"},
        {"volume arrival, listed letter", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, VolumeRecord(maskD, 0), false,
         N, A, true, ""},
        {"volume arrival with media flag", WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
         VolumeRecord(maskD | maskE, DBTF_MEDIA), false, N, M, false, ""},
        {"volume removal with media flag", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         VolumeRecord(maskD, DBTF_MEDIA), false, N, M, false, ""},
        {"volume removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, VolumeRecord(maskD | maskE, 0), false,
         N, R, true, ""},
        {"devnode removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, DevnodeRecord(0x1234), false, R, A,
         true, ""},
        {"unknown devnode removal", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, DevnodeRecord(0x999), false, N,
         A, true, ""},
        {"devnode record cut short", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         [] {
             // A size of 14 ends the record in the middle of the devnode at bytes 12 to 15. The
             // full 0x1234 is still in memory, so a handler that skipped the size check would mark
             // the disk removed.
             auto r = DevnodeRecord(0x1234);
             uint32_t s = 14;
             memcpy(&r[0], &s, 4);
             return r;
         }(),
         false, N, A, true, ""},
        {"interface removal, lower case", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordA("\\\\?\\" + lower), false, R, A, true, ""},
        {"interface removal, dot prefix", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordA("\\\\.\\" + diskName), false, R, A, true, ""},
        {"interface removal, UTF-16 name", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordW(L"\\\\?\\" + wide), false, R, A, true, ""},
        {"interface removal, no prefix", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordA(diskName), false, N, A, true, ""},
        {"interface removal, name of 4 characters", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordA("\\\\?\\"), false, N, A, true, ""},
        // The size ends the name one character early: the full path lies past it.
        {"interface name read no further than the record", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         InterfaceRecordA("\\\\?\\" + diskName, static_cast<uint32_t>(28 + 4 + diskName.size() - 1)), false,
         N, A, true, ""},
        {"other event", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, DevnodeRecord(0x1234), false, N, A, true, ""},
        {"other device type", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
         [] {
             // Only the type is changed; the body still holds the disk's key. The disk must stay
             // new because the type is checked before the body is used.
             auto r = DevnodeRecord(0x1234);
             uint32_t t = DBT_DEVTYP_PORT;
             memcpy(&r[4], &t, 4);
             return r;
         }(),
         false, N, A, true, ""},
        {"power broadcast ignored", WM_POWERBROADCAST, DBT_DEVNODES_CHANGED, {}, false, N, A, true, ""},
    };
    for (RecordCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row needs untouched devices and no pending rescan. The release has to come first,
        // or SetUp would register a second pair of lists and lose the pointers to the old one.
        TearDown();
        SetUp();
        // The registry starts with nothing pending after the start.
        ASSERT_EQ(GetDeviceRegistry().rescanPending, 0);
        if (c.record.empty())
            HandleDeviceMessage(c.message, c.event, 0);
        else
            Send(c.event, c.record, c.message);
        EXPECT_EQ(GetDeviceRegistry().rescanPending != 0, c.rescan);
        if (c.rescan) {
            EXPECT_EQ(GetDeviceRegistry().countdown, kRescanReload);
        }
        EXPECT_EQ(disk->hotPlugState, c.diskState);
        EXPECT_EQ(driveD->hotPlugState, c.driveDState);
        EXPECT_EQ(driveD->displayName != nullptr, c.driveDNameKept);
        std::string added;
        // D was appended first, so whatever follows it was added by the message. D itself can
        // still be read in the removal row, because a removal only flags the device and leaves it
        // in its list.
        for (clZelkObject *m = driveD->next; m; m = m->next) {
            clDrive *d = static_cast<clDrive *>(m);
            added += static_cast<char>(d->letter);
            EXPECT_EQ(d->hotPlugState, HotPlugNew);
            EXPECT_EQ(d->owner, drives);
        }
        // Comparing the joined letters checks number and order together: for E and Z the lower bit
        // is added first, giving "EZ".
        EXPECT_EQ(added, c.addedLetters);
    }
}

TEST_F(HotPlug, NullRecordsAndMissingDriveListChangeNothing)
{
    HandleDeviceMessage(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    HandleDeviceMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(GetDeviceRegistry().rescanPending, 0);

    // From here on disks, drives, disk and driveD dangle, so the test uses only its own list.
    ReleaseDeviceLists();
    FakeList *only = new FakeList(kDeviceKindDisk);
    ASSERT_TRUE(RegisterDeviceList(only));
    auto volume = VolumeRecord(1u << 4, 0);
    Send(DBT_DEVICEARRIVAL, volume);  // no drive list registered: nothing to add to
    // The new volume must not end up in the disk list just because that is the only list there.
    EXPECT_EQ(only->Count(), 0);
}

TEST_F(HotPlug, RemovedDeviceIsInvisibleAndAReturningOneIsNew)
{
    auto removal = DevnodeRecord(0x1234);
    Send(DBT_DEVICEREMOVECOMPLETE, removal);
    // The object still exists and can be read; only the lookups by key and by path skip it. It
    // goes away when a callback deletes it or the lists are released.
    EXPECT_EQ(disk->hotPlugState, HotPlugRemoved);
    EXPECT_EQ(FindDeviceByKey(disks, 0x1234), nullptr);
    EXPECT_EQ(FindDeviceByPath(disks, disk->path), nullptr);
    EXPECT_EQ(FindDeviceByKeyAll(0x1234), nullptr);

    // A drive that gets a media event while still new goes to media changed.
    auto arrival = VolumeRecord(1u << 6, 0);
    Send(DBT_DEVICEARRIVAL, arrival);
    clDevice *g = FindDriveByLetter(drives, 'G');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->hotPlugState, HotPlugNew);
    auto media = VolumeRecord(1u << 6, DBTF_MEDIA);
    Send(DBT_DEVICEARRIVAL, media);
    EXPECT_EQ(g->hotPlugState, HotPlugMediaChanged);
    auto gone = VolumeRecord(1u << 6, 0);
    Send(DBT_DEVICEREMOVECOMPLETE, gone);
    EXPECT_EQ(FindDriveByLetter(drives, 'G'), nullptr);
    // The removed G has not been polled and is still in the list, so its address cannot have been
    // reused. That is why the comparison of again with g proves that a second object was made and
    // the old one not revived.
    Send(DBT_DEVICEARRIVAL, arrival);
    clDevice *again = FindDriveByLetter(drives, 'G');
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, g);
    EXPECT_EQ(again->hotPlugState, HotPlugNew);
    EXPECT_EQ(FindDriveByLetter(drives, 'g'), nullptr) << "letters match exactly";
}

// The poll's callback: acknowledges new and changed devices, deletes removed ones.
void Acknowledge(clDevice *d)
{
    // Recorded before a possible delete, since d must not be touched after DeleteDevice.
    seen.push_back(d);
    if (d->hotPlugState == HotPlugRemoved)
        DeleteDevice(d);
    else if (d->hotPlugState == HotPlugNew || d->hotPlugState == HotPlugMediaChanged)
        d->hotPlugState = HotPlugAcknowledged;
}

TEST_F(HotPlug, CallbackMayDeleteTheDeviceItGets)
{
    CountedDevice *second = new CountedDevice(kDeviceKindDisk);
    AppendDevice(disks, second);
    second->deviceKey = 0x77;
    // The removed disk is now first in its list with a live member behind it. A poll that read the
    // next pointer only after the callback would read freed memory.
    FlagDeviceRemoved(disk);
    DeviceTick(Acknowledge);
    EXPECT_EQ(destroyedDevices, 1);
    ASSERT_EQ(disks->Count(), 1);
    EXPECT_EQ(disks->First(), second);
    EXPECT_EQ(second->hotPlugState, HotPlugAcknowledged);
    // The three visits are the removed disk, the second disk and drive D.
    EXPECT_EQ(seen.size(), 3u) << "the member after a deleted one is still visited";
}

TEST_F(HotPlug, ReleaseStopsListsAndDeletesEveryDeviceRemovedOnesIncluded)
{
    CountedDevice *removed = new CountedDevice(kDeviceKindDisk);
    AppendDevice(disks, removed);
    FlagDeviceRemoved(removed);
    ReleaseDeviceLists();
    // The fixture's disk and the flagged one; drive D is not a CountedDevice. Being hidden from
    // lookups must not keep a device from being deleted.
    EXPECT_EQ(destroyedDevices, 2);
    EXPECT_EQ(GetDeviceRegistry().lists, nullptr);
    EXPECT_EQ(FindDeviceList(kDeviceKindDisk), nullptr);
    // The registry takes registrations again after a release.
    FakeList *list = new FakeList(kDeviceKindDrive);
    EXPECT_TRUE(RegisterDeviceList(list));
    EXPECT_EQ(FindDeviceList(kDeviceKindDrive), list);
}

TEST_F(HotPlug, RegistryHoldsElevenLists)
{
    // The fixture's two lists occupy places, so the registry has to be emptied before it can be
    // filled to its limit.
    ReleaseDeviceLists();
    EXPECT_FALSE(RegisterDeviceList(nullptr));
    for (int i = 0; i < kMaxDeviceLists; ++i)
        ASSERT_TRUE(RegisterDeviceList(new FakeList(static_cast<uint16_t>(100 + i))));
    // It lives on the stack, so the registry must not keep a pointer to it: the list is gone
    // before TearDown releases the registry. Its kind differs from those registered above, so the
    // later lookup shows that it was not taken in.
    FakeList twelfth(kDeviceKindDisk);
    EXPECT_FALSE(RegisterDeviceList(&twelfth));  // stays with the caller
    EXPECT_EQ(GetDeviceRegistry().count, kMaxDeviceLists);
    EXPECT_EQ(FindDeviceList(kDeviceKindDisk), nullptr);
    EXPECT_EQ(FindDeviceList(105)->kind, 105);
}

TEST_F(HotPlug, DeleteDeviceLeavesAnUnownedDeviceAlone)
{
    CountedDevice loose(kDeviceKindDisk);
    // The device has no owner and lives on the stack, so deleting it here would be undefined
    // behaviour. Its own destructor raises the counter only at the end of the test, after the last
    // check.
    DeleteDevice(&loose);
    DeleteDevice(nullptr);
    EXPECT_EQ(destroyedDevices, 0);
    DeleteDevice(disk);
    EXPECT_EQ(destroyedDevices, 1);
    EXPECT_EQ(disks->Count(), 0);
}

TEST(InterfaceNames, PrefixAndLengthRules)
{
    // This test has no fixture, so it fills the global registry itself and has to release it at
    // the end, or its list would remain for later tests.
    FakeList *list = new FakeList(kDeviceKindUsb);
    ASSERT_TRUE(RegisterDeviceList(list));
    clDevice *d = new clDevice(kDeviceKindUsb);
    AppendDevice(list, d);
    d->SetPath(Heap("X"));
    struct {
        const char *name;
        bool found;
    } cases[] = {
        {"\\\\?\\x", true}, {"\\\\.\\X", true}, {"\\\\?\\", false},
        {"\\??\\X", false}, {"X", false},       {nullptr, false},
    };
    for (auto &c : cases) {
        // Comparing with d first makes a null result and a wrong device both count as not found.
        EXPECT_EQ(FindDeviceByInterfaceNameA(c.name) == d, c.found) << (c.name ? c.name : "null");
        if (c.name) {
            std::wstring w(c.name, c.name + strlen(c.name));
            EXPECT_EQ(FindDeviceByInterfaceNameW(w.c_str()) == d, c.found) << c.name;
        }
    }
    ReleaseDeviceLists();
}

}  // namespace
