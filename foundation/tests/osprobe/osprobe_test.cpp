// End-to-end version detection: copies of this program run under the emulator's
// per-program Windows version setting (no global setting is touched) and report what they
// detected.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "foundation/osversion.h"

namespace {

// Holds the path of the report file. Its presence is also what tells a process that it is a probe
// copy.
const wchar_t kOutVariable[] = L"SYSBIND_OS_PROBE_OUT";

// Runs only inside a probe copy: writes what detection found.
TEST(OsProbe, Report)
{
    wchar_t out[MAX_PATH];
    // The call returns 0 when the variable is unset, so an ordinary run of the test program skips
    // here.
    if (!::GetEnvironmentVariableW(kOutVariable, out, MAX_PATH))
        GTEST_SKIP() << "only run by the probe launcher";
    FILE *file = _wfopen(out, L"w");
    ASSERT_NE(file, nullptr);
    // The fields must keep the order of ProbeCase::expected, since the whole line is compared as
    // text. The code is printed in hexadecimal.
    fprintf(file, "%x %d %d %d %d %ls\n", static_cast<unsigned>(GetOsVersionCode()), GetOsArchitecture(),
            IsSupportedPlatform() ? 1 : 0, IsWindowsUpTo10() ? 1 : 0, IsNt() ? 1 : 0, GetOsName());
    fclose(file);
}

bool InEmulator()
{
    // Wine's ntdll exports this function; the one in Windows does not.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct ProbeCase {
    const wchar_t *version;  // the emulator's name of the Windows version
    const char *expected;    // code, architecture, supported, up to 10, NT, name
};

class OsDetection : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OsDetection, ClassifiesTheReportedVersion)
{
    if (!InEmulator())
        GTEST_SKIP() << "needs the emulator's per-program version setting";
    const ProbeCase &c = GetParam();
    wchar_t self[MAX_PATH], temp[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    // The version setting is keyed by program file name. A separate name for each version gives
    // every probe its own key and leaves this program's setting alone.
    const std::wstring exeName = std::wstring(L"sysbind_osprobe_") + c.version + L".exe";
    const std::wstring exe = std::wstring(temp) + exeName;
    const std::wstring out = std::wstring(temp) + L"sysbind_osprobe_" + c.version + L".txt";
    // FALSE overwrites a copy left by an earlier run. The old report is deleted too, so that a
    // stale one can't pass for a new result.
    ASSERT_TRUE(::CopyFileW(self, exe.c_str(), FALSE));
    ::DeleteFileW(out.c_str());

    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exeName;
    HKEY settings = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &settings, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(settings, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(c.version),
                     static_cast<DWORD>((wcslen(c.version) + 1) * sizeof(wchar_t)));
    ::RegCloseKey(settings);

    ::SetEnvironmentVariableW(kOutVariable, out.c_str());
    // The filter limits the copy to the reporting test, so it doesn't launch further copies.
    std::wstring command = L"\"" + exe + L"\" --gtest_filter=OsProbe.Report --gtest_brief=1";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The child inherits this process's environment, so the variable is set just before the start
    // and removed right after. The command line is passed as a writable buffer because
    // CreateProcessW may modify it.
    const BOOL started = ::CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::SetEnvironmentVariableW(kOutVariable, nullptr);
    // Keeps this value if the process never started.
    DWORD wait = WAIT_FAILED;
    if (started) {
        // Waits at most 60 seconds; a probe that hangs is ended so that it can't block the test
        // run.
        wait = ::WaitForSingleObject(process.hProcess, 60000);
        if (wait != WAIT_OBJECT_0)
            ::TerminateProcess(process.hProcess, 1);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    ::DeleteFileW(exe.c_str());
    // Checked only after the registry key and the copy are removed, because a failed ASSERT
    // returns at once and would leave both behind.
    ASSERT_TRUE(started);
    ASSERT_EQ(wait, WAIT_OBJECT_0);

    char line[256] = {};
    FILE *file = _wfopen(out.c_str(), L"r");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(fgets(line, sizeof line, file), nullptr);
    fclose(file);
    ::DeleteFileW(out.c_str());
    std::string report = line;
    // The report ends with a line end that the expected text doesn't have.
    while (!report.empty() && (report.back() == '\n' || report.back() == '\r'))
        report.pop_back();
    EXPECT_EQ(report, c.expected);
}

// The emulator's prefix is 32-bit, so every probe sees an x86 system.
INSTANTIATE_TEST_SUITE_P(Versions, OsDetection,
                         ::testing::Values(ProbeCase{L"winxp", "10103 1 1 1 1 Windows XP (32-bits)"},
                                           ProbeCase{L"win2003",
                                                     "10104 1 1 1 1 Windows Server 2003 (32-bits)"},
                                           ProbeCase{L"win81", "1010b 1 1 1 1 Windows 8.1 (32-bits)"},
                                           ProbeCase{L"win10", "1010d 1 1 1 1 Windows 10 (32-bits)"}),
                         [](const auto &info) {
                             // The names are plain ASCII, so narrowing each unit is enough to form
                             // a valid test name.
                             const std::wstring v = info.param.version;
                             return std::string(v.begin(), v.end());
                         });

}  // namespace
