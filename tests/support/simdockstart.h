// Test helper: brings up the simulated dock as the program does at start, for the engine tests
// that run on two bays over image files.
#pragma once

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
