/*
 * Checks system detection from two sides. A table of version numbers goes through the
 * classification functions, which need no particular system, and then the running system's answers
 * are compared with what the same functions say. Other tests put null or fake entries into the
 * global binding tables to reach paths that the running system may not take. Those tables serve
 * the whole process, so each such test saves what it changes and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/bindings.h"
#include "foundation/devicebinding.h"
#include "foundation/paths.h"
#include "foundation/osversion.h"

namespace {

// The first four fields are the input, the rest the expected answers.
struct VersionCase {
    DWORD major, minor;
    BYTE productType;
    WORD processor;  // wProcessorArchitecture
    int32_t code;
    int32_t architecture;
    const wchar_t *name;
    bool supported;
    // Depends on major and minor alone: 9.9 and 10.0 count, 10.1 and 11.0 do not.
    bool upTo10;
};

const BYTE W = 1, DC = 2, S = 3;  // workstation, domain controller, server
const WORD X86 = 0, AMD64 = 9, IA64 = 6, ARM64 = 12, OTHER = 5;

// Below 5.1 the architecture is 1 whatever the processor, and the name has no suffix. Numbers
// without a row of their own, such as 7.0, 9.9 or 10.1, are taken as kOs10, even for a server. An
// unknown processor gives architecture 0, which is named "(32-bits)" but is not supported.
const VersionCase kVersions[] = {
    {3, 51, W, AMD64, kOsNt4, 1, L"Windows NT", false, true},
    {3, 51, S, X86, kOsNt4, 1, L"Windows NT", false, true},  // below 4: never a server
    {4, 0, S, AMD64, kOsNt4, 1, L"Windows NT Server", false, true},
    {5, 0, W, X86, kOs2000, 1, L"Windows 2000", false, true},
    {5, 0, S, X86, kOs2000, 1, L"Windows 2000 Server", false, true},
    {5, 1, W, X86, kOsXp, 1, L"Windows XP (32-bits)", true, true},
    {5, 2, W, AMD64, kOsXp, 2, L"Windows XP (x64)", true, true},
    {5, 2, S, X86, kOsServer2003, 1, L"Windows Server 2003 (32-bits)", true, true},
    {5, 2, DC, X86, kOsXp, 1, L"Windows XP (32-bits)", true, true},  // a DC is no server here
    {5, 2, S, IA64, kOsServer2003, 3, L"Windows Server 2003 (ia64)", false, true},
    {6, 0, W, X86, kOsVista, 1, L"Windows Vista (32-bits)", true, true},
    {6, 0, S, AMD64, kOsServer2008, 2, L"Windows Server 2008 (x64)", true, true},
    {6, 1, W, AMD64, kOs7, 2, L"Windows 7 (x64)", true, true},
    {6, 1, S, AMD64, kOsServer2008R2, 2, L"Windows Server 2008 R2 (x64)", false, true},
    {6, 2, W, X86, kOs8, 1, L"Windows 8 (32-bits)", true, true},
    {6, 2, S, AMD64, kOsServer2012, 2, L"Windows Server 2012 (x64)", false, true},
    {6, 3, W, AMD64, kOs81, 2, L"Windows 8.1 (x64)", true, true},
    {6, 3, S, AMD64, kOsServer2012R2, 2, L"Windows Server 2012 R2 (x64)", false, true},
    {6, 4, S, X86, kOsServer2012R2, 1, L"Windows Server 2012 R2 (32-bits)", false, true},
    {10, 0, W, AMD64, kOs10, 2, L"Windows 10 (x64)", true, true},
    {10, 0, W, X86, kOs10, 1, L"Windows 10 (32-bits)", true, true},
    {10, 0, S, AMD64, kOsServer2016, 2, L"Windows Server 2016 (x64)", false, true},
    {10, 0, W, ARM64, kOs10, 4, L"Windows 10 (arm64)", false, true},
    {10, 0, S, ARM64, kOsServer2016, 4, L"Windows Server 2016 (32-bits)", false, true},
    {10, 0, W, OTHER, kOs10, 0, L"Windows 10 (32-bits)", false, true},
    {10, 1, W, AMD64, kOs10, 2, L"Windows 10 (x64)", true, false},
    {10, 1, S, AMD64, kOs10, 2, L"Windows 10 (x64)", true, false},
    {11, 0, W, AMD64, kOs10, 2, L"Windows 10 (x64)", true, false},
    {7, 0, W, X86, kOs10, 1, L"Windows 10 (32-bits)", true, true},
    {9, 9, S, AMD64, kOs10, 2, L"Windows 10 (x64)", true, true},
};

class Classify : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Classify, CodeArchitectureNameAndSupport)
{
    const VersionCase &c = GetParam();
    // The processor value is first turned into an architecture code, which the classification may
    // still override: 3.51 on AMD64 ends up as 1.
    const OsClass got =
        ClassifyNtVersion(c.major, c.minor, c.productType, ArchitectureFromProcessor(c.processor));
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.architecture, c.architecture);
    // Uses the classified code, architecture and server flag rather than the row's input, so the
    // steps are tested as a chain.
    EXPECT_STREQ(OsNameFor(got.code, got.architecture, got.server), c.name);
    EXPECT_EQ(IsSupportedPlatformOf(got.code, got.architecture), c.supported);
    EXPECT_EQ(IsUpTo10(c.major, c.minor), c.upTo10);
}

// Test names must be unique and may hold only letters, digits and underscores. All four inputs go
// in: 10.0, workstation, AMD64 becomes v10_0_t1_p9.
INSTANTIATE_TEST_SUITE_P(Versions, Classify, ::testing::ValuesIn(kVersions), [](const auto &info) {
    const VersionCase &c = info.param;
    return "v" + std::to_string(c.major) + "_" + std::to_string(c.minor) + "_t" +
           std::to_string(c.productType) + "_p" + std::to_string(c.processor);
});

TEST(OsName, UnknownCodesAreNamedGenerically)
{
    for (int32_t code : {0, 0x10001, 0x10003, 0x1010F, 0x10100, -1})
        EXPECT_STREQ(OsNameFor(code, kArchX64, false), L"This Windows version") << code;
    EXPECT_FALSE(IsSupportedPlatformOf(0, kArchX86));
    EXPECT_FALSE(IsSupportedPlatformOf(0x10002, kArchX86));
}

TEST(DetectOs, RunsOnceAndAnswersConsistently)
{
    const int32_t code = GetOsVersionCode();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(IsNt());
    // Relies on the order of the architecture codes: those from kArchX64 upwards are the 64-bit
    // ones.
    EXPECT_EQ(Is64BitWindows(), GetOsArchitecture() >= kArchX64);
    EXPECT_STREQ(GetOsName(), OsNameFor(code, GetOsArchitecture(), IsServerOs()));
    // Detection bound the optional tables.
    EXPECT_TRUE(Kernel32Binding.loaded);
    EXPECT_NE(Shell32Binding, nullptr);
    DWORD major = 0, minor = 0;
    // The build number is optional, hence the null.
    GetOsVersionNumbers(&major, &minor, nullptr);
    // Classifying the detected numbers again must give the same code. Only the server flag can be
    // asked for, so it is turned back into product type 3 or 1.
    EXPECT_EQ(ClassifyNtVersion(major, minor, IsServerOs() ? 3 : 1, GetOsArchitecture()).code, code);
}

TEST(NtVersionNumbers, MissingEntryGivesZerosAndCountsAsUpTo10)
{
    // The preset build is above 0xFFFF, so the check below fails if it is left unwritten or if the
    // flag bits in the upper half are not masked off.
    DWORD major = 0, minor = 0, build = 0x12345678;
    GetNtVersionNumbers(&major, &minor, &build);
    EXPECT_NE(major, 0u);
    EXPECT_LE(build, 0xFFFFu);
    ASSERT_TRUE(LoadNtdllBinding());
    auto saved = NtdllBinding->RtlGetNtVersionNumbers;
    // A null entry stands for a system without this function; the numbers must then become zeros
    // and not keep their old values.
    NtdllBinding->RtlGetNtVersionNumbers = nullptr;
    GetNtVersionNumbers(&major, &minor, &build);
    EXPECT_EQ(major, 0u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 0u);
    // Must run while the entry is still null: 0.0 is not above 10.0, so the answer is true.
    EXPECT_TRUE(IsWindowsUpTo10());
    NtdllBinding->RtlGetNtVersionNumbers = saved;
}

TEST(NativeSystemInfo, MissingEntryReportsFalse)
{
    // Fills the table first, so that the saved entry is the system's own.
    LoadKernel32ForNt();
    SYSTEM_INFO info = {};
    auto saved = Kernel32Binding.GetNativeSystemInfo;
    Kernel32Binding.GetNativeSystemInfo = nullptr;
    EXPECT_FALSE(OsGetNativeSystemInfo(&info));
    Kernel32Binding.GetNativeSystemInfo = saved;
    // The real call is tried only where the system has the entry.
    if (saved)
        EXPECT_TRUE(OsGetNativeSystemInfo(&info));
}

}  // namespace

namespace {

std::string probedName;
DWORD probedAccess = 0, probedShare = 0, probedDisposition = 0;
int probeCloses = 0;
bool probeOpens = false;

// Records what the probe asks for, then succeeds or fails as probeOpens says.
HANDLE WINAPI FakeOpen(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                       DWORD, HANDLE)
{
    probedName = name;
    probedAccess = access;
    probedShare = share;
    probedDisposition = disposition;
    if (!probeOpens) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A made-up value that no system call ever sees; FakeClose recognises it.
    return reinterpret_cast<HANDLE>(0x1234);
}

BOOL WINAPI FakeClose(HANDLE h)
{
    // Only the handle that FakeOpen gave out counts as a close.
    if (h == reinterpret_cast<HANDLE>(0x1234))
        ++probeCloses;
    return TRUE;
}

TEST(RawAccessProbe, OpensTheSystemVolumeThroughTheDeviceTable)
{
    // Copied by value, so one assignment at the end restores both entries.
    const DeviceBindingTable saved = DeviceBinding;
    DeviceBinding.CreateFileA = FakeOpen;
    DeviceBinding.CloseHandle = FakeClose;
    for (bool opens : {true, false}) {
        probeOpens = opens;
        probeCloses = 0;
        probedName.clear();
        EXPECT_EQ(ProbeRawAccess(), opens);
        // For drive C this is \\.\C: without a trailing backslash, which names the volume itself
        // and not its root folder.
        EXPECT_EQ(probedName, std::string("\\\\.\\") + GetSystemDriveLetter() + ":");
        EXPECT_EQ(probedAccess, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
        // The system volume is always in use by others, so opening it needs both sharing flags.
        EXPECT_EQ(probedShare, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
        EXPECT_EQ(probedDisposition, static_cast<DWORD>(OPEN_EXISTING));
        // A successful open must be closed exactly once, and a failed one has nothing to close.
        EXPECT_EQ(probeCloses, opens ? 1 : 0);
    }
    DeviceBinding = saved;
}

}  // namespace
