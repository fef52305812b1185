// The process-wide registry of device lists, device membership and hot-plug states, the
// lookups by key, number, path and letter, and the device-change message handling.
#pragma once
#include <windows.h>

#include <cstdint>

class clDevice;
class clDeviceList;

constexpr int kMaxDeviceLists = 11;
constexpr int kRescanReload = 10;  // ticks between the last rescan request and the rescan

struct DeviceRegistry {
    int count = 0;
    clDeviceList **lists = nullptr;  // kMaxDeviceLists entries once allocated
    uint8_t rescanPending = 1;
    int countdown = 0;
    int reload = kRescanReload;
};

// The process's registry (read by tests and diagnostics).
const DeviceRegistry &GetDeviceRegistry();

using DeviceCallback = void (*)(clDevice *);

// OS detection and the configuration-manager binding.
void InitDeviceSupport();
// Takes ownership of a list. False for null, a failed array allocation or a full registry
// (the list then stays with the caller).
bool RegisterDeviceList(clDeviceList *list);
// Clears any pending rescan and starts every list with the notification window.
void StartDeviceLists(HWND window);
// A rescan of all lists after kRescanReload more ticks.
void ScheduleRescan();
void RescanDeviceLists();
// The 100 ms tick: counts a pending rescan down and runs it, or hands every device of every
// list to the callback (which may delete the device it gets).
void DeviceTick(DeviceCallback callback);
// Stops and deletes every list with its devices, and frees the array.
void ReleaseDeviceLists();
// The first registered list of a kind, or null.
clDeviceList *FindDeviceList(uint16_t kind);

// Appends a device to a list as its owner, state new.
void AppendDevice(clDeviceList *list, clDevice *device);
// Unlinks a device from its owner list and deletes it; a device without owner is left alone.
void DeleteDevice(clDevice *device);
// Calls back for each member; the callback may delete the member it gets.
void ForEachDevice(clDeviceList *list, DeviceCallback callback);
void FlagDeviceNew(clDevice *device);
void FlagDeviceRemoved(clDevice *device);
bool IsDeviceRemoved(const clDevice *device);

// Lookups: the first match in list order that is not removed, or null.
clDevice *FindDeviceByKey(clDeviceList *list, uint64_t key);
clDevice *FindDeviceByNumber(clDeviceList *list, int number);
clDevice *FindDeviceByPath(clDeviceList *list, const char *path);
clDevice *FindDriveByLetter(clDeviceList *list, uint8_t letter);
clDevice *FindDeviceByKeyAll(uint64_t key);
clDevice *FindDeviceByPathAll(const char *path);
// An interface name "\\?\..." or "\\.\..." (more than 4 characters) looked up by the rest.
clDevice *FindDeviceByInterfaceNameA(const char *name);
// The same for a UTF-16 name, narrowed by keeping each unit's low byte.
clDevice *FindDeviceByInterfaceNameW(const wchar_t *name);

// Per set bit of a unit mask (bit 0 = A .. bit 25 = Z):
// adds an unlisted letter as a new drive;
void AddDrivesOfMask(clDeviceList *driveList, uint32_t mask);
// flags the listed drive removed;
void FlagDrivesRemoved(clDeviceList *driveList, uint32_t mask);
// flags the listed drive media changed and frees its display name.
void FlagDrivesMediaChanged(clDeviceList *driveList, uint32_t mask);

// Acts on WM_DEVICECHANGE; every other message is ignored. lParam is the device-change
// record (or 0); no field is read beyond the record's own size.
void HandleDeviceMessage(UINT message, WPARAM wParam, LPARAM lParam);
