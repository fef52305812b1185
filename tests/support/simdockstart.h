// Test helper: brings up the simulated dock as the program does at start, and takes it down
// again, for the engine tests that run on two bays over image files.
#pragma once

#include "app/engine/datapath/datapath.h"
#include "app/engine/datapath/runrecords.h"
#include "app/engine/dock/bayslots.h"
#include "app/engine/dock/dockcommands.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "sim/simdock.h"

#include <gtest/gtest.h>

#include <string>

// The disk of a bay (1 or 2) in the registered disk list; null when it is not listed.
inline clDisk *SimBayDisk(int bay)
{
    return static_cast<clDisk *>(FindDeviceByNumber(FindDeviceList(kDeviceKindDisk), SimDiskNumber(bay)));
}

// Loads the dock description (image names relative to folder), installs the simulation,
// registers and starts the USB and disk lists and opens the dock on bay 1's disk.
// *installed is set as soon as the simulation is installed, so the caller's tear-down undoes
// it also after a failure here. Call through ASSERT_NO_FATAL_FAILURE.
inline void StartSimulatedDock(const std::string &description, const std::string &folder, bool *installed)
{
    std::string error;
    ASSERT_TRUE(SimLoadDescription(description.c_str(), folder.c_str(), &error)) << error;
    SimInstall();
    *installed = true;
    ASSERT_TRUE(RegisterDeviceList(CreateUsbList()));
    ASSERT_TRUE(RegisterDeviceList(CreateDiskList()));
    StartDeviceLists(nullptr);
    OpenDock(SimBayDisk(1));
}

// The description of a two-bay dock with sector_size `sector`: bay 1 holds bay1.img
// (letters bay1Letters), bay 2 bay2.img (letter F, bay code 5). dockKeys are the [dock]
// section's lines after present=1.
inline std::string TwoBayDockText(uint32_t sector, const std::string &dockKeys = "strict=1\n",
                                  const std::string &bay1Letters = "E")
{
    const std::string s = std::to_string(sector);
    return "[dock]\npresent=1\n" + dockKeys + "[bay1]\nimage=bay1.img\nsector_size=" + s +
           "\nletters=" + bay1Letters + "\n[bay2]\nimage=bay2.img\nsector_size=" + s +
           "\nletters=F\nbay_code=5\n";
}

// Locks both bays' volumes after opening the vendor channel, as dock mode does. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void EnterDockMode()
{
    ASSERT_EQ(OpenVendorChannel(), 0u);
    ASSERT_EQ(LockBayVolumes(0), 0u);
    ASSERT_EQ(LockBayVolumes(1), 0u);
}

// Undoes StartSimulatedDock and what a test made on the dock: frees the run tables, closes
// the vendor channel and empties the bay slots; when *installed, releases the device lists,
// clears the fault switches and uninstalls the simulation (*installed false then). Returns
// the simulation's leak report taken just before it is uninstalled (clean when it was not
// installed).
inline SimLeakReport StopSimulatedDock(bool *installed)
{
    SimLeakReport leaks;
    FreeRunTables();
    CloseVendorChannel();
    for (BaySlot &slot : BaySlots)
        ClearBaySlot(slot);
    if (*installed) {
        ReleaseDeviceLists();
        SimFaultSwitches() = SimFaults();
        leaks = SimGetLeakReport();
        SimUninstall();
        SimClear();
        *installed = false;
    }
    return leaks;
}
