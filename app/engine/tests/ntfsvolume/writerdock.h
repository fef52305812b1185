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
#include "disk/fs/ntfsrecord.h"

#include <map>
#include <utility>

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

// A copy pair from source to target with the source's size rounded up to the target
// volume's clusters as the bytes to copy; everything else zero.
inline CopyPair PairOf(FileNode *source, FileNode *target, const NtfsVolumeData *tv)
{
    CopyPair p;
    memset(&p, 0, sizeof p);
    p.sourceNode = source;
    p.targetNode = target;
    p.bytesToCopy = (source->info.size + tv->clusterSize - 1) / tv->clusterSize * tv->clusterSize;
    return p;
}

// A volume image loaded read-only, or why it could not be.
struct LoadedImage {
    ImageVolume vol;
    std::string failure;
};

// Loads a volume image read-only with its manifest's tree searched.
inline void LoadImage(LoadedImage &l, const std::string &image, uint32_t sector,
                      const std::vector<ManifestEntry> &manifest)
{
    if (!l.vol.Open(image, sector, false) || LoadNtfsVolume(l.vol.context) != 0) {
        l.failure = "cannot load " + image;
        return;
    }
    l.vol.root = NewDriveRoot(L'E', 0);
    for (const ManifestEntry &m : manifest)
        NodeAt(l.vol.root, m.path, m.folder)->info.size = m.size;
    if (DWORD e = SearchAll(l.vol.context, l.vol.root))
        l.failure = "search failed: " + std::to_string(e);
}

// A file's data through the loaded volume: its runs (holes as zeros) or resident value.
inline std::vector<uint8_t> NodeData(VolumeContext *context, FileNode *node)
{
    std::vector<uint8_t> data(size_t(node->info.size));
    auto *set = static_cast<NtfsRecordSet *>(node->fsData);
    if (!set || data.empty())
        return data;
    if (set->dataByteRuns) {
        if (ReadByteRunsData(context, set->dataByteRuns, 0, data.data(), data.size(), true))
            data.assign(1, 0xEE);
    } else if (set->residentValue && set->residentLength == data.size()) {
        memcpy(data.data(), set->residentValue, data.size());
    }
    return data;
}

// Every file's data of a volume image, by manifest path.
inline std::map<std::wstring, std::vector<uint8_t>> AllData(const std::string &image, uint32_t sector,
                                                            const std::vector<ManifestEntry> &manifest,
                                                            std::string *failure)
{
    std::map<std::wstring, std::vector<uint8_t>> out;
    LoadedImage l;
    LoadImage(l, image, sector, manifest);
    *failure = l.failure;
    if (!l.failure.empty())
        return out;
    for (const ManifestEntry &m : manifest)
        if (!m.folder)
            out[m.path] = NodeData(l.vol.context, NodeAt(l.vol.root, m.path, false));
    return out;
}

// Written targets, each with the path of the file whose original content it ends with.
using TargetContents = std::vector<std::pair<std::string, std::string>>;

// The manifest with each target's line taking the size and hash of the file whose content
// it ends with.
inline void WriteExpectedManifest(const std::string &from, const std::string &to,
                                  const TargetContents &targets)
{
    std::vector<std::string> lines;
    std::map<std::string, std::string> sizeHash;  // path -> "size\thash"
    FILE *f = fopen(from.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8192];
    while (fgets(buf, sizeof buf, f)) {
        std::string l(buf);
        lines.push_back(l);
        if (l[0] == '#')
            continue;
        size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        std::string rest = l.substr(t2 + 1);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.pop_back();
        sizeHash[l.substr(t1 + 1, t2 - t1 - 1)] = rest;
    }
    fclose(f);
    FILE *o = fopen(to.c_str(), "wb");
    ASSERT_NE(o, nullptr);
    for (std::string line : lines) {
        if (line[0] != '#') {
            size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
            const std::string path = line.substr(t1 + 1, t2 - t1 - 1);
            for (const auto &[target, contentOf] : targets)
                if (path == target)
                    line = "f\t" + path + "\t" + sizeHash[contentOf] + "\n";
        }
        fputs(line.c_str(), o);
    }
    fclose(o);
}

// Every file of the written image has the original image's content of the file it ends
// with (its own unless it is one of the targets). Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectContents(const std::string &original, const std::string &written, uint32_t sector,
                           const std::vector<ManifestEntry> &manifest, const TargetContents &targets)
{
    std::string failure;
    auto before = AllData(original, sector, manifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    auto after = AllData(written, sector, manifest, &failure);
    ASSERT_TRUE(failure.empty()) << failure;
    std::map<std::wstring, std::wstring> contentOf;
    for (const auto &[target, content] : targets)
        contentOf[Wide(target)] = Wide(content);
    for (const auto &[path, data] : after) {
        auto it = contentOf.find(path);
        EXPECT_TRUE(data == before[it == contentOf.end() ? path : it->second])
            << std::string(path.begin(), path.end());
    }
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
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(TwoBayDockText(sector), folder, &installed));
        ASSERT_TRUE(AllocRunTables());
        for (int bay = 0; bay < 2; ++bay) {
            VolumeContext &c = Context(bay);
            c.letter = uint8_t('E' + bay);
            c.bayIndex = bay;
            c.partitionOffset = int64_t(kPartitionBytes);
            c.fsCode = 7;
            ASSERT_TRUE(OpenBayDisk(bay));
        }
        ASSERT_NO_FATAL_FAILURE(EnterDockMode());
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
        StopSimulatedDock(&installed);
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
