// State shared by the simulated platform's files. Not for tests: use simdock.h.
#pragma once
#include "sim/simdock.h"

#include <setupapi.h>
#include <dbt.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace simdock {

// I/O control codes answered here.
constexpr DWORD kIoctlStorageGetDeviceNumber = 0x2D1080;
constexpr DWORD kIoctlStorageQueryProperty = 0x2D1400;
constexpr DWORD kIoctlVolumeGetDiskExtents = 0x560000;
constexpr DWORD kIoctlDiskGetDriveGeometry = 0x70000;
constexpr DWORD kIoctlDiskGetLengthInfo = 0x7405C;
constexpr DWORD kIoctlDiskGetPartitionInfoEx = 0x70048;
constexpr DWORD kIoctlDiskGetPartitionInfo = 0x74004;
constexpr DWORD kIoctlScsiGetAddress = 0x41018;
constexpr DWORD kIoctlScsiPassThrough = 0x4D004;
constexpr DWORD kFsctlLockVolume = 0x90018;
constexpr DWORD kFsctlUnlockVolume = 0x9001C;
constexpr DWORD kFsctlDismountVolume = 0x90020;

inline void Put16(void *p, size_t at, uint16_t v) { memcpy((uint8_t *)p + at, &v, 2); }
inline void Put32(void *p, size_t at, uint32_t v) { memcpy((uint8_t *)p + at, &v, 4); }
inline void Put64(void *p, size_t at, uint64_t v) { memcpy((uint8_t *)p + at, &v, 8); }
inline uint16_t Get16(const void *p, size_t at)
{
    uint16_t v;
    memcpy(&v, (const uint8_t *)p + at, 2);
    return v;
}
inline uint32_t Get32(const void *p, size_t at)
{
    uint32_t v;
    memcpy(&v, (const uint8_t *)p + at, 4);
    return v;
}

constexpr DWORD kDevnodeBus = 0x100;
constexpr DWORD kDevnodeHostController = 0x101;
constexpr DWORD kDevnodeRootHub = 0x102;
constexpr DWORD kDevnodeDock = 0x103;
constexpr DWORD kDevnodeBay1 = 0x104;  // bay 2: 0x105
constexpr DWORD kDevnodeSystem = 0x110;

struct Volume {
    char letter = 0;
    int partitionNumber = 0;  // 1-based MBR slot
    uint8_t type = 0;
    bool boot = false;
    uint64_t offset = 0, length = 0;  // bytes on the disk
    void *lockOwner = nullptr;        // Handle that holds FSCTL_LOCK_VOLUME
    bool dismounted = false;
    bool viewAttached = false;  // the file view is mounted / staged and lettered
};

struct Disk {
    int bay = 0;  // 1, 2; 0 for the system disk
    bool configured = false;
    bool present = true;
    bool started = true;
    bool removable = false;
    std::string image;  // Windows path, empty: all zeros, read-only
    HANDLE file = INVALID_HANDLE_VALUE;
    uint32_t sectorSize = 512;
    uint64_t sectors = 0;
    int diskNumber = 0;
    std::string vendor, product, revision, serial, deviceCode;
    int inquiryLength = 44;
    bool readCapacity16 = true;
    uint8_t bayIndex = 0, bayCode = 0;
    bool shortStatus = false;
    std::vector<uint8_t> statusReply;  // override of the bay status answer
    std::string letters;
    int volumeExtents = 1;  // extents each volume reports (consecutive pieces of it)
    bool fileView = false;
    std::string fileSystem;  // of the file view: "ntfs", "fat", empty: from the boot sector
    std::vector<Volume> volumes;
    DWORD devnode = 0;

    uint64_t Bytes() const { return sectors * sectorSize; }
    std::string InterfacePath() const;  // "\\?\usbstor#disk&ven_..." (system: "\\?\ide#...")
    std::string FriendlyName() const;
};

struct Dock {
    bool present = true;
    bool strict = false;
    uint32_t maxCopySectors = 65536;
    uint32_t copyDelayMs = 0;  // each start copy that copied takes this much longer (a slowed dock)
    uint16_t vid = 0x152D, pid = 0x2551;
    bool sourceSet = false, targetSet = false;
    int sourceBay = 0, targetBay = 0;
    uint64_t sourceLba = 0, targetLba = 0;
    uint8_t mode = 0;
    std::string viewRoot;    // Unix folder of the file views
    std::string viewHelper;  // Unix path of the file-view helper script
};

// An open simulated device.
struct Handle {
    enum Kind { KindDisk, KindVolume, KindUsb } kind = KindDisk;
    Disk *disk = nullptr;
    int volumeIndex = -1;  // KindVolume
    DWORD usbNode = 0;     // KindUsb
    DWORD access = 0, share = 0;
    uint64_t position = 0;
    bool gone = false;  // its device was unplugged
    std::string name;
    Volume *GetVolume() const { return volumeIndex >= 0 ? &disk->volumes[volumeIndex] : nullptr; }
};

struct Platform {
    bool loaded = false;
    Dock dock;
    Disk bays[2];
    Disk system;
    SimFaults faults;
    std::vector<SimCommand> log;
    std::map<HANDLE, std::unique_ptr<Handle>> handles;
    std::set<void *> infoSets;
    std::map<void *, std::pair<HWND, GUID>> notifications;
    std::string baseDir;
};

Platform &P();

// Disks that are reachable now (dock plugged and disk present, or the system disk).
bool DiskReachable(const Disk &d);
// The disk with this bay (1, 2) or null.
Disk *BayDisk(int bay);
// All configured disks (bays first, then the system disk).
std::vector<Disk *> AllDisks();
// Reads/writes bytes of a disk's image; reads past the file give zeros. Returns a
// Win32 error (0 on success).
DWORD ImageRead(Disk &d, uint64_t offset, void *buf, uint32_t count);
DWORD ImageWrite(Disk &d, uint64_t offset, const void *buf, uint32_t count);
// Opens the image and parses its MBR into volumes.
void AttachDisk(Disk &d);
void DetachDisk(Disk &d);
// Marks every handle of the disk as gone and drops the volume locks.
void OrphanHandles(Disk &d);

// File views of a disk's lettered volumes (when the description asks for them). Attach
// mounts / stages them and maps their letters; detach gives the bytes back to the image.
// Both return a Win32 error: ERROR_ACCESS_DENIED when files are open on the view (force:
// the view goes anyway, as when the disk is pulled). DetachViews forces.
DWORD AttachView(Disk &d, Volume &v);
DWORD DetachView(Disk &d, Volume &v, bool force = false);
void AttachViews(Disk &d);
void DetachViews(Disk &d);
// A FAT view's changes written into the image while the view stays (nothing for NTFS, whose
// mount writes through). A Win32 error.
DWORD SyncView(Disk &d, Volume &v);

// Entry points installed into DeviceBinding.
HANDLE WINAPI SimCreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI SimCloseHandle(HANDLE);
BOOL WINAPI SimReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI SimWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
BOOL WINAPI SimDeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
DWORD WINAPI SimGetLogicalDrives(void);
UINT WINAPI SimGetDriveTypeA(LPCSTR);
// A FAT view's letter: the image's clusters after a sync; else the system's answer.
BOOL WINAPI SimGetDiskFreeSpaceExA(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
HMODULE WINAPI SimLoadLibraryA(LPCSTR);
FARPROC WINAPI SimGetProcAddress(HMODULE, LPCSTR);
HDEVINFO WINAPI SimSetupDiGetClassDevsA(const GUID *, PCSTR, HWND, DWORD);
BOOL WINAPI SimSetupDiEnumDeviceInfo(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
BOOL WINAPI SimSetupDiEnumDeviceInterfaces(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD,
                                           PSP_DEVICE_INTERFACE_DATA);
BOOL WINAPI SimSetupDiGetDeviceInterfaceDetailA(HDEVINFO, PSP_DEVICE_INTERFACE_DATA,
                                                PSP_DEVICE_INTERFACE_DETAIL_DATA_A, DWORD, PDWORD,
                                                PSP_DEVINFO_DATA);
BOOL WINAPI SimSetupDiDestroyDeviceInfoList(HDEVINFO);
HDEVNOTIFY WINAPI SimRegisterDeviceNotificationA(HANDLE, LPVOID, DWORD);
BOOL WINAPI SimUnregisterDeviceNotification(HDEVNOTIFY);

// The SCSI pass-through of a disk handle (IOCTL_SCSI_PASS_THROUGH).
DWORD ScsiPassThrough(Handle &h, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *returned);
// The storage and volume I/O controls other than the pass-through.
DWORD StorageControl(Handle &h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize,
                     DWORD *returned);

// Interface class GUIDs of the simulated tree.
extern const GUID kGuidDiskInterface;
extern const GUID kGuidUsbHostController;
extern const GUID kGuidUsbHub;
extern const GUID kGuidUsbDevice;
extern const GUID kGuidUsbClass;

// Sends the device-change messages of an arrival or removal of these devnodes (in order).
void SendDeviceChange(bool arrival, const std::vector<DWORD> &devnodes, DWORD unitMask);
// Interface path of a devnode with its interface class; false when it has none.
bool InterfaceOfDevnode(DWORD devnode, GUID *cls, std::string *path);
// Whether a devnode exists now.
bool DevnodePresent(DWORD devnode);

}  // namespace simdock
