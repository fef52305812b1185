/*
 * Keeps the device lists in step with the system. Device-change messages either flag or add
 * members at once, or schedule a rescan; the periodic tick counts that rescan down and otherwise
 * hands the members to a callback. A removed device is only flagged, which hides it from the
 * lookups, and stays in its list until DeleteDevice or the release of the lists. Lists must be
 * registered before they are started, and releasing them empties the registry for a new start. All
 * functions share one registry without a lock, so they rely on being called from one thread.
 */
#include "disk/device/hotplug.h"

#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/devicesetup.h"
#include "foundation/osversion.h"
#include "foundation/textutil.h"

#include <dbt.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

DeviceRegistry registry;

// Copies byte by byte, so p may have any alignment.
uint32_t ReadU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

uint16_t ReadU16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// strncmp stops at a terminator, so names shorter than 4 characters are fine.
bool IsInterfacePrefixA(const char *name)
{
    return strncmp(name, "\\\\?\\", 4) == 0 || strncmp(name, "\\\\.\\", 4) == 0;
}

// Record offsets of the device-change records (32-bit layout).
constexpr size_t kHeaderSize = 12;
constexpr size_t kDevnodeEnd = 16;     // dbcd_devnode at 12
constexpr size_t kVolumeEnd = 18;      // dbcv_unitmask at 12, dbcv_flags at 16
// 12 + 16 bytes of GUID = 28.
constexpr size_t kInterfaceName = 28;  // after the class GUID at 12
// The media bit (DBTF_MEDIA) in dbcv_flags: the medium changed, not the drive.
constexpr uint16_t kVolumeMediaFlag = 1;

// Looks up the interface named in a record, reading no further than its size.
clDevice *FindInterfaceOfRecord(const uint8_t *record, uint32_t size)
{
    if (size <= kInterfaceName)
        return nullptr;
    const size_t bytes = size - kInterfaceName;
    // A terminated copy: two zero bytes past the name also end a UTF-16 reading.
    uint8_t *copy = static_cast<uint8_t *>(calloc(1, bytes + 2));
    if (!copy)
        return nullptr;
    memcpy(copy, record + kInterfaceName, bytes);
    clDevice *found = FindDeviceByInterfaceNameA(reinterpret_cast<const char *>(copy));
    // A UTF-16 name read as bytes ends after its first character, whose high byte is 0, so the
    // 8-bit lookup rejects it as too short and the name is tried as UTF-16 here.
    if (!found) {
        // UTF-16 units read one by one (the copy need not be aligned for wchar_t).
        const size_t units = bytes / 2;
        wchar_t *wide = static_cast<wchar_t *>(calloc(units + 1, sizeof(wchar_t)));
        if (wide) {
            for (size_t i = 0; i < units; ++i)
                wide[i] = static_cast<wchar_t>(ReadU16(copy + 2 * i));
            found = FindDeviceByInterfaceNameW(wide);
            free(wide);
        }
    }
    free(copy);
    return found;
}

// The caller has checked that the record reaches kVolumeEnd, which covers both reads.
void OnVolume(const uint8_t *record, bool arrival)
{
    clDeviceList *drives = FindDeviceList(kDeviceKindDrive);
    if (!drives)
        return;
    uint32_t mask = ReadU32(record + 12);
    uint16_t flags = ReadU16(record + 16);
    // Tested before the direction: inserting or ejecting a medium also comes as arrival or
    // removal, but the letter stays, so the drive must be neither added nor flagged removed.
    if (flags & kVolumeMediaFlag)
        FlagDrivesMediaChanged(drives, mask);
    else if (arrival)
        AddDrivesOfMask(drives, mask);
    else
        FlagDrivesRemoved(drives, mask);
}

}  // namespace

const DeviceRegistry &GetDeviceRegistry() { return registry; }

void InitDeviceSupport()
{
    DetectOs();
    // The result can be ignored because each devnode query calls LoadCmBinding again.
    LoadCmBinding();
}

// A list must be registered only once, since ReleaseDeviceLists deletes what every slot holds.
bool RegisterDeviceList(clDeviceList *list)
{
    if (!list)
        return false;
    // The first registration also prepares device support, so the lists can query devnodes as soon
    // as they start.
    if (!registry.lists) {
        InitDeviceSupport();
        registry.lists = static_cast<clDeviceList **>(calloc(kMaxDeviceLists, sizeof(clDeviceList *)));
        if (!registry.lists)
            return false;
        registry.count = 0;
    }
    if (registry.count >= kMaxDeviceLists)
        return false;
    registry.lists[registry.count++] = list;
    return true;
}

void StartDeviceLists(HWND window)
{
    if (!registry.lists)
        return;
    // The registry begins with a rescan pending, which the start makes needless. Clearing it
    // before the loop keeps any rescan that is requested while the lists start.
    registry.rescanPending = 0;
    registry.countdown = 0;
    for (int i = 0; i < registry.count; ++i)
        if (registry.lists[i])
            registry.lists[i]->StartList(window);
}

void ScheduleRescan()
{
    registry.rescanPending = 1;
    // Each request restarts the countdown, so a burst of messages ends in one rescan. With a
    // reload of 10, ten ticks count down to 0 and the eleventh rescans; a second request after six
    // ticks moves that to the seventeenth.
    registry.countdown = registry.reload;
}

void RescanDeviceLists()
{
    if (!registry.lists)
        return;
    for (int i = 0; i < registry.count; ++i)
        if (registry.lists[i])
            registry.lists[i]->RescanList();
}

void DeviceTick(DeviceCallback callback)
{
    if (!registry.lists)
        return;
    if (registry.rescanPending) {
        if (registry.countdown > 0) {
            --registry.countdown;
        } else {
            // Cleared first, so a request made during the rescan stays pending.
            registry.rescanPending = 0;
            RescanDeviceLists();
        }
        // While a rescan is pending, and on the tick that runs it, the callback gets nothing; new
        // members reach it from the next tick on.
        return;
    }
    if (!callback)
        return;
    // Read once, so a list registered by the callback waits for the next tick.
    const int count = registry.count;
    for (int i = 0; i < count; ++i)
        if (registry.lists[i])
            ForEachDevice(registry.lists[i], callback);
}

void ReleaseDeviceLists()
{
    if (!registry.lists)
        return;
    for (int i = 0; i < registry.count; ++i) {
        clDeviceList *list = registry.lists[i];
        if (list) {
            // Notifications are released while the list is still whole, before its destructor
            // runs.
            list->StopList();
            delete list;
        }
        registry.lists[i] = nullptr;
    }
    registry.count = 0;
    free(registry.lists);
    // Null makes the other functions do nothing and lets RegisterDeviceList build a new array.
    registry.lists = nullptr;
}

clDeviceList *FindDeviceList(uint16_t kind)
{
    if (!registry.lists)
        return nullptr;
    for (int i = 0; i < registry.count; ++i)
        if (registry.lists[i] && registry.lists[i]->kind == kind)
            return registry.lists[i];
    return nullptr;
}

// The device must not be in another list: its owner is overwritten without unlinking it there.
void AppendDevice(clDeviceList *list, clDevice *device)
{
    if (!list || !device)
        return;
    list->Append(device);
    device->owner = list;
    device->hotPlugState = HotPlugNew;
}

void DeleteDevice(clDevice *device)
{
    if (!device || !device->owner)
        return;
    // Unlinked first, so the list never holds a pointer to a freed member.
    device->owner->Remove(device);
    delete device;
}

void ForEachDevice(clDeviceList *list, DeviceCallback callback)
{
    if (!list || !callback)
        return;
    clZelkObject *member = list->First();
    while (member) {
        // Read before the callback, which may free the member. The callback must not delete the
        // following member, because the walk continues there.
        clZelkObject *next = member->next;
        callback(static_cast<clDevice *>(member));
        member = next;
    }
}

void FlagDeviceNew(clDevice *device)
{
    if (device)
        device->hotPlugState = HotPlugNew;
}

void FlagDeviceRemoved(clDevice *device)
{
    if (device)
        device->hotPlugState = HotPlugRemoved;
}

bool IsDeviceRemoved(const clDevice *device) { return device && device->hotPlugState == HotPlugRemoved; }

namespace {

// The first member that is not removed and satisfies the test.
template <typename Test>
clDevice *FindFirst(clDeviceList *list, Test test)
{
    // Accepting null lets callers pass the result of FindDeviceList straight on.
    if (!list)
        return nullptr;
    for (clZelkObject *m = list->First(); m; m = m->next) {
        clDevice *d = static_cast<clDevice *>(m);
        // A removed member may still sit in the list beside its successor with the same key, path
        // or letter; skipping it makes the lookup return the live one.
        if (!IsDeviceRemoved(d) && test(d))
            return d;
    }
    return nullptr;
}

}  // namespace

clDevice *FindDeviceByKey(clDeviceList *list, uint64_t key)
{
    // 0 means no devnode, as after a failed parent query, and must not match a member without a
    // key.
    if (key == 0)
        return nullptr;
    return FindFirst(list, [key](clDevice *d) { return d->deviceKey == key; });
}

clDevice *FindDeviceByNumber(clDeviceList *list, int number)
{
    if (number == -1)
        return nullptr;
    return FindFirst(list, [number](clDevice *d) { return d->GetDeviceNumber() == number; });
}

clDevice *FindDeviceByPath(clDeviceList *list, const char *path)
{
    if (!path)
        return nullptr;
    // Enumerated paths are stored in upper case while a message may spell the name differently,
    // hence the comparison without case.
    return FindFirst(list, [path](clDevice *d) { return d->path && StrEqualNoCase(d->path, path); });
}

clDevice *FindDriveByLetter(clDeviceList *list, uint8_t letter)
{
    return FindFirst(list, [letter](clDevice *d) {
        // The kind is checked before the cast, since only a clDrive has a letter. The comparison
        // is exact: 'c' does not find a drive stored as 'C'.
        return d->kind == kDeviceKindDrive && static_cast<clDrive *>(d)->letter == letter;
    });
}

clDevice *FindDeviceByKeyAll(uint64_t key)
{
    if (!registry.lists)
        return nullptr;
    // Lists are searched in registration order, so the earliest registered list wins if several
    // hold the key.
    for (int i = 0; i < registry.count; ++i)
        if (clDevice *d = FindDeviceByKey(registry.lists[i], key))
            return d;
    return nullptr;
}

clDevice *FindDeviceByPathAll(const char *path)
{
    if (!registry.lists)
        return nullptr;
    for (int i = 0; i < registry.count; ++i)
        if (clDevice *d = FindDeviceByPath(registry.lists[i], path))
            return d;
    return nullptr;
}

clDevice *FindDeviceByInterfaceNameA(const char *name)
{
    if (!name || strlen(name) <= 4 || !IsInterfacePrefixA(name))
        return nullptr;
    return FindDeviceByPathAll(name + 4);
}

clDevice *FindDeviceByInterfaceNameW(const wchar_t *name)
{
    if (!name)
        return nullptr;
    size_t length = wcslen(name);
    if (length <= 4)
        return nullptr;
    char *narrow = static_cast<char *>(malloc(length + 1));
    if (!narrow)
        return nullptr;
    // Only the low byte survives, so a unit such as U+0100 becomes 0 and ends the narrow name
    // early.
    for (size_t i = 0; i < length; ++i)
        narrow[i] = static_cast<char>(name[i] & 0xFF);
    narrow[length] = 0;
    clDevice *found = IsInterfacePrefixA(narrow) ? FindDeviceByPathAll(narrow + 4) : nullptr;
    free(narrow);
    return found;
}

// Mask 0x0C has bits 2 and 3 set, meaning C and D; if C is already listed, only D is added. A
// drive flagged removed does not count as listed, so its letter gets a new object.
void AddDrivesOfMask(clDeviceList *driveList, uint32_t mask)
{
    if (!driveList)
        return;
    for (int bit = 0; bit < 26; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        uint8_t letter = static_cast<uint8_t>('A' + bit);
        if (FindDriveByLetter(driveList, letter))
            continue;
        clDevice *device = NewWinDrive();
        if (!device)
            continue;
        AppendDevice(driveList, device);
        static_cast<clDrive *>(device)->letter = letter;
    }
}

void FlagDrivesRemoved(clDeviceList *driveList, uint32_t mask)
{
    for (int bit = 0; bit < 26; ++bit)
        if (mask & (1u << bit))
            FlagDeviceRemoved(FindDriveByLetter(driveList, static_cast<uint8_t>('A' + bit)));
}

void FlagDrivesMediaChanged(clDeviceList *driveList, uint32_t mask)
{
    for (int bit = 0; bit < 26; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        clDevice *drive = FindDriveByLetter(driveList, static_cast<uint8_t>('A' + bit));
        // A drive already flagged removed is not found, so a late media event cannot revive it.
        if (drive) {
            drive->hotPlugState = HotPlugMediaChanged;
            drive->FreeDisplayName();
        }
    }
}

void HandleDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_DEVICECHANGE)
        return;
    // This event carries no record, so it is handled before lParam is looked at.
    if (wParam == DBT_DEVNODES_CHANGED) {
        ScheduleRescan();
        return;
    }
    if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)
        return;
    const uint8_t *record = reinterpret_cast<const uint8_t *>(lParam);
    if (!record)
        return;
    // The size comes first because every later read depends on it: 12 bytes for the header here,
    // then the end offset of each record type.
    const uint32_t size = ReadU32(record);
    if (size < kHeaderSize)
        return;
    const uint32_t type = ReadU32(record + 4);
    const bool arrival = wParam == DBT_DEVICEARRIVAL;
    switch (type) {
    case DBT_DEVTYP_DEVNODE:
        // An arrival does not add the device directly; the delayed rescan enumerates it with its
        // devnode and path. A removal needs only the key and is flagged at once.
        if (arrival)
            ScheduleRescan();
        else if (size >= kDevnodeEnd)
            FlagDeviceRemoved(FindDeviceByKeyAll(ReadU32(record + 12)));
        break;
    case DBT_DEVTYP_VOLUME:
        // Volume arrivals need no rescan, because the unit mask already names the letters.
        if (size >= kVolumeEnd)
            OnVolume(record, arrival);
        break;
    case DBT_DEVTYP_DEVICEINTERFACE:
        if (arrival)
            ScheduleRescan();
        else
            FlagDeviceRemoved(FindInterfaceOfRecord(record, size));
        break;
    default: break;
    }
}
