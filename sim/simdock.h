// Simulated two-bay USB dock: a device platform over disk image files.
//
// Installed into DeviceBinding, it answers the device, storage, SCSI, setup and
// notification calls the way the system and the dock would, for a dock described by an
// INI text. Tests drive it through the control API below; the simulated-dock build of
// the main program loads the file named by MORVANTIS_SIM_DOCK in InstallDevicePlatform.
//
// Description (INI; keys are case-insensitive, '#' or ';' start a comment):
//   [dock]    present=1  strict=0  max_copy_sectors=65536  usb_vid=0x152D  usb_pid=0x2551
//             view_root=<Unix folder of the file views>  view_helper=<Unix path of fileview.sh>
//             copy_delay_ms=0  (each start copy that copied takes this much longer: a slow dock)
//   [bay1] / [bay2]
//             image=<Windows or Unix path; relative to the description file's folder>
//             sector_size=512|4096   sectors=<count; default: image size / sector size>
//             disk_number=1          present=1   started=1   removable=0
//             vendor=<8 chars>  product=<16 chars>  revision=<4 chars>  serial=<text>
//             device_code=QMH2  inquiry_length=44  read_capacity16=1
//             bay_index=0  bay_code=0  status_format=long|short  status_reply=<hex bytes>
//             letters=EF   (drive letters of the MBR's primary partitions, in order; a disk
//                           whose sector 0 is a FAT or NTFS boot sector is one volume from
//                           byte 0 to its end, without a partition table)
//             file_view=0  file_system=ntfs|fat (default: from the volume's boot sector)
//             volume_extents=1  (extents each volume reports: consecutive pieces of it)
//   [system]  present=1  letter=<default: the Windows folder's>  disk_number=0
//             sectors=<count>  image=<optional>
// Bay 1 defaults: disk 1, bay index 0, code 0; bay 2: disk 2, bay index 1, code 1.
//
// File view (file_view=1): each lettered volume of the bay also becomes a Wine drive
// letter backed by a real file system on the image's bytes (NTFS: an ntfs-3g mount of a
// loop device; FAT: a staging folder kept in step by mtools). The view is handed back to
// the image when a handle locks the volume (files open on it: the lock fails with 5) and
// comes back at the unlock. Needs a Unix image path (Z:), root, losetup and FUSE; the
// helper is view_helper, else $MORVANTIS_SIM_HELPER, else
// $MORVANTIS_SOURCE_DIR/sim/fileview.sh.
// A FAT view's letter answers free space with the image's free clusters (the letter's
// changes are written into the image first). Limit of the FAT view: of a FAT12 or FAT16 root
// whose entry count does not fill whole sectors (say 17 entries of 512-byte sectors), mtools
// sees only the entries in whole sectors: entries past them are not staged and the letter
// cannot add them (fsck.fat refuses such volumes too); the program's own access to the image
// under the lock is not limited.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Parses a description and makes it the platform's state (every simulated handle,
// set and registration still open is dropped first, so the leak report starts empty).
// text: INI text; baseDir: folder for relative image paths (may be null). Returns false
// with a message in *error (may be null) for a malformed description; the platform is
// then empty (no devices).
bool SimLoadDescription(const char *text, const char *baseDir, std::string *error);
// The same from a file (Windows or Unix path). A missing or unreadable file: false, and
// the platform is empty.
bool SimLoadDescriptionFile(const char *path, std::string *error);
// An empty platform: no dock, no system disk.
void SimClear();

// Puts the simulated entries into DeviceBinding / restores the native ones.
void SimInstall();
void SimUninstall();

// Scripted events. Each changes what every call answers from then on and sends the
// system's WM_DEVICECHANGE / WM_POWERBROADCAST messages synchronously (SendMessage) to
// the registered windows (interface events) and to the calling thread's top-level
// windows (volume, devnode and power events). Returns false when the event does not apply
// (already in that state, unknown bay or letter).
bool SimPlugDock();
bool SimUnplugDock();
bool SimInsertDisk(int bay);  // bay 1 or 2
bool SimRemoveDisk(int bay);
bool SimMediaChange(char letter, bool removed = false);  // medium in (arrival) or out
bool SimStartDisk(int bay);  // a present disk that was not started starts (DN_STARTED)
void SimSuspend();
void SimResume();

// Fault switches; all off after a load. Counters count down as they fire.
struct SimFaults {
    bool lengthInfo = false;           // IOCTL_DISK_GET_LENGTH_INFO fails (1)
    bool partitionInfoEx = false;      // IOCTL_DISK_GET_PARTITION_INFO_EX fails (1)
    bool partitionInfo = false;        // IOCTL_DISK_GET_PARTITION_INFO fails (1)
    bool deviceNumber = false;         // IOCTL_STORAGE_GET_DEVICE_NUMBER fails (1)
    bool deviceNumberNotDisk = false;  // ... answers DeviceType FILE_DEVICE_UNKNOWN
    bool scsiAddress = false;          // IOCTL_SCSI_GET_ADDRESS fails (1)
    bool extents = false;              // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS fails (1)
    bool storageProperty = false;      // IOCTL_STORAGE_QUERY_PROPERTY fails (1)
    int lockRefusals = 0;              // the next n FSCTL_LOCK_VOLUME calls fail (5)
    bool denyReadWrite = false;        // opens asking for write access fail (5)
    bool noRawAccess = false;          // read/write opens of the system volume fail (5)
    int failStartCopyAt = 0;           // the n-th start copy from now answers CHECK CONDITION
    int failWriteAt = 0;               // the n-th WriteFile from now fails (1117)
    bool dockTimeout = false;          // pass-through to the bay disks fails (121)
};
SimFaults &SimFaultSwitches();

// One SCSI command (or the copy that a start copy made) as the dock saw it.
struct SimCommand {
    int diskNumber = -1;  // disk whose handle carried the command
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    uint8_t dataIn = 0;
    uint32_t requested = 0;  // DataTransferLength asked for
    uint32_t transferred = 0;
    uint8_t scsiStatus = 0;  // 0 good, 2 check condition
    uint8_t senseKey = 0, asc = 0;
    // Filled for a start copy that copied: bays 1/2, first sectors and sector count.
    bool copied = false;
    int sourceBay = 0, targetBay = 0;
    uint64_t sourceLba = 0, targetLba = 0, count = 0;
};
const std::vector<SimCommand> &SimCommandLog();
void SimClearCommandLog();

// What is still alive: simulated handles, device-information sets, notifications.
struct SimLeakReport {
    int handles = 0;
    int deviceInfoSets = 0;
    int notifications = 0;
    std::string details;  // one line per leaked object
    bool Clean() const { return handles == 0 && deviceInfoSets == 0 && notifications == 0; }
};
SimLeakReport SimGetLeakReport();

// Read-only views for tests (empty / -1 when the bay or letter is unknown).
std::string SimDiskInterfacePath(int bay);  // "\\?\usbstor#disk&...{53f56307-...}"
int SimDiskNumber(int bay);
std::string SimImagePath(int bay);  // as opened (Windows form)
uint32_t SimDevnodeOfDisk(int bay);
uint32_t SimDevnodeOfDock();  // the dock's USB device
// Whether some handle holds the lock of the volume on this letter.
bool SimVolumeLocked(char letter);
