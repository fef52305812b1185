// A simulated two-bay dock over small image files, for the device-layer tests.
//
// The dock is installed for the whole test program, with a system disk, before the first
// test: the system detection and the configuration-manager binding (both made once per
// process) then see the simulated platform.
#pragma once
#include "disk/device/devicesetup.h"
#include "disk/device/enumeration.h"
#include "disk/device/hotplug.h"
#include "disk/device/storageio.h"
#include "foundation/osversion.h"
#include "sim/simdock.h"
#include "tests/support/diskimage.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace simbays {

constexpr uint32_t kSector = 512;
constexpr uint64_t kImageBytes = 4ull << 20;  // bytes backed by each image file
constexpr uint64_t kPartitionStart = 2048;    // first sector of the one partition
constexpr uint64_t kPartitionSectors = 4096;
constexpr uint64_t kBay1Sectors = 6ull << 21;           // 6 GiB, mostly past the file
constexpr uint64_t kBay2Sectors = (1ull << 32) + 4096;  // above 2 TiB

// A folder of its own under the temporary folder (trailing backslash).
inline std::string TempFolder() { return ProcessTempFolder("disklayer") + "\\"; }

// An image file of kImageBytes with an MBR holding one FAT32 partition.
inline void WriteImage(const std::string &path)
{
    std::vector<uint8_t> mbr(kSector, 0);
    PutMbr(mbr.data(), {{0x0C, uint32_t(kPartitionStart), uint32_t(kPartitionSectors)}});
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(mbr.data(), 1, mbr.size(), f);
    fseek(f, static_cast<long>(kImageBytes - 1), SEEK_SET);
    fputc(0, f);
    fclose(f);
}

// The standard dock: bay 1 (6 GiB, letter E), bay 2 (above 2 TiB, letter F), a system disk.
// `extra` is appended (later keys of a section override earlier ones).
inline std::string Description(const std::string &bay1Extra = "", const std::string &bay2Extra = "")
{
    return "[dock]\npresent=1\n"
           "[bay1]\nimage=bay1.img\nsector_size=512\nsectors=" +
           std::to_string(kBay1Sectors) + "\nletters=E\n" + bay1Extra +
           "\n[bay2]\nimage=bay2.img\nsector_size=512\nsectors=" + std::to_string(kBay2Sectors) +
           "\nletters=F\n" + bay2Extra + "\n[system]\npresent=1\n";
}

// Loads a description over fresh images and installs the simulation.
inline void LoadDock(const std::string &description)
{
    std::string folder = TempFolder();
    WriteImage(folder + "bay1.img");
    WriteImage(folder + "bay2.img");
    std::string error;
    ASSERT_TRUE(SimLoadDescription(description.c_str(), folder.c_str(), &error)) << error;
    SimInstall();
}

// A device interface path as the lists store it: prefix removed, upper case.
inline std::string StoredPath(const std::string &interfacePath)
{
    std::string s = interfacePath.size() > 4 ? interfacePath.substr(4) : interfacePath;
    for (char &c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Installs the dock before the first test and binds what is bound once per process.
class ProcessDock : public ::testing::Environment {
public:
    void SetUp() override
    {
        LoadDock(Description());
        DetectOs();
        LoadCmBinding();
    }
    // Drops the dock (closing its images) and removes the image files.
    void TearDown() override
    {
        SimClear();
        SimUninstall();
        std::string folder = TempFolder();
        DeleteFileA((folder + "bay1.img").c_str());
        DeleteFileA((folder + "bay2.img").c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

inline ::testing::Environment *const kProcessDock = ::testing::AddGlobalTestEnvironment(new ProcessDock);

// Every test: a fresh dock; afterwards the lists are released and nothing simulated is
// left open.
class DockTest : public ::testing::Test {
protected:
    void SetUp() override { LoadDock(Description()); }
    void TearDown() override
    {
        ReleaseDeviceLists();
        SimFaultSwitches() = SimFaults();
        SimLeakReport leaks = SimGetLeakReport();
        EXPECT_TRUE(leaks.Clean()) << leaks.details;
    }
};

}  // namespace simbays
