/*
 * Holds a process back until the uninstaller that started it, and others found by their window,
 * are gone. OpenStartingUninstaller climbs the chain of parent processes in a snapshot, looking
 * for one with the same file name as this program. WaitUntilUninstallerGone starts with that
 * process, adds the owners of uninstaller windows as they appear, and polls until no window and no
 * running process is left.
 */
#include "setup/uninstall/closewait.h"

#include <tlhelp32.h>

#include <map>
#include <string>
#include <vector>

#include "setup/uninstall/uninstallapp.h"

namespace {

constexpr int kAncestorLevels = 4;

struct ProcessEntry {
    DWORD parent;
    std::wstring file;
};

// The file name after the last separator.
std::wstring FileNameOf(const wchar_t *path)
{
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/')
            name = p + 1;
    return name;
}

// Maps each process id to its parent and file name at one moment. If the snapshot fails the table
// is empty, and the search for a parent then finds nothing.
std::map<DWORD, ProcessEntry> ProcessTable()
{
    std::map<DWORD, ProcessEntry> table;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return table;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        table[entry.th32ProcessID] = ProcessEntry{entry.th32ParentProcessID, FileNameOf(entry.szExeFile)};
    ::CloseHandle(snapshot);
    return table;
}

bool CreationTime(HANDLE process, ULONGLONG *time)
{
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return false;
    *time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

// Only a timeout means still running. A failed wait counts as ended, so a bad handle cannot keep
// the wait loop going forever.
bool Ended(HANDLE process) { return ::WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

}  // namespace

// Returns a handle that the caller must close, or null if no such ancestor is found within the
// levels searched. The pid is written only on success.
HANDLE OpenStartingUninstaller(DWORD *pid)
{
    wchar_t own[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    const std::wstring ownName = FileNameOf(own);
    const std::map<DWORD, ProcessEntry> table = ProcessTable();
    ULONGLONG childCreated = 0;
    if (!CreationTime(::GetCurrentProcess(), &childCreated))
        return nullptr;
    DWORD child = ::GetCurrentProcessId();
    for (int level = 0; level < kAncestorLevels; ++level) {
        const auto at = table.find(child);
        if (at == table.end() || at->second.parent == 0 || at->second.parent == child)
            return nullptr;
        const DWORD parent = at->second.parent;
        HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, parent);
        ULONGLONG created = 0;
        if (!process)
            return nullptr;
        // Windows reuses process ids, so the recorded parent id may now belong to a stranger. A
        // real parent is not younger than its child: with a child created at 200, a process
        // created at 300 is rejected.
        if (!CreationTime(process, &created) || created > childCreated) {
            ::CloseHandle(process);
            return nullptr;
        }
        const auto entry = table.find(parent);
        if (entry != table.end() && _wcsicmp(entry->second.file.c_str(), ownName.c_str()) == 0) {
            if (pid)
                *pid = parent;
            return process;
        }
        ::CloseHandle(process);
        // The next level is checked against this process's creation time, not that of the process
        // where the climb began.
        child = parent;
        childCreated = created;
    }
    return nullptr;
}

void WaitUntilUninstallerGone()
{
    std::vector<HANDLE> waited;
    std::vector<DWORD> known;
    DWORD firstPid = 0;
    if (HANDLE first = OpenStartingUninstaller(&firstPid)) {
        waited.push_back(first);
        known.push_back(firstPid);
    }
    for (;;) {
        HWND window = ::FindWindowW(L"TApplication", kUninstallerTitle);
        DWORD pid = 0;
        if (window && ::GetWindowThreadProcessId(window, &pid) && pid != ::GetCurrentProcessId()) {
            bool seen = false;
            for (DWORD k : known)
                seen = seen || k == pid;
            if (!seen) {
                // The id is noted even if the process cannot be opened, so each process is tried
                // once and no second handle is collected for it.
                known.push_back(pid);
                if (HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid))
                    waited.push_back(process);
            }
        }
        bool running = false;
        for (HANDLE process : waited)
            running = running || !Ended(process);
        // Both conditions are needed: a process may outlive its window, and a window's process may
        // not have been opened. There is no time limit, and a window of this process with the same
        // class and title would also keep the loop going, so call this before creating one.
        if (!window && !running)
            break;
        ::Sleep(kCloseWaitPollMs);
    }
    for (HANDLE process : waited)
        ::CloseHandle(process);
}
