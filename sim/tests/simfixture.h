// Test fixture of the simulated dock: small disk images with an MBR in a temporary
// folder, a two-bay description over them, and the platform installed for the test.
#pragma once
#include "foundation/devicebinding.h"
#include "sim/simdock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SimPartition {
    uint32_t startLba;
    uint32_t count;
    uint8_t type;
};

// Writes an image of `sectors` sectors whose sector 0 holds an MBR with these entries;
// bytes beyond sector 0 are zero (sparse). The file may be shorter than the disk when
// fileSectors is given.
inline void WriteTestImage(const std::string &path, uint32_t sectorSize, uint64_t sectors,
                           const std::vector<SimPartition> &parts, uint64_t fileSectors = 0)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
    std::vector<uint8_t> s0(sectorSize, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        uint8_t *e = &s0[446 + 16 * i];
        e[4] = parts[i].type;
        memcpy(e + 8, &parts[i].startLba, 4);
        memcpy(e + 12, &parts[i].count, 4);
    }
    if (!parts.empty())
        s0[510] = 0x55, s0[511] = 0xAA;
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(f, s0.data(), sectorSize, &done, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = (LONGLONG)((fileSectors ? fileSectors : sectors) * sectorSize);
    ASSERT_TRUE(SetFilePointerEx(f, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(f));
    CloseHandle(f);
}

// Reads bytes of an image file directly (not through the simulation).
inline std::vector<uint8_t> ReadImageBytes(const std::string &path, uint64_t offset, uint32_t count)
{
    std::vector<uint8_t> out(count, 0);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return out;
    OVERLAPPED ov = {};
    ov.Offset = (DWORD)offset;
    ov.OffsetHigh = (DWORD)(offset >> 32);
    DWORD got = 0;
    ReadFile(f, out.data(), count, &got, &ov);
    CloseHandle(f);
    return out;
}

inline void WriteImageBytes(const std::string &path, uint64_t offset, const void *data, uint32_t count)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    OVERLAPPED ov = {};
    ov.Offset = (DWORD)offset;
    ov.OffsetHigh = (DWORD)(offset >> 32);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(f, data, count, &done, &ov));
    CloseHandle(f);
}

// Two bays of 8 MiB (512-byte sectors), one volume each (E: on bay 1 from sector 2048,
// F: on bay 2), the platform installed. `extra` is appended to the description.
class SimDockTest : public ::testing::Test {
protected:
    static constexpr uint64_t kSectors = 16384;
    static constexpr uint32_t kVolStart = 2048, kVolSectors = 12288;

    void SetUp() override
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        char dir[MAX_PATH];
        snprintf(dir, sizeof dir, "%ssimdock_%lu_%lu", tmp, GetCurrentProcessId(), GetTickCount());
        CreateDirectoryA(dir, nullptr);
        folder = dir;
        image1 = folder + "\\bay1.img";
        image2 = folder + "\\bay2.img";
        WriteTestImage(image1, 512, kSectors, {{kVolStart, kVolSectors, 0x07}});
        WriteTestImage(image2, 512, kSectors, {{kVolStart, kVolSectors, 0x0C}});
    }

    void TearDown() override
    {
        SimUninstall();
        SimClear();
        DeleteFileA(image1.c_str());
        DeleteFileA(image2.c_str());
        RemoveDirectoryA(folder.c_str());
    }

    // Loads the default two-bay description plus `extra` lines and installs it.
    void Load(const std::string &extra = "", const std::string &bay1 = "", const std::string &bay2 = "")
    {
        std::string text = "[dock]\npresent=1\n" + extra +
                           "\n[bay1]\nimage=bay1.img\nletters=E\nserial=SER0001\n" + bay1 +
                           "\n[bay2]\nimage=bay2.img\nletters=F\nserial=SER0001\n" + bay2 + "\n";
        std::string error;
        ASSERT_TRUE(SimLoadDescription(text.c_str(), folder.c_str(), &error)) << error;
        SimInstall();
    }

    static HANDLE Open(const char *name, bool write = true, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE)
    {
        return DeviceBinding.CreateFileA(name, GENERIC_READ | (write ? GENERIC_WRITE : 0), share, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
    }

    static DWORD ReadAt(HANDLE h, uint64_t offset, void *buf, DWORD count, DWORD *got = nullptr)
    {
        OVERLAPPED ov = {};
        ov.Offset = (DWORD)offset;
        ov.OffsetHigh = (DWORD)(offset >> 32);
        DWORD n = 0;
        BOOL ok = DeviceBinding.ReadFile(h, buf, count, &n, &ov);
        if (got)
            *got = n;
        return ok ? 0 : GetLastError();
    }

    static DWORD WriteAt(HANDLE h, uint64_t offset, const void *buf, DWORD count)
    {
        OVERLAPPED ov = {};
        ov.Offset = (DWORD)offset;
        ov.OffsetHigh = (DWORD)(offset >> 32);
        DWORD n = 0;
        return DeviceBinding.WriteFile(h, buf, count, &n, &ov) ? 0 : GetLastError();
    }

    static DWORD Ioctl(HANDLE h, DWORD code, void *in, DWORD inSize, void *out, DWORD outSize,
                       DWORD *returned = nullptr)
    {
        DWORD n = 0xDEAD;
        BOOL ok = DeviceBinding.DeviceIoControl(h, code, in, inSize, out, outSize, &n, nullptr);
        if (returned)
            *returned = n;
        return ok ? 0 : GetLastError();
    }

    static void Close(HANDLE h) { EXPECT_TRUE(DeviceBinding.CloseHandle(h)); }

    std::string folder, image1, image2;
};
