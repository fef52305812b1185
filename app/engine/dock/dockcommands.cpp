/*
 * Recognises a two-bay USB dock, records which disk sits in which bay, and has the dock copy
 * sectors between its bays with commands that carry no data through the host. OpenDock fills the
 * bay slots first; OpenVendorChannel then makes a command object from slot 0's disk, and
 * DockCopySectors sends its command sequence through that object. Recognition and opening use
 * short-lived command objects of their own, which they delete before returning.
 */
#include "app/engine/dock/dockcommands.h"

#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/vendorcdb.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "disk/device/enumeration.h"
#include "disk/device/scsi.h"

clScsi *VendorChannel = nullptr;

namespace {

constexpr int kUsbBus = 7;

// The null test here lets the senders below pass their object on unchecked, so a closed channel
// ends as a plain false.
bool SendNoData(clScsi *scsi, const uint8_t *cdb) { return scsi && scsi->ExecNoData(cdb, kVendorCdbLength); }

}  // namespace

int QueryDeviceCode(clScsi *scsi)
{
    uint8_t data[kInquiryBufferLength] = {};
    uint32_t count = sizeof(data);
    if (!ScsiInquiry(scsi, data, count))
        return 0;
    // A reported length above 64 is cut to the buffer size, so the decoder never counts on bytes
    // that are not in data.
    if (count > sizeof(data))
        count = sizeof(data);
    return DeviceCodeFromInquiry(data, count);
}

bool QueryBayStatus(clScsi *scsi, uint8_t *bayIndex, uint8_t *bayCode)
{
    if (!scsi)
        return false;
    uint8_t cdb[kVendorCdbLength];
    BuildBayStatusCdb(cdb);
    uint8_t reply[kBayStatusReplyLength] = {};
    uint32_t count = sizeof(reply);
    if (!scsi->ExecDataIn(cdb, kVendorCdbLength, reply, count))
        return false;
    return DecodeBayStatusReply(reply, count, bayIndex, bayCode);
}

bool SendModeCommand(clScsi *scsi, uint8_t mode)
{
    uint8_t cdb[kVendorCdbLength];
    BuildModeCdb(cdb, mode);
    return SendNoData(scsi, cdb);
}

bool SendSetSource(clScsi *scsi, uint8_t bayCode, int64_t sector)
{
    uint8_t cdb[kVendorCdbLength];
    BuildSetSourceCdb(cdb, bayCode, sector);
    return SendNoData(scsi, cdb);
}

bool SendSetTarget(clScsi *scsi, uint8_t bayCode, int64_t sector)
{
    uint8_t cdb[kVendorCdbLength];
    BuildSetTargetCdb(cdb, bayCode, sector);
    return SendNoData(scsi, cdb);
}

bool SendStartCopy(clScsi *scsi, int64_t sectorCount)
{
    uint8_t cdb[kVendorCdbLength];
    BuildStartCopyCdb(cdb, sectorCount);
    return SendNoData(scsi, cdb);
}

bool CopyFromFirstBay(clScsi *scsi, int64_t sourceSector, uint8_t targetBayCode, int64_t targetSector,
                      int64_t count)
{
    // The && chain fixes the order and sends the start only after both ends were accepted. The
    // first bay is addressed by the constant code 0, the same code OpenDock stores for slot 0.
    return SendSetSource(scsi, 0, sourceSector) && SendSetTarget(scsi, targetBayCode, targetSector) &&
           SendStartCopy(scsi, count);
}

bool CopyToFirstBay(clScsi *scsi, uint8_t sourceBayCode, int64_t sourceSector, int64_t targetSector,
                    int64_t count)
{
    return SendSetSource(scsi, sourceBayCode, sourceSector) && SendSetTarget(scsi, 0, targetSector) &&
           SendStartCopy(scsi, count);
}

bool IsDockDisk(clDisk *disk)
{
    if (!disk || GetDiskBusKind(disk) != kUsbBus)
        return false;
    clScsi *scsi = CreateDiskScsi(disk);
    if (!scsi)
        return false;
    uint8_t index = 0xFF, code = 0xFF;
    // The bay status command goes out only after the INQUIRY code has put the device in group 2,
    // so other USB disks are not sent a vendor command here. Device codes 2 and 4 pass, 6 does
    // not.
    bool dock = DeviceCodeGroup(QueryDeviceCode(scsi)) == 2 && QueryBayStatus(scsi, &index, &code) &&
                index == 0 && code == 0;
    delete scsi;
    return dock;
}

void OpenDock(clDisk *disk)
{
    if (!disk)
        return;
    clScsi *scsi = CreateDiskScsi(disk);
    if (!scsi)
        return;
    SendModeCommand(scsi, kDockModeValue);
    delete scsi;
    // Slot 0 must be set before the partner search, which takes the USB node to compare with from
    // that slot's disk.
    SetBaySlot(0, disk, 0);
    FindPartnerBays();
}

bool FindPartnerBays()
{
    clDeviceList *list = FindDeviceList(kDeviceKindDisk);
    if (!list)
        return false;
    // Disk and node are taken once before the loop, because an answer with index 0 replaces slot 0
    // while the loop is still running.
    clDisk *first = BaySlots[0].disk;
    clUsb *dockNode = FindUsbDeviceOfDisk(first);
    // Nodes are compared by identity: two disks without a USB node count as the same dock.
    clZelkObject *member = list->First();
    while (member) {
        clDisk *disk = static_cast<clDisk *>(member);
        // Stepping on before the tests lets every continue below move to the next disk.
        member = member->next;
        if (disk == first || GetDiskBusKind(disk) != kUsbBus || FindUsbDeviceOfDisk(disk) != dockNode)
            continue;
        clScsi *scsi = CreateDiskScsi(disk);
        if (!scsi)
            continue;
        uint8_t index = 0xFF, code = 0xFF;
        bool answered = QueryBayStatus(scsi, &index, &code);
        delete scsi;
        // The index picks the slot and the code is stored as answered: the reply 4A 4D 05 01 puts
        // the disk into slot 1 with bay code 5.
        if (answered && index < kBaySlotCount)
            SetBaySlot(index, disk, code);
    }
    return true;
}

DWORD OpenVendorChannel()
{
    // An open channel is kept as it is, so a change of slot 0's disk takes effect only after
    // CloseVendorChannel.
    if (VendorChannel)
        return 0;
    VendorChannel = BaySlots[0].disk ? CreateDiskScsi(BaySlots[0].disk) : nullptr;
    return VendorChannel ? 0 : kErrorNoMemory;
}

void CloseVendorChannel()
{
    delete VendorChannel;
    VendorChannel = nullptr;
}

DWORD DockCopySectors(int sourceBay, int64_t sourceOffset, int targetBay, int64_t targetOffset,
                      uint32_t byteCount)
{
    if (sourceBay < 0 || sourceBay >= kBaySlotCount || targetBay < 0 || targetBay >= kBaySlotCount)
        return kErrorDockCommand;
    // Both disks' offsets are converted with one sector size, so the bays must agree on it.
    const int32_t sectorSize = BaySlots[0].sectorSize;
    // An emptied slot has sector size 0 and therefore fails this test too.
    if (sectorSize <= 0 || BaySlots[1].sectorSize != sectorSize)
        return kErrorDockCommand;
    if (sourceOffset < 0 || targetOffset < 0 || sourceOffset % sectorSize != 0 ||
        targetOffset % sectorSize != 0)
        return kErrorDockCommand;
    // With 512-byte sectors, a sourceOffset of 1048576 is sector 2048, and a byteCount of 65636
    // gives 128 sectors, the last 100 bytes being dropped.
    const int64_t count = byteCount / uint32_t(sectorSize);
    const int64_t sourceSector = sourceOffset / sectorSize;
    const int64_t targetSector = targetOffset / sectorSize;
    bool ok;
    if (sourceBay == 0)
        ok = CopyFromFirstBay(VendorChannel, sourceSector, uint8_t(BaySlots[targetBay].bayCode), targetSector,
                              count);
    else
        ok = CopyToFirstBay(VendorChannel, uint8_t(BaySlots[sourceBay].bayCode), sourceSector, targetSector,
                            count);
    return ok ? 0 : kErrorDockCommand;
}
