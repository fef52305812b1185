// A two-bay simulated dock whose disks hold NTFS volumes (each behind an MBR partition at
// 1 MiB): bay 1 (letter E) is the source, bay 2 (letter F) the target. Both volumes are
// loaded and their trees built from a manifest and searched.
#pragma once
#include "ntfsimage.h"

#include "app/engine/dock/bayslots.h"
#include "app/engine/engine.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/dock/dockcommands.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "tests/support/diskimage.h"
#include "tests/support/simdockstart.h"
#include "tests/support/tempfolder.h"
#include "sim/simdock.h"

namespace ntfsvolumetest {

constexpr uint64_t kPartitionBytes = 1024 * 1024;

// Searches a folder and everything below it; 0 or the first error.
inline DWORD SearchAll(VolumeContext *context, FileNode *folder)
{
    if (DWORD e = SearchNtfsFolder(context, folder))
        return e;
    for (FileNode *c = folder->firstChild; c; c = c->next) {
        DWORD e = c->isFolder ? SearchAll(context, c) : SearchNtfsFile(context, c);
        if (e)
            return e;
    }
    return 0;
}

class WriterDock : public ::testing::Test {
protected:
    // Puts the two volume images in the bays, opens the dock, locks the volumes, loads both
    // and builds and searches both trees from the manifest.
    void Load(const std::string &source, const std::string &target, uint32_t sector,
              const std::vector<ManifestEntry> &manifest)
    {
        Load(source, target, sector, manifest, manifest);
    }

    // The same with a manifest per volume.
    void Load(const std::string &source, const std::string &target, uint32_t sector,
              const std::vector<ManifestEntry> &sourceManifest,
              const std::vector<ManifestEntry> &targetManifest)
    {
        StartCopyEngine();
        sectorSize = sector;
        folder = ProcessTempFolder("ntfsvolume");
        const std::string *volumes[3] = {nullptr, &source, &target};
        for (int bay = 1; bay <= 2; ++bay) {
            paths[bay] = folder + "\\bay" + std::to_string(bay) + ".img";
            volumeBytes[bay] = 0;
            ASSERT_TRUE(MakeDisk(*volumes[bay], paths[bay], sector, &volumeBytes[bay])) << *volumes[bay];
        }
        const std::string s = std::to_string(sector);
        std::string text = "[dock]\npresent=1\nstrict=1\n[bay1]\nimage=bay1.img\nsector_size=" + s +
                           "\nletters=E\n[bay2]\nimage=bay2.img\nsector_size=" + s +
                           "\nletters=F\nbay_code=5\n";
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(text, folder, &installed));
        ASSERT_TRUE(AllocRunTables());
        for (int bay = 0; bay < 2; ++bay) {
            VolumeContext &c = Context(bay);
            c.letter = uint8_t('E' + bay);
            c.bayIndex = bay;
            c.partitionOffset = int64_t(kPartitionBytes);
            c.fsCode = 7;
            ASSERT_TRUE(OpenBayDisk(bay));
        }
        ASSERT_EQ(OpenVendorChannel(), 0u);
        ASSERT_EQ(LockBayVolumes(0), 0u);
        ASSERT_EQ(LockBayVolumes(1), 0u);
        for (int bay = 0; bay < 2; ++bay) {
            ASSERT_EQ(LoadNtfsVolume(&Context(bay)), 0u) << bay;
            roots[bay] = NewDriveRoot(wchar_t('E' + bay), bay);
            for (const ManifestEntry &m : bay == 0 ? sourceManifest : targetManifest)
                NodeAt(roots[bay], m.path, m.folder)->info.size = m.size;
            ASSERT_EQ(SearchAll(&Context(bay), roots[bay]), 0u) << bay;
        }
    }

    // A disk image at `disk`: an MBR with one partition at 1 MiB holding the volume image.
    static bool MakeDisk(const std::string &volume, const std::string &disk, uint32_t sector, uint64_t *bytes)
    {
        FILE *in = fopen(volume.c_str(), "rb");
        FILE *out = fopen(disk.c_str(), "wb");
        bool ok = in && out;
        std::vector<uint8_t> buf(size_t(kPartitionBytes), 0);
        if (ok) {
            fseek(in, 0, SEEK_END);
            *bytes = uint64_t(ftell(in));
            fseek(in, 0, SEEK_SET);
            PutMbr(buf.data(), {{0x07, uint32_t(kPartitionBytes / sector), uint32_t(*bytes / sector)}});
            ok = fwrite(buf.data(), 1, buf.size(), out) == buf.size();
            size_t n;
            while (ok && (n = fread(buf.data(), 1, buf.size(), in)) > 0)
                ok = fwrite(buf.data(), 1, n, out) == n;
            std::vector<uint8_t> tail(sector, 0);
            ok = ok && fwrite(tail.data(), 1, tail.size(), out) == tail.size();
        }
        if (in)
            fclose(in);
        if (out && fclose(out) != 0)
            ok = false;
        return ok;
    }

    // Copies the target bay's volume, as it is on the disk now, to a volume image file.
    bool SaveTargetVolume(const std::string &to) const
    {
        FILE *in = fopen(paths[2].c_str(), "rb");
        FILE *out = fopen(to.c_str(), "wb");
        bool ok = in && out && fseek(in, long(kPartitionBytes), SEEK_SET) == 0;
        std::vector<uint8_t> buf(1 << 20);
        uint64_t left = volumeBytes[2];
        // All-zero pieces are skipped (left as holes) except the last, which sets the size.
        while (ok && left) {
            const size_t want = size_t(left < buf.size() ? left : buf.size());
            ok = fread(buf.data(), 1, want, in) == want;
            bool zero = true;
            for (size_t i = 0; zero && i < want; ++i)
                zero = buf[i] == 0;
            if (ok && zero && left > want)
                ok = fseek(out, long(want), SEEK_CUR) == 0;
            else if (ok)
                ok = fwrite(buf.data(), 1, want, out) == want;
            left -= want;
        }
        if (in)
            fclose(in);
        if (out && fclose(out) != 0)
            ok = false;
        return ok;
    }

    static VolumeContext &Context(int bay) { return RunVolumeContexts['E' - 'A' + bay]; }

    static clDisk *DiskOfBay(int bay) { return SimBayDisk(bay); }

    // Frees the volumes and the trees and closes the dock.
    void Release()
    {
        for (int bay = 0; bay < 2; ++bay) {
            if (RunVolumeContexts && Context(bay).volumeData)
                FreeNtfsVolume(&Context(bay), roots[bay]);
            if (roots[bay])
                FreeTree(roots[bay]);
            roots[bay] = nullptr;
        }
        if (RunVolumeContexts) {
            CloseBayVolumes(0);
            CloseBayVolumes(1);
        }
        FreeRunTables();
        CloseVendorChannel();
        for (BaySlot &slot : BaySlots)
            ClearBaySlot(slot);
        if (installed) {
            ReleaseDeviceLists();
            SimFaultSwitches() = SimFaults();
            SimUninstall();
            SimClear();
            installed = false;
        }
    }

    void TearDown() override
    {
        Release();
        for (int bay = 1; bay <= 2; ++bay)
            if (!paths[bay].empty())
                DeleteFileA(paths[bay].c_str());
    }

    uint32_t sectorSize = 512;
    std::string folder;
    std::string paths[3];
    uint64_t volumeBytes[3] = {0, 0, 0};
    FileNode *roots[2] = {nullptr, nullptr};
    bool installed = false;
};

}  // namespace ntfsvolumetest
