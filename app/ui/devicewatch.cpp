/*
 * Keeps the bays' file trees in step with the drives and disks that come and go. StartDeviceWatch
 * sets up the device lists and the timer. PollDevices then passes devices to ApplyDeviceState,
 * which gives a new drive its root through AssignDriveToBay and detaches a removed device from
 * tree or bay before deleting it. A drive whose disk is in no bay is passed over, and
 * AssignAllDrives can pick it up later. The timer and the removal hold are shared state behind
 * small accessors.
 */
#include "app/ui/devicewatch.h"
#include "app/engine/dock/bayslots.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/tree/filetree.h"
#include "app/ui/pages/selectorpage.h"
#include "classlib/classlib.h"
#include "disk/device/devicelists.h"
#include "disk/device/enumeration.h"
#include "disk/device/hotplug.h"

namespace {

TTimer *g_timer = nullptr;
bool g_removalHold = false;

}  // namespace

bool StartDeviceWatch(HWND window)
{
    ClearBaySlots();
    for (clDeviceList *(*create)() : {&CreateDriveList, &CreateDiskList, &CreateUsbList}) {
        clDeviceList *list = create();
        // A list that could not be registered is still owned here and must be freed; deleting null
        // does nothing.
        if (!list || !RegisterDeviceList(list)) {
            delete list;
            return false;
        }
    }
    try {
        g_timer = new TTimer(nullptr);
    } catch (...) {
        g_timer = nullptr;
    }
    if (!g_timer)
        return false;
    // The timer stays off after start-up; ResumeDeviceTimer is what switches it on.
    g_timer->SetEnabled(false);
    g_timer->SetInterval(100);
    StartDeviceLists(window);
    SetDriveAssigner(&AssignAllDrives);
    return true;
}

void StopDeviceWatch()
{
    // The timer goes first, so that no tick polls the lists while slots and lists are being torn
    // down.
    if (g_timer) {
        g_timer->SetEnabled(false);
        g_timer->SetOnTimer(nullptr);
        delete g_timer;
        g_timer = nullptr;
    }
    SetDriveAssigner(nullptr);
    ResetBaySlots();
    ReleaseDeviceLists();
}

TTimer *UiTimer() { return g_timer; }

void PollDevices() { DeviceTick(&ApplyDeviceState); }

void SetDriveRemovalHold(bool hold) { g_removalHold = hold; }
bool DriveRemovalHeld() { return g_removalHold; }

void ApplyDeviceState(clDevice *device)
{
    if (!device)
        return;
    switch (device->hotPlugState) {
    case HotPlugNew:
        if (device->kind == kDeviceKindDrive)
            AssignDriveToBay(static_cast<clDrive *>(device));
        // Acknowledged even when no bay took the drive, so later polls do not try it again.
        device->hotPlugState = HotPlugAcknowledged;
        break;
    case HotPlugMediaChanged: device->hotPlugState = HotPlugAcknowledged; break;
    case HotPlugRemoved:
        if (device->kind == kDeviceKindDrive) {
            // A plan operation may be pumping messages with this drive's nodes on its stack.
            if (g_removalHold)
                return;
            RemoveDriveRoot(static_cast<clDrive *>(device));
        } else if (device->kind == kDeviceKindDisk) {
            ReleaseDiskFromBays(static_cast<clDisk *>(device));
        }
        // Must come last, since the calls above still use the device object.
        DeleteDevice(device);
        break;
    default: break;
    }
}

void SuspendDeviceTimer()
{
    // Stopped before the queue is pumped, so no new ticks arise while it drains; ResumeDeviceTimer
    // uses the reverse order for the same reason.
    if (g_timer)
        g_timer->SetEnabled(false);
    if (Application)
        Application->ProcessMessages();
}

void ResumeDeviceTimer()
{
    if (Application)
        Application->ProcessMessages();
    if (g_timer)
        g_timer->SetEnabled(true);
}

void HandlePowerMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_POWERBROADCAST) {
        if (wParam == PBT_APMSUSPEND)
            SuspendDeviceTimer();
        else if (wParam == PBT_APMRESUMESUSPEND)
            ResumeDeviceTimer();
    }
    // Power messages are passed on too, after the timer has been switched.
    HandleDeviceMessage(message, wParam, lParam);
}

void ClearBaySlots()
{
    ClearRootTable();
    for (BaySlot &slot : BaySlots)
        ClearBaySlot(slot);
}

void ResetBaySlots()
{
    UnhookAllBayViews();
    for (BaySlot &slot : BaySlots)
        ClearBaySlot(slot);
}

bool AnswerDockQuery(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *answer)
{
    if (message != kDockQueryMessage || wParam != kDockQueryTag)
        return false;
    *answer = BaySlots[0].diskNumber;
    return true;
}

void AssignDriveToBay(clDrive *drive)
{
    clDisk *disk = FindDiskOfDriveLetter(drive->letter);
    if (!disk)
        return;
    int bay = BayOfDisk(disk);
    if (bay == -1)
        return;
    AddBayDriveRoot(bay, drive);
}

void AssignAllDrives()
{
    clDeviceList *drives = FindDeviceList(kDeviceKindDrive);
    if (!drives)
        return;
    for (clZelkObject *o = drives->First(); o; o = o->next)
        AssignDriveToBay(static_cast<clDrive *>(static_cast<clDevice *>(o)));
}

uint32_t DriveLetterMask(clDisk *disk)
{
    clDeviceList *drives = FindDeviceList(kDeviceKindDrive);
    if (!drives)
        return 0;
    uint32_t mask = 0;
    for (clZelkObject *o = drives->First(); o; o = o->next) {
        auto *drive = static_cast<clDrive *>(static_cast<clDevice *>(o));
        // The range check keeps the shift within 0 to 25. A disk holding E and G gives bits 4 and
        // 6, so the mask is 0x50.
        if (drive->letter >= 'A' && drive->letter <= 'Z' && FindNtDiskOfDriveLetter(drive->letter) == disk)
            mask |= 1u << (drive->letter - 'A');
    }
    return mask;
}
