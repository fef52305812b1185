/*
 * Finds out once which Windows the process runs on and keeps the answer in file-level variables
 * that the queries read. DetectOs gathers the version numbers, product type and native
 * architecture, has ClassifyNtVersion turn them into a code, and probes whether the system volume
 * can be opened. The functions that take explicit values hold the decision rules and touch no
 * shared state, so they can be used for systems other than the running one.
 */
#include "foundation/osversion.h"

#include <cstdio>

#include "foundation/bindings.h"
#include "foundation/devicebinding.h"
#include "foundation/paths.h"

namespace {

// Zero also means not detected yet, which is what DetectOs tests.
int32_t osVersionCode = 0;
int32_t osArchitecture = 0;
bool osServer = false;
bool osRawAccess = false;
DWORD osMajor = 0, osMinor = 0, osBuild = 0;

const BYTE kProductServer = 3;  // VER_NT_SERVER

// The native query comes first because GetSystemInfo describes the emulated processor to a 32-bit
// process on 64-bit Windows: x86 instead of x64.
int32_t NativeArchitecture()
{
    SYSTEM_INFO info = {};
    if (!OsGetNativeSystemInfo(&info))
        ::GetSystemInfo(&info);
    return ArchitectureFromProcessor(info.wProcessorArchitecture);
}

// A failed query gives 0, which ClassifyNtVersion treats as not a server.
BYTE ProductType()
{
    OSVERSIONINFOEXA ex = {};
    ex.dwOSVersionInfoSize = sizeof ex;
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&ex)))
        return 0;
    return ex.wProductType;
}

}  // namespace

int32_t ArchitectureFromProcessor(WORD processorArchitecture)
{
    switch (processorArchitecture) {
    case 0: return kArchX86;
    case 9: return kArchX64;
    case 6: return kArchIa64;
    case 12: return kArchArm64;
    default: return kArchUnknown;
    }
}

OsClass ClassifyNtVersion(DWORD major, DWORD minor, BYTE productType, int32_t nativeArchitecture)
{
    if (major < 4)
        return {kOsNt4, kArchX86, false};
    const bool server = productType == kProductServer;
    if (major == 4)
        return {kOsNt4, kArchX86, server};
    if (major == 5 && minor == 0)
        return {kOs2000, kArchX86, server};
    int32_t code;
    if (major == 5)
        code = (minor >= 2 && server) ? kOsServer2003 : kOsXp;
    else if (major == 6 && minor == 0)
        code = server ? kOsServer2008 : kOsVista;
    else if (major == 6 && minor == 1)
        code = server ? kOsServer2008R2 : kOs7;
    else if (major == 6 && minor == 2)
        code = server ? kOsServer2012 : kOs8;
    else if (major == 6)
        code = server ? kOsServer2012R2 : kOs81;
    else if (major == 10 && minor == 0)
        code = server ? kOsServer2016 : kOs10;
    else
        code = kOs10;
    return {code, nativeArchitecture, server};
}

// The order of the three names must match the suffix values 0, 1 and 2 in OsNameFor. Adjacent
// literals are joined, so name has to be a wide string literal.
#define MV_OS_NAMES(name)                                                                                    \
    {                                                                                                        \
        name L" (32-bits)", name L" (x64)", name L" (ia64)"                                                  \
    }

const wchar_t *OsNameFor(int32_t code, int32_t architecture, bool server)
{
    switch (code) {
    case kOsNt4: return server ? L"Windows NT Server" : L"Windows NT";
    case kOs2000: return server ? L"Windows 2000 Server" : L"Windows 2000";
    default: break;
    }
    // Rows follow the numeric order of the codes from kOsXp on, as the code is the index: kOs7 is
    // 0x10107, minus 0x10103 gives row 4. A new code needs its row at the same place.
    static const wchar_t *const names[][3] = {
        MV_OS_NAMES(L"Windows XP"),    MV_OS_NAMES(L"Windows Server 2003"),
        MV_OS_NAMES(L"Windows Vista"), MV_OS_NAMES(L"Windows Server 2008"),
        MV_OS_NAMES(L"Windows 7"),     MV_OS_NAMES(L"Windows Server 2008 R2"),
        MV_OS_NAMES(L"Windows 8"),     MV_OS_NAMES(L"Windows Server 2012"),
        MV_OS_NAMES(L"Windows 8.1"),   MV_OS_NAMES(L"Windows Server 2012 R2"),
        MV_OS_NAMES(L"Windows 10"),    MV_OS_NAMES(L"Windows Server 2016"),
    };
    // Keeps the index inside the table; code 0 and the 9x codes end here too.
    if (code < kOsXp || code > kOsServer2016)
        return L"This Windows version";
    if (code == kOs10 && architecture == kArchArm64)
        return L"Windows 10 (arm64)";
    int suffix = 0;
    if (architecture == kArchX64)
        suffix = 1;
    else if (architecture == kArchIa64)
        suffix = 2;
    return names[code - kOsXp][suffix];
}

#undef MV_OS_NAMES

// Of the server codes only 2003 and 2008 are accepted; NT 4 and 2000 are refused.
bool IsSupportedVersionCode(int32_t code)
{
    switch (code) {
    case kOsXp:
    case kOsServer2003:
    case kOsVista:
    case kOsServer2008:
    case kOs7:
    case kOs8:
    case kOs81:
    case kOs10: return true;
    default: return false;
    }
}

bool IsSupportedPlatformOf(int32_t code, int32_t architecture)
{
    return (architecture == kArchX86 || architecture == kArchX64) && IsSupportedVersionCode(code);
}

bool IsUpTo10(DWORD major, DWORD minor) { return major < 10 || (major == 10 && minor == 0); }

// Only opens and closes the volume; nothing is read or written. Sharing for both reading and
// writing is needed because the system volume is already in use by others.
bool ProbeRawAccess()
{
    const char letter = GetSystemDriveLetter();
    if (!letter)
        return false;
    // A name such as \\.\C: takes 6 characters and a terminator, so it fits in 8.
    char name[8];
    snprintf(name, sizeof name, "\\\\.\\%c:", letter);
    HANDLE volume =
        DeviceBinding.CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE || volume == nullptr)
        return false;
    DeviceBinding.CloseHandle(volume);
    return true;
}

void DetectOs()
{
    if (osVersionCode != 0)
        return;
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(&info))
        info.dwPlatformId = 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        LoadKernel32ForNt();
        LoadShell32ForNt();
        DWORD major, minor, build;
        GetNtVersionNumbers(&major, &minor, &build);
        // Major 0 means the numbers were not available. GetVersionExA is only the second choice
        // because newer Windows versions can report 6.2 to programs without a matching manifest.
        if (major == 0) {
            major = info.dwMajorVersion;
            minor = info.dwMinorVersion;
            build = info.dwBuildNumber;
        }
        const OsClass c = ClassifyNtVersion(major, minor, ProductType(), NativeArchitecture());
        osMajor = major;
        osMinor = minor;
        osBuild = build;
        osArchitecture = c.architecture;
        osServer = c.server;
        osRawAccess = ProbeRawAccess();
        // Set last in this branch, since a nonzero code makes later calls return at once.
        osVersionCode = c.code;
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // 95 (4.0), 98 (4.10), Me (4.90): recognised so that they can be refused by name.
        osMajor = info.dwMajorVersion;
        osMinor = info.dwMinorVersion;
        // On the 9x family the upper half of this field repeats the version numbers, so only the
        // low 16 bits are the build.
        osBuild = info.dwBuildNumber & 0xFFFF;
        osArchitecture = kArchX86;
        osServer = false;
        osRawAccess = false;
        // Minor 0 gives 0x10001, 10 gives 0x10002 and 90 gives 0x10003.
        osVersionCode = info.dwMinorVersion == 0 ? 0x10001 : info.dwMinorVersion < 90 ? 0x10002 : 0x10003;
    } else {
        // Reached for any other platform id or when the version query failed. The code stays 0, so
        // the next query detects again.
        osArchitecture = kArchUnknown;
        osServer = false;
        osRawAccess = true;
    }
}

bool IsNt()
{
    DetectOs();
    return osVersionCode != 0 && (osVersionCode < 0x10001 || osVersionCode > 0x10003);
}

// Describes the system, not the process: a 32-bit program on x64 Windows gets true.
bool Is64BitWindows()
{
    DetectOs();
    return osArchitecture == kArchX64 || osArchitecture == kArchIa64 || osArchitecture == kArchArm64;
}

int32_t GetOsArchitecture()
{
    DetectOs();
    return osArchitecture;
}

int32_t GetOsVersionCode()
{
    DetectOs();
    return osVersionCode;
}

bool IsServerOs()
{
    DetectOs();
    return osServer;
}

bool HasRawAccess()
{
    DetectOs();
    return osRawAccess;
}

// Each output may be null when the caller does not need it.
void GetOsVersionNumbers(DWORD *major, DWORD *minor, DWORD *build)
{
    DetectOs();
    if (major)
        *major = osMajor;
    if (minor)
        *minor = osMinor;
    if (build)
        *build = osBuild;
}

const wchar_t *GetOsName()
{
    DetectOs();
    return OsNameFor(osVersionCode, osArchitecture, osServer);
}

bool IsSupportedVersion()
{
    DetectOs();
    return IsSupportedVersionCode(osVersionCode);
}

bool IsSupportedPlatform() { return IsSupportedPlatformOf(GetOsVersionCode(), GetOsArchitecture()); }

// Asks for the numbers directly instead of running DetectOs, so it neither starts the volume probe
// nor depends on its stored results.
bool IsWindowsUpTo10()
{
    DWORD major, minor;
    GetNtVersionNumbers(&major, &minor, nullptr);
    return IsUpTo10(major, minor);
}
