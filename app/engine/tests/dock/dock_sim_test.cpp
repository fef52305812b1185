// The dock commands end to end on the simulated dock: recognition, opening, the partner
// search and the bay-to-bay copy over pattern images.
#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/dock/vendorcdb.h"
#include "app/engine/engine.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "foundation/textutil.h"
#include "sim/simdock.h"
#include "tests/support/diskimage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSectors = 256;

std::string TestDir()
{
    // Inside the build tree under ctest, else in the temporary folder.
    std::string dir;
    if (const char *bin = std::getenv("MORVANTIS_BINARY_DIR")) {
        dir = std::string(bin) + "/app";
    } else {
        char temp[MAX_PATH];
        DWORD n = GetTempPathA(sizeof(temp), temp);
        dir = n > 0 && n < sizeof(temp) ? std::string(temp, n - 1) : std::string(".");
    }
    dir += "/dock_sim_images";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

std::vector<uint8_t> MakeImage(int bay, size_t bytes)
{
    std::vector<uint8_t> image(bytes);
    for (size_t i = 0; i < bytes; ++i)
        image[i] = Pattern(bay, i);
    return image;
}

void ClearSlots()
{
    for (BaySlot &slot : BaySlots)
        ClearBaySlot(slot);
}

class DockOnSim : public ::testing::Test {
protected:
    // Loads a dock whose bays carry pattern images; `bay1` and `bay2` are extra keys of the
    // bays' sections, `extra` further sections.
    void Load(const std::string &bay1 = "", const std::string &bay2 = "", uint32_t sectorSize1 = 512,
              uint32_t sectorSize2 = 512, const std::string &extra = "")
    {
        StartCopyEngine();
        dir = TestDir();
        const char *name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (int bay = 1; bay <= 2; ++bay) {
            uint32_t size = bay == 1 ? sectorSize1 : sectorSize2;
            std::string file = std::string(name) + "_bay" + std::to_string(bay) + ".img";
            paths[bay] = dir + "/" + file;
            images[bay] = MakeImage(bay, size_t(size) * kSectors);
            WriteFileBytes(paths[bay], images[bay]);
        }
        std::string text = "[dock]\npresent=1\n";
        text += "[bay1]\nimage=" + std::string(name) +
                "_bay1.img\nsector_size=" + std::to_string(sectorSize1) + "\n" + bay1 + "\n";
        text += "[bay2]\nimage=" + std::string(name) +
                "_bay2.img\nsector_size=" + std::to_string(sectorSize2) + "\n" + bay2 + "\n";
        text += extra;
        std::string error;
        ASSERT_TRUE(SimLoadDescription(text.c_str(), dir.c_str(), &error)) << error;
        SimInstall();
        installed = true;
        ASSERT_TRUE(RegisterDeviceList(CreateUsbList()));
        ASSERT_TRUE(RegisterDeviceList(CreateDiskList()));
        StartDeviceLists(nullptr);
        SimClearCommandLog();
    }

    void TearDown() override
    {
        CloseVendorChannel();
        ClearSlots();
        if (installed) {
            ReleaseDeviceLists();
            SimLeakReport leaks = SimGetLeakReport();
            EXPECT_TRUE(leaks.Clean()) << leaks.details;
            SimUninstall();
            SimClear();
        }
    }

    static clDisk *DiskOfBay(int bay)
    {
        return static_cast<clDisk *>(FindDeviceByNumber(FindDeviceList(kDeviceKindDisk), SimDiskNumber(bay)));
    }

    // Vendor commands of the log (FE 04 blocks), each as opcode and parameter byte.
    static std::vector<std::pair<int, int>> VendorCommands(int *diskNumber = nullptr)
    {
        std::vector<std::pair<int, int>> out;
        for (const SimCommand &c : SimCommandLog()) {
            if (c.cdbLength != kVendorCdbLength || c.cdb[0] != 0xFE || c.cdb[1] != 0x04)
                continue;
            out.push_back({c.cdb[2], c.cdb[3]});
            if (diskNumber)
                *diskNumber = c.diskNumber;
        }
        return out;
    }

    std::string dir;
    std::string paths[3];
    std::vector<uint8_t> images[3];
    bool installed = false;
};

TEST_F(DockOnSim, OnlyTheFirstBayIsADockDisk)
{
    Load();
    clDisk *bay1 = DiskOfBay(1), *bay2 = DiskOfBay(2);
    ASSERT_NE(bay1, nullptr);
    ASSERT_NE(bay2, nullptr);
    EXPECT_TRUE(IsDockDisk(bay1));
    EXPECT_FALSE(IsDockDisk(bay2));
    EXPECT_FALSE(IsDockDisk(nullptr));
    // A disk object without a device has no command object.
    clDisk bare;
    EXPECT_FALSE(IsDockDisk(&bare));
}

TEST_F(DockOnSim, DeviceCodesThatMakeADock)
{
    struct Case {
        const char *keys;
        bool dock;
    } cases[] = {
        {"device_code=QMH2", true},
        {"device_code=QMH4", true},
        {"device_code=QMHL", false},
        {"device_code=ABCD", false},
        {"device_code=QMH2\ninquiry_length=39", false},
        {"device_code=QMH2\ninquiry_length=40", true},
        {"status_format=short", true},
        {"bay_code=3", false},
        {"status_reply=4A 58 00 00", false},
    };
    for (const auto &c : cases) {
        Load(c.keys);
        clDisk *bay1 = DiskOfBay(1);
        ASSERT_NE(bay1, nullptr) << c.keys;
        EXPECT_EQ(IsDockDisk(bay1), c.dock) << c.keys;
        TearDown();
        installed = false;
    }
}

TEST_F(DockOnSim, OpenDockSendsModeTwoAndFillsBothSlots)
{
    Load("", "bay_code=5");
    clDisk *bay1 = DiskOfBay(1), *bay2 = DiskOfBay(2);
    ASSERT_NE(bay1, nullptr);
    ASSERT_NE(bay2, nullptr);
    OpenDock(bay1);
    EXPECT_EQ(BaySlots[0].disk, bay1);
    EXPECT_EQ(BaySlots[0].bayCode, 0);
    EXPECT_EQ(BaySlots[0].diskNumber, SimDiskNumber(1));
    EXPECT_EQ(BaySlots[0].sectorSize, 512);
    EXPECT_EQ(BaySlots[1].disk, bay2);
    EXPECT_EQ(BaySlots[1].bayCode, 5);
    EXPECT_EQ(BaySlots[1].diskNumber, SimDiskNumber(2));
    EXPECT_EQ(BaySlots[1].sectorSize, 512);

    // The mode command went to the chosen disk first; then the partner was asked its bay.
    const auto &log = SimCommandLog();
    std::vector<std::pair<int, int>> vendor;
    std::vector<int> disks;
    for (const SimCommand &c : log)
        if (c.cdb[0] == 0xFE) {
            vendor.push_back({c.cdb[2], c.cdb[3]});
            disks.push_back(c.diskNumber);
        }
    ASSERT_GE(vendor.size(), 2u);
    EXPECT_EQ(vendor[0], std::make_pair(0x64, 2));
    EXPECT_EQ(disks[0], SimDiskNumber(1));
    EXPECT_EQ(vendor.back(), std::make_pair(0x67, 1));
    EXPECT_EQ(disks.back(), SimDiskNumber(2));
}

TEST_F(DockOnSim, PartnerSearchNeedsTheDiskList)
{
    EXPECT_FALSE(FindPartnerBays());  // no lists registered
    Load();
    // Slot 0 empty: its node is none, and the bay disks hang from the dock's node.
    EXPECT_TRUE(FindPartnerBays());
    EXPECT_EQ(BaySlots[0].disk, nullptr);
    EXPECT_EQ(BaySlots[1].disk, nullptr);
}

TEST_F(DockOnSim, OpenDockWithoutACommandObjectChangesNothing)
{
    Load();
    clDisk bare;
    OpenDock(&bare);
    OpenDock(nullptr);
    EXPECT_EQ(BaySlots[0].disk, nullptr);
    EXPECT_EQ(BaySlots[0].diskNumber, -1);
    EXPECT_EQ(BaySlots[1].disk, nullptr);
    EXPECT_TRUE(SimCommandLog().empty());
}

TEST_F(DockOnSim, PartnerAnsweringIndexZeroReplacesTheChosenDisk)
{
    Load("", "bay_index=0\nbay_code=3");
    clDisk *bay1 = DiskOfBay(1), *bay2 = DiskOfBay(2);
    OpenDock(bay1);
    EXPECT_EQ(BaySlots[0].disk, bay2);
    EXPECT_EQ(BaySlots[0].bayCode, 3);
    EXPECT_EQ(BaySlots[0].diskNumber, SimDiskNumber(2));
    EXPECT_EQ(BaySlots[1].disk, nullptr);
    EXPECT_EQ(BaySlots[1].bayCode, -1);
}

TEST_F(DockOnSim, PartnersThatDoNotCount)
{
    struct Case {
        const char *bay2;
    } cases[] = {
        {"bay_index=2"},               // no such slot
        {"status_reply=4A 58 01 01"},  // refused
        {"status_reply=4A 4D 01"},     // short reply
    };
    for (const auto &c : cases) {
        Load("", c.bay2);
        clDisk *bay1 = DiskOfBay(1);
        OpenDock(bay1);
        EXPECT_EQ(BaySlots[0].disk, bay1) << c.bay2;
        EXPECT_EQ(BaySlots[1].disk, nullptr) << c.bay2;
        TearDown();
        installed = false;
    }
}

TEST_F(DockOnSim, DiskBehindAnotherUsbNodeIsSkipped)
{
    Load("", "bay_code=5");
    clDisk *bay1 = DiskOfBay(1), *bay2 = DiskOfBay(2);
    // A second disk object for bay 2's device whose devnode hangs from no USB device of the
    // list (the dock's own node, whose parent is the hub): it answers the bay status like
    // bay 2, so only the USB node test keeps it out. It comes last in the list.
    clNtDisk *stranger = new clNtDisk;
    stranger->SetPath(StrDup(bay2->GetPath()));
    stranger->deviceKey = SimDevnodeOfDock();
    AppendDevice(FindDeviceList(kDeviceKindDisk), stranger);
    OpenDock(bay1);
    EXPECT_EQ(BaySlots[0].disk, bay1);
    EXPECT_EQ(BaySlots[1].disk, bay2);

    // The same object behind the dock's node counts, and as the later disk it wins.
    stranger->deviceKey = bay2->deviceKey;
    ClearSlots();
    OpenDock(bay1);
    EXPECT_EQ(BaySlots[1].disk, stranger);
}

class DockCopyOnSim : public DockOnSim {
protected:
    void Open(const std::string &bay2 = "bay_code=5", uint32_t size2 = 512)
    {
        Load("", bay2, 512, size2);
        OpenDock(DiskOfBay(1));
        ASSERT_EQ(BaySlots[0].disk, DiskOfBay(1));
        ASSERT_EQ(BaySlots[1].disk, DiskOfBay(2));
        SimClearCommandLog();
    }
    // Images after the run, compared with the expected copy of `count` bytes from bay
    // `from` at `src` to bay `to` at `dst`: everything else unchanged.
    void ExpectImages(int from, size_t src, int to, size_t dst, size_t count)
    {
        std::vector<uint8_t> expected[3] = {{}, images[1], images[2]};
        for (size_t i = 0; i < count; ++i)
            expected[to][dst + i] = images[from][src + i];
        for (int bay = 1; bay <= 2; ++bay) {
            std::vector<uint8_t> now = ReadFileBytes(paths[bay]);
            ASSERT_EQ(now.size(), expected[bay].size()) << "bay " << bay;
            size_t firstDiff = 0;
            while (firstDiff < now.size() && now[firstDiff] == expected[bay][firstDiff])
                ++firstDiff;
            EXPECT_EQ(firstDiff, now.size()) << "bay " << bay << " differs at byte " << firstDiff;
        }
    }
};

TEST_F(DockCopyOnSim, BothWaysCopyExactlyTheRange)
{
    Open();
    ASSERT_EQ(OpenVendorChannel(), 0u);
    // Bay 0 (dock bay 1) to bay 1: 5 whole sectors plus 100 bytes that are dropped.
    EXPECT_EQ(DockCopySectors(0, 512 * 10, 1, 512 * 40, 512 * 5 + 100), 0u);
    int disk = -1;
    auto vendor = VendorCommands(&disk);
    std::vector<std::pair<int, int>> expectedOut = {{0x60, 0}, {0x61, 5}, {0x62, 0x3C}};
    EXPECT_EQ(vendor, expectedOut);
    EXPECT_EQ(disk, SimDiskNumber(1));
    ExpectImages(1, 512 * 10, 2, 512 * 40, 512 * 5);
    images[2] = ReadFileBytes(paths[2]);

    // Bay 1 back to bay 0, still through the first bay's disk.
    SimClearCommandLog();
    EXPECT_EQ(DockCopySectors(1, 512 * 100, 0, 512 * 3, 512 * 7), 0u);
    vendor = VendorCommands(&disk);
    std::vector<std::pair<int, int>> expectedBack = {{0x60, 5}, {0x61, 0}, {0x62, 0x3C}};
    EXPECT_EQ(vendor, expectedBack);
    EXPECT_EQ(disk, SimDiskNumber(1));
    ExpectImages(2, 512 * 100, 1, 512 * 3, 512 * 7);
    bool copied = false;
    for (const SimCommand &c : SimCommandLog())
        if (c.copied) {
            copied = true;
            EXPECT_EQ(c.sourceBay, 2);
            EXPECT_EQ(c.targetBay, 1);
            EXPECT_EQ(c.sourceLba, 100u);
            EXPECT_EQ(c.targetLba, 3u);
            EXPECT_EQ(c.count, 7u);
        }
    EXPECT_TRUE(copied);
}

TEST_F(DockCopyOnSim, FailedStartCopyGivesTwentyNine)
{
    Open();
    ASSERT_EQ(OpenVendorChannel(), 0u);
    SimFaultSwitches().failStartCopyAt = 1;
    EXPECT_EQ(DockCopySectors(0, 0, 1, 512 * 8, 512 * 4), 29u);
    auto vendor = VendorCommands();
    ASSERT_EQ(vendor.size(), 3u);
    EXPECT_EQ(vendor.back().first, 0x62);
    ExpectImages(1, 0, 2, 0, 0);
    // The next piece goes through again.
    SimClearCommandLog();
    EXPECT_EQ(DockCopySectors(0, 0, 1, 512 * 8, 512 * 4), 0u);
    ExpectImages(1, 0, 2, 512 * 8, 512 * 4);
}

TEST_F(DockCopyOnSim, ClosedChannelSendsNothing)
{
    Open();
    EXPECT_EQ(DockCopySectors(0, 0, 1, 0, 512), 29u);
    ASSERT_EQ(OpenVendorChannel(), 0u);
    CloseVendorChannel();
    EXPECT_EQ(DockCopySectors(1, 0, 0, 0, 512), 29u);
    EXPECT_TRUE(VendorCommands().empty());
    ExpectImages(1, 0, 2, 0, 0);
}

TEST_F(DockCopyOnSim, BaysOfDifferentSectorSizesAreRefused)
{
    Open("bay_code=5", 4096);
    EXPECT_EQ(BaySlots[1].sectorSize, 4096);
    ASSERT_EQ(OpenVendorChannel(), 0u);
    EXPECT_EQ(DockCopySectors(0, 0, 1, 4096, 4096), 29u);
    EXPECT_EQ(DockCopySectors(1, 4096, 0, 0, 4096), 29u);
    EXPECT_TRUE(VendorCommands().empty());
    ExpectImages(1, 0, 2, 0, 0);
}

TEST_F(DockCopyOnSim, ChannelFailsWithoutAFirstBayDevice)
{
    Load();
    EXPECT_EQ(OpenVendorChannel(), 1450u);  // slot 0 empty
    clDisk bare;
    SetBaySlot(0, &bare, 0);
    EXPECT_EQ(OpenVendorChannel(), 1450u);  // no device behind the disk object
    EXPECT_EQ(VendorChannel, nullptr);
}

}  // namespace
