// Notification registrations, hot-plug events and power events.
#include "sim/tests/simfixture.h"

#include <dbt.h>

namespace {

// Records the device and power messages that reach a real window and compares them with what each
// simulated unplug, plug, media change, start or suspend should send. RecordProc turns each such
// message into an Event in g_events, and the tests check count, order and content. No test runs a
// message loop, so a message has to be delivered before the simulation call returns. The list is
// shared by all tests: SetUp empties it, and tests clear it between steps so that indexes start at
// 0 again.
struct Event {
    UINT msg;
    WPARAM wParam;
    DWORD deviceType;  // 0: no record
    DWORD unitMask;
    WORD flags;
    std::string name;
};

std::vector<Event> g_events;

// The record behind lParam belongs to the sender and is valid during the message, so its fields
// are copied. Other messages must go to DefWindowProcA, or creating the window would fail.
LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DEVICECHANGE || msg == WM_POWERBROADCAST) {
        Event e = {msg, wParam, 0, 0, 0, ""};
        // DBT_DEVNODES_CHANGED carries no record, so lParam is null and deviceType stays 0.
        if (msg == WM_DEVICECHANGE && lParam) {
            const auto *hdr = reinterpret_cast<const DEV_BROADCAST_HDR *>(lParam);
            e.deviceType = hdr->dbch_devicetype;
            if (e.deviceType == DBT_DEVTYP_VOLUME) {
                const auto *v = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(lParam);
                // Four DWORDs and one WORD make 18 bytes, and alignment to 4 adds 2.
                EXPECT_EQ(v->dbcv_size, 18u + 2u);  // 32-bit layout, padded
                e.unitMask = v->dbcv_unitmask;
                e.flags = v->dbcv_flags;
            } else if (e.deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto *i = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(lParam);
                // The fixed part is 12 + 16 + 1 = 29 bytes, its last byte being the first of the
                // name. A name of 10 characters thus needs at least 38.
                EXPECT_GE(i->dbcc_size, 29u + strlen(i->dbcc_name) - 1);
                e.name = i->dbcc_name;
            }
        }
        g_events.push_back(e);
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Events : public SimDockTest {
protected:
    void SetUp() override
    {
        SimDockTest::SetUp();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SimEventsTest";
        // From the second test on the class already exists and this call fails; the result is
        // ignored because the first registration has the same procedure.
        RegisterClassA(&wc);
        // A top-level window that is never shown. It has no parent because broadcasts go to
        // top-level windows.
        window = CreateWindowA("SimEventsTest", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        g_events.clear();
    }
    void TearDown() override
    {
        DestroyWindow(window);
        SimDockTest::TearDown();
    }
    HDEVNOTIFY Register(const GUID &cls)
    {
        DEV_BROADCAST_DEVICEINTERFACE_A filter;
        memset(&filter, 0, sizeof filter);
        // The 29 bytes of the structure rounded up to a multiple of 4.
        filter.dbcc_size = 32;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = cls;
        return DeviceBinding.RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    HWND window = nullptr;
};

const GUID kDisk = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

TEST_F(Events, RegistrationChecks)
{
    Load();
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    memset(&filter, 0, sizeof filter);
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    EXPECT_EQ(DeviceBinding.RegisterDeviceNotificationA(nullptr, &filter, 0), nullptr);
    EXPECT_EQ(DeviceBinding.RegisterDeviceNotificationA(window, nullptr, 0), nullptr);
    // 12 bytes cover the common header alone, without the class GUID.
    filter.dbcc_size = 12;
    EXPECT_EQ(DeviceBinding.RegisterDeviceNotificationA(window, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
    filter.dbcc_size = 32;
    // The size is valid again, so the refusal is due to the type: volume messages are broadcast
    // and take no registration.
    filter.dbcc_devicetype = DBT_DEVTYP_VOLUME;
    EXPECT_EQ(DeviceBinding.RegisterDeviceNotificationA(window, &filter, 0), nullptr);
    HDEVNOTIFY n = Register(kDisk);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(SimGetLeakReport().notifications, 1);
    EXPECT_TRUE(DeviceBinding.UnregisterDeviceNotification(n));
    // The handle is used up by the first call.
    EXPECT_FALSE(DeviceBinding.UnregisterDeviceNotification(n));
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

TEST_F(Events, UnplugAndPlugSendTheSystemsMessagesInOrder)
{
    Load();
    HDEVNOTIFY disks = Register(kDisk), usb = Register(kUsbDevice);
    // Bits count from A: E is bit 4 and F is bit 5, so the mask is 0x10 | 0x20 = 0x30.
    const DWORD ef = (1u << ('E' - 'A')) | (1u << ('F' - 'A'));
    ASSERT_TRUE(SimUnplugDock());
    // A dock that is already gone gives false and sends nothing, as the count of five confirms.
    EXPECT_FALSE(SimUnplugDock());
    // One message for both volumes, two for the disks, one for the USB device and one for the
    // changed tree. Removal runs from the volumes down to the dock, with disk 2 before disk 1.
    ASSERT_EQ(g_events.size(), 5u);
    EXPECT_EQ(g_events[0].wParam, (WPARAM)DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(g_events[0].deviceType, (DWORD)DBT_DEVTYP_VOLUME);
    EXPECT_EQ(g_events[0].unitMask, ef);
    EXPECT_EQ(g_events[1].name, SimDiskInterfacePath(2));
    EXPECT_EQ(g_events[2].name, SimDiskInterfacePath(1));
    EXPECT_EQ(g_events[3].deviceType, (DWORD)DBT_DEVTYP_DEVICEINTERFACE);
    EXPECT_NE(g_events[3].name.find("vid_"), std::string::npos);
    EXPECT_EQ(g_events[4].wParam, (WPARAM)DBT_DEVNODES_CHANGED);
    EXPECT_EQ(g_events[4].deviceType, 0u);

    g_events.clear();
    ASSERT_TRUE(SimPlugDock());
    // Arrival is the exact mirror of the removal: tree change, USB device, disk 1, disk 2,
    // volumes.
    ASSERT_EQ(g_events.size(), 5u);
    EXPECT_EQ(g_events[0].wParam, (WPARAM)DBT_DEVNODES_CHANGED);
    EXPECT_EQ(g_events[1].wParam, (WPARAM)DBT_DEVICEARRIVAL);
    EXPECT_NE(g_events[1].name.find("vid_"), std::string::npos);
    EXPECT_EQ(g_events[2].name, SimDiskInterfacePath(1));
    EXPECT_EQ(g_events[3].name, SimDiskInterfacePath(2));
    EXPECT_EQ(g_events[4].deviceType, (DWORD)DBT_DEVTYP_VOLUME);
    EXPECT_EQ(g_events[4].unitMask, ef);
    // No DBTF_MEDIA: the whole disk arrived, not just a medium.
    EXPECT_EQ(g_events[4].flags, 0);

    // Without a registration only the broadcasts arrive.
    DeviceBinding.UnregisterDeviceNotification(disks);
    DeviceBinding.UnregisterDeviceNotification(usb);
    g_events.clear();
    ASSERT_TRUE(SimRemoveDisk(1));
    // The disk's interface message is gone with the registration, which leaves the volume and the
    // tree change. The mask is bit 4 alone, 16, since F is not on this disk.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].unitMask, 1u << ('E' - 'A'));
    EXPECT_EQ(g_events[1].wParam, (WPARAM)DBT_DEVNODES_CHANGED);
    g_events.clear();
    ASSERT_TRUE(SimInsertDisk(1));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].wParam, (WPARAM)DBT_DEVICEARRIVAL);
    EXPECT_EQ(g_events[1].unitMask, 1u << ('E' - 'A'));
}

TEST_F(Events, MediaChangeStartAndPower)
{
    Load("", "", "started=0\n");
    HDEVNOTIFY disks = Register(kDisk);
    // The drive letter may be in lower case.
    ASSERT_TRUE(SimMediaChange('e'));
    // A letter without a volume is refused and sends nothing, so three calls leave two events.
    EXPECT_FALSE(SimMediaChange('Q'));
    // The second argument turns the arrival into a removal.
    ASSERT_TRUE(SimMediaChange('E', true));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].wParam, (WPARAM)DBT_DEVICEARRIVAL);
    EXPECT_EQ(g_events[0].flags, DBTF_MEDIA);
    EXPECT_EQ(g_events[0].unitMask, 1u << ('E' - 'A'));
    EXPECT_EQ(g_events[1].wParam, (WPARAM)DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(g_events[1].flags, DBTF_MEDIA);
    g_events.clear();
    // A disk that is not started cannot be opened, though it is in the tree.
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive2"), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SimStartDisk(2));
    // A lower bound, because the test needs just the second message, the one that names the disk's
    // interface.
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[1].name, SimDiskInterfacePath(2));
    HANDLE h = Open("\\\\.\\PhysicalDrive2");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    Close(h);
    g_events.clear();
    SimSuspend();
    SimResume();
    // Suspend sends one message and resume two, the automatic one first.
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[0].msg, (UINT)WM_POWERBROADCAST);
    EXPECT_EQ(g_events[0].wParam, (WPARAM)PBT_APMSUSPEND);
    EXPECT_EQ(g_events[1].wParam, (WPARAM)PBT_APMRESUMEAUTOMATIC);
    EXPECT_EQ(g_events[2].wParam, (WPARAM)PBT_APMRESUMESUSPEND);
    DeviceBinding.UnregisterDeviceNotification(disks);
}

}  // namespace
