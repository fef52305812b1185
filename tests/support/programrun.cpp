/*
 * Starts a program under two guards, a job object that takes its child processes down with it and
 * a watchdog thread that ends it after a time limit, and finds programs in the build tree. Start
 * sets the handles up once, Watch waits on them in its own thread, and the destructor stops that
 * thread before it closes what the thread uses.
 */
#include "tests/support/programrun.h"
#include <cstdio>

namespace testsupport {

ProgramRun::~ProgramRun()
{
    if (process_ && Running())
        Kill();
    // The watchdog thread waits on stop_ and process_ and reads this object, so it is told to stop
    // and waited for before those handles are closed.
    if (stop_) {
        SetEvent(stop_);
        if (watchdog_) {
            WaitForSingleObject(watchdog_, 5000);
            CloseHandle(watchdog_);
        }
        CloseHandle(stop_);
    }
    if (process_)
        CloseHandle(process_);
    // Closing the job ends whatever the program started and left running.
    if (job_)
        CloseHandle(job_);
}

bool ProgramRun::Start(const std::wstring &exe, const std::wstring &args,
                       const std::vector<std::pair<std::wstring, std::wstring>> &env,
                       unsigned watchdogSeconds)
{
    if (process_)
        return false;
    // The child inherits this process's environment with the extra variables.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto &[name, value] : env) {
        wchar_t old[4096];
        DWORD n = GetEnvironmentVariableW(name.c_str(), old, 4096);
        saved.emplace_back(name, n > 0 && n < 4096 ? std::wstring(old) : std::wstring(L"\x01"));
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    job_ = CreateJobObjectW(nullptr, nullptr);
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!args.empty())
        cmd += L" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                             nullptr, &si, &pi);
    // Restored before the result is looked at, so a failed start also leaves the test's own
    // environment as it was. The mark L"\x01" becomes null, which removes the variable again.
    for (const auto &[name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value == L"\x01" ? nullptr : value.c_str());
    if (!ok)
        return false;
    // The program is still suspended here, so it cannot start a child outside the job.
    if (job_)
        AssignProcessToJobObject(job_, pi.hProcess);
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    // Watch reads limitMs_, stop_ and process_ as soon as it runs, so all are set before the
    // thread is created.
    limitMs_ = watchdogSeconds * 1000;
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watchdog_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    return true;
}

DWORD WINAPI ProgramRun::Watch(void *arg)
{
    auto *self = static_cast<ProgramRun *>(arg);
    HANDLE both[2] = {self->stop_, self->process_};
    DWORD r = WaitForMultipleObjects(2, both, FALSE, self->limitMs_);
    if (r == WAIT_TIMEOUT) {
        // Set before the program is ended, so a caller whose WaitExit returns because of the
        // watchdog already sees TimedOut.
        InterlockedExchange(&self->timedOut_, 1);
        fprintf(stderr, "watchdog: program %lu ran too long, ending it\n", self->pid_);
        TerminateProcess(self->process_, 98);
    }
    return 0;
}

bool ProgramRun::Running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

// A timeout of 0 only polls. On false, *code is left untouched.
bool ProgramRun::WaitExit(DWORD timeoutMs, DWORD *code)
{
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (code)
        GetExitCodeProcess(process_, code);
    return true;
}

void ProgramRun::Kill()
{
    if (!process_)
        return;
    TerminateProcess(process_, 99);
    // TerminateProcess only begins the end, so this waits until the process is gone.
    WaitForSingleObject(process_, 10000);
}

std::wstring ExeFolder()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    size_t cut = p.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : p.substr(0, cut);
}

std::wstring FindInBuildTree(const std::wstring &relative)
{
    std::wstring folder = ExeFolder();
    for (;;) {
        std::wstring candidate = folder + L"\\" + relative;
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
            return candidate;
        size_t cut = folder.find_last_of(L"\\/");
        // From C:\b\t the folders tried are C:\b\t and C:\b; the next cut is at 2, so the search
        // ends without trying the drive root.
        if (cut == std::wstring::npos || cut < 3)
            return std::wstring();
        folder = folder.substr(0, cut);
    }
}

}  // namespace testsupport
