// Which Windows version, edition and processor architecture the process runs on, whether it
// can open a volume for raw reading and writing, and whether the programs accept the system.
#pragma once
#include <windows.h>
#include <cstdint>

// Version codes: 0x10001..0x10003 the 9x family (95, 98, Me), 0x10101..0x1010E the NT family.
enum : int32_t {
    kOsNt4 = 0x10101,
    kOs2000 = 0x10102,
    kOsXp = 0x10103,
    kOsServer2003 = 0x10104,
    kOsVista = 0x10105,
    kOsServer2008 = 0x10106,
    kOs7 = 0x10107,
    kOsServer2008R2 = 0x10108,
    kOs8 = 0x10109,
    kOsServer2012 = 0x1010A,
    kOs81 = 0x1010B,
    kOsServer2012R2 = 0x1010C,
    kOs10 = 0x1010D,
    kOsServer2016 = 0x1010E,
};

// Architectures: 0 unknown, 1 x86, 2 x64, 3 ia64, 4 arm64.
enum : int32_t { kArchUnknown = 0, kArchX86 = 1, kArchX64 = 2, kArchIa64 = 3, kArchArm64 = 4 };

struct OsClass {
    int32_t code;
    int32_t architecture;
    bool server;
};

// Classifies an NT version. productType is the version record's (3: server; others, a domain
// controller included, are not); nativeArchitecture is used from 5.1 on.
OsClass ClassifyNtVersion(DWORD major, DWORD minor, BYTE productType, int32_t nativeArchitecture);
// Maps a processor architecture of the system information (0, 9, 6, 12) to 1, 2, 3, 4; else 0.
int32_t ArchitectureFromProcessor(WORD processorArchitecture);
// Display name of a code, architecture and server flag (a constant; never null).
const wchar_t *OsNameFor(int32_t code, int32_t architecture, bool server);
// IsSupportedVersion / IsSupportedPlatform of given values.
bool IsSupportedVersionCode(int32_t code);
bool IsSupportedPlatformOf(int32_t code, int32_t architecture);
// IsWindowsUpTo10 of given version numbers (all 0: not known, accepted).
bool IsUpTo10(DWORD major, DWORD minor);

// Detects once per process (again while the code is 0): binds the optional kernel32 and
// shell entries on the NT family, classifies the version and probes raw volume access.
void DetectOs();
// The queries below run DetectOs first.
bool IsNt();
bool Is64BitWindows();
int32_t GetOsArchitecture();
int32_t GetOsVersionCode();
bool IsServerOs();
bool HasRawAccess();
// The version numbers the code was derived from.
void GetOsVersionNumbers(DWORD *major, DWORD *minor, DWORD *build);
const wchar_t *GetOsName();
bool IsSupportedVersion();
bool IsSupportedPlatform();
// From GetNtVersionNumbers: up to 10.0 (Windows 11 reports 10.0), or numbers not available.
bool IsWindowsUpTo10();

// True when the Windows folder's volume opens for reading and writing (through DeviceBinding);
// false without a drive letter.
bool ProbeRawAccess();
