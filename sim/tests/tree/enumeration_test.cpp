// The device tree through the setup and configuration-manager calls.
#include "sim/tests/simfixture.h"

#include <initguid.h>

namespace {

// Checks the simulated device tree through the calls of DeviceBinding: which devices and
// interfaces a set lists, what state, parent and properties a device node has, and which error a
// bad record or a short buffer gets. Enumerate opens, walks and destroys a set of its own and
// returns Found records. Their devInst is the same kind of number that the functions in Cm take,
// so results of both interfaces can be compared. The tests end some runs with the leak report,
// which counts sets still open.
const GUID kDisk = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kHostController = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
const GUID kHub = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
const GUID kUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// These functions return their error code directly, 0 for success, so the tests compare the result
// and do not call GetLastError.
typedef DWORD(WINAPI *StatusFn)(PULONG, PULONG, DWORD, ULONG);
typedef DWORD(WINAPI *ParentFn)(PDWORD, DWORD, ULONG);
typedef DWORD(WINAPI *PropertyFn)(DWORD, ULONG, PULONG, PVOID, PULONG, ULONG);

struct Cm {
    StatusFn status;
    ParentFn parent;
    PropertyFn property;
};

// All pointers stay null when the DLL does not load, and a name that is not found leaves its own
// pointer null. Callers therefore assert all three before the first call.
Cm BindCm()
{
    HMODULE m = DeviceBinding.LoadLibraryA("SETUPAPI.DLL");
    Cm cm = {};
    if (!m)
        return cm;
    cm.status = (StatusFn)(void *)DeviceBinding.GetProcAddress(m, "CM_Get_DevNode_Status");
    cm.parent = (ParentFn)(void *)DeviceBinding.GetProcAddress(m, "CM_Get_Parent");
    cm.property = (PropertyFn)(void *)DeviceBinding.GetProcAddress(m, "CM_Get_DevNode_Registry_PropertyA");
    return cm;
}

struct Found {
    DWORD devInst;
    std::string path;  // empty: no interface
};

// Walks a set the way the disk layer does: device i paired with interface i.
std::vector<Found> Enumerate(const GUID &cls, DWORD flags)
{
    std::vector<Found> out;
    // The flags decide how cls is read: with DIGCF_DEVICEINTERFACE (0x10) it is an interface
    // class, without it a setup class. The 0x12 used below is that flag plus DIGCF_PRESENT (0x02).
    HDEVINFO set = DeviceBinding.SetupDiGetClassDevsA(&cls, nullptr, nullptr, flags);
    // A set that cannot be opened looks to the caller like one without devices.
    if (set == INVALID_HANDLE_VALUE)
        return out;
    // One index serves both lists. The interface call gets no device, so i counts interfaces over
    // the whole set, and the pairing holds while each device has one interface and both lists keep
    // the same order.
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA info = {};
        // The 32-bit size of the record: 4 + 16 for the GUID + 4 + 4 = 28. The interface record
        // below adds up to the same.
        info.cbSize = 28;
        if (!DeviceBinding.SetupDiEnumDeviceInfo(set, i, &info)) {
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
            break;
        }
        Found f = {info.DevInst, ""};
        SP_DEVICE_INTERFACE_DATA iface = {};
        iface.cbSize = 28;
        if (DeviceBinding.SetupDiEnumDeviceInterfaces(set, nullptr, &cls, i, &iface)) {
            DWORD need = 0;
            // The first call has no buffer and must fail, but it leaves in need the byte count for
            // the second call.
            EXPECT_FALSE(
                DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &need, nullptr));
            EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
            std::vector<uint8_t> buf(need);
            auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
            // The size of the fixed part in the packed 32-bit layout, a DWORD and one char (4 +
            // 1), not the size of the buffer, which is passed as need.
            detail->cbSize = 5;
            if (DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need, nullptr, nullptr))
                f.path = detail->DevicePath;
        }
        // A device without an interface is kept too, with an empty path; the setup class counts
        // below depend on it.
        out.push_back(f);
    }
    EXPECT_TRUE(DeviceBinding.SetupDiDestroyDeviceInfoList(set));
    return out;
}

using Tree = SimDockTest;

TEST_F(Tree, DiskInterfacesPairWithTheirDevicesAndOpen)
{
    Load();
    std::vector<Found> disks = Enumerate(kDisk, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_EQ(disks.size(), 3u);  // two bays and the system disk
    EXPECT_EQ(disks[0].devInst, SimDevnodeOfDisk(1));
    EXPECT_EQ(disks[1].devInst, SimDevnodeOfDisk(2));
    EXPECT_EQ(disks[0].path, SimDiskInterfacePath(1));
    EXPECT_EQ(disks[0].path.substr(0, 4), "\\\\?\\");
    // Cutting four characters needs a path at least that long: substr(4) throws on an empty one.
    for (const Found &f : disks) {
        // The disk layer strips the prefix, upper-cases, and opens with "\\.\".
        std::string name = f.path.substr(4);
        // The cast matters because toupper is undefined for negative char values.
        for (char &c : name)
            c = (char)toupper((unsigned char)c);
        HANDLE h = Open(("\\\\.\\" + name).c_str());
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
        if (h != INVALID_HANDLE_VALUE)
            Close(h);
    }
    std::vector<Found> hcs = Enumerate(kHostController, 0x12), hubs = Enumerate(kHub, 0x12),
                       devs = Enumerate(kUsbDevice, 0x12);
    ASSERT_EQ(hcs.size(), 1u);
    ASSERT_EQ(hubs.size(), 1u);
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].devInst, SimDevnodeOfDock());
    // The hub is opened with its path in the case the set gave, unlike the disks above.
    HANDLE hub = Open(("\\\\.\\" + hubs[0].path.substr(4)).c_str());
    EXPECT_NE(hub, INVALID_HANDLE_VALUE);
    Close(hub);
    // The setup class: all its devices, none with an interface of that "class".
    std::vector<Found> usb = Enumerate(kUsbClass, 0);
    ASSERT_EQ(usb.size(), 3u);
    for (const Found &f : usb)
        EXPECT_TRUE(f.path.empty());
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

TEST_F(Tree, UnpluggedDockLeavesAPhantomInTheClassSetOnly)
{
    Load();
    Cm cm = BindCm();
    ASSERT_TRUE(cm.status && cm.parent && cm.property);
    SimUnplugDock();
    // Both bays went with the dock: 3 - 2 leaves the system disk.
    EXPECT_EQ(Enumerate(kDisk, 0x12).size(), 1u);
    EXPECT_TRUE(Enumerate(kUsbDevice, 0x12).empty());
    std::vector<Found> usb = Enumerate(kUsbClass, 0);
    // Without DIGCF_PRESENT the removed dock still counts, so the set keeps three devices; with
    // the flag it has 3 - 1 = 2.
    ASSERT_EQ(usb.size(), 3u);
    EXPECT_EQ(Enumerate(kUsbClass, DIGCF_PRESENT).size(), 2u);
    ULONG status = 0, problem = 0;
    // The class set still lists the phantom, yet a status query for its number finds no device
    // node.
    EXPECT_EQ(cm.status(&status, &problem, SimDevnodeOfDock(), 0), 0x0Du);  // CR_NO_SUCH_DEVNODE
}

TEST_F(Tree, ConfigurationManagerStatusParentsAndProperties)
{
    // With started=0 disk 2 is in the tree but not running, while disk 1 runs normally.
    Load("", "", "started=0\n");
    Cm cm = BindCm();
    ASSERT_TRUE(cm.status && cm.parent && cm.property);
    ULONG status = 0, problem = 0;
    ASSERT_EQ(cm.status(&status, &problem, SimDevnodeOfDisk(1), 0), 0u);
    EXPECT_TRUE(status & 8);  // DN_STARTED
    // The call itself succeeds, because the node exists; the stopped state shows in a clear
    // started bit and a problem number other than 0.
    ASSERT_EQ(cm.status(&status, &problem, SimDevnodeOfDisk(2), 0), 0u);
    EXPECT_FALSE(status & 8);
    EXPECT_NE(problem, 0u);
    EXPECT_EQ(cm.status(nullptr, &problem, SimDevnodeOfDisk(1), 0), 0x03u);  // CR_INVALID_POINTER
    // A number that belongs to no device; the pointers are valid, so the error can come from the
    // number alone.
    EXPECT_EQ(cm.status(&status, &problem, 0x7777, 0), 0x0Du);

    // Both bays hang from the dock's USB device, which hangs from the root hub.
    DWORD parent = 0;
    ASSERT_EQ(cm.parent(&parent, SimDevnodeOfDisk(1), 0), 0u);
    EXPECT_EQ(parent, SimDevnodeOfDock());
    ASSERT_EQ(cm.parent(&parent, SimDevnodeOfDisk(2), 0), 0u);
    EXPECT_EQ(parent, SimDevnodeOfDock());
    std::vector<Found> hubs = Enumerate(kHub, 0x12);
    ASSERT_EQ(cm.parent(&parent, SimDevnodeOfDock(), 0), 0u);
    // at() throws if the hub is not found, where [] would read past the end.
    EXPECT_EQ(parent, hubs.at(0).devInst);

    // Two-call property protocol.
    ULONG type = 0, size = 0;
    EXPECT_EQ(cm.property(SimDevnodeOfDisk(1), 0x0D, &type, nullptr, &size, 0), 0x1Au);  // CR_BUFFER_SMALL
    EXPECT_EQ(type, (ULONG)REG_SZ);
    ASSERT_GT(size, 1u);
    std::vector<char> name(size);
    // One byte too few must fail and put the full size back: with a size of 20, small goes in as
    // 19 and comes out as 20.
    ULONG small = size - 1;
    EXPECT_EQ(cm.property(SimDevnodeOfDisk(1), 0x0D, &type, name.data(), &small, 0), 0x1Au);
    EXPECT_EQ(small, size);
    ASSERT_EQ(cm.property(SimDevnodeOfDisk(1), 0x0D, &type, name.data(), &size, 0), 0u);
    // The reported size includes the terminating null.
    EXPECT_EQ(strlen(name.data()) + 1, size);
    // The size is read as well as written, so the value left by the last call is cleared before a
    // call without a buffer.
    size = 0;
    EXPECT_EQ(cm.property(SimDevnodeOfDock(), 1, &type, nullptr, &size, 0), 0x1Au);     // device description
    EXPECT_EQ(cm.property(SimDevnodeOfDock(), 0x0D, &type, nullptr, &size, 0), 0x25u);  // no friendly name
    EXPECT_EQ(cm.property(0x7777, 1, &type, nullptr, &size, 0), 0x0Du);
    EXPECT_EQ(DeviceBinding.GetProcAddress(DeviceBinding.LoadLibraryA("SETUPAPI.DLL"), "CM_Nope"), nullptr);
}

TEST_F(Tree, SetupCallsCheckTheirRecords)
{
    Load();
    HDEVINFO set = DeviceBinding.SetupDiGetClassDevsA(&kDisk, nullptr, nullptr, 0x12);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA info = {};
    // The 64-bit size of this record, where the last member grows from 4 to 8 bytes.
    info.cbSize = 32;
    EXPECT_FALSE(DeviceBinding.SetupDiEnumDeviceInfo(set, 0, &info));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);
    SP_DEVICE_INTERFACE_DATA iface = {};
    iface.cbSize = 28;
    ASSERT_TRUE(DeviceBinding.SetupDiEnumDeviceInterfaces(set, nullptr, &kDisk, 0, &iface));
    EXPECT_EQ(iface.Flags & SPINT_ACTIVE, (DWORD)SPINT_ACTIVE);
    DWORD need = 0;
    DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &need, nullptr);
    // The calls below are told need or need - 1 bytes, so the 8 extra bytes are spare room they do
    // not know of.
    std::vector<uint8_t> buf(need + 8);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
    detail->cbSize = 8;  // the 64-bit size is refused in a 32-bit process
    EXPECT_FALSE(DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_USER_BUFFER);
    detail->cbSize = 5;
    DWORD again = 0;
    // Now cbSize is right and the buffer length is the one thing wrong, so the error changes and
    // again receives the full size.
    EXPECT_FALSE(
        DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need - 1, &again, nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(again, need);
    SP_DEVINFO_DATA owner = {};
    owner.cbSize = 28;
    // The owner comes from the interface itself here, without the index pairing that Enumerate
    // relies on.
    ASSERT_TRUE(DeviceBinding.SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, need, nullptr, &owner));
    EXPECT_EQ(owner.DevInst, SimDevnodeOfDisk(1));
    // Three disks have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(DeviceBinding.SetupDiEnumDeviceInterfaces(set, nullptr, &kDisk, 3, &iface));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(SimGetLeakReport().deviceInfoSets, 1);
    EXPECT_TRUE(DeviceBinding.SetupDiDestroyDeviceInfoList(set));
    // The handle died with the first call; a second destroy must be refused and must not disturb
    // the leak count checked next.
    EXPECT_FALSE(DeviceBinding.SetupDiDestroyDeviceInfoList(set));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SimGetLeakReport().Clean());
}

TEST_F(Tree, EmptyPlatformHasNoDevices)
{
    // Clearing before installing gives a platform that is installed but holds no dock and no
    // system disk, so even PhysicalDrive0 is missing.
    SimClear();
    SimInstall();
    EXPECT_TRUE(Enumerate(kDisk, 0x12).empty());
    EXPECT_TRUE(Enumerate(kUsbClass, 0).empty());
    EXPECT_EQ(Open("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
}

}  // namespace
