#!/usr/bin/env python3
"""Fails when a built .exe imports a function that Windows XP SP3 does not export.

Usage: check-imports.py OBJDUMP FILE.exe...
Reads each file's import table with objdump -p and compares it with a deny-list of
functions that mingw builds tend to pull in but that only exist from Vista or later.
Exit 0 when every file is clean, 1 when one imports a denied function, 2 on errors.
"""
import re
import subprocess
import sys

# Functions absent from XP SP3 (kernel32, user32, shell32, advapi32), grouped by origin.
DENIED = {
    # time and synchronisation (winpthreads, libstdc++)
    "GetTickCount64", "GetSystemTimePreciseAsFileTime",
    "InitializeConditionVariable", "SleepConditionVariableCS", "SleepConditionVariableSRW",
    "WakeConditionVariable", "WakeAllConditionVariable",
    "InitializeSRWLock", "AcquireSRWLockExclusive", "AcquireSRWLockShared",
    "ReleaseSRWLockExclusive", "ReleaseSRWLockShared",
    "TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared",
    "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete", "InitOnceInitialize",
    "InitializeCriticalSectionEx", "CreateEventExA", "CreateEventExW", "CreateMutexExA",
    "CreateMutexExW", "CreateSemaphoreExA", "CreateSemaphoreExW", "CreateWaitableTimerExW",
    "SetWaitableTimerEx", "WaitOnAddress", "WakeByAddressSingle", "WakeByAddressAll",
    "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
    "GetCurrentProcessorNumber", "GetThreadId", "GetProcessIdOfThread",
    # files and modules
    "GetFileInformationByHandleEx", "SetFileInformationByHandle",
    "GetFinalPathNameByHandleA", "GetFinalPathNameByHandleW",
    "CreateSymbolicLinkA", "CreateSymbolicLinkW", "CancelIoEx", "GetQueuedCompletionStatusEx",
    "SetDefaultDllDirectories", "AddDllDirectory", "RemoveDllDirectory",
    "QueryFullProcessImageNameA", "QueryFullProcessImageNameW",
    "GetErrorMode", "SetThreadErrorMode", "RaiseFailFastException",
    "CopyFile2", "CreateFile2",
    # locales
    "CompareStringEx", "LCMapStringEx", "GetLocaleInfoEx", "LocaleNameToLCID",
    "LCIDToLocaleName", "GetUserDefaultLocaleName", "GetSystemDefaultLocaleName",
    "ResolveLocaleName", "EnumSystemLocalesEx", "GetDateFormatEx", "GetTimeFormatEx",
    "GetUserDefaultUILanguage2",
    # user interface and shell
    "SetProcessDPIAware", "ChangeWindowMessageFilter", "ChangeWindowMessageFilterEx",
    "SHGetKnownFolderPath", "RegisterPowerSettingNotification",
    "RegGetValueA", "RegGetValueW", "RegDeleteKeyExA", "RegDeleteKeyExW",
}
# Libraries that XP does not have at all.
DENIED_DLLS = {"dwmapi.dll", "api-ms-win-core-synch-l1-2-0.dll", "bcryptprimitives.dll",
               "ucrtbase.dll"}


def imports_of(objdump, path):
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip() or f"objdump failed on {path}")
    dll = None
    for line in out.stdout.splitlines():
        m = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if m:
            dll = m.group(1).lower()
            yield dll, None
            continue
        m = re.match(r"\s+[0-9a-fA-F]+\s+(?:<none>\s+)?[0-9a-fA-F]+\s+(\S+)\s*$", line)
        if dll and m:
            yield dll, m.group(1)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    objdump, files = argv[1], argv[2:]
    bad = 0
    for path in files:
        try:
            for dll, name in imports_of(objdump, path):
                if name is None and dll in DENIED_DLLS:
                    print(f"{path}: imports {dll}, which Windows XP does not have")
                    bad += 1
                elif name in DENIED:
                    print(f"{path}: imports {dll}!{name}, which Windows XP SP3 does not export")
                    bad += 1
        except (OSError, RuntimeError) as e:
            print(f"{path}: {e}", file=sys.stderr)
            return 2
    print(f"import check: {len(files)} file(s), {bad} denied import(s)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
