// Shared helpers of the copy run tests: a two-bay simulated dock (its disks only open the
// bays), drive letters of the Wine prefix pointed at Unix folders (the run's system steps
// go to real files there), roots for those letters and a reader of the event log.
#pragma once
#include "app/engine/dock/bayslots.h"
#include "app/engine/engine.h"
#include "app/engine/run/copyeventlog.h"
#include "app/engine/run/copyrun.h"
#include "app/engine/run/copystatus.h"
#include "app/engine/datapath/datapath.h"
#include "app/engine/dock/dockcommands.h"
#include "app/engine/tree/filetree.h"
#include "app/engine/datapath/runrecords.h"
#include "disk/device/device.h"
#include "disk/device/devicelists.h"
#include "disk/device/hotplug.h"
#include "foundation/bindings.h"
#include "tests/support/diskimage.h"
#include "tests/support/simdockstart.h"
#include "sim/simdock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace copyruntest {

constexpr int64_t kOffset = 1048576;
constexpr uint32_t kCluster = 4096;

inline std::wstring Widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }

inline std::string Narrow(const wchar_t *w)
{
    std::string s;
    for (; w && *w; ++w)
        s += *w < 128 ? static_cast<char>(*w) : '?';
    return s;
}

// Runs a shell command on the Unix side and waits until it has finished (a Wine process
// cannot wait on a Unix child: the command touches a marker file), at most timeoutMs.
inline bool RunUnix(const std::string &command, DWORD timeoutMs = 10000)
{
    char prefix[1024] = {};
    GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
    std::string marker = std::string(prefix) + "-copyrun-marker-" + std::to_string(GetCurrentProcessId());
    std::string winMarker = "Z:" + marker;
    for (char &c : winMarker)
        if (c == '/')
            c = '\\';
    DeleteFileA(winMarker.c_str());
    std::string line = "Z:\\bin\\sh -c \"" + command + "; touch '" + marker + "'\"";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (DWORD waited = 0; waited < timeoutMs; waited += 25) {
        if (GetFileAttributesA(winMarker.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileA(winMarker.c_str());
            return true;
        }
        Sleep(25);
    }
    return false;
}

// The Windows form of a Unix path (through drive Z).
inline std::string WinPath(const std::string &unixPath)
{
    std::string s = "Z:" + unixPath;
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

inline bool WriteBytes(const std::wstring &path, uint64_t size, uint8_t seed)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + seed + (i >> 8));
    DWORD put = 0;
    bool ok = bytes.empty() ||
              (WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr) && put == bytes.size());
    CloseHandle(file);
    return ok;
}

// The file's bytes; *exists false when it cannot be opened.
inline std::vector<uint8_t> ReadBytes(const std::wstring &path, bool *exists = nullptr)
{
    std::vector<uint8_t> bytes;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (exists)
        *exists = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(size_t(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty())
        ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
    bytes.resize(got);
    CloseHandle(file);
    return bytes;
}

inline bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A node by relative path below a folder ("a\\b.txt"), listing the folders on the way.
inline FileNode *Find(FileNode *folder, const std::wstring &path)
{
    size_t start = 0;
    while (folder) {
        if (ListFolder(folder) != 0)
            return nullptr;
        size_t cut = path.find(L'\\', start);
        std::wstring part = path.substr(start, cut == std::wstring::npos ? cut : cut - start);
        folder = FindChildByName(folder, part.c_str());
        if (cut == std::wstring::npos)
            break;
        start = cut + 1;
    }
    return folder;
}

// Steps whose start the event log recorded, in order.
inline std::vector<CopyStep> LoggedSteps()
{
    std::vector<CopyStep> steps;
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        if (!e->object && e->value == 0)
            steps.push_back(e->step);
    return steps;
}

// Events with an object: "step:value".
inline std::vector<std::string> LoggedFailures()
{
    std::vector<std::string> out;
    for (CopyEvent *e = CopyEventLog.head; e; e = e->next)
        if (e->object)
            out.push_back(std::to_string(e->step) + ":" + std::to_string(e->value));
    return out;
}

class RunTest : public ::testing::Test {
protected:
    // The dock's two bays with sector sizes (512 or 4096); letters P (source volume, bay 0)
    // and Q (target volume, bay 1) point at the folders `unix`/p and `unix`/q.
    void SetUp() override
    {
        char prefix[1024] = {};
        GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
        wineprefix = prefix;
        ASSERT_FALSE(wineprefix.empty()) << "tests run in a Wine prefix";
        StartCopyEngine();
        // Beside the prefix: process ids of different prefixes can be the same.
        static int serial = 0;
        unix =
            wineprefix + "-copyrun-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        CreateDirectoryA(WinPath(unix).c_str(), nullptr);
        ASSERT_TRUE(LoadShell32ForNt());
        ASSERT_TRUE(AllocPathBuffers());
        ClearRootTable();
        SetDefaultListingFilters();
        ResetCopyStatus();
        ClearCopyEvents();
        SetFreeSpaceQuery(nullptr);
        SetDriveAssigner(nullptr);
    }

    // With letters, each image holds an MBR with one partition at kOffset that the dock
    // reports as volume P (bay 1) and Q (bay 2), so the run can lock them.
    void LoadDock(int sector1 = 512, int sector2 = 512, bool letters = false)
    {
        for (int bay = 1; bay <= 2; ++bay) {
            std::string image = WinPath(unix) + "\\bay" + std::to_string(bay) + ".img";
            HANDLE f = CreateFileA(image.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            if (letters) {
                uint8_t mbr[512] = {};
                PutMbr(mbr, {{0x07, uint32_t(kOffset / 512), 4096}});
                DWORD put = 0;
                WriteFile(f, mbr, sizeof mbr, &put, nullptr);
            }
            LARGE_INTEGER size;
            size.QuadPart = 4 << 20;
            SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
            SetEndOfFile(f);
            CloseHandle(f);
        }
        const std::string letters1 = letters ? "letters=P\n" : "";
        const std::string letters2 = letters ? "letters=Q\n" : "";
        std::string text =
            "[dock]\npresent=1\n[bay1]\nimage=bay1.img\nsector_size=" + std::to_string(sector1) + "\n" +
            letters1 + "[bay2]\nimage=bay2.img\nsector_size=" + std::to_string(sector2) + "\n" + letters2;
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(text, WinPath(unix), &installed));
        ASSERT_NE(BaySlots[0].disk, nullptr);
        ASSERT_NE(BaySlots[1].disk, nullptr);
    }

    static clDisk *DiskOfBay(int bay) { return SimBayDisk(bay); }

    // Points a drive letter at the folder `unix`/name (made when missing).
    void MapLetter(char letter, const std::string &name)
    {
        std::string folder = unix + "/" + name;
        std::string link = wineprefix + "/dosdevices/" + char(tolower(letter)) + ":";
        ASSERT_TRUE(RunUnix("mkdir -p '" + folder + "' && ln -sfn '" + folder + "' '" + link + "'"));
        mapped.push_back(link);
    }

    void UnmapAll()
    {
        std::string command = "true";
        for (const std::string &link : mapped)
            command += " && rm -f '" + link + "'";
        RunUnix(command);
        mapped.clear();
    }

    // A current root for a mapped letter.
    FileNode *Root(char letter, int bay, uint8_t fsCode, int64_t offset = kOffset,
                   uint32_t cluster = kCluster)
    {
        FileNode *root = NewDriveRoot(wchar_t(letter), bay);
        RootVolume(root)->fsCode = fsCode;
        RootVolume(root)->partitionOffset = offset;
        RootVolume(root)->clusterSize = cluster;
        CurrentRoots[letter - 'A'] = root;
        return root;
    }

    // The Windows path of a file below a letter's folder.
    static std::wstring On(char letter, const std::wstring &rest)
    {
        return std::wstring(1, wchar_t(letter)) + L":\\" + rest;
    }

    static void FreeTable(FileNode **table)
    {
        for (int i = 0; i < kDriveLetterCount; ++i) {
            if (!table[i])
                continue;
            FileNode *root = table[i];
            table[i] = nullptr;
            FileNode *keep[kDriveLetterCount];
            for (int j = 0; j < kDriveLetterCount; ++j) {
                keep[j] = OldRoots[j];
                OldRoots[j] = nullptr;
            }
            OldRoots[0] = root;
            FreeOldTrees();
            for (int j = 0; j < kDriveLetterCount; ++j)
                if (keep[j] != root)
                    OldRoots[j] = keep[j];
        }
    }

    void TearDown() override
    {
        ReleaseCopyRun();
        SetCopyRunWritersForTest(nullptr, nullptr);
        SetFreeSpaceQuery(nullptr);
        SetDriveAssigner(nullptr);
        DisableTreeTracking();
        FreeTable(CurrentRoots);
        FreeOldTrees();
        ClearCopyEvents();
        CloseVendorChannel();
        for (BaySlot &slot : BaySlots)
            ClearBaySlot(slot);
        if (installed) {
            ReleaseDeviceLists();
            SimLeakReport leaks = SimGetLeakReport();
            EXPECT_TRUE(leaks.Clean()) << leaks.details;
            SimUninstall();
            SimClear();
            installed = false;
        }
        UnmapAll();
        RunUnix("rm -rf '" + unix + "'");
    }

    std::string unix;
    std::string wineprefix;
    std::vector<std::string> mapped;
    bool installed = false;
};

}  // namespace copyruntest
