// The fixture of the copy runs on the simulated dock with file views: images made with the
// Linux formatters and tools, the dock started over them with views of both volumes, the
// volumes' checkers, and a counter of raw writes onto the source volume.
#pragma once
#include "app/engine/tests/copyrun/runfixture.h"
#include "foundation/devicebinding.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace viewruntest {

using namespace copyruntest;

// The views' letters (V: bay 1, the source; W: bay 2, the target) differ from the letters the
// other copy run tests point at folders, so both executables can run at once.

// Raw writes of the program on the source volume's locked handle.
inline int SourceWrites = 0;
inline BOOL(WINAPI *SimWriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
inline BOOL WINAPI CountingWriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD done,
                                     LPOVERLAPPED overlapped)
{
    if (RunVolumeContexts && h != INVALID_HANDLE_VALUE && h == RunVolumeContexts['V' - 'A'].volumeHandle)
        ++SourceWrites;
    return SimWriteFile(h, buffer, count, done, overlapped);
}

class ViewRun : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        if (!getenv("MORVANTIS_SOURCE_DIR") ||
            GetFileAttributesA("Z:\\usr\\sbin\\mkfs.fat") == INVALID_FILE_ATTRIBUTES ||
            GetFileAttributesA("Z:\\usr\\bin\\mcopy") == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "needs ctest, mkfs.fat and mtools";
    }

    // The text a Unix command leaves in a file.
    std::string UnixOutput(const std::string &command)
    {
        std::string out = unix + "/out.txt";
        RunUnix("(" + command + ") > '" + out + "' 2>&1; echo rc=$? >> '" + out + "'", unixTimeoutMs);
        std::ifstream in(WinPath(out));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Two images of 48 MiB with an MBR partition at 1 MiB, formatted as kinds[0] (bay 1) and
    // kinds[1] (bay 2): 16 or 32 for FAT, 7 for NTFS; files (relative path with '/' -> size)
    // go onto the source's and the target's volume.
    void MakeImages(const int kinds[2], const std::map<std::string, uint64_t> &sourceFiles,
                    const std::map<std::string, uint64_t> &targetFiles, uint32_t megabytes = 48,
                    const std::string &fillCommand = "", const std::string &afterCommand = "")
    {
        const uint32_t sectors = megabytes * 2048;
        for (int bay = 1; bay <= 2; ++bay) {
            const int kind = kinds[bay - 1];
            std::string image = WinPath(unix) + "\\bay" + std::to_string(bay) + ".img";
            HANDLE f = CreateFileA(image.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(f, INVALID_HANDLE_VALUE);
            uint8_t mbr[512] = {};
            PutMbr(mbr, {{uint8_t(kind == 32 ? 0x0C : kind == 16 ? 0x06 : 0x07), 2048, sectors - 2048}});
            DWORD put = 0;
            WriteFile(f, mbr, sizeof mbr, &put, nullptr);
            LARGE_INTEGER size;
            size.QuadPart = int64_t(sectors) * 512;
            SetFilePointerEx(f, size, nullptr, FILE_BEGIN);
            SetEndOfFile(f);
            CloseHandle(f);
            const auto &files = bay == 1 ? sourceFiles : targetFiles;
            std::string staging = unix + "/fill" + std::to_string(bay);
            CreateDirectoryA(WinPath(staging).c_str(), nullptr);
            for (const auto &file : files) {
                std::string path = staging + "/" + file.first;
                for (size_t cut = path.find('/', staging.size() + 1); cut != std::string::npos;
                     cut = path.find('/', cut + 1))
                    CreateDirectoryA(WinPath(path.substr(0, cut)).c_str(), nullptr);
                ASSERT_TRUE(WriteBytes(Widen(WinPath(path)), file.second, uint8_t(file.second + bay)));
            }
            const std::string img = unix + "/bay" + std::to_string(bay) + ".img";
            const std::string length = std::to_string((sectors - 2048) / 2);
            std::string command = bay == 1 && !fillCommand.empty() ? fillCommand + " && " : "";
            if (kind == 7) {
                const std::string part = unix + "/part.img", mnt = unix + "/mnt";
                command += "truncate -s " + length + "K '" + part +
                           "' && /usr/sbin/mkntfs -Q -F -q "
                           "-c 4096 -p 2048 -H 255 -S 63 '" +
                           part + "' && mkdir -p '" + mnt + "' && ntfs-3g '" + part + "' '" + mnt + "' && " +
                           (nameOrderFill
                                ? "tar -C '" + staging + "' --sort=name -cf - . | tar -C '" + mnt + "' -xf -"
                                : "cp -a '" + staging + "'/. '" + mnt + "'/") +
                           " && pid=$(pgrep -f \\\"ntfs-3g .*" + mnt + "$\\\" | head -n 1); umount '" + mnt +
                           "' && n=0; while [ -n \\\"$pid\\\" ] && "
                           "[ $n -lt 500 ] && kill -0 $pid 2>/dev/null; do n=$((n+1)); sleep 0.02; "
                           "done; dd if='" +
                           part + "' of='" + img + "' bs=1M seek=1 conv=notrunc status=none && rm -f '" +
                           part + "'";
            } else {
                command += "export MTOOLS_SKIP_CHECK=1; /usr/sbin/mkfs.fat -F " + std::to_string(kind) +
                           " -s " + (kind == 32 ? std::to_string(fat32SectorsPerCluster) : std::string("4")) +
                           " --offset=2048 '" + img + "' " + length +
                           (files.empty() && (bay != 1 || fillCommand.empty())
                                ? std::string()
                                : " && mcopy -s -p -m -i '" + img + "@@1M' '" + staging + "'/* ::/");
            }
            if (bay == 1 && !afterCommand.empty())
                command += " && " + afterCommand;
            std::string out = UnixOutput(command);
            ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
        }
    }

    void LoadViews()
    {
        std::string text = "[dock]\npresent=1\nview_root=" + unix +
                           "/views\n"
                           "[bay1]\nimage=" +
                           unix +
                           "/bay1.img\nletters=V\nfile_view=1\n"
                           "[bay2]\nimage=" +
                           unix + "/bay2.img\nletters=W\nfile_view=1\n";
        ASSERT_NO_FATAL_FAILURE(StartSimulatedDock(text, "", &installed));
        SimWriteFile = DeviceBinding.WriteFile;
        DeviceBinding.WriteFile = CountingWriteFile;
        SourceWrites = 0;
        ASSERT_NE(BaySlots[0].disk, nullptr);
        ASSERT_NE(BaySlots[1].disk, nullptr);
    }

    // The checker of a bay's volume: fsck.fat or ntfsresize's consistency check.
    std::string Check(int bay, int kind)
    {
        std::string img = unix + "/bay" + std::to_string(bay) + ".img";
        std::string part = unix + "/part.img";
        std::string checker =
            kind == 7 ? "/usr/sbin/ntfsresize --check --force --no-progress-bar" : "/usr/sbin/fsck.fat -n";
        return UnixOutput("dd if='" + img + "' of='" + part + "' bs=1M skip=1 status=none && " + checker +
                          " '" + part + "'; rc=$?; rm -f '" + part + "'; exit $rc");
    }

    // Whether the views of NTFS volumes can be mounted (loop devices and ntfs-3g).
    static bool CanMountViews()
    {
        return GetFileAttributesA("Z:\\usr\\sbin\\losetup") != INVALID_FILE_ATTRIBUTES &&
               GetFileAttributesA("Z:\\usr\\bin\\ntfs-3g") != INVALID_FILE_ATTRIBUTES;
    }

    // Between the cases of one test: a fresh fixture for every case after the first.
    void NextCase(bool *first)
    {
        if (!*first) {
            TearDown();
            SetUp();
        }
        *first = false;
    }

    void RunOne(const int kinds[2]);
    DWORD unixTimeoutMs = 60000;
    int fat32SectorsPerCluster = 1;  // of a FAT32 image
    bool nameOrderFill = false;      // an NTFS source written folder by folder in name order

    std::string Md5(int bay)
    {
        std::string out = UnixOutput("md5sum < '" + unix + "/bay" + std::to_string(bay) + ".img'");
        return out.substr(0, 32);
    }
};

inline uint8_t FsCodeOf(int kind) { return kind == 16 ? 6 : kind == 32 ? 0x0C : 7; }

}  // namespace viewruntest
